#pragma once

#include "batchlib/rsv/rsvEntry.h"

// An entry as one line of the entries file, and back. Times are written as
// 64-bit decimals; a quoted field's double quotes are doubled and its line
// ends become blanks, so an entry stays one line.

char* RsvEnt_ToString(RsvEnt* entry);
RsvEnt* RsvEnt_newByString(const char* line);

// The reader's widths: a longer token is a line of the wrong format.
enum {
    RSV_VERSION_MAX = 87,
    RSV_WINDOW_TOKEN_MAX = 79,
    RSV_TOKEN_MAX = 1023,
    RSV_CREATOR_MAX = 39,
};
