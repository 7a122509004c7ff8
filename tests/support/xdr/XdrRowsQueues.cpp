// Rows of the queue information reply and of a queue's open key-value list.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/timeSource.h"
#include "batchlib/xdr/queueInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

char* nameSlot(const std::string& name) {
    auto* slot = static_cast<char*>(calloc(QUEUE_NAME_SLOT, 1));
    strncpy(slot, name.c_str(), QUEUE_NAME_MAX);
    return slot;
}

KVPair* buildPairs(int count) {
    auto* pairs = zeroed<KVPair>(count);
    for (int i = 0; i < count; ++i) {
        pairs[i].key = dupText("key" + std::to_string(i));
        pairs[i].val = dupText(i == 0 ? "" : "value" + std::to_string(i));
    }
    return pairs;
}

time_t fixedClock(time_t* out) {
    const time_t now = 1700000000;
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

// The parameter list carries the local time's text: the rows code on a
// fixed clock in universal time, so that every encode, here or on another
// machine, gives the same bytes. Both are put back afterwards.
class FixedClock {
  public:
    FixedClock() : m_mode(getTimeMode()) {
        const char* zone = getenv("TZ");
        m_hadZone = zone != nullptr;
        m_zone = zone != nullptr ? zone : "";
        setTimeSource(fixedClock);
        setTimeMode(1);
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~FixedClock() {
        setTimeMode(m_mode);
        if (m_hadZone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

  private:
    int m_mode;
    bool m_hadZone = false;
    std::string m_zone;
};

int codeReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    FixedClock clock;
    return xdr_queueInfoReply(xdrs, static_cast<queueInfoReply*>(record), hdr);
}

unsigned estimateReply(const void* record) {
    FixedClock clock;
    return xdrsize_postVYR80_queueInfoEnt(static_cast<const queueInfoReply*>(record));
}

void buildReply(void* record, int variant) {
    auto* reply = static_cast<queueInfoReply*>(record);
    if (variant == 1) {
        buildQueueReply(reply, 0, 0, false);
    } else {
        buildQueueReply(reply, variant == 0 ? 2 : 1, variant == 0 ? 3 : 0, variant == 0);
    }
}

void buildKvp(void* record, int variant) {
    auto* kvp = static_cast<queueKVP*>(record);
    kvp->numkvs = variant == 0 ? 2 : 0;
    kvp->kvs = variant == 0 ? buildPairs(2) : nullptr;
}

}  // namespace

void buildQueueEntry(batchQueueInfoEnt* queue, int index, int nIdx, bool full) {
    queue->queue = nameSlot(full ? letters(60, static_cast<size_t>(index)) : "q");
    queue->secondName = nameSlot(full ? "second" + std::to_string(index) : "");
    for (int n = 1; n < QUEUE_TEXTS; ++n) {
        queue->texts[n] = dupText(full ? "text" + std::to_string(n) : "");
    }
    for (int n = 1; n < QUEUE_INTS; ++n) {
        queue->ints[n] = full ? 1000 * index + n : -n;
    }
    for (int n = 1; n < QUEUE_REALS; ++n) {
        queue->reals[n] = 0.25F * static_cast<float>(n);
    }
    queue->nice = full ? -20 : 32767;
    queue->attrib = full ? QUEUE_ATTRIB_TEXT35 | 0x80 : 0;
    for (int i = 0; i < QUEUE_LIMITS; ++i) {
        queue->limits1[i] = full ? 100 + i : -1;
        queue->limits2[i] = full ? 200 + i : 2147483647;
    }
    queue->nIdx = nIdx;
    queue->thresholds1 = zeroed<float>(nIdx);
    queue->thresholds2 = zeroed<float>(nIdx);
    for (int i = 0; i < nIdx; ++i) {
        queue->thresholds1[i] = 1.5F * static_cast<float>(i);
        queue->thresholds2[i] = -2.0F;
    }
    queue->repeated = 7;
    for (int i = 0; i < 25; ++i) {
        queue->block25[i] = i * i;
    }
    queue->numShareAccts = full ? 2 : 0;
    queue->shareAccts = full ? zeroed<shareAcctInfoEnt>(2) : nullptr;
    for (int a = 0; a < queue->numShareAccts; ++a) {
        queue->shareAccts[a].shareAcctPath = dupText("/share/" + std::to_string(a));
        queue->shareAccts[a].integer1 = a;
        queue->shareAccts[a].float3 = 0.5F;
        queue->shareAccts[a].float4 = 1.5F;
        queue->shareAccts[a].integer6 = 6;
    }
    queue->chkpntDir = dupText(full ? "/chkpnt" : "");
    queue->chkpntPeriod = 600;
    queue->chunkJobSize = 4;
    queue->numTriples = full ? 2 : 0;
    if (full) {
        queue->triples = zeroed<queueTriple>(2);
        queue->companion1 = zeroed<textPair>(2);
        queue->companion2 = zeroed<textPair>(2);
        for (int t = 0; t < 2; ++t) {
            queue->triples[t] = {dupText("triple" + std::to_string(t)), 0.5F, -0.5F, t};
            queue->companion1[t] = {dupText("a" + std::to_string(t)), dupText("")};
            queue->companion2[t] = {dupText("b"), dupText("c" + std::to_string(t))};
        }
    }
    queue->maxJobPreempt = 3;
    queue->maxPreexecRetry = 4;
    queue->maxJobRequeue = 5;
    queue->localMaxPreexecRetry = 6;
    queue->runTimeFactor = 0.7F;
    queue->cpuTimeFactor = 0.3F;
    queue->runJobFactor = 3.0F;
    queue->histHours = 5.0F;
    queue->committedRunTimeFactor = 0.1F;
    queue->maxSlotsInPool = 64;
    queue->usePriorityInPool = 1;
    queue->noPreemptInterval = 30;
    queue->maxTotalTimePreempt = 90;
    queue->preemptDelay = 11;
    queue->fwdPendJobFactor = 1.25F;
    queue->imptTaskBklg = 12;
    queue->acp = 13;
    queue->maxWaitTime = 14;
    queue->successExitValues = full ? dupText("0 1 2") : nullptr;
    queue->maxProtocolInstances = 15;
    queue->networkReq = full ? dupText("type=sn_all") : nullptr;
    queue->cpuFrequency = 2400;
    queue->maxHostLimit = 16;
    queue->numJobSizes = full ? 3 : 0;
    if (full) {
        queue->jobSizes = zeroed<int>(3);
        queue->jobSizes[0] = 4;
        queue->jobSizes[1] = 8;
        queue->jobSizes[2] = 16;
    }
    queue->hostPreProc = full ? dupText("/bin/pre") : nullptr;
    queue->hostPostProc = nullptr;
    queue->localMaxPreexecRetryAction = 17;
    queue->chunkMaxWaitTime = 18;
    queue->pendTimeLimit = 19;
    queue->eligiblePendTimeLimit = 20;
    queue->fwdJobFactor = 2.5F;
    queue->csmReq = full ? dupText("csm") : nullptr;
    queue->fwdUsers = full ? dupText("u1 u2") : nullptr;
    queue->estimatedRuntime = 21;
    queue->defaultOnly1 = -1;
    queue->defaultOnly2 = -1;
    queue->kvp.numkvs = full ? 2 : 0;
    queue->kvp.kvs = full ? buildPairs(2) : nullptr;
}

void buildQueueReply(queueInfoReply* reply, int queues, int nIdx, bool full) {
    reply->replyInt = 9;
    reply->numQueues = queues;
    reply->nIdx = nIdx;
    reply->queues = zeroed<batchQueueInfoEnt>(queues);
    for (int i = 0; i < queues; ++i) {
        buildQueueEntry(&reply->queues[i], i, nIdx, full || i > 0);
    }
}

void releaseBuiltQueueEntry(batchQueueInfoEnt* queue) {
    releaseQueueEntry_(queue);
    free(queue->queue);
    free(queue->secondName);
    free(queue->thresholds1);
    free(queue->thresholds2);
    queue->queue = queue->secondName = nullptr;
    queue->thresholds1 = queue->thresholds2 = nullptr;
}

void releaseBuiltQueueReply(queueInfoReply* reply) {
    for (int i = 0; reply->queues != nullptr && i < reply->numQueues; ++i) {
        releaseBuiltQueueEntry(&reply->queues[i]);
    }
    free(reply->queues);
    reply->queues = nullptr;
    reply->numQueues = 0;
}

const Row& queueInfoReplyRow() {
    static const Row row{"xdr_queueInfoReply",
                         sizeof(queueInfoReply),
                         codeReply,
                         buildReply,
                         3,
                         estimateReply,
                         nullptr,
                         nullptr,
                         releaseOf<queueInfoReply, releaseBuiltQueueReply>,
                         {5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 18, 20, 21, 22, 23, 24, 27, 30}};
    return row;
}

const Row& queueKVPRow() {
    static const Row row{"xdr_queueKVP",
                         sizeof(queueKVP),
                         coderOf<queueKVP, xdr_queueKVP>,
                         buildKvp,
                         2,
                         estimateOf<queueKVP, xdrsize_queueKVP>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
