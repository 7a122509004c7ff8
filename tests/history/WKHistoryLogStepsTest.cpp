// The records of a job's steps (its start, its requeue, its end), each known
// by when the step happened: a step stands once however often it is reported,
// before a restart and after it, while a later step of the same item, action
// and job id (a requeued run's next start, a local job whose process id came
// round again) stands as its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <ostream>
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

namespace {

// Where a job's end, written before a restart, stands among the lines that
// came after it.
struct Before {
    const char* name;
    // Other jobs' step records written after the end, in the current file.
    int laterRecords;
    // The end lies in an older file than the one the restart continues,
    // and before the time the replay reads back from.
    bool olderFile;
};

void PrintTo(const Before& row, std::ostream* out) {
    *out << row.name;
}

class StepWrittenLongBefore : public ::testing::TestWithParam<Before> {};

}  // namespace

// The end of batch job 42 is recorded, then other records; after a restart
// its end is reported again (replayed, or read again by the follower) and
// stands once, however many records came after it and however long before
// the replay's start it was written. Another batch job's end of the same
// second, never recorded, is written.
TEST_P(StepWrittenLongBefore, ItsRecordIsNotWrittenAgain) {
    const Before row = GetParam();
    HistoryWork work;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    const int64_t ended = now - 5000;
    const WKHistoryRecord end = step("Finished job", "JobId=42|State=Done", ended);
    const WKHistoryRecord other = step("Finished job", "JobId=43|State=Done", ended);
    int64_t since = ended;
    if (row.olderFile) {
        // Written by the run before last, whose file the next one followed.
        work.writeHistory(1, {end.toLogString()});
        work.writeHistory(2, {WKHistoryRecord(WKHistoryRecord::DAEMON, "root", "daemon", "Startup",
                                              "", ended + 2000)
                                  .toLogString()});
        since = ended + 3000;
        WKHistoryLogBase::cleanup();
    } else {
        work.log().logHistory(end);
    }
    for (int n = 0; n < row.laterRecords; ++n) {
        const std::string name = std::to_string(n) + ":u:f:j";
        WKHistoryRecord later(WKHistoryRecord::JOB, "u", name, "Finished job",
                              "JobId=" + std::to_string(1000 + n), ended + 2);
        later.setStepTime(ended + 1);
        work.log().logHistory(later);
        work.log().logHistory(WKHistoryRecord(WKHistoryRecord::FLOW, "u",
                                              std::to_string(n) + ":u:f", "Finished flow",
                                              "State=Done", ended + 2));
    }
    const auto ends = [&](const std::string& data) {
        size_t count = 0;
        for (const auto& file : std::filesystem::directory_iterator(work.historyDir())) {
            for (const std::string& line : readLines(file.path().string())) {
                count += described(line) == "Finished job " + data ? 1 : 0;
            }
        }
        return count;
    };
    ASSERT_EQ(ends("JobId=42|State=Done"), 1u);

    restart(work, since);
    work.log().logHistory(end);
    work.log().logHistory(other);
    work.log().logHistory(end);
    work.log().endReplay();
    EXPECT_EQ(ends("JobId=42|State=Done"), 1u);
    EXPECT_EQ(ends("JobId=43|State=Done"), 1u);
}

INSTANTIATE_TEST_SUITE_P(History, StepWrittenLongBefore,
                         ::testing::Values(Before{"beyond_many_later_records", 25000, false},
                                           Before{"in_an_older_file", 10, true}),
                         [](const ::testing::TestParamInfo<Before>& info) {
                             return std::string(info.param.name);
                         });
