// Job start records and the event log's host lists.
#include "batchlib/events/jobStart.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobStartRec, f)
const ownedMember_ kJobStartMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts)),
    ownText_(M_(queuePreCmd)),
    ownText_(M_(queuePostCmd)),
    ownText_(M_(userGroup)),
    ownText_(M_(additionalInfo)),
    ownText_(M_(effectiveResReq)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_NETWORKS, M_(networkAlloc), M_(num_network)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots),
             OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO),
};
#undef M_

}  // namespace

void freeJobStartRec(struct jobStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStartMembers));
}

int copyJobStartRec(struct jobStartRec* dst, const struct jobStartRec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStartMembers));
}

void detachStartRecord_(struct jobStartRec* rec) {
    detachMembers_(rec, OWNED_MEMBERS_(kJobStartMembers));
}

void freeNetworkAlloc_(int count, struct networkAlloc** array) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].networkID);
    }
    free(*array);
    *array = nullptr;
}

struct networkAlloc* copyNetworkAlloc_(const struct networkAlloc* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    auto* copy = static_cast<networkAlloc*>(calloc(count, sizeof(networkAlloc)));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].num_window = src[i].num_window;
        if (src[i].networkID != nullptr) {
            copy[i].networkID = strdup(src[i].networkID);
            if (copy[i].networkID == nullptr) {
                freeNetworkAlloc_(i, &copy);
                return nullptr;
            }
        }
    }
    return copy;
}

namespace {

// The number of names an entry stands for: N for "N*name" with N a positive
// decimal, else 1; name is where the name begins.
size_t foldedCount(const char* entry, const char** name) {
    *name = entry;
    if (strchr(entry, '*') == nullptr) {
        return 1;
    }
    char head[512];
    snprintf(head, sizeof head, "%s", entry);
    const char* star = dbcsStrchr_(head, '*');
    if (star == nullptr || star == head || star[1] == '\0') {
        return 1;
    }
    std::string digits(head, static_cast<size_t>(star - head));
    if (!isInt64Str_(digits.c_str())) {
        return 1;
    }
    long long copies = strToInt64_(digits.c_str());
    if (copies <= 0) {
        return 1;
    }
    *name = entry + (star - head) + 1;
    // Beyond the cap the caller refuses the list; the size needs no more.
    return copies > MAX_EXPANDED_HOSTS ? static_cast<size_t>(MAX_EXPANDED_HOSTS) + 1
                                       : static_cast<size_t>(copies);
}

void freeNames(char** names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        free(names[i]);
    }
    free(names);
}

}  // namespace

int expandHostList(int* count, char*** list) {
    if (count == nullptr || *count < 0 || list == nullptr || (*count > 0 && *list == nullptr)) {
        return 35;
    }
    if (*count == 0 || !versionAbove_(5.1)) {
        return 0;
    }
    char** old = *list;
    size_t oldCount = static_cast<size_t>(*count);
    // Most lists hold no folded entry: they stay as they are.
    bool folded = false;
    for (size_t i = 0; i < oldCount && !folded; ++i) {
        folded = old[i] != nullptr && strchr(old[i], '*') != nullptr;
    }
    if (!folded) {
        return 0;
    }
    // The total in size_t, checked against the cap before anything grows.
    size_t total = 0;
    for (size_t i = 0; i < oldCount; ++i) {
        const char* name = nullptr;
        total += old[i] != nullptr ? foldedCount(old[i], &name) : 1;
        if (total > MAX_EXPANDED_HOSTS) {
            return 35;
        }
    }
    auto** names = static_cast<char**>(calloc(total, sizeof(char*)));
    if (names == nullptr) {
        return 55;
    }
    size_t out = 0;
    size_t nulls = 0;
    for (size_t i = 0; i < oldCount; ++i) {
        if (old[i] == nullptr) {
            ++nulls;
            continue;
        }
        const char* name = nullptr;
        size_t copies = foldedCount(old[i], &name);
        for (size_t c = 0; c < copies; ++c) {
            names[out] = strdup(name);
            if (names[out] == nullptr) {
                freeNames(names, out);
                return 55;
            }
            ++out;
        }
    }
    // Null entries of the old list stay counted, as nulls at the end.
    (void)nulls;
    freeNames(old, oldCount);
    *list = names;
    *count = static_cast<int>(total);
    return 0;
}

int compressHostList(int count, char* const* list, int* outCount, char*** outList) {
    if (count < 0 || (count > 0 && list == nullptr) || outCount == nullptr || outList == nullptr) {
        return -1;
    }
    *outCount = 0;
    *outList = nullptr;
    if (count == 0 || (eventLogOptions & 2) == 0) {
        return 0;
    }
    nameList* distinct = vyq_compressStrList2(const_cast<char**>(list), count);
    if (distinct == nullptr) {
        return -1;
    }
    if (distinct->listSize == count) {
        return 0;
    }
    auto** folded =
        static_cast<char**>(calloc(distinct->listSize > 0 ? distinct->listSize : 1, sizeof(char*)));
    if (folded == nullptr) {
        return -1;
    }
    for (int i = 0; i < distinct->listSize; ++i) {
        std::string entry = distinct->counter[i] > 1
                                ? std::to_string(distinct->counter[i]) + "*" + distinct->names[i]
                                : std::string(distinct->names[i]);
        folded[i] = strdup(entry.c_str());
        if (folded[i] == nullptr) {
            freeNames(folded, static_cast<size_t>(i));
            return -1;
        }
    }
    *outCount = distinct->listSize;
    *outList = folded;
    return 0;
}

int putHostList(FILE* out, int count, char* const* list) {
    if (out == nullptr || count < 0 || (count > 0 && list == nullptr)) {
        return -1;
    }
    int foldedCount = 0;
    char** folded = nullptr;
    if (compressHostList(count, list, &foldedCount, &folded) == 0 && folded != nullptr) {
        count = foldedCount;
        list = folded;
    }
    int result = fprintf(out, " %d", count) < 0 ? -1 : 0;
    for (int i = 0; i < count && result == 0; ++i) {
        result = putQuotedStr_(out, list[i]);
    }
    if (folded != nullptr) {
        freeNames(folded, static_cast<size_t>(foldedCount));
    }
    return result < 0 ? -1 : 0;
}

namespace {}  // namespace

int readAffinity_(bodyReader_& r, affinityJobData** affinity) {
    char* text = nullptr;
    READ_STEP_(readText_(r, &text, "affinity"));
    if (*text != '\0') {
        *affinity = parseAffinityAllocField(text);
        if (*affinity == nullptr) {
            free(text);
            return 46;
        }
    }
    free(text);
    return 0;
}

void writeAffinity_(lineWriter_& w, const affinityJobData* affinity) {
    if (affinity == nullptr) {
        w.text("");
        return;
    }
    char* text = convertAffinityAlloc2Str(affinity);
    w.text(text);
    free(text);
}

namespace {

// The allocated slots default to a copy of the execution hosts.
int copyExecHosts(jobStartRec* rec) {
    rec->numAllocSlots = rec->numExHosts;
    if (rec->numExHosts <= 0 || rec->execHosts == nullptr) {
        return 0;
    }
    rec->allocSlots = static_cast<char**>(calloc(rec->numExHosts, sizeof(char*)));
    if (rec->allocSlots == nullptr) {
        rec->numAllocSlots = 0;
        return 55;
    }
    for (int i = 0; i < rec->numExHosts; ++i) {
        rec->allocSlots[i] = putstr_(rec->execHosts[i]);
        if (rec->allocSlots[i] == nullptr) {
            rec->numAllocSlots = i;
            return 55;
        }
    }
    return 0;
}

// Optional numbers of the newest forms: one that cannot be read is 0 and
// the reading goes on where it was.
void readOptional(bodyReader_& r, numField_ field) {
    if (!r.numbers({field})) {
        if (field.form == 'd') {
            *static_cast<int*>(field.at) = 0;
        } else {
            *static_cast<int64_t*>(field.at) = 0;
        }
    }
}

}  // namespace

int readNetworks_(bodyReader_& r, int* count, struct networkAlloc** array) {
    int wanted = 0;
    READ_STEP_(readInt_(r, &wanted, "%s offset[%d:%d] num_network"));
    int result = readEntries_(r, wanted, 4, array, count, [&r](networkAlloc& network, int) {
        READ_STEP_(readText_(r, &network.networkID, "networkID[i]"));
        return readInt_(r, &network.num_window, "%s offset[%d:%d] num_window");
    });
    if (wanted < 0) {
        // A count below 0 is kept as the line gave it; no network follows.
        *count = wanted;
    }
    return result;
}

void writeNetworks_(lineWriter_& w, int count, const struct networkAlloc* array) {
    w.print(" %d", count);
    for (int i = 0; i < count && array != nullptr; ++i) {
        w.text(array[i].networkID);
        w.print(" %d", array[i].num_window);
    }
}

int readJobStart(const char* body, struct jobStartRec* rec) {
    bodyReader_ r(body);
    return readJobStartAt_(r, rec);
}

int readJobStartAt_(bodyReader_& r, struct jobStartRec* rec) {
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->jStatus), asInt_(&rec->jobPid),
                    asInt_(&rec->jobPGid), asFloat_(&rec->hostFactor), asInt_(&rec->numExHosts)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 6 fields: jobId jStatus jobPid jobPGid "
                            "hostFactor numExHosts");
    }
    if (rec->numExHosts == 0) {
        vy_syslog(3, "%s: The number of execution hosts is zero for job <%s>", "readJobStart",
                  jobId2Str(rec->jobId));
        return 46;
    }
    if (rec->numExHosts < 0) {
        rec->numExHosts = 0;
        return 55;
    }
    READ_STEP_(readTextList_(r, &rec->numExHosts, &rec->execHosts, "execHosts"));
    READ_STEP_(expandHostList(&rec->numExHosts, &rec->execHosts));
    bool preExec = versionFrom_(2.2);
    READ_STEP_(gatedText_(r, preExec, &rec->queuePreCmd, "queuePreCmd"));
    READ_STEP_(gatedText_(r, preExec, &rec->queuePostCmd, "queuePostCmd"));
    if (versionFrom_(3)) {
        READ_STEP_(readInt_(r, &rec->jFlags, "%s offset[%d:%d]: jFlags"));
    }
    READ_STEP_(gatedText_(r, versionAbove_(3), &rec->userGroup, "userGroup"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(6), &rec->additionalInfo, "additionalInfo"));
    rec->duration4PreemptBackfill = INT_MAX;
    if (versionAbove_(6.1)) {
        READ_STEP_(readInt_(r, &rec->duration4PreemptBackfill,
                            "%s offset[%d:%d]: duration4PreemptBackfill"));
    }
    if (versionAbove_(7.03)) {
        READ_STEP_(readInt_(r, &rec->jFlags2, "%s offset[%d:%d]: jFlags2"));
    }
    bool clusters = versionFrom_(9.1);
    READ_STEP_(gatedText_(r, clusters, &rec->effectiveResReq, "effectiveResReq"));
    READ_STEP_(readClusterIds_(r, clusters, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readNetworks_(r, &rec->num_network, &rec->networkAlloc));
        READ_STEP_(readAffinity_(r, &rec->affinity));
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    if (versionFrom_(9.12)) {
        readOptional(r, asInt_(&rec->optInt912));
    }
    if (versionFrom_(9.13)) {
        if (!r.numbers({asInt_(&rec->numAllocSlots)})) {
            vy_syslog(3, "%s: Read slot allocation for job <%s> failed. ", "readJobStart",
                      jobId2Str(static_cast<int64_t>(
                          static_cast<uint64_t>(static_cast<uint32_t>(rec->idx)) << 32 |
                          static_cast<uint32_t>(rec->jobId))));
            rec->numAllocSlots = 0;
            return 46;
        }
        if (rec->numAllocSlots < 0) {
            rec->numAllocSlots = 0;
            return 55;
        }
        if (rec->numAllocSlots > 0) {
            READ_STEP_(readTextList_(r, &rec->numAllocSlots, &rec->allocSlots, "allocSlots"));
            READ_STEP_(expandHostList(&rec->numAllocSlots, &rec->allocSlots));
        } else {
            READ_STEP_(copyExecHosts(rec));
        }
    } else {
        READ_STEP_(copyExecHosts(rec));
    }
    if (versionFrom_(10.1)) {
        readOptional(r, asInt_(&rec->optInt101a));
        readOptional(r, asInt_(&rec->optInt101b));
        readOptional(r, asInt_(&rec->optInt101c));
        readOptional(r, asTime32_(&rec->optLong101a));
        readOptional(r, asTime32_(&rec->optLong101b));
        readOptional(r, asTime32_(&rec->optLong101c));
    }
    return 0;
}

// Writes a host list through the line writer's stream.
void writeHostList_(lineWriter_& w, int count, char* const* list) {
    w.check(putHostList(w.stream(), count, list));
}

int writeJobStart(FILE* out, const struct jobStartRec* rec, int withLineEnd) {
    lineWriter_ w;
    w.print(" %d %d %d %d %3.1f", rec->jobId, rec->jStatus, rec->jobPid, rec->jobPGid,
            static_cast<double>(rec->hostFactor));
    writeHostList_(w, rec->numExHosts, rec->execHosts);
    w.text(rec->queuePreCmd);
    w.text(rec->queuePostCmd);
    w.print(" %d", rec->jFlags);
    w.text(rec->userGroup);
    w.print(" %d", rec->idx);
    w.textOrEmpty(rec->additionalInfo);
    w.print(" %d %d", rec->duration4PreemptBackfill, rec->jFlags2);
    w.textOrEmpty(rec->effectiveResReq);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    writeNetworks_(w, rec->num_network, rec->networkAlloc);
    writeAffinity_(w, rec->affinity);
    w.print(" %d %d", rec->nextStatusNo, rec->optInt912);
    if (rec->numAllocSlots == rec->numExHosts) {
        w.print(" 0");
    } else {
        writeHostList_(w, rec->numAllocSlots, rec->allocSlots);
    }
    w.print(" %d %d %d", rec->optInt101a, rec->optInt101b, rec->optInt101c);
    w.time32(rec->optLong101a);
    w.time32(rec->optLong101b);
    w.time32(rec->optLong101c);
    if (withLineEnd != 0) {
        w.print("\n");
    }
    return w.finish(out);
}
