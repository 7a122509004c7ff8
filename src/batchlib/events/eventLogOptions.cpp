// The writers' option word and the output of ready lines.
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"

int eventLogOptions = 0;

void vyq_setEventLogOptions(int options) {
    if (options >= 0) {
        eventLogOptions = options;
    }
}

int vyq_puteventline(FILE* out, const void* /*unused*/, const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    if (fprintf(out, "%s", text) < 0) {
        vyqerrno = 54;
        return -1;
    }
    // Empty text has already returned, so strlen is at least 1 and the index stays in range. "abc"
    // gains a line end here; "abc" already ending in one goes out as it is.
    if (text[strlen(text) - 1] != '\n' && fputs("\n", out) == EOF) {
        vyqerrno = 54;
        return -1;
    }
    return 0;
}
