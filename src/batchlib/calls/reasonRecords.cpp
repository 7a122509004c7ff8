#include "batchlib/calls/reasonRecords.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"

void freeReasonInfo(struct pendingReasonInfo* info) {
    if (info == nullptr) {
        return;
    }
    free(info->detail);
    info->detail = nullptr;
    freePendingReasonInfo_(info);
}

int copyReasonInfo(struct pendingReasonInfo* dst, const struct pendingReasonInfo* src) {
    if (dst == nullptr || src == nullptr) {
        vy_syslog(LOG_ERR, "%s: The input parameters are invalid.", "copyReasonInfo");
        // Nothing was copied into the block yet: the block alone goes.
        free(dst);
        return -1;
    }
    *dst = *src;
    dst->detail = nullptr;
    dst->refs = nullptr;
    if (src->numRefs <= 0 || src->refs == nullptr) {
        return 0;
    }
    dst->refs = static_cast<reasonRefEntry*>(
        calloc(static_cast<size_t>(src->numRefs), sizeof(reasonRefEntry)));
    bool failed = dst->refs == nullptr;
    for (int i = 0; !failed && i < src->numRefs; ++i) {
        const reasonRefEntry& from = src->refs[i];
        reasonRefEntry& to = dst->refs[i];
        to = from;
        to.refs = nullptr;
        if (from.numRefs > 0 && from.refs != nullptr) {
            to.refs = static_cast<int*>(calloc(static_cast<size_t>(from.numRefs), sizeof(int)));
            if (to.refs == nullptr) {
                failed = true;
                break;
            }
            memcpy(to.refs, from.refs, static_cast<size_t>(from.numRefs) * sizeof(int));
        }
    }
    if (failed) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyReasonInfo", "calloc");
        freePendingReasonInfo_(dst);
        return -1;
    }
    return 0;
}
