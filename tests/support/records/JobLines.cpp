/*
 * Builds event-log lines for tests and reads times back out of such lines. Each line builder
 * starts from a prefilled record of its type, overwrites the fields the test cares about and has
 * the shared writer turn it into text, so the other fields keep the builder's values. In the other
 * direction, a line is parsed into a single static record that the retiming and time-collecting
 * functions share, so a parsed record must be used before the next parse.
 */
#include "support/records/JobLines.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/events/jobStatus.h"
#include "support/records/EventRecords.h"

namespace wktest {

namespace {

// Allocates with malloc through strdup, matching the free calls made on the record's strings; a
// literal or a c_str() pointer must not be stored there.
char* copy(const std::string& text) {
    return strdup(text.c_str());
}

// The line of a record built by the shared builders with the test's fields.
template <class Fill>
std::string lineOf(int type, Fill fill) {
    // The record owns its memory while fill runs, so fill has to free whatever pointer it replaces
    // and leave a heap pointer or null for freeLogRec. The text is taken before the release, and
    // is empty if the body writer refuses the record.
    eventRec rec = wktest::buildRecord(type);
    fill(rec);
    std::string line = wktest::recordLine(rec);
    freeLogRec(&rec);
    return line;
}

void setRanges(indexRangeList& list, const std::vector<Range>& ranges) {
    // The old arrays go first, while the count still describes them. The new count is then set
    // before allocating, because the allocator is handed nothing but the list.
    freeIndexRangeList(&list);
    list.indexRangeCnt = static_cast<int>(ranges.size());
    if (ranges.empty()) {
        return;
    }
    if (allocIndexRangeList(&list) != 0) {
        // Without arrays the count must return to 0, or the writer would be told of ranges that do
        // not exist; the line then carries no ranges.
        list.indexRangeCnt = 0;
        return;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        list.indexRangeStart[i] = ranges[i].start;
        list.indexRangeEnd[i] = ranges[i].end;
        list.indexRangeStep[i] = ranges[i].step;
    }
}

}  // namespace

std::string newLine(int jobId, const std::string& jobName, int idx) {
    return lineOf(EVENT_JOB_NEW, [&](eventRec& rec) {
        jobNewRec& r = rec.eventLog.jobNewRec;
        r.jobId = jobId;
        r.idx = idx;
        free(r.jobName);
        r.jobName = copy(jobName);
        // The daemon takes a job's New only from the job's account: the
        // owner part of a flow job's name ("id:owner:flow:job").
        const size_t first = jobName.find(':');
        // For "7:ann:flow:job" the colons are at 1 and 5, so the owner is the 5 - 1 - 1 = 3
        // characters from position 2. With fewer than two colons the builder's userName stays.
        const size_t second = first == std::string::npos ? first : jobName.find(':', first + 1);
        if (second != std::string::npos && second - first - 1 < sizeof r.userName) {
            const std::string owner = jobName.substr(first + 1, second - first - 1);
            // Clearing the whole array removes the builder's longer name and supplies the
            // terminating zero; the strict length test above guarantees room for it.
            memset(r.userName, 0, sizeof r.userName);
            memcpy(r.userName, owner.data(), owner.size());
        }
    });
}

std::string startLine(int jobId, const std::vector<std::string>& hosts, int idx) {
    return lineOf(EVENT_JOB_START, [&](eventRec& rec) {
        jobStartRec& r = rec.eventLog.jobStartRec;
        r.jobId = jobId;
        r.idx = idx;
        // Runs on the builder's host count, so it must finish before numExHosts is overwritten.
        for (int i = 0; i < r.numExHosts; ++i) {
            free(r.execHosts[i]);
        }
        free(r.execHosts);
        r.numExHosts = static_cast<int>(hosts.size());
        r.execHosts =
            hosts.empty() ? nullptr : static_cast<char**>(calloc(hosts.size(), sizeof(char*)));
        for (size_t i = 0; i < hosts.size(); ++i) {
            r.execHosts[i] = copy(hosts[i]);
        }
    });
}

std::string statusLine(int jobId, int status, int rawExit, int idx,
                       const std::vector<Range>& ranges, int exitInfo, int reason) {
    return lineOf(EVENT_JOB_STATUS, [&](eventRec& rec) {
        jobStatusRec& r = rec.eventLog.jobStatusRec;
        r.jobId = jobId;
        r.jStatus = status;
        r.exitStatus = rawExit;
        r.idx = idx;
        r.exitInfo = exitInfo;
        r.reason = reason;
        setRanges(r.arrayIndex, ranges);
    });
}

std::string signalLine(int jobId, const std::string& symbol, int idx,
                       const std::vector<Range>& ranges) {
    return lineOf(EVENT_JOB_SIGNAL, [&](eventRec& rec) {
        jobSignalRec& r = rec.eventLog.jobSignalRec;
        r.jobId = jobId;
        r.idx = idx;
        free(r.signalSymbol);
        r.signalSymbol = copy(symbol);
        setRanges(r.arrayIndex, ranges);
    });
}

std::string requeueLine(int jobId, int idx) {
    return lineOf(EVENT_JOB_REQUEUE, [&](eventRec& rec) {
        rec.eventLog.requeueRec.jobId = jobId;
        rec.eventLog.requeueRec.idx = idx;
    });
}

std::string extMsgLine(int jobId, int msgIdx, const std::string& text, int idx) {
    return lineOf(EVENT_JOB_EXT_MSG, [&](eventRec& rec) {
        jobExtMsgRec& r = rec.eventLog.jobExtMsgRec;
        r.jobId = jobId;
        r.idx = idx;
        r.msgIdx = msgIdx;
        free(r.desc);
        r.desc = copy(text);
    });
}

std::string finishLine(int jobId) {
    return lineOf(EVENT_JOB_FINISH,
                  [&](eventRec& rec) { rec.eventLog.jobFinishRec.jobId = jobId; });
}

std::string timed(const std::string& line, int64_t eventTime) {
    // Points into the shared static record, which is changed in place and written out again before
    // anything else can parse.
    eventRec* rec = parsed(line);
    if (rec == nullptr) {
        return std::string();
    }
    rec->eventTime = eventTime;
    return recordLine(*rec);
}

eventRec* parsed(const std::string& line) {
    // Every call overwrites this record, so a pointer returned earlier then shows the new line's
    // contents, or no usable ones if that parse failed.
    static eventRec record{};
    record = eventRec{};
    return vyq_geteventrecbyline(line.c_str(), &record) == 0 ? &record : nullptr;
}

BatchTimes batchTimes(const std::vector<std::string>& lines, const std::string& job) {
    BatchTimes times;
    int jobId = 0;
    for (const std::string& line : lines) {
        const eventRec* rec = parsed(line);
        if (rec == nullptr) {
            continue;
        }
        if (rec->type == EVENT_JOB_NEW && rec->eventLog.jobNewRec.jobName != nullptr &&
            std::string(rec->eventLog.jobNewRec.jobName).rfind(job, 0) == 0) {
            // The name matches by prefix, so "7:ann" also accepts "7:ann:flow:job". Status lines
            // ahead of the first match are ignored, since jobId is still 0.
            jobId = rec->eventLog.jobNewRec.jobId;
            times.submitted = rec->eventTime;
        } else if (rec->type == EVENT_JOB_STATUS && jobId != 0 &&
                   rec->eventLog.jobStatusRec.jobId == jobId &&
                   (rec->eventLog.jobStatusRec.jStatus & 0x1c0) == 0x40 && times.done == 0) {
            // Of the bits in 0x1c0 just 0x40 may be set: 0x60 passes, 0xc0 does not. The first
            // such status wins, as done is then no longer 0.
            times.done = rec->eventTime;
        }
    }
    return times;
}

}  // namespace wktest
