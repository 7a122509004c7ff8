// JOB_ACCEPT records.
#include "batchlib/events/jobAccept.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordLine.h"
#include "batchlib/events/recordMembers.h"

namespace {

// Freeing and copying both work from this one table, so the two cannot disagree about which texts
// the record owns. A new owned text in jobAcceptRec needs an entry here.
const ownedMember_ kJobAcceptMembers[] = {
    ownText_(offsetof(jobAcceptRec, cluster)),
    ownText_(offsetof(jobAcceptRec, dstCluster)),
};

}  // namespace

void freeJobAcceptRec_(struct jobAcceptRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobAcceptMembers));
}

int copyJobAcceptRec_(struct jobAcceptRec* dst, const struct jobAcceptRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobAcceptMembers));
}

// Takes the fields in the order writeJobAccept prints them, with the later ones gated by version:
// a version 4 body ends after idx, a version 5 body after jobRmtAttr. A number that is not read
// keeps what the caller put there, which is zero in vyq_getnewjob_from_string.
int readJobAccept(const char* body, struct jobAcceptRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt64_(&rec->remoteJid)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jobId remoteJid");
    }
    READ_STEP_(readText_(r, &rec->cluster, "cluster"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    if (versionFrom_(5)) {
        READ_STEP_(readInt_(r, &rec->jobRmtAttr, "%s offset[%d:%d]: jobRmtAttr"));
    }
    // One test covers both destination fields, which are present or absent together.
    bool from91 = versionFrom_(9.1);
    READ_STEP_(gatedText_(r, from91, &rec->dstCluster, "dstCluster"));
    return from91 ? readInt64_(r, &rec->dstJobId, "%s offset[%d:%d] dstJobId") : 0;
}

// All fields are written without a version test, so the line has the full layout that the reader
// expects from 9.1 on. The text gathers in w, and out is used only in the final call.
int writeJobAccept(FILE* out, const struct jobAcceptRec* rec) {
    lineWriter_ w;
    w.print(" %d %lld", rec->jobId, static_cast<long long>(rec->remoteJid));
    w.text(rec->cluster);
    w.print(" %d %d", rec->idx, rec->jobRmtAttr);
    w.text(rec->dstCluster);
    w.print(" %lld\n", static_cast<long long>(rec->dstJobId));
    return w.finish(out);
}

namespace {

// The record vyq_getnewjob_from_string hands out until its next call.
eventRec* g_newJob = nullptr;

// Sets the error number and yields the null result in one step; the record in g_newJob stays
// allocated until the next call.
eventRec* refuse(int number) {
    vyqerrno = number;
    return nullptr;
}

}  // namespace

// Parses the quoted type, the quoted version and the time, then hands the rest of the line to the
// reader for that type. The result belongs to this function and is freed by the next call, so
// callers must neither free nor keep it.
struct eventRec* vyq_getnewjob_from_string(const char* line) {
    static const char* const kName = "vyq_getnewjob_from_string";
    // This also clears up after a failed call, whose partly filled record is still held here.
    if (g_newJob != nullptr) {
        freeLogRec(g_newJob);
        free(g_newJob);
        g_newJob = nullptr;
    }
    g_newJob = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (g_newJob == nullptr) {
        return refuse(55);
    }
    memset(vyqEventErrMsg, 0, sizeof vyqEventErrMsg);
    eventLineStart = line;
    if (line == nullptr || *line == '\0') {
        return refuse(46);
    }
    // As long as the whole line with its terminator, so no quoted part of it can outgrow the
    // buffer.
    std::vector<char> work(strlen(line) + 1);
    int taken = getQuotedStr_(line, work.data(), static_cast<int>(work.size()));
    // A type name of 59 characters passes, one of 60 is refused.
    if (taken < 0 || strlen(work.data()) >= 60) {
        return refuse(46);
    }
    std::string typeName = work.data();
    const char* p = line + taken;
    // A separator and at least one character after it must follow; the second test runs only when
    // the first has shown that the line goes on.
    if (*p == '\0' || p[1] == '\0') {
        return refuse(46);
    }
    ++p;
    taken = getQuotedStr_(p, work.data(), static_cast<int>(work.size()));
    if (taken < 0 || strlen(work.data()) >= sizeof g_newJob->version) {
        return refuse(46);
    }
    memcpy(g_newJob->version, work.data(), strlen(work.data()) + 1);
    // Has to be set before the body is read, since which fields a body holds depends on the
    // version.
    version = eventVersionValue_(g_newJob->version);
    if (!(version > 0)) {
        snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "bad eventVersion");
        return refuse(46);
    }
    p += taken;
    if (*p != '\0') {
        ++p;
    }
    const char* end = p;
    if (!scanNumber_(p, asTime32_(&g_newJob->eventTime), &end)) {
        snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "bad eventTimeStamp");
        return refuse(46);
    }
    // From here on the message names the record by type and time, so a later failure leaves that
    // context behind.
    snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "%s %d", typeName.c_str(),
             static_cast<int>(g_newJob->eventTime));
    int jobEvent = 0;
    g_newJob->type = eventTypeCode_(typeName.c_str(), &jobEvent);
    if (g_newJob->type < 0) {
        return nullptr;
    }
    // Skips the separator after the time, but stays on the terminator when the line ends there,
    // which gives the reader an empty body instead of one past the end.
    const char* body = *end != '\0' ? end + 1 : end;
    if (logclass & LC_TRACE) {
        vy_syslog(10, "%s: log.type=%x, Event Sting = %s", kName, g_newJob->type, body);
    }
    int result = 0;
    const char* reader = nullptr;
    // Only these two types are read; any other known type is logged and gives null.
    if (g_newJob->type == EVENT_JOB_NEW) {
        reader = "readJobNew";
        result = readJobNew(body, &g_newJob->eventLog.jobNewRec);
    } else if (g_newJob->type == EVENT_JOB_ACCEPT) {
        reader = "readJobAccept";
        result = readJobAccept(body, &g_newJob->eventLog.jobAcceptRec);
    } else {
        vy_syslog(3, "%s: Unsupported Job Event in Child VQM%d", kName, g_newJob->type);
        return nullptr;
    }
    if (result != 0) {
        if (logclass & LC_TRACE) {
            vy_syslog(10, "%s: %s() failed, %m.", kName, reader);
        }
        return nullptr;
    }
    return g_newJob;
}
