// The locked door of the index grammar: the batch layer calls it without the
// daemon's wrapper.
#include "batchlib/calexpr/idxParse.h"

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calParse.h"

int idxparse(IdxItem** list, int* limit) {
    calExprLock_();
    IdxItem* parsed = nullptr;
    int rc = idxparseUnlocked_(&parsed, limit);
    if (rc == 0) {
        arenaDrop_(&idxAllocHead);
        *list = parsed;
    } else {
        arenaFreeAll_(&idxAllocHead);
    }
    calExprUnlock_();
    return rc == 0 ? 0 : 1;
}
