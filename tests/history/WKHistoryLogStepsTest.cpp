// The records of a job's steps (its start, its requeue, its end), each known
// by when the step happened: a step stands once however often it is reported,
// before a restart and after it, while a later step of the same item, action
// and job id (a requeued run's next start, a local job whose process id came
// round again) stands as its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"

using historytest::HistoryWork;

namespace {

const char* const kJob = "7:u:f:job";

// A record of the job's step at that time, made a second after it (as the
// daemon reads its batch record), or at the time given.
WKHistoryRecord step(const std::string& action, const std::string& data, int64_t when,
                     int64_t made = 0) {
    WKHistoryRecord record(WKHistoryRecord::JOB, "u", kJob, action, data,
                           made != 0 ? made : when + 1);
    record.setStepTime(when);
    return record;
}

// "action data" of a record as its line reads back.
std::string described(const std::string& line) {
    const WKHistoryRecord record(line);
    return record.getAction() + " " + record.getActionData();
}

// Those of the lines of the current file.
std::vector<std::string> written(HistoryWork& work) {
    std::vector<std::string> lines;
    for (const std::string& line : readLines(work.log().getCurrentFile())) {
        lines.push_back(described(line));
    }
    return lines;
}

// The log of a daemon started again on the same work folder, replaying.
void restart(HistoryWork& work, int64_t since) {
    WKHistoryLogBase::cleanup();
    work.log().beginReplay(since);
}

}  // namespace

TEST(HistorySteps, EachStepStandsOnceAcrossRestartsAndALaterStepOfTheSameJobIsItsOwn) {
    HistoryWork work;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    const int64_t started = now - 1000;
    const std::string execute = "Execute job";
    const WKHistoryRecord first = step(execute, "JobId=42|Host=a", started);
    const WKHistoryRecord requeue = step("Requeue job", "", started + 2);
    const WKHistoryRecord second = step(execute, "JobId=42|Host=b", started + 3);
    // A batch host whose clock runs ahead of this one.
    const WKHistoryRecord ahead = step(execute, "JobId=42|Host=c", started + 30, started + 10);
    const WKHistoryRecord later = step(execute, "JobId=42|Host=a", started + 100);

    for (const WKHistoryRecord& record : {first, first, requeue, second, requeue, second, ahead}) {
        work.log().logHistory(record);
    }
    std::vector<std::string> steps;
    for (const WKHistoryRecord& record : {first, requeue, second, ahead}) {
        steps.push_back(described(record.toLogString()));
    }
    EXPECT_EQ(written(work), steps);
    // Stamped no earlier than its step, so that a restart finds it written.
    EXPECT_EQ(WKHistoryRecord(readLines(work.log().getCurrentFile()).back()).getTime(),
              started + 30);

    // Replayed and read again after a restart, in order or not, twice over.
    restart(work, started);
    for (const WKHistoryRecord& record :
         {second, first, requeue, second, ahead, first, requeue, ahead}) {
        work.log().logHistory(record);
    }
    EXPECT_EQ(written(work), steps);

    // A step after them all is a new one, once; and so after another restart.
    work.log().logHistory(later);
    work.log().logHistory(later);
    restart(work, started);
    for (const WKHistoryRecord& record : {first, requeue, second, ahead, later}) {
        work.log().logHistory(record);
    }
    std::vector<std::string> expected = steps;
    expected.push_back(described(later.toLogString()));
    EXPECT_EQ(written(work), expected);
}
