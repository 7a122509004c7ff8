// Job status and execution records, and the usage forms they share.
#include "batchlib/events/jobStatus.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// The shorthand is undefined again after the table, so that the next table can define M_ for its
// own record type.
#define M_(f) offsetof(jobStatusRec, f)
// This table drives both freeJobStatusRec_ and copyJobStatusRec_. A pointer member added to the
// record needs an entry here, or it is neither released nor duplicated and a byte image would go
// on sharing it. List entries name the member that holds their count.
const ownedMember_ kJobStatusMembers[] = {
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage), OWN_SET_ERRNO),
    ownOne_(OWN_INDEX_BLOCK, M_(arrayIndex), OWN_STOP_MINUS_1),
    ownList_(OWN_GPU_RUSAGE, M_(GPURusages), M_(numGPURusages)),
};
#undef M_

// The index block is the one thing a clean record owns; jobId and idx are plain values.
const ownedMember_ kJobCleanMembers[] = {
    ownOne_(OWN_INDEX_BLOCK, offsetof(jobCleanRec, arrayIndex), OWN_STOP_55),
};

const ownedMember_ kJobStartAcceptMembers[] = {
    ownText_(offsetof(jobStartAcceptRec, srcCluster)),
    ownText_(offsetof(jobStartAcceptRec, dstCluster)),
};

#define M_(f) offsetof(jobExecuteRec, f)
// Eight texts and no lists: the numbers of the record travel with its byte image and need no
// entry.
const ownedMember_ kJobExecuteMembers[] = {
    ownText_(M_(execHome)),       ownText_(M_(execCwd)),    ownText_(M_(execUsername)),
    ownText_(M_(additionalInfo)), ownText_(M_(execRusage)), ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),     ownText_(M_(outdir)),
};
#undef M_

}  // namespace

// Copies entry by entry, since the host name and the extend info are owned by their entry. The
// result belongs to the caller, who releases it with freeHRusageList and the same count.
struct hRusage* copyHostRusageList(const struct hRusage* src, int count) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    // Zeroed memory matters here: when entry i fails, the whole count is released, and the entries
    // after i must then hold null pointers.
    auto* copy = static_cast<hRusage*>(calloc(count, sizeof(hRusage)));
    if (copy == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].mem = src[i].mem;
        copy[i].swap = src[i].swap;
        copy[i].utime = src[i].utime;
        copy[i].stime = src[i].stime;
        // A null name in the source is valid and stays null, so a null in the copy is no proof of
        // failure; the flag tells the two apart.
        bool hostFailed = false;
        if (src[i].host != nullptr) {
            copy[i].host = strdup(src[i].host);
            hostFailed = copy[i].host == nullptr;
        }
        // copyParamList reports success as 1, unlike the functions here that give 0. It is not
        // called once the name has failed.
        if (hostFailed || copyParamList(&copy[i].hostExtendInfo, &src[i].hostExtendInfo) != 1) {
            freeHRusageList(count, &copy);
            vyqerrno = 55;
            return nullptr;
        }
    }
    return copy;
}

// Makes one block for the three arrays: with a count of 4 it holds 12 ints, starts at 0, ends at 4
// and steps at 8. The caller sets indexRangeCnt first. On 55 the pointers are left as they were,
// so the caller has to take the count back.
int allocIndexRangeList(struct indexRangeList* list) {
    if (list->indexRangeCnt <= 0) {
        return 0;
    }
    // The cast comes before the multiplication, so the product is formed in size_t and does not
    // overflow an int for a large count.
    auto* block =
        static_cast<int*>(calloc(static_cast<size_t>(list->indexRangeCnt) * 3, sizeof(int)));
    if (block == nullptr) {
        return 55;
    }
    list->indexRangeStart = block;
    list->indexRangeEnd = block + list->indexRangeCnt;
    list->indexRangeStep = block + 2 * static_cast<size_t>(list->indexRangeCnt);
    return 0;
}

// Fits lists from allocIndexRangeList only. Ranges kept as three separate arrays, as the switch
// and move records have them, go through freeRangeArrays_ instead. indexRangeCnt is not reset
// here, so a list that stays in use needs its count cleared by the caller.
void freeIndexRangeList(struct indexRangeList* list) {
    if (list == nullptr) {
        return;
    }
    // The three arrays are one block: only its start is freed.
    free(list->indexRangeStart);
    list->indexRangeStart = nullptr;
    list->indexRangeEnd = nullptr;
    list->indexRangeStep = nullptr;
}

// dst is cleared without releasing anything, because as a byte image it still points at src's
// block. A dst that owns a block of its own would lose it here.
int copyIndexRangeList(struct indexRangeList* dst, const struct indexRangeList* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    *dst = indexRangeList{};
    // Nothing to duplicate: the arrays stay null and the count is carried over, a negative one
    // included.
    if (src->indexRangeCnt <= 0 || src->indexRangeStart == nullptr) {
        dst->indexRangeCnt = src->indexRangeCnt;
        return 0;
    }
    dst->indexRangeCnt = src->indexRangeCnt;
    if (allocIndexRangeList(dst) != 0) {
        // Without the reset, the count would promise ranges that the null arrays do not have.
        dst->indexRangeCnt = 0;
        return 55;
    }
    size_t n = static_cast<size_t>(src->indexRangeCnt);
    // Three copies instead of one over the whole block: src may then hold its arrays in separate
    // places, while dst still gets the single block that freeIndexRangeList expects.
    memcpy(dst->indexRangeStart, src->indexRangeStart, n * sizeof(int));
    memcpy(dst->indexRangeEnd, src->indexRangeEnd, n * sizeof(int));
    memcpy(dst->indexRangeStep, src->indexRangeStep, n * sizeof(int));
    return 0;
}

// The release and copy functions from here on differ just in the table they pass. What a record
// owns is therefore changed in its table and not in these functions.
void freeJobStatusRec_(struct jobStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStatusMembers));
}

void freeJobCleanRec_(struct jobCleanRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobCleanMembers));
}

void freeJobStartAcceptRec_(struct jobStartAcceptRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStartAcceptMembers));
}

void freeJobExecuteRec_(struct jobExecuteRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobExecuteMembers));
}

int copyJobStatusRec_(struct jobStatusRec* dst, const struct jobStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStatusMembers));
}

int copyJobCleanRec_(struct jobCleanRec* dst, const struct jobCleanRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobCleanMembers));
}

int copyJobStartAcceptRec_(struct jobStartAcceptRec* dst, const struct jobStartAcceptRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStartAcceptMembers));
}

int copyJobExecuteRec_(struct jobExecuteRec* dst, const struct jobExecuteRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobExecuteMembers));
}

namespace {

// The mask is 0x60, so either bit is enough: a jStatus of 0x44 gives 0x40 and counts as finished,
// 0x04 gives 0 and does not.
constexpr int kFinished = 0x20 | 0x40;

// The first host entry of the named host gets the GPU's first value as the
// pair "HOST_GPU_USAGE"; 55 when its pairs cannot grow.
int joinGpuToHost(hRusage* hosts, int numHosts, const GPURusage& gpu) {
    // A GPU entry without pairs or without a host name has nothing to join, which is no failure.
    if (gpu.numkvs <= 0 || gpu.kvs == nullptr || gpu.hostname == nullptr) {
        return 0;
    }
    for (int i = 0; i < numHosts && hosts != nullptr; ++i) {
        if (hosts[i].host == nullptr || strcmp(hosts[i].host, gpu.hostname) != 0) {
            continue;
        }
        paramList& info = hosts[i].hostExtendInfo;
        size_t grown = static_cast<size_t>(info.numParams) + 1;
        // The result goes to a separate pointer first: when realloc fails, the old array is still
        // valid and stays owned by the host entry.
        auto* params = static_cast<paramEntry*>(realloc(info.params, grown * sizeof(paramEntry)));
        if (params == nullptr) {
            return 55;
        }
        info.params = params;
        paramEntry& added = params[info.numParams];
        // realloc leaves the new element uninitialised, so it is cleared before its members are
        // set.
        added = paramEntry{};
        added.key = strdup("HOST_GPU_USAGE");
        added.value = strdup(gpu.kvs[0].value != nullptr ? gpu.kvs[0].value : "");
        // The element is counted before its strings are checked. If one strdup failed, the release
        // of the host entry still reaches the other string.
        ++info.numParams;
        // The search ends at the first match, so a second entry of the same host name gets no pair
        // from this GPU.
        return added.key != nullptr && added.value != nullptr ? 0 : 55;
    }
    // No host entry has this name: the GPU entry simply stays in its own list.
    return 0;
}

// A host entry in the status form: host, mem, swap, utime, stime and the pair
// count, then the pairs as bare words. Host names of any length are kept.
int readStatusHost(bodyReader_& r, hRusage& entry) {
    // The start of the entry is kept because failure texts give their offset and field relative to
    // the whole group, not to the value that failed.
    const char* start = r.pos();
    if (!r.word(&entry.host)) {
        r.failGroup(start, 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: host rusage");
    }
    int pairs = 0;
    if (!r.numbers({asInt_(&entry.mem), asInt_(&entry.swap), asInt64_(&entry.utime),
                    asInt64_(&entry.stime), asInt_(&pairs)})) {
        // The host name is field 1 of the group, so a field counted among the five numbers moves
        // up by one: a bad mem is reported as field 2.
        r.failGroup(start, r.failedField() + 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: host rusage");
    }
    paramList& info = entry.hostExtendInfo;
    // The 4 is the least a pair can take: a one-character key and value with a blank each.
    // numParams is filled as pairs are stored, so it need not equal the count on the line after a
    // failure.
    return readEntries_(r, pairs, 4, &info.params, &info.numParams, [&r](paramEntry& pair, int) {
        const char* pairStart = r.pos();
        if (!r.word(&pair.key) || !r.word(&pair.value)) {
            r.failGroup(pairStart, 1);
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: host rusage extend info");
        }
        return 0;
    });
}

int readStatusHosts(bodyReader_& r, jobStatusRec* rec) {
    // The wanted count is taken out first, as readEntries_ uses numhRusage to report the entries
    // stored. Its minimum of 12 is six one-character fields with a blank each.
    int wanted = rec->numhRusage;
    if (wanted > 0 && r.atEnd()) {
        // A count with nothing after it is a cut line.
        rec->numhRusage = 0;
        return 46;
    }
    // A host entry takes at least a name, five numbers and their blanks.
    return readEntries_(r, wanted, 12, &rec->hostRusage, &rec->numhRusage,
                        [&r](hRusage& entry, int) { return readStatusHost(r, entry); });
}

}  // namespace

// GPU entries: a quoted host, the pair count and quoted pairs; each entry with
// pairs adds its first value to the host's usage entry.
int readGpuEntries_(bodyReader_& r, int* count, GPURusage** entries, hRusage* hosts, int numHosts) {
    // count serves twice: its value is the number wanted, and through the pointer it becomes the
    // number stored. The smallest entry is an empty quoted name, a blank and a digit (4
    // characters), the smallest pair two empty quoted texts with a blank between (5).
    return readEntries_(r, *count, 4, entries, count, [&](GPURusage& gpu, int) {
        READ_STEP_(readText_(r, &gpu.hostname, "GPURusage hostname"));
        int pairs = 0;
        READ_STEP_(readInt_(r, &pairs, "%s offset[%d:%d] gRusage->numkvs"));
        READ_STEP_(readEntries_(r, pairs, 5, &gpu.kvs, &gpu.numkvs, [&r](keyValue& pair, int) {
            READ_STEP_(readText_(r, &pair.key, "GPURusage key"));
            return readText_(r, &pair.value, "GPURusage value");
        }));
        // Joining waits until the pairs are in, because it takes the value of the first pair. A 55
        // from it ends the list.
        return joinGpuToHost(hosts, numHosts, gpu);
    });
}

int readVyrRusageAt_(bodyReader_& r, struct vyrRusage* ru) {
    int consumed = 0;
    int values = scanRusageValues_(r.pos(), ru, &consumed);
    if (values < VYR_RUSAGE_VALUES) {
        // The first value that did not scan is the one reported: after 7 good values it is field
        // 8.
        r.failGroup(r.pos(), values + 1);
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: vyrRusage 19 fields: utime stime maxrss "
                            "ixrss ismrss idrss isrss minflt majflt nswap inblock oublock "
                            "ioch msgsnd msgrcv nsignals nvcsw nivcsw exutime");
    }
    // Moves past the values and the one character behind them, to where the next field begins.
    r.advance(static_cast<size_t>(consumed) + 1);
    return 0;
}

int readIndexRangesAt_(bodyReader_& r, struct indexRangeList* list) {
    *list = indexRangeList{};
    int count = 0;
    // A missing count, 0 or a negative number all give an empty list and success, which is why a
    // bad count here does not fail the record.
    if (!r.numbers({asInt_(&count)}) || count <= 0) {
        return 0;
    }
    // A range takes at least three digits and their blanks; a count beyond
    // what the line holds is no list.
    if (static_cast<size_t>(count) > r.left() / 5 + 1) {
        return 46;
    }
    // The count is set before the allocation, which takes its size from it, and is cleared again
    // if that fails.
    list->indexRangeCnt = count;
    if (allocIndexRangeList(list) != 0) {
        list->indexRangeCnt = 0;
        return 55;
    }
    for (int i = 0; i < count; ++i) {
        int start = 0;
        int end = 0;
        int step = 0;
        // The values pass through locals, so a triple that reads in part leaves its range at the
        // zeros of calloc. The range still counts, and the loop goes on.
        if (r.numbers({asInt_(&start), asInt_(&end), asInt_(&step)})) {
            list->indexRangeStart[i] = start;
            list->indexRangeEnd[i] = end;
            list->indexRangeStep[i] = step;
        }
    }
    return 0;
}

int readIndexRangeList(const char* text, struct indexRangeList* list, int* consumed) {
    bodyReader_ r(text);
    int result = readIndexRangesAt_(r, list);
    if (consumed != nullptr) {
        // With the reader 8 characters into the text the caller gets 7, and nothing taken gives 0,
        // not -1. consumed is set for failed reads too.
        long taken = static_cast<long>(r.pos() - text) - 1;
        *consumed = taken > 0 ? static_cast<int>(taken) : 0;
    }
    return result;
}

// Two ranges, 1 to 10 by 1 and 20 to 30 by 2, become " 2 1 10 1 20 30 2". A count of 0 or less
// writes just the count; a positive one needs all three arrays to be present.
int writeIndexRangeList(FILE* out, const struct indexRangeList* list) {
    if (fprintf(out, " %d", list->indexRangeCnt) < 0) {
        return 54;
    }
    for (int i = 0; i < list->indexRangeCnt; ++i) {
        if (fprintf(out, " %d %d %d", list->indexRangeStart[i], list->indexRangeEnd[i],
                    list->indexRangeStep[i]) < 0) {
            return 54;
        }
    }
    return 0;
}

// Fields are read in line order, each behind the version that brought it, so a new field has to go
// where the writer puts it. The record must come in cleared: values an old line lacks are not set,
// and hostRusage and numhRusage are passed on to the GPU step even for an unfinished job.
int readJobStatus(const char* body, struct jobStatusRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->jStatus), asInt_(&rec->reason),
                    asInt_(&rec->subreasons), asFloat_(&rec->cpuTime), asTime32_(&rec->endTime),
                    asInt_(&rec->ru)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 7 fields: jobId jStatus reason "
                            "subreasons cpuTime endTime ru");
    }
    // ru is a flag on the line: with 0 the 19 usage values are absent and the next field follows
    // directly.
    if (rec->ru != 0) {
        READ_STEP_(readVyrRusageAt_(r, &rec->vyrRusage));
    }
    if (versionFrom_(2.2)) {
        READ_STEP_(readInt_(r, &rec->exitStatus, "%s offset[%d:%d]: exitStatus"));
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    if (versionFrom_(6)) {
        READ_STEP_(readInt_(r, &rec->exitInfo, "%s offset[%d:%d]: exitInfo"));
    }
    bool finished = (rec->jStatus & kFinished) != 0;
    if (versionFrom_(8) && finished) {
        READ_STEP_(readInt_(r, &rec->numhRusage, "%s offset[%d:%d]: numhRusage"));
        READ_STEP_(readStatusHosts(r, rec));
    }
    if (versionFrom_(9.1) && finished && !r.numbers({asInt_(&rec->maxMem), asInt_(&rec->avgMem)})) {
        // The memory pair alone never fails the record.
        rec->maxMem = 0;
        // Both are cleared, since one of the two may have been read before the other failed.
        rec->avgMem = 0;
        // The result is dropped on purpose of the rule above: the text is appended, but reading
        // continues with the cluster fields.
        NUMBERS_ERR_(r, "%s offset[%d:%d]: 2 Fields: maxMem avgMem");
    }
    bool clusters = versionFrom_(9.1);
    READ_STEP_(readClusterIds_(r, clusters, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    if (clusters && !r.numbers({asInt_(&rec->maskedJStatus)})) {
        // Treated like the memory pair: a bad value becomes 0 with a text, and the record goes on.
        rec->maskedJStatus = 0;
        NUMBERS_ERR_(r, "%s offset[%d:%d]: 1 Field: maskedJStatus");
    }
    // -1 marks a line too old to carry the number, and is set before the version test so that it
    // holds for those lines.
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    // The -1 stays for lines before 10.1 and for jobs that are not finished.
    rec->ineligiblePendingTime = -1;
    if (logclass & LC_TRACE) {
        vy_syslog(9, "%s: ", "readJobStatus");
    }
    if (!versionFrom_(10.1)) {
        return 0;
    }
    if (finished) {
        READ_STEP_(
            readInt_(r, &rec->ineligiblePendingTime, "%s offset[%d:%d] ineligiblePendingTime"));
    }
    READ_STEP_(readIndexRangesAt_(r, &rec->arrayIndex));
    READ_STEP_(readInt_(r, &rec->numGPURusages, "%s offset[%d:%d] numGPURusages"));
    // Comes after the host entries on the line and needs them: the GPU values are added to the
    // entries already stored in hostRusage.
    return readGpuEntries_(r, &rec->numGPURusages, &rec->GPURusages, rec->hostRusage,
                           rec->numhRusage);
}

int readJobClean(const char* body, struct jobCleanRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jobId idx");
    }
    // Lines before 10.1 end after idx, and arrayIndex is then left as the caller passed it.
    return versionFrom_(10.1) ? readIndexRangesAt_(r, &rec->arrayIndex) : 0;
}

int readJobStartAccept(const char* body, struct jobStartAcceptRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->jobPid), asInt_(&rec->jobPGid)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: jobId jobPid jobPGid");
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    bool clusters = versionFrom_(9.1);
    READ_STEP_(readClusterIds_(r, clusters, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    // Stays -1 when the line is older than 9.11.
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    return 0;
}

int readJobExecute(const char* body, struct jobExecuteRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->execUid), asInt_(&rec->jobPGid)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: jobId execUid jobPGid");
    }
    // The line has the working directory before the home directory, the reverse of their order in
    // the record; writeJobExecute keeps the same order.
    READ_STEP_(readText_(r, &rec->execCwd, "execCwd"));
    READ_STEP_(readText_(r, &rec->execHome, "execHome"));
    READ_STEP_(readText_(r, &rec->execUsername, "execUsername"));
    if (versionFrom_(3)) {
        READ_STEP_(readInt_(r, &rec->jobPid, "%s offset[%d:%d]: jobPid"));
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(6), &rec->additionalInfo, "additionalInfo"));
    rec->SLAscaledRunLimit = -1;
    if (versionFrom_(6)) {
        READ_STEP_(readInt_(r, &rec->SLAscaledRunLimit, "%s offset[%d:%d]: SLAscaledRunLimit"));
    }
    // The gate differs from that of additionalInfo: a line of version 6 itself has additionalInfo
    // and SLAscaledRunLimit, but neither execRusage nor position.
    READ_STEP_(gatedText_(r, versionAbove_(6), &rec->execRusage, "execRusage"));
    if (versionAbove_(6)) {
        READ_STEP_(readInt_(r, &rec->position, "%s offset[%d:%d]: position"));
    }
    // INT_MAX, not 0, stands for a line without this value, so 0 remains a value that was really
    // read.
    rec->duration4PreemptBackfill = INT_MAX;
    if (versionAbove_(6.1)) {
        READ_STEP_(readInt_(r, &rec->duration4PreemptBackfill,
                            "%s offset[%d:%d]: duration4PreemptBackfill"));
    }
    bool clusters = versionFrom_(9.1);
    READ_STEP_(readClusterIds_(r, clusters, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    READ_STEP_(gatedText_(r, clusters, &rec->outdir, "outdir"));
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    return 0;
}

bool bareWord_(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // can have for bytes above 127.
        if (isspace(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

// Mirrors readGpuEntries_: the count, then per entry the quoted host, the pair count and the
// quoted pairs.
void writeGpuEntries_(lineWriter_& w, int count, const struct GPURusage* entries) {
    w.print(" %d", count);
    for (int i = 0; i < count && entries != nullptr; ++i) {
        w.text(entries[i].hostname);
        w.print(" %d", entries[i].numkvs);
        for (int k = 0; k < entries[i].numkvs && entries[i].kvs != nullptr; ++k) {
            w.text(entries[i].kvs[k].key);
            w.text(entries[i].kvs[k].value);
        }
    }
}

// The body is gathered in the line writer, which gets to know out only in finish. Steps that fail
// do not return early; the result of finish covers them.
int writeJobStatus(FILE* out, const struct jobStatusRec* rec) {
    lineWriter_ w;
    // The fields are written without version tests, in the newest layout. cpuTime has four
    // decimals, so 12.5 becomes 12.5000.
    w.print(" %d %d %d %d %4.4f", rec->jobId, rec->jStatus, rec->reason, rec->subreasons,
            static_cast<double>(rec->cpuTime));
    w.time32(rec->endTime);
    w.print(" %d", rec->ru);
    if (rec->ru != 0) {
        w.check(printRusageValues_(w.stream(), &rec->vyrRusage));
    }
    w.print(" %d %d %d", rec->exitStatus, rec->idx, rec->exitInfo);
    // A count without an array is written as 0, so that the line does not announce entries that
    // are missing.
    if (rec->numhRusage > 0 && rec->hostRusage != nullptr) {
        w.print(" %d", rec->numhRusage);
        for (int i = 0; i < rec->numhRusage; ++i) {
            const hRusage& host = rec->hostRusage[i];
            // A host name is written bare: one that would not read back as
            // one word fails the line instead of corrupting it.
            w.check(bareWord_(host.host) ? 0 : -1);
            // The closing 0 is the pair count: extend info is not written. The HOST_GPU_USAGE pair
            // comes back on reading, when the GPU entries are joined to their hosts. The empty
            // string just keeps a null away from %s, as the check has already failed the line.
            w.print(" %s %d %d %lld %lld 0", host.host != nullptr ? host.host : "", host.mem,
                    host.swap, static_cast<long long>(host.utime),
                    static_cast<long long>(host.stime));
        }
    } else {
        w.print(" 0");
    }
    w.print(" %d %d", rec->maxMem, rec->avgMem);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.print(" %d %d", rec->maskedJStatus, rec->nextStatusNo);
    // The same test as in readJobStatus, which expects this field for finished jobs alone.
    if (rec->jStatus & kFinished) {
        w.print(" %d", rec->ineligiblePendingTime);
    }
    // writeIndexRangeList reports 54, while check is given 0 or -1 here, so the result is
    // translated.
    w.check(writeIndexRangeList(w.stream(), &rec->arrayIndex) == 0 ? 0 : -1);
    writeGpuEntries_(w, rec->numGPURusages, rec->GPURusages);
    w.print("\n");
    return w.finish(out);
}

int writeJobClean_(FILE* out, const struct jobCleanRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, rec->idx);
    w.check(writeIndexRangeList(w.stream(), &rec->arrayIndex) == 0 ? 0 : -1);
    w.print("\n");
    return w.finish(out);
}

int writeJobStartAccept(FILE* out, const struct jobStartAcceptRec* rec) {
    lineWriter_ w;
    // The values that readJobStartAccept takes under version tests are written without one, idx
    // included.
    w.print(" %d %d %d %d", rec->jobId, rec->jobPid, rec->jobPGid, rec->idx);
    w.text(rec->srcCluster);
    w.print(" %lld", static_cast<long long>(rec->srcJobId));
    w.text(rec->dstCluster);
    w.print(" %lld %d\n", static_cast<long long>(rec->dstJobId), rec->nextStatusNo);
    return w.finish(out);
}

// The order of the calls is the line format and has to match readJobExecute field by field, as
// nothing on the line names a value.
int writeJobExecute(FILE* out, const struct jobExecuteRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->execUid, rec->jobPGid);
    w.text(rec->execCwd);
    w.text(rec->execHome);
    w.text(rec->execUsername);
    w.print(" %d %d", rec->jobPid, rec->idx);
    w.text(rec->additionalInfo);
    w.print(" %d", rec->SLAscaledRunLimit);
    w.text(rec->execRusage);
    w.print(" %d %d", rec->position, rec->duration4PreemptBackfill);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.text(rec->outdir);
    w.print(" %d\n", rec->nextStatusNo);
    return w.finish(out);
}
