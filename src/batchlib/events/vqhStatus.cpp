// Execution-host status records.
#include "batchlib/events/vqhStatus.h"

#include <cstddef>
#include <cstdlib>

#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kVqhJobStatusMembers[] = {
    ownList_(OWN_HOST_RUSAGE, offsetof(vqhJobStatusRec, hostRusage),
             offsetof(vqhJobStatusRec, numhRusage), OWN_SET_ERRNO),
};

// What an unreported status and an asynchronous status request both own, by
// the offsets of the record M_ names.
#define STATUS_MEMBERS_                                                        \
    ownText_(M_(execCwd)), ownText_(M_(execHome)), ownText_(M_(execUsername)), \
        ownPod_(M_(runRusage.pidInfo), M_(runRusage.npids), sizeof(pidInfo)),  \
        ownPod_(M_(runRusage.pgid), M_(runRusage.npgids), sizeof(int)),        \
        ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage)), ownText_(M_(outdir))

#define M_(f) offsetof(vqhUnreportedStatusRec, f)
const ownedMember_ kVqhUnreportedStatusMembers[] = {
    STATUS_MEMBERS_,
};
#undef M_

#define M_(f) offsetof(vqhAsyncJobStatusReqRec, f)
const ownedMember_ kVqhAsyncJobStatusReqMembers[] = {
    STATUS_MEMBERS_,
    ownText_(M_(additionalInfo)),
};
#undef M_
#undef STATUS_MEMBERS_

}  // namespace

void freeVqhJobStatusRec_(struct vqhJobStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhJobStatusMembers));
}

void freeVqhUnreportedStatusRec_(struct vqhUnreportedStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhUnreportedStatusMembers));
}

void freeVqhAsyncJobStatusReqRec_(struct vqhAsyncJobStatusReqRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kVqhAsyncJobStatusReqMembers));
}

int copyVqhJobStatusRec_(struct vqhJobStatusRec* dst, const struct vqhJobStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kVqhJobStatusMembers));
}

namespace {

constexpr int kFinished = 0x20 | 0x40;

// A host entry as the execution host writes it: a blank-free name, of which
// 63 characters are kept (the rest of the word is passed over), then utime,
// stime, mem and swap. false unless all five were read and the name is not
// empty.
bool readExecHost(bodyReader_& r, hRusage& entry) {
    char name[64];
    if (!r.wordField(name, sizeof name)) {
        return false;
    }
    if (!r.numbers({asInt64_(&entry.utime), asInt64_(&entry.stime), asInt_(&entry.mem),
                    asInt_(&entry.swap)})) {
        return false;
    }
    entry.host = strdup(name);
    return entry.host != nullptr;
}

// The pairs that follow an entry in the unreported status: a count, then a
// quoted key and value each.
int readHostPairs(bodyReader_& r, hRusage& entry, int pairs) {
    paramList& info = entry.hostExtendInfo;
    return readEntries_(r, pairs, 6, &info.params, &info.numParams, [&r](paramEntry& pair, int) {
        READ_STEP_(readText_(r, &pair.key, "hostExtendInfoPKVPs.key"));
        return readText_(r, &pair.value, "hostExtendInfoPKVPs.value");
    });
}

// count host entries; a bad entry (or a pair count that cannot be read)
// releases them all and fails without a text.
int readExecHosts(bodyReader_& r, int count, int* stored, hRusage** hosts, bool withPairs) {
    // An entry takes at least a name, four numbers and their blanks.
    int result = readEntries_(r, count, 10, hosts, stored, [&](hRusage& entry, int) {
        if (!readExecHost(r, entry)) {
            return 46;
        }
        if (!withPairs) {
            return 0;
        }
        int pairs = 0;
        if (!r.numbers({asInt_(&pairs)})) {
            return 46;
        }
        int pairResult = readHostPairs(r, entry, pairs);
        // A pair whose text fails is told; the entries stay for the record.
        return pairResult == 0 ? 0 : -pairResult;
    });
    if (result < 0) {
        return -result;
    }
    if (result == 46) {
        freeHRusageList(*stored, hosts);
        *stored = 0;
    }
    return result;
}

void writeExecHosts(lineWriter_& w, int count, const hRusage* hosts, bool withPairs) {
    for (int i = 0; i < count && hosts != nullptr; ++i) {
        const hRusage& host = hosts[i];
        if (host.host == nullptr || *host.host == '\0') {
            continue;
        }
        // Written bare, a host name must read back as one word.
        w.check(bareWord_(host.host) ? 0 : -1);
        w.print(" %s %lld %lld %d %d", host.host, static_cast<long long>(host.utime),
                static_cast<long long>(host.stime), host.mem, host.swap);
        if (!withPairs) {
            continue;
        }
        const paramList& info = host.hostExtendInfo;
        w.print(" %d", info.numParams);
        for (int p = 0; p < info.numParams && info.params != nullptr; ++p) {
            bool whole = info.params[p].key != nullptr && info.params[p].value != nullptr;
            w.text(whole ? info.params[p].key : "");
            w.text(whole ? info.params[p].value : "");
        }
    }
}

// The two numbers of the newest form: each that cannot be read is 0.
void readNewestPair(bodyReader_& r, int* first, int64_t* second) {
    if (!versionFrom_(10.1)) {
        return;
    }
    if (!r.numbers({asInt_(first)})) {
        *first = 0;
    }
    if (!r.numbers({asTime32_(second)})) {
        *second = 0;
    }
}

// The usage of the job's processes: six numbers, the processes and the
// process groups.
int readRunRusage(bodyReader_& r, jRusage& run) {
    int npids = 0;
    int npgids = 0;
    if (!r.numbers({asInt_(&run.mem), asInt_(&run.swap), asInt64_(&run.utime), asInt64_(&run.stime),
                    asInt_(&npids), asInt_(&npgids)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 6 fields: mem swap utime stimg npids npgids");
    }
    READ_STEP_(readEntries_(r, npids, 8, &run.pidInfo, &run.npids, [&r](pidInfo& pid, int i) {
        if (!r.numbers(
                {asInt_(&pid.pid), asInt_(&pid.ppid), asInt_(&pid.pgid), asInt_(&pid.jobid)})) {
            return NUMBERS_ERR_(
                r, "%s offset[%d:%d]: 4 fields: runRusage.pidInfo[%d]: pid ppid pgid jobid", i);
        }
        return 0;
    }));
    if (npids < 0) {
        run.npids = npids;
    }
    READ_STEP_(readEntries_(r, npgids, 2, &run.pgid, &run.npgids, [&r](int& pgid, int i) {
        if (!r.numbers({asInt_(&pgid)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: runRusage.pgid[%d]", i);
        }
        return 0;
    }));
    if (npgids < 0) {
        run.npgids = npgids;
    }
    return 0;
}

void writeRunRusage(lineWriter_& w, const jRusage& run) {
    w.print(" %d %d %lld %lld %d %d", run.mem, run.swap, static_cast<long long>(run.utime),
            static_cast<long long>(run.stime), run.npids, run.npgids);
    for (int i = 0; i < run.npids && run.pidInfo != nullptr; ++i) {
        w.print(" %d %d %d %d", run.pidInfo[i].pid, run.pidInfo[i].ppid, run.pidInfo[i].pgid,
                run.pidInfo[i].jobid);
    }
    for (int i = 0; i < run.npgids && run.pgid != nullptr; ++i) {
        w.print(" %d", run.pgid[i]);
    }
}

// The fields the unreported status and the asynchronous request share, from
// the first seven numbers to the process usage. idx goes where the record
// keeps it.
template <typename Rec>
int readReportHead(bodyReader_& r, Rec* rec, int* idx) {
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->actPid), asInt_(&rec->jobPid),
                    asInt_(&rec->jobPGid), asInt_(&rec->newStatus), asInt_(&rec->reason),
                    asInt_(&rec->subreasons)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 7 fields: jobId actPid jobPid jobPGid "
                            "newStatus reason subreasons");
    }
    READ_STEP_(readVyrRusageAt_(r, &rec->vyrRusage));
    if (!r.numbers({asInt_(&rec->execUid), asInt_(&rec->exitStatus)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 2 fields: execUid exitStatus");
    }
    READ_STEP_(readText_(r, &rec->execCwd, "execCwd"));
    READ_STEP_(readText_(r, &rec->execHome, "execHome"));
    READ_STEP_(readText_(r, &rec->execUsername, "execUsername"));
    if (!r.numbers({asInt_(&rec->msgId), asInt_(&rec->actStatus), asInt_(&rec->sigValue),
                    asInt_(&rec->seq), asInt_(idx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 5 fields: msgId actStatus sigValue seq idx");
    }
    return readRunRusage(r, rec->runRusage);
}

template <typename Rec>
void writeReportHead(lineWriter_& w, const Rec* rec, int idx, bool textsOrEmpty) {
    w.print(" %d %d %d %d %d %d %d", rec->jobId, rec->actPid, rec->jobPid, rec->jobPGid,
            rec->newStatus, rec->reason, rec->subreasons);
    w.check(printRusageValues_(w.stream(), &rec->vyrRusage));
    w.print(" %d %d", rec->execUid, rec->exitStatus);
    for (const char* text : {rec->execCwd, rec->execHome, rec->execUsername}) {
        if (textsOrEmpty) {
            w.textOrEmpty(text);
        } else {
            w.text(text);
        }
    }
    w.print(" %d %d %d %d %d", rec->msgId, rec->actStatus, rec->sigValue, rec->seq, idx);
    writeRunRusage(w, rec->runRusage);
}

// The host count and entries of a finished job's report; a count that
// cannot be read fails without a text.
template <typename Rec>
int readReportHosts(bodyReader_& r, Rec* rec, bool withPairs) {
    int count = 0;
    if (!r.numbers({asInt_(&count)})) {
        rec->numhRusage = 0;
        return 46;
    }
    return readExecHosts(r, count, &rec->numhRusage, &rec->hostRusage, withPairs);
}

template <typename Rec>
void writeReportHosts(lineWriter_& w, const Rec* rec, bool withPairs) {
    if ((rec->newStatus & kFinished) == 0) {
        return;
    }
    if (rec->numhRusage > 0) {
        w.print(" %d", rec->numhRusage);
        writeExecHosts(w, rec->numhRusage, rec->hostRusage, withPairs);
    } else {
        w.print(" 0");
    }
}

}  // namespace

int readVqhJobStatus(const char* body, struct vqhJobStatusRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->jStatus), asInt_(&rec->reasons),
                    asInt_(&rec->subreasons), asInt_(&rec->actPid), asInt_(&rec->actValue),
                    asTime32_(&rec->actPeriod), asInt_(&rec->actFlags), asInt_(&rec->actStatus),
                    asInt_(&rec->actReasons), asInt_(&rec->actSubReasons), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 12 fields: jobId jStatus reasons subreasons "
                            "actPid actValue actPeriod actFlags actStatus actReasons "
                            "actSubReasons idx");
    }
    rec->sigValue = -65535;
    if (versionAbove_(5)) {
        READ_STEP_(readInt_(r, &rec->sigValue, "%s offset[%d:%d]: sigValue"));
    }
    if (versionAbove_(6)) {
        READ_STEP_(readInt_(r, &rec->exitInfo, "%s offset[%d:%d]: exitInfo"));
    }
    if (versionAbove_(8)) {
        // A line that ends before the host count is complete.
        int count = 0;
        if (!r.numbers({asInt_(&count)})) {
            return 0;
        }
        if ((rec->jStatus & kFinished) != 0) {
            READ_STEP_(readExecHosts(r, count, &rec->numhRusage, &rec->hostRusage, false));
        }
    }
    if (versionFrom_(9.13)) {
        if (!r.numbers({asInt_(&rec->optInt913a)})) {
            rec->optInt913a = 0;
            return 0;
        }
        if (!r.numbers({asInt_(&rec->optInt913b), asInt_(&rec->optInt913c),
                        asTime32_(&rec->optLong913a), asTime32_(&rec->optLong913b)})) {
            rec->optInt913b = rec->optInt913c = 0;
            rec->optLong913a = rec->optLong913b = 0;
            return 0;
        }
    }
    if (versionFrom_(10.1)) {
        int* last[] = {&rec->optInt101a, &rec->optInt101b, &rec->optInt101c};
        int read = 0;
        for (int* field : last) {
            if (!r.numbers({asInt_(field)})) {
                *field = 0;
                break;
            }
            ++read;
        }
        if (read < 2) {
            rec->optInt101a = 0;
            rec->optInt101b = -1;
            rec->optInt101c = 0;
        }
    }
    return 0;
}

int readVqhUnreportedStatus(const char* body, struct vqhUnreportedStatusRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readReportHead(r, rec, &rec->idx));
    if (versionAbove_(6)) {
        READ_STEP_(readInt_(r, &rec->exitInfo, "%s offset[%d:%d]: exitInfo"));
    }
    if (versionAbove_(8) && (rec->newStatus & kFinished) != 0) {
        READ_STEP_(readReportHosts(r, rec, true));
    }
    bool from91 = versionFrom_(9.1);
    if (from91 && !r.numbers({asInt_(&rec->maxMem), asInt_(&rec->avgMem)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 2 fileds maxMem avgMem");
    }
    return gatedText_(r, from91, &rec->outdir, "outdir");
}

int readVqhAsyncJobStatusReq(const char* body, struct vqhAsyncJobStatusReqRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readReportHead(r, rec, &rec->idx));
    READ_STEP_(readInt_(r, &rec->exitInfo, "%s offset[%d:%d]: exitInfo"));
    if ((rec->newStatus & kFinished) != 0) {
        READ_STEP_(readReportHosts(r, rec, false));
    }
    if (!r.numbers({asInt_(&rec->maxMem), asInt_(&rec->avgMem), asInt_(&rec->resizeEvent)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 3 fileds maxMem avgMem resizeEvent");
    }
    READ_STEP_(readText_(r, &rec->outdir, "outdir"));
    READ_STEP_(readText_(r, &rec->additionalInfo, "additionalInfo"));
    if (!r.numbers({asInt_(&rec->reqType), asTime32_(&rec->timestamp), asInt_(&rec->seqno)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: 3 fileds reqType timestamp, seqno");
    }
    readNewestPair(r, &rec->optInt101a, &rec->optLong101a);
    return 0;
}

int readVqhAsyncJobStatusReply(const char* body, struct vqhAsyncJobStatusReplyRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->reqType),
                    asInt_(&rec->seqno), asInt_(&rec->replycode)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 5 fields: jobId idx reqType seqno replycode");
    }
    return 0;
}

int readVqhJobStartAccept(const char* body, struct vqhJobStartAcceptRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->jobPid), asInt_(&rec->jobPGid)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: jobId jobPid jobPGid");
    }
    READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    readNewestPair(r, &rec->optInt101a, &rec->optLong101a);
    return 0;
}

int writeVqhJobStatus(FILE* out, const struct vqhJobStatusRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d %d %d %d %d %d %d", rec->jobId, rec->jStatus, rec->reasons,
            rec->subreasons, rec->actPid, rec->actValue, time32_(rec->actPeriod), rec->actFlags,
            rec->actStatus, rec->actReasons, rec->actSubReasons);
    w.print(" %d %d %d %d", rec->idx, rec->sigValue, rec->exitInfo, rec->numhRusage);
    if ((rec->jStatus & kFinished) != 0) {
        writeExecHosts(w, rec->numhRusage, rec->hostRusage, false);
    }
    w.print(" %d %d %d %d %d", rec->optInt913a, rec->optInt913b, rec->optInt913c,
            time32_(rec->optLong913a), time32_(rec->optLong913b));
    w.print(" %d %d %d\n", rec->optInt101a, rec->optInt101b, rec->optInt101c);
    return w.finish(out);
}

int writeVqhUnreportedStatus(FILE* out, const struct vqhUnreportedStatusRec* rec) {
    lineWriter_ w;
    writeReportHead(w, rec, rec->idx, false);
    w.print(" %d", rec->exitInfo);
    writeReportHosts(w, rec, true);
    w.print(" %d %d", rec->maxMem, rec->avgMem);
    w.textOrEmpty(rec->outdir);
    w.print("\n");
    return w.finish(out);
}

int writeVqhAsyncJobStatusReq(FILE* out, const struct vqhAsyncJobStatusReqRec* rec) {
    lineWriter_ w;
    writeReportHead(w, rec, rec->idx, true);
    w.print(" %d", rec->exitInfo);
    writeReportHosts(w, rec, false);
    w.print(" %d %d %d ", rec->maxMem, rec->avgMem, rec->resizeEvent);
    w.textOrEmpty(rec->outdir);
    w.textOrEmpty(rec->additionalInfo);
    w.print(" %d %d %d", rec->reqType, time32_(rec->timestamp), rec->seqno);
    w.print(" %d %d\n", rec->optInt101a, time32_(rec->optLong101a));
    return w.finish(out);
}

int writeVqhAsyncJobStatusReply(FILE* out, const struct vqhAsyncJobStatusReplyRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d\n", rec->jobId, rec->idx, rec->reqType, rec->seqno, rec->replycode);
    return w.finish(out);
}

int writeVqhJobStartAccept(FILE* out, const struct vqhJobStartAcceptRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d %d\n", rec->jobId, rec->jobPid, rec->jobPGid, rec->idx,
            rec->optInt101a, time32_(rec->optLong101a));
    return w.finish(out);
}
