// Releasing and deep-copying records by their type.
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/eventTypeTable.h"

void freeLogRec(struct eventRec* rec) {
    if (rec == nullptr) {
        return;
    }
    const eventTypeOps_* row = eventTypeOps_of(rec->type);
    if (row != nullptr && row->release != nullptr) {
        row->release(rec->eventLog);
    }
}

namespace {

// Job events are copied, and the other types whose members own something
// a copy must duplicate (the load index and the group records).
bool copied(const eventTypeOps_* row) {
    return row != nullptr && (row->jobEvent || row->copy != nullptr);
}

}  // namespace

int copyLogRec(struct eventRec* dst, const struct eventRec* src) {
    const eventTypeOps_* row = src != nullptr ? eventTypeOps_of(src->type) : nullptr;
    if (dst == nullptr || src == nullptr || !copied(row)) {
        return -1;
    }
    memcpy(dst->version, src->version, sizeof dst->version);
    dst->version[sizeof dst->version - 1] = '\0';
    dst->type = src->type;
    dst->eventTime = src->eventTime;
    memcpy(&dst->eventLog, &src->eventLog, sizeof dst->eventLog);
    // Numbers and fixed fields only: the image is the copy.
    return row->copy != nullptr ? row->copy(dst->eventLog, src->eventLog) : 0;
}

struct eventRec* dupEventAdrsvFinishRec(const struct eventRec* src) {
    if (src == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy->version, src->version, sizeof copy->version);
    copy->version[sizeof copy->version - 1] = '\0';
    copy->type = src->type;
    copy->eventTime = src->eventTime;
    const eventAdrsvFinishRec& from = src->eventLog.eventAdrsvFinishRec;
    eventAdrsvFinishRec& to = copy->eventLog.eventAdrsvFinishRec;
    to.rsvReqTime = from.rsvReqTime;
    to.options = from.options;
    to.uid = from.uid;
    to.duration = from.duration;
    to.numReses = from.numReses;
    if (from.numReses > 0) {
        to.alloc = static_cast<rsvAlloc*>(calloc(from.numReses, sizeof(rsvAlloc)));
        if (to.alloc == nullptr) {
            free(copy);
            return nullptr;
        }
        for (int i = 0; i < from.numReses; ++i) {
            to.alloc[i].resName = putstr_(from.alloc != nullptr ? from.alloc[i].resName : nullptr);
            to.alloc[i].count = from.alloc != nullptr ? from.alloc[i].count : 0;
        }
    }
    to.rsvId = putstr_(from.rsvId);
    to.name = putstr_(from.name);
    to.timeWindow = putstr_(from.timeWindow);
    to.creator = putstr_(from.creator);
    to.rsvUnit = putstr_(from.rsvUnit);
    to.users = putstr_(from.users);
    return copy;
}

void freeEventAdrsvFinishEvent(struct eventRec* rec) {
    if (rec == nullptr || rec->type != EVENT_ADRSV_FINISH) {
        return;
    }
    freeEventAdrsvFinishRec(&rec->eventLog.eventAdrsvFinishRec);
    free(rec);
}
