/*
 * Turns each packet on the job-query channel into a flat job record, held in static storage that
 * the next decoded packet of the same reader replaces. The plain and the by-fields reader each
 * have their own store, so a record of one survives a read by the other. Much of a record only
 * points into the decoded reply and request, which must live as long as it does. Some replies
 * leave data to an earlier one, kept in process-wide tables, so arrival order matters. A failed
 * read or decode closes the channel and sets jobInfoChan_ to -1.
 */
#include "batchlib/calls/jobInfoReader.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/jobInfoQueries.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/reasonRecords.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/containers.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/gpuAlloc.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/valuePairs.h"

// Keyed by the decimal text of a job id; the values are int arrays made by takeReasonCodes_.
// Records point straight at them, so a record never frees its reasonTb.
hTable* jobReasonCache_ = nullptr;
// Also keyed by a job id in decimal, and shared by both readers: what one of them stores, the
// other finds.
hTable* jobReasonInfoCache_ = nullptr;
// Keyed by application name, the next one by queue name; each holds the last text seen for that
// name other than "-".
hTable* jobAppTextCache_ = nullptr;
hTable* jobQueueTextCache_ = nullptr;

namespace {

void freeReasonInfoValue(void* value) {
    freeReasonInfo(static_cast<pendingReasonInfo*>(value));
}

// Empties the table (values to the release given) and makes it anew.
void renew(hTable** table, int buckets, void (*release)(void*)) {
    if (*table == nullptr) {
        *table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        // The pointer stays null when memory runs out; cachedText takes a null table as no cache
        // at all.
        if (*table == nullptr) {
            return;
        }
    } else {
        h_freeTabWith_(*table, release);
    }
    // A bucket count of 0 or less becomes 1, so a caller can pass a count of zero straight
    // through.
    h_initTab(*table, buckets > 0 ? buckets : 1);
}

const char* const kRunJobMarker = "VQRUNJOB[";

}  // namespace

// With all at 0 only the reason information is renewed and the other three tables keep their
// contents. Renewing frees the stored reason information, so a reasonInfo pointer from an earlier
// record ends here.
void resetJobInfoCaches_(int all, int reasonInfoBuckets) {
    if (all) {
        renew(&jobReasonCache_, 1000, nullptr);
        renew(&jobAppTextCache_, 1000, nullptr);
        renew(&jobQueueTextCache_, 1000, nullptr);
    }
    renew(&jobReasonInfoCache_, reasonInfoBuckets, freeReasonInfoValue);
}

// Replaces a host name by the name of the first group that lists it, in place. The array keeps its
// length: with hostA and hostB both in g1, the result is g1 twice, not once. The names must be
// heap blocks, as each one replaced is freed here and its successor is freed by the array's owner.
void condenseHostNames(int count, char** names, const struct jobInfoCond* cond) {
    if (cond == nullptr || cond->groups == nullptr || names == nullptr) {
        return;
    }
    const groupInfoReply& groups = *cond->groups;
    for (int h = 0; h < count; ++h) {
        if (names[h] == nullptr) {
            continue;
        }
        // An '@' in the name marks a host of another cluster: "hostA@c1" is remote and is compared
        // as "hostA".
        char* at = dbcsStrchr_(names[h], '@');
        const bool remote = at != nullptr;
        // The name is compared without its cluster.
        std::string base = remote ? std::string(names[h], static_cast<size_t>(at - names[h]))
                                  : std::string(names[h]);
        for (int g = 0; g < groups.numGroups; ++g) {
            const groupInfoEnt& group = groups.groups[g];
            // Only groups with bit 2 set in their options take part, and a member list of "-"
            // counts as no list.
            if ((group.options & 2) == 0 || group.group == nullptr || group.memberList == nullptr ||
                strcmp(group.memberList, "-") == 0) {
                continue;
            }
            const bool groupRemote = strchr(group.group, '@') != nullptr;
            bool matched = false;
            char* cursor = group.memberList;
            for (char* word = takeNextWord_(&cursor); word != nullptr && !matched;
                 word = takeNextWord_(&cursor)) {
                // A member matches by exact name or by a keyword. "all" covers local hosts in a
                // group whose own name has no '@', "allremote" covers remote hosts in whatever
                // group, and on a submission cluster "all" also covers remote hosts when the
                // group's name has an '@'.
                matched =
                    base == word || (!remote && !groupRemote && strcmp(word, "all") == 0) ||
                    (remote && strcmp(word, "allremote") == 0) ||
                    (isXlSubmissionCluster_() && remote && groupRemote && strcmp(word, "all") == 0);
            }
            if (matched) {
                // The copy is made before the old name is freed, so without memory the host keeps
                // its own name.
                char* copy = strdup(group.group);
                if (copy != nullptr) {
                    free(names[h]);
                    names[h] = copy;
                }
                break;
            }
        }
    }
}

// Takes the run-job marker out of a text and parses what its brackets hold into time and user.
// "abcVQRUNJOB[x]def" gives "abcdef", with "x" going to the parser. The result is a new block the
// caller frees, even when there is no marker; it is null for a null text or when memory runs out.
char* cutRunJobMarker_(const char* text, long long* time, char** user) {
    *time = 0;
    *user = nullptr;
    if (text == nullptr) {
        return nullptr;
    }
    const char* marker = strstr(text, kRunJobMarker);
    if (marker == nullptr) {
        return strdup(text);
    }
    const char* terms = marker + strlen(kRunJobMarker);
    // Without a closing bracket the rest of the text counts as terms, and only the part before the
    // marker is returned.
    const char* close = dbcsStrchr_(terms, ']');
    std::string inside = close != nullptr ? std::string(terms, static_cast<size_t>(close - terms))
                                          : std::string(terms);
    convert_str2runJobInfo(inside.c_str(), time, user);
    // A new buffer: the head and the tail are joined, never formatted into
    // the text they are taken from.
    std::string joined(text, static_cast<size_t>(marker - text));
    if (close != nullptr) {
        joined += close + 1;
    }
    return strdup(joined.c_str());
}

// Picks the job whose cache entry serves this reply. A reply that carries codes is filed under its
// own id; one without them refers to firstJobId when that is set. With jobId 12 and firstJobId 10,
// the key is 12 with a code list and 10 without.
int64_t jobReasonKey_(const struct jobInfoReply* reply) {
    if (reply->numIntList > 0 && reply->intList != nullptr) {
        return reply->jobId;
    }
    return reply->firstJobId != 0 ? reply->firstJobId : reply->jobId;
}

// Gives the codes for the reply from the cache, storing them first if the key is new. The array
// stays the cache's and must not be freed by the caller. Returns 0 with null codes when the reply
// counts none, and -1 when an entry or its copy cannot be made.
int takeReasonCodes_(const struct jobInfoReply* reply, int** codes) {
    *codes = nullptr;
    if (reply->numIntList <= 0) {
        return 0;
    }
    if (jobReasonCache_ == nullptr) {
        // Reached when no reset came before the first record; it makes all four tables, not just
        // this one.
        resetJobInfoCaches_(1, 1);
    }
    std::string key = std::to_string(static_cast<long long>(jobReasonKey_(reply)));
    int isNew = 0;
    hEnt* entry = h_addEnt_(jobReasonCache_, key.c_str(), &isNew);
    if (entry == nullptr) {
        return -1;
    }
    if (isNew) {
        auto* copy = static_cast<int*>(calloc(static_cast<size_t>(reply->numIntList), sizeof(int)));
        if (copy == nullptr) {
            // An entry without data must not stay, or the next reply with this key would find it
            // and take null codes as cached ones.
            h_removeEnt_(jobReasonCache_, entry);
            return -1;
        }
        // A count without a list under a new key leaves the copy as zeros from calloc.
        if (reply->intList != nullptr) {
            memcpy(copy, reply->intList, static_cast<size_t>(reply->numIntList) * sizeof(int));
        }
        entry->hData = copy;
    }
    *codes = static_cast<int*>(entry->hData);
    return 0;
}

// Finds or stores the pending-reason information under jobKey, which the caller chooses. A null
// info with a return of 0 is a normal result meaning there is none; -1 is a failure. What it hands
// out belongs to the cache.
int takeReasonInfo_(const struct jobInfoReply* reply, int version, int64_t jobKey,
                    struct pendingReasonInfo** info) {
    *info = nullptr;
    // Peers below version 34 do not send this information, so the cache is not even created for
    // them.
    if (version < 34) {
        return 0;
    }
    if (jobReasonInfoCache_ == nullptr) {
        resetJobInfoCaches_(0, 1);
    }
    std::string key = std::to_string(static_cast<long long>(jobKey));
    if (reply->pending == nullptr) {
        // Without information of its own, a reply that names a first job shares what that job's
        // reply stored earlier; one that names none has nothing to look up.
        if (reply->firstJobId == 0) {
            return 0;
        }
        hEnt* cached = h_getEnt_(jobReasonInfoCache_, key.c_str());
        *info = cached != nullptr ? static_cast<pendingReasonInfo*>(cached->hData) : nullptr;
        return 0;
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(jobReasonInfoCache_, key.c_str(), &isNew);
    if (entry == nullptr) {
        return -1;
    }
    if (!isNew) {
        // A second reply of the key: the cached copy goes with its entry.
        freeReasonInfo(static_cast<pendingReasonInfo*>(entry->hData));
        entry->hData = nullptr;
        h_removeEnt_(jobReasonInfoCache_, entry);
        return 0;
    }
    auto* copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_readjobinfo_cond", "calloc");
        h_removeEnt_(jobReasonInfoCache_, entry);
        return -1;
    }
    if (copyReasonInfo(copy, reply->pending) < 0) {
        // The copy released its block.
        h_removeEnt_(jobReasonInfoCache_, entry);
        return -1;
    }
    // Stored only once the copy is complete, so the table never holds a half-filled block; both
    // failure paths above remove the entry instead.
    entry->hData = copy;
    *info = copy;
    return 0;
}

namespace {

// The reader's own storage: the reply and the request it decodes into, the
// user buffer, and what the record owns beyond them.
struct ReaderStore {
    // The reply reaches its user buffer and request through pointers that releaseLast sets. It
    // must therefore run before each decode, the very first one included.
    jobInfoReply reply{};
    submitReq request{};
    char user[VY_JOB_TEXT1 + 1] = {};
    jobInfoRec rec{};
    // True while reply and request hold decoded blocks that still have to be released; it keeps
    // releaseLast from freeing them twice.
    bool decoded = false;
    // The usage copy outlives the record it is given in: its lists are
    // released by the next copy.
    jRusage usage{};
    // The network requirement as text, at most 511 characters.
    char network[512] = {};
    // The GPU data the record points to.
    gpuJobData gpu{};
    // The "-" an older peer's record gets for its extension's text.
    char* dash = nullptr;
};

// The reply's usage deep-copied into the store, negative times as 0; the
// reply's own lists go at once.
void takeUsage(ReaderStore& store) {
    copyJRusage_(&store.usage, &store.reply.runRusage);
    if (store.usage.utime < 0) {
        store.usage.utime = 0;
    }
    if (store.usage.stime < 0) {
        store.usage.stime = 0;
    }
    // Freed and cleared at once, with the counts set to 0, so that the later release of the whole
    // reply finds nothing left here.
    free(store.reply.runRusage.pidInfo);
    store.reply.runRusage.pidInfo = nullptr;
    store.reply.runRusage.npids = 0;
    free(store.reply.runRusage.pgid);
    store.reply.runRusage.pgid = nullptr;
    store.reply.runRusage.npgids = 0;
    // A shallow copy: the record shares its process lists with the store's usage and must not free
    // them.
    store.rec.runRusage = store.usage;
}

// The application or queue text through its cache: a text other than "-"
// is kept under the name; "-" takes the kept one. The record's text is
// the reply's or the cache's.
char* cachedText(hTable* cache, const char* name, char* text) {
    // With no table, name or text there is nothing to keep or look up, and the reply's text passes
    // through unchanged.
    if (cache == nullptr || name == nullptr || *name == '\0' || text == nullptr || *text == '\0') {
        return text;
    }
    // For example, a record of queue "night" with the text "Late jobs" stores it; a later record
    // of "night" with "-" is given "Late jobs". A "-" for a name not yet stored stays "-".
    if (strcmp(text, "-") != 0) {
        // Copied because the reply's text goes with the next record while the table lives on.
        // Making the copy first also leaves the older entry untouched when memory runs out.
        char* copy = strdup(text);
        if (copy == nullptr) {
            return text;
        }
        int isNew = 0;
        hEnt* entry = h_addEnt_(cache, name, &isNew);
        if (entry == nullptr) {
            free(copy);
            return text;
        }
        free(entry->hData);
        entry->hData = copy;
        return text;
    }
    hEnt* entry = h_getEnt_(cache, name);
    return entry != nullptr && entry->hData != nullptr ? static_cast<char*>(entry->hData) : text;
}
ReaderStore g_read;
// The fetch by fields has storage of its own.
ReaderStore g_fetch;

}  // namespace

// Also releases a list that was only partly filled: slots still null cost nothing, as free accepts
// null. Pointer and count are cleared, so a second call does nothing.
void freeAllocRsrc_(int* count, struct jobAllocRsrc** entries) {
    for (int i = 0; *entries != nullptr && i < *count; ++i) {
        jobAllocRsrc& entry = (*entries)[i];
        free(entry.host);
        free(entry.rsrc);
        for (int a = 0; entry.aff != nullptr && a < entry.numAff; ++a) {
            free(entry.aff[a]);
        }
        free(entry.aff);
    }
    free(*entries);
    *entries = nullptr;
    *count = 0;
}

// The allocated resources of the extension as the record's own: new texts
// for each host, resource and affinity. Empty when memory runs out.
void copyAllocRsrc_(struct extJobInfoReply* to, const struct extJobInfoReply* from,
                    const char* caller) {
    // With nothing to copy the target is left as it is, so the caller must have cleared its list
    // and count beforehand.
    if (to == nullptr || from == nullptr || from->allocRsrc == nullptr || from->allocNumRsrc <= 0) {
        return;
    }
    extJobInfoReply& into = *to;
    const extJobInfoReply& ext = *from;
    into.allocRsrc = static_cast<jobAllocRsrc*>(
        calloc(static_cast<size_t>(ext.allocNumRsrc), sizeof(jobAllocRsrc)));
    if (into.allocRsrc == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", caller, "malloc");
        return;
    }
    // The full count is set before the entries are filled; on failure the release walks all of
    // them, and those not reached are still zero from calloc.
    into.allocNumRsrc = ext.allocNumRsrc;
    bool ok = true;
    for (int i = 0; ok && i < ext.allocNumRsrc; ++i) {
        const jobAllocRsrc& from = ext.allocRsrc[i];
        jobAllocRsrc& to = into.allocRsrc[i];
        to.host = putstr_(from.host);
        to.rsrc = putstr_(from.rsrc);
        to.amount = from.amount;
        ok = to.host != nullptr && to.rsrc != nullptr;
        if (ok && from.aff != nullptr && from.numAff > 0) {
            to.aff = static_cast<char**>(calloc(static_cast<size_t>(from.numAff), sizeof(char*)));
            ok = to.aff != nullptr;
            for (int a = 0; ok && a < from.numAff; ++a) {
                // The count grows ahead of each copy so that a release covers just the slots
                // tried. If the second of three copies fails, numAff is 2 and the null second slot
                // is harmless.
                to.numAff = a + 1;
                to.aff[a] = putstr_(from.aff[a]);
                ok = to.aff[a] != nullptr;
            }
        }
    }
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", caller, "malloc");
        freeAllocRsrc_(&into.allocNumRsrc, &into.allocRsrc);
    }
}

namespace {

// Releases what the last record left; the buffers stay.
void releaseLast(ReaderStore& store) {
    // Reply and request are freed together, since the decode fills both. Each pointer freed below
    // is reset with its structure or on its own, which makes a repeated call harmless.
    if (store.decoded) {
        freeJobInfoReply_(&store.reply);
        freeSubmitReq_(&store.request);
        store.decoded = false;
    }
    free(store.rec.jobText);
    free(store.rec.runJobUser);
    freeAllocRsrc_(&store.rec.ext.allocNumRsrc, &store.rec.ext.allocRsrc);
    // The array is the record's; its texts are the reply's.
    free(store.rec.textList);
    free(store.dash);
    store.dash = nullptr;
    freeGpuJobData(&store.gpu);
    store.rec = jobInfoRec{};
    store.reply = jobInfoReply{};
    store.request = submitReq{};
    // Clearing the reply also cleared these two links, and the next decode needs them.
    store.reply.text1 = store.user;
    store.reply.req = &store.request;
}

// The -1 marks that no connection is left, so a later call cannot read or close a descriptor that
// is already gone.
void closeChannel(bool alreadyClosed) {
    if (!alreadyClosed) {
        closeReplyChannel_(jobInfoChan_);
    }
    jobInfoChan_ = -1;
}

// A read that failed: the channel is closed, and a reply cut short (not
// one the peer marked) reads as a closed connection.
void failedRead(const VYRHeader& hdr) {
    // An empty message closed the channel already.
    const bool closed = vyqerrno == 47;
    // This may overwrite vyqerrno, so the test for 47 above has to come first; otherwise a
    // connection still open would be taken for closed and left so.
    if (hdr.reserved1 == 0 && vyqerrno != 67) {
        vyqerrno = 47;
    }
    closeChannel(closed || jobInfoChan_ < 0);
}

// What every record takes of the reply and its submission as they are.
void takeRecordHead(ReaderStore& store) {
    // The record shares these pointers with the store. exHosts is the reply's own array, so host
    // names condensed later in that array show in the record too.
    jobInfoRec& rec = store.rec;
    rec.jobId = store.reply.jobId;
    rec.status = store.reply.i1;
    rec.user = store.reply.text1;
    rec.numExHosts = store.reply.numNames1;
    rec.exHosts = store.reply.names1;
    rec.jobName = store.request.jobName;
    rec.queue = store.request.queue;
    rec.command = store.request.command;
    memcpy(rec.rLimits, store.request.rLimits, sizeof rec.rLimits);
}

// The values the record names by field id, with the defaults of a peer
// that does not send them.
void copyFieldValues(jobInfoRec& rec, const jobInfoReply& reply, int version) {
    // The version checks keep a value the peer never sent from reading as a real 0: from version
    // 12, for example, field34 is -1.0 and field25 is -1.
    rec.field34 = version >= 13 ? reply.f2 : -1.0f;
    rec.field25 = version >= 13 ? reply.i12 : -1;
    rec.field6 = reply.i2;
    rec.field62 = reply.t1;
    rec.field24 = reply.t2;
    rec.field22 = reply.t3;
    rec.field17 = reply.f1;
    rec.field39 = reply.kind;
    rec.field29 = reply.i7;
    rec.field27 = reply.text2;
    rec.field26 = reply.text3;
    rec.field37 = version >= 8 ? reply.i10 : -1;
    rec.field28 = version >= 23 ? reply.i16 : -1;
    rec.field82 = reply.text10;
    rec.field57 = reply.i13;
    rec.field40 = reply.i17;
    rec.field14 = reply.i18;
    rec.field31 = reply.t11;
    rec.field8 = reply.text15;
    rec.field7 = reply.related1;
    rec.field20 = reply.text16;
    rec.field85 = reply.related2;
    rec.field74 = reply.text13;
    rec.field21 = reply.text14;
    rec.field48 = reply.text17;
    rec.field10 = reply.i19;
    rec.numField71 = reply.numNames4;
    rec.field71 = reply.names4;
    rec.field76 = reply.i23;
    rec.field75 = reply.i22;
    rec.field77 = reply.i24;
    rec.field81 = reply.text19;
}

// The submission as vyq_submit takes it, the request's values field by
// field; what a peer of the version does not send stays empty.
void fillSubmission(jobSubReq& sub, const submitReq& req, const int* rLimits, int version,
                    char* network, size_t networkSize) {
    sub.options = req.options;
    sub.options2 = static_cast<unsigned>(req.options2);
    sub.options3 = static_cast<unsigned>(req.options3);
    sub.jobName = req.jobName;
    sub.queue = req.queue;
    sub.numAskedHosts = req.numAskedHosts;
    sub.askedHosts = req.askedHosts;
    sub.resReq = req.resReq;
    // Taken from the limits passed in, not from the request, so the submission shows the same
    // scaled values as the record.
    memcpy(sub.rLimits, rLimits, sizeof sub.rLimits);
    sub.hostSpec = req.hostSpec;
    sub.numProcessors = req.numProcessors;
    sub.dependCond = req.dependCond;
    sub.timeEvent = req.timeEvent;
    sub.beginTime = req.beginTime;
    sub.termTime = req.termTime;
    sub.sigValue = req.sigValue;
    sub.inFile = req.inFile;
    sub.outFile = req.outFile;
    sub.errFile = req.errFile;
    sub.command = req.command;
    sub.chkpntPeriod = static_cast<long>(req.chkpntPeriod);
    sub.chkpntDir = req.chkpntDir;
    sub.nxf = req.nxf;
    sub.xf = req.xf;
    sub.preExecCmd = req.preExecCmd;
    sub.mailUser = req.mailUser;
    sub.projectName = req.projectName;
    sub.maxNumProcessors = req.maxNumProcessors;
    sub.loginShell = req.loginShell;
    sub.userGroup = req.userGroup;
    sub.exceptList = req.exceptList;
    sub.userPriority = req.userPriority;
    sub.rsvId = req.rsvId;
    sub.jobGroup = req.jobGroup;
    sub.sla = req.sla;
    sub.extsched = req.extsched;
    sub.warningTimePeriod = req.warningTimePeriod;
    sub.warningAction = req.warningAction;
    sub.licenseProject = req.licenseProject;
    sub.app = req.app;
    sub.postExecCmd = req.postExecCmd;
    sub.runtimeEstimation = req.runtimeEstimation;
    sub.requeueEValues = req.requeueEValues;
    sub.initChkpntPeriod = req.initChkpntPeriod;
    sub.migThreshold = req.migThreshold;
    sub.notifyCmd = req.notifyCmd;
    if (version >= 23) {
        sub.jobDescription = req.jobDescription;
        sub.submitExt = req.submitExt;
    }
    if (version >= 25) {
        sub.options4 = static_cast<unsigned>(req.options4);
    }
    sub.numAskedClusters = req.numClusters;
    sub.askedClusters = req.clusters;
    sub.outdir = req.outDir;
    if (version >= 26) {
        sub.mgTmpls = req.vmTemplate;
        sub.mgVmActions = req.vmPreemptAction;
    }
    if (version >= 27) {
        // From version 27 the network text is never null: it is empty when the option bit is not
        // set, and otherwise cut to the buffer's size.
        network[0] = '\0';
        if ((static_cast<unsigned>(req.options4) & VYQ_SUB4_NETWORK) != 0) {
            snprintf(network, networkSize, "%s", networkReq2Str(&req.network));
        }
        sub.network = network;
    }
    if (version >= 30) {
        sub.dataGrp = req.dataUserGroup;
    }
}

// The values of the items that follow the run-job text, with an older
// peer's defaults, and the extension's from 34.
void copyLaterValues(jobInfoRec& rec, jobInfoReply& reply, int version) {
    rec.numLoadIndex = reply.numLoadIdx;
    rec.loadSched = reply.loadSched;
    rec.loadStop = reply.loadStop;
    if (version >= 18) {
        rec.value18a = reply.f3;
        rec.value18b = reply.f4;
        rec.value18c = reply.f5;
    }
    if (version >= 21) {
        rec.numRsrc = reply.numRsrc;
        rec.rsrc = reply.rsrc;
        rec.value21a = reply.i14;
        rec.value21b = reply.i15;
        rec.time21a = reply.t9;
        rec.time21b = reply.t10;
        rec.numHosts2 = reply.numNames2;
        rec.hosts2 = reply.names2;
        rec.numHosts3 = reply.numNames3;
        rec.hosts3 = reply.names3;
    }
    if (version < 34) {
        return;
    }
    // The assignment copies pointers the reply still owns. The allocation list and GPU pointer are
    // cleared before the deep copy, because releaseLast frees the record's list as well as the
    // reply's.
    rec.ext = reply.ext;
    rec.ext.allocNumRsrc = 0;
    rec.ext.allocRsrc = nullptr;
    rec.ext.gpuAlloc = nullptr;
    copyAllocRsrc_(&rec.ext, &reply.ext, "vyq_readjobinfo_cond");
}

// The reply's and the request's values that no field id names, with an
// older peer's defaults (the decoder leaves what a version lacks empty).
// The text list is the reader's own array: false when it cannot be made.
bool copyUnnamedValues(jobInfoRec& rec, const jobInfoReply& reply, const submitReq& req,
                       int version) {
    rec.i3 = reply.i3;
    rec.i8 = reply.i8;
    rec.t6 = reply.t6;
    rec.t4 = reply.t4;
    rec.t5 = reply.t5;
    rec.i4 = reply.i4;
    rec.i6 = reply.i6;
    rec.text4 = reply.text4;
    rec.t7 = reply.t7;
    rec.text5 = reply.text5;
    rec.text6 = reply.text6;
    // Up to 18 a peer sends the first eight values only.
    memcpy(rec.group, reply.group, sizeof(int) * (version >= 19 ? VY_JOB_GROUP_VALUES : 8));
    rec.short1 = reply.short1;
    rec.numAttached = reply.numAttached;
    rec.attached = reply.attached;
    rec.i11 = reply.i11;
    rec.text7 = reply.text7;
    rec.text9 = reply.text9;
    rec.t8 = reply.t8;
    rec.numHostRusage = reply.numHostRusage;
    rec.hostRusage = reply.hostRusage;
    rec.timed = version >= 25 ? reply.timed : nullptr;
    rec.i20 = reply.i20;
    rec.numTextNumber = reply.numTextNumber;
    rec.textNumber = reply.textNumber;
    rec.numNamedSets = reply.numNamedSets;
    rec.namedSets = reply.namedSets;
    rec.est = reply.est;
    rec.umask = req.umask;
    rec.cwd = req.cwd;
    rec.homeDir = req.homeDir;
    rec.fromHost = req.fromHost;
    rec.submitTime = req.submitTime;
    rec.cwd2 = req.cwd2;
    rec.hostFile = req.hostFile;
    rec.allocHosts = req.allocHosts;
    if (version >= 30) {
        rec.numDataFiles = req.numDataFiles;
        rec.dataFiles = req.dataFiles;
    }
    if (reply.numTextList <= 0 || reply.textList == nullptr) {
        return true;
    }
    // Only the array is new; the texts in it stay the reply's, so releasing the record frees the
    // array alone.
    rec.textList =
        static_cast<char**>(calloc(static_cast<size_t>(reply.numTextList), sizeof(char*)));
    if (rec.textList == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_readjobinfo_cond", "calloc");
        return false;
    }
    memcpy(rec.textList, reply.textList, sizeof(char*) * static_cast<size_t>(reply.numTextList));
    rec.numTextList = reply.numTextList;
    return true;
}

// The job's GPUs from the extension, each counted once a holder.
void takeGpuData(ReaderStore& store, int version, unsigned flags) {
    const jobGpuAlloc* alloc = store.reply.ext.gpuAlloc;
    // Version 35 and up always qualify, version 34 only when the header flags have bit 4 set, and
    // older ones never.
    if (alloc == nullptr || (version < 35 && (version != 34 || (flags & 4) == 0))) {
        return;
    }
    if (gpuJobDataFromReply_(&store.gpu, alloc) == 0 && store.gpu.num_hosts > 0) {
        mergeGpuData4Job(&store.gpu);
        store.rec.gpuData = &store.gpu;
    }
}

bool includeClusterName() {
    const char* value = vyqParams[VYR_INCLUDE_CLUSTERNAME].paramValue;
    return value != nullptr && strcasecmp(value, "Y") == 0;
}

}  // namespace

// Reads the next packet and builds the full record from it, replacing host names by groups when
// cond gives them. Returns null on failure with more left untouched; otherwise more receives what
// readNextPacket returned, and it may be null if the caller has no use for that.
struct jobInfoRec* vyq_readjobinfo_cond(int* more, const struct jobInfoCond* cond) {
    char* body = nullptr;
    VYRHeader hdr{};
    int left = funcTimed_("readNextPacket", 0, [&] {
        return readNextPacket(&body, _vyq_recvtimeout, &hdr, jobInfoChan_);
    });
    if (left < 0) {
        failedRead(hdr);
        return nullptr;
    }
    // Done only after a packet has arrived, so a failed read leaves the caller's previous record
    // intact.
    releaseLast(g_read);
    XDR xdrs;
    funcTimed_("xdrmem_create", 1, [&] {
        xdrmem_create(&xdrs, body, hdr.length, XDR_DECODE);
        return 0;
    });
    bool ok = funcTimed_("xdr_jobInfoReply", 1,
                         [&] { return xdr_jobInfoReply(&xdrs, &g_read.reply, &hdr) != 0; });
    funcTimed_("xdr_destroy", 1, [&] {
        xdr_destroy(&xdrs);
        return 0;
    });
    free(body);
    if (!ok) {
        vyqerrno = 61;
        // What the failed decode made is released here, not kept as a record.
        freeJobInfoReply_(&g_read.reply);
        // The decoded flag is still false here, so the next releaseLast does not free these two
        // again.
        freeSubmitReq_(&g_read.request);
        closeChannel(false);
        return nullptr;
    }
    g_read.decoded = true;
    const int version = hdr.version;
    jobInfoReply& reply = g_read.reply;
    jobInfoRec& rec = g_read.rec;
    takeRecordHead(g_read);
    if (reply.numIntList > 0) {
        if (takeReasonCodes_(&reply, &rec.reasonTb) < 0 ||
            takeReasonInfo_(&reply, version, jobReasonKey_(&reply), &rec.reasonInfo) < 0) {
            return nullptr;
        }
        rec.numReasons = reply.numIntList;
    }
    // Must come before fillSubmission, which copies the record's limits into the submission.
    if ((unifiedUnit == -1 || unifiedUnit == 0) && version <= 4) {
        // An old peer counts sizes in bytes; without a configured unit the
        // record gives kilobytes.
        scaleRLimitsKB(rec.rLimits, 1);
    }
    copyFieldValues(rec, reply, version);
    if (version >= 13 && reply.text8 != nullptr) {
        rec.jobText = cutRunJobMarker_(reply.text8, &rec.runJobTime, &rec.runJobUser);
    }
    takeUsage(g_read);
    if (version >= 26) {
        rec.appText = cachedText(jobAppTextCache_, g_read.request.app, reply.text11);
        rec.queueText = cachedText(jobQueueTextCache_, g_read.request.queue, reply.text12);
    }
    fillSubmission(rec.submit, g_read.request, rec.rLimits, version, g_read.network,
                   sizeof g_read.network);
    copyLaterValues(rec, reply, version);
    if (!copyUnnamedValues(rec, reply, g_read.request, version)) {
        return nullptr;
    }
    if (version < 34) {
        g_read.dash = putstr_("-");
        // Replaces the value copyFieldValues took from the reply, so it has to follow that call;
        // the store keeps the block and frees it with the record.
        rec.field81 = g_read.dash;
    }
    condenseHostNames(rec.numExHosts, rec.exHosts, cond);
    // hosts2 and hosts3 of the record point to these same arrays, so changing them here changes
    // the record.
    condenseHostNames(reply.numNames2, reply.names2, cond);
    condenseHostNames(reply.numNames3, reply.names3, cond);
    if (includeClusterName()) {
        rec.clusterName = reply.text18;
    }
    takeGpuData(g_read, version, hdr.reserved0);
    if (more != nullptr) {
        *more = left;
    }
    return &rec;
}

struct jobInfoRec* vyq_readjobinfo(int* more) {
    return vyq_readjobinfo_cond(more, nullptr);
}

// Reads a packet that carries only the chosen fields, into a store of its own. More is required
// here, unlike in the plain reader, and is set to 0 first so that every later failure leaves it at
// 0. The third argument is ignored.
struct jobInfoRec* vyq_fetchjobinfo_ext(int* more, int numFields, const int64_t* fieldIds,
                                        void* third, const struct jobInfoCond* cond) {
    (void)third;
    if (more == nullptr) {
        vyqerrno = 35;
        return nullptr;
    }
    *more = 0;
    char* body = nullptr;
    VYRHeader hdr{};
    int left = readNextPacket(&body, _vyq_recvtimeout, &hdr, jobInfoChan_);
    if (left < 0) {
        failedRead(hdr);
        return nullptr;
    }
    releaseLast(g_fetch);
    jobInfoFieldList fields{numFields, const_cast<int64_t*>(fieldIds)};
    // The answer is only a frame around the store's reply, so the decode writes straight into what
    // the record will point to.
    jobInfoQueryReply answer{&fields, &g_fetch.reply};
    XDR xdrs;
    xdrmem_create(&xdrs, body, hdr.length, XDR_DECODE);
    bool ok = xdr_jobInfoQueryReply(&xdrs, &answer, &hdr) != 0;
    xdr_destroy(&xdrs);
    free(body);
    // Set before the result is checked, so that releaseLast also frees what a failed decode had
    // made.
    g_fetch.decoded = true;
    if (!ok) {
        vyqerrno = 61;
        releaseLast(g_fetch);
        closeChannel(false);
        return nullptr;
    }
    const int version = hdr.version;
    jobInfoReply& reply = g_fetch.reply;
    jobInfoRec& rec = g_fetch.rec;
    takeRecordHead(g_fetch);
    // The reply's own codes: the fetch keeps no code cache.
    rec.numReasons = reply.numIntList;
    // The codes belong to the reply here and go with it at the next fetch, while the plain
    // reader's come from the cache.
    rec.reasonTb = reply.intList;
    if (version <= 4) {
        // An old peer counts sizes in bytes, whatever unit is configured.
        scaleRLimitsKB(rec.rLimits, 1);
    }
    copyFieldValues(rec, reply, version);
    // The text as it came: the fetch cuts no marker.
    rec.jobText = reply.text8 != nullptr ? strdup(reply.text8) : nullptr;
    if (version >= 34 && (reply.pending != nullptr || reply.firstJobId != 0)) {
        // Looked up whatever the code count, keyed by the job itself when it
        // carries the information.
        int64_t key = reply.pending != nullptr ? reply.jobId : reply.firstJobId;
        // A failure returns null but leaves the channel open; what was decoded is released by the
        // next fetch.
        if (takeReasonInfo_(&reply, version, key, &rec.reasonInfo) < 0) {
            return nullptr;
        }
    }
    takeUsage(g_fetch);
    condenseHostNames(rec.numExHosts, rec.exHosts, cond);
    *more = left;
    return &rec;
}

struct jobInfoRec* vyq_fetchjobinfo(int* more, int numFields, const int64_t* fieldIds,
                                    void* third) {
    return vyq_fetchjobinfo_ext(more, numFields, fieldIds, third, nullptr);
}
