#pragma once

// Event-log lines of the job records the daemon's follower reads, with the
// fields a test chooses and the rest from the records' builders, written by
// the batch library's own writers as the batch system writes them.

#include <cstdint>
#include <string>
#include <vector>

#include "batchlib/events/eventRec.h"

namespace wktest {

// One index range of an array record: start, end, step.
struct Range {
    int start;
    int end;
    int step;
};

// A JOB_NEW record's batch user is the owner part of a flow job's name.
std::string newLine(int jobId, const std::string& jobName, int idx = 0);
std::string startLine(int jobId, const std::vector<std::string>& hosts, int idx = 0);
std::string statusLine(int jobId, int status, int rawExit, int idx = 0,
                       const std::vector<Range>& ranges = {}, int exitInfo = 0, int reason = 0);
std::string signalLine(int jobId, const std::string& symbol, int idx = 0,
                       const std::vector<Range>& ranges = {});
std::string requeueLine(int jobId, int idx = 0);
std::string extMsgLine(int jobId, int msgIdx, const std::string& text, int idx = 0);
std::string finishLine(int jobId);

// The line again with the record's time set to the given seconds, or the
// empty line when it cannot be read.
std::string timed(const std::string& line, int64_t eventTime);

// The record of a line, parsed by the batch library (valid until the next
// parse); null when the line cannot be read. A builder whose record the
// writer refuses gives the empty line.
eventRec* parsed(const std::string& line);

// The times of a job's submission and of its first Done in the lines of a
// batch event log, the job found by the start of its name; 0 for those not
// there yet.
struct BatchTimes {
    int64_t submitted = 0;
    int64_t done = 0;
};
BatchTimes batchTimes(const std::vector<std::string>& lines, const std::string& job);

}  // namespace wktest
