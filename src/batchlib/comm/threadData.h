#pragma once

// The calling thread's protocol state: its stored message header and the
// version its coders follow, one record per thread.

#include "batchlib/comm/msgHeader.h"

// The calling thread's data record: a default message header, then three ints
// starting at 1, 0 and -1; the third is the thread's protocol version.
typedef struct vyThreadData_ {
    struct VYRHeader header;
    int slot1;
    int slot2;
    int xdrVersion;
} vyThreadData_;
// The thread's stored message header, the record's first part: the coders
// that follow the thread's setting read its version and minor field.
struct VYRHeader* xdrThreadHeader_(void);
int* threadDataSlot1Addr_(void);
int* threadDataSlot2Addr_(void);
int* xdrVersionAddr_(void);
// Stores the thread's protocol version; answers the address it stored into
// (the one xdrVersionAddr_ gives this thread).
int* setXdrVersion(int version);
