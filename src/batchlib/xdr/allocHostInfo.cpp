// Released by the coders when a reply is freed, and by the calls' copies.
#include <cstdlib>

#include "batchlib/xdr/recordCopies.h"

void freeAllocHostInfo(struct allocHostInfo** holder) {
    if (holder == nullptr || *holder == nullptr) {
        return;
    }
    allocHostInfo* info = *holder;
    if (info->hostNames != nullptr) {
        for (int i = 0; i < info->numHosts; ++i) {
            free(info->hostNames[i]);
        }
    }
    free(info->hostNames);
    free(info->numSlots);
    free(info);
    *holder = nullptr;
}
