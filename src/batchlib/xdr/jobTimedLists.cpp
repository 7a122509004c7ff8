// The release routines of a job record's timed lists, which the record's
// owner calls.
#include <stdlib.h>

#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/jobInfoElements.h"

void releaseJobTimedLists_(struct jobTimedLists* lists) {
    if (lists == nullptr) {
        return;
    }
    freeTextArray_(&lists->first, lists->numFirst);
    freeTextArray_(&lists->second, lists->numSecond);
    lists->numFirst = 0;
    lists->numSecond = 0;
    free(lists->text);
    lists->text = nullptr;
}

void freeJobTimedLists(struct jobTimedLists* lists) {
    if (lists != nullptr) {
        releaseJobTimedLists_(lists);
        free(lists);
    }
}
