/*
 * Turns the text of the event log into SimRecords and answers the questions tests ask of them.
 * readRecords passes the log through parseRecord a line at a time, and jobRecords narrows the
 * result to one job. The two waiting functions repeat that whole chain at every poll, so they see
 * records appended since the last look. No log content is kept between calls; a caller that wants
 * several jobs from one moment reads once and filters that list.
 */
#include "SimRecords.h"

#include <unistd.h>

#include <cstdio>
#include <regex>

#include "batchlib/events/eventRec.h"
#include "support/Poll.h"

// This only ever lowers ok and never sets it true, so one refused line among many stays visible;
// the caller sets it true beforehand. A refused line gives a record with the defaults, type -1 and
// job 0.
SimRecord parseRecord(const std::string& line, bool* ok) {
    SimRecord out;
    eventRec rec{};
    if (vyq_geteventrecbyline(line.c_str(), &rec) != 0) {
        if (ok != nullptr) {
            *ok = false;
        }
        return out;
    }
    out.type = rec.type;
    const eventLog& log = rec.eventLog;
    // A std::string must not be built from a null pointer, so a missing text becomes an empty one.
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    // The type decides which part of the log record is read. Fields that a type does not carry
    // keep their defaults, so a jStatus of 0 may just mean the record has none.
    switch (rec.type) {
        case EVENT_JOB_NEW:
            out.jobId = log.jobNewRec.jobId;
            out.idx = log.jobNewRec.idx;
            out.jobName = text(log.jobNewRec.jobName);
            out.userName = log.jobNewRec.userName;
            out.queue = log.jobNewRec.queue;
            out.fromHost = log.jobNewRec.fromHost;
            out.flowId = text(log.jobNewRec.flow_id);
            out.command = text(log.jobNewRec.command);
            break;
        case EVENT_JOB_START:
            out.jobId = log.jobStartRec.jobId;
            out.idx = log.jobStartRec.idx;
            out.jStatus = log.jobStartRec.jStatus;
            out.numExHosts = log.jobStartRec.numExHosts;
            // The first host is looked at only when the count says there is one.
            if (out.numExHosts > 0) {
                out.firstHost = text(log.jobStartRec.execHosts[0]);
            }
            break;
        case EVENT_JOB_STATUS:
            out.jobId = log.jobStatusRec.jobId;
            out.idx = log.jobStatusRec.idx;
            out.jStatus = log.jobStatusRec.jStatus;
            out.exitStatus = log.jobStatusRec.exitStatus;
            break;
        case EVENT_JOB_FINISH:
            out.jobId = log.jobFinishRec.jobId;
            out.idx = log.jobFinishRec.idx;
            out.jStatus = log.jobFinishRec.jStatus;
            out.exitStatus = log.jobFinishRec.exitStatus;
            out.jobName = text(log.jobFinishRec.jobName);
            break;
        case EVENT_JOB_SIGNAL:
            out.jobId = log.jobSignalRec.jobId;
            out.idx = log.jobSignalRec.idx;
            out.signal = text(log.jobSignalRec.signalSymbol);
            break;
        case EVENT_JOB_EXT_MSG:
            out.jobId = log.jobExtMsgRec.jobId;
            out.idx = log.jobExtMsgRec.idx;
            out.msgIdx = log.jobExtMsgRec.msgIdx;
            out.desc = text(log.jobExtMsgRec.desc);
            break;
        default:
            break;
    }
    return out;
}

std::vector<SimRecord> readRecords(const SimCluster& cluster, bool* ok) {
    if (ok != nullptr) {
        *ok = true;
    }
    std::vector<SimRecord> out;
    for (const std::string& line : cluster.recordLines()) {
        // A refused line still adds its default record, so the list keeps one entry for each line.
        out.push_back(parseRecord(line + "\n", ok));
    }
    return out;
}

std::vector<SimRecord> jobRecords(const std::vector<SimRecord>& all, int jobId) {
    std::vector<SimRecord> out;
    for (const SimRecord& r : all) {
        if (r.jobId == jobId) {
            out.push_back(r);
        }
    }
    return out;
}

// "Job <12> is submitted" gives 12; text without such a phrase, like an error message, gives -1.
int submittedId(const std::string& out) {
    std::smatch m;
    static const std::regex pattern("Job <([0-9]+)> is submitted");
    return std::regex_search(out, m, pattern) ? std::stoi(m[1]) : -1;
}

// An array of three elements needs three finish records under the one job id, so elements is 3
// there.
bool waitForFinish(const SimCluster& cluster, int jobId, int elements) {
    return eventually([&] {
        int finished = 0;
        for (const SimRecord& r : jobRecords(readRecords(cluster), jobId)) {
            finished += r.type == EVENT_JOB_FINISH ? 1 : 0;
        }
        return finished >= elements;
    });
}

bool waitForStatus(const SimCluster& cluster, int jobId, int jStatus) {
    return eventually([&] {
        for (const SimRecord& r : jobRecords(readRecords(cluster), jobId)) {
            // The status is compared whole, not bit by bit: 0x44 does not satisfy a wait for 0x4.
            // Any record in the log counts, also one for a status the job has since left.
            if (r.type == EVENT_JOB_STATUS && r.jStatus == jStatus) {
                return true;
            }
        }
        return false;
    });
}

std::string localHostName() {
    // The zeroed buffer and the byte held back keep the name terminated even if it is cut off.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::string describe(const std::vector<SimRecord>& records) {
    std::string out;
    for (const SimRecord& r : records) {
        const char* name = eventTypeName_(r.type);
        char line[160];
        snprintf(line, sizeof line, "%s job %d[%d] status 0x%x exit 0x%x\n",
                 name != nullptr ? name : "?", r.jobId, r.idx, r.jStatus, r.exitStatus);
        out += line;
    }
    return out;
}
