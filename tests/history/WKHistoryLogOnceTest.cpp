// A record that a daemon killed meanwhile may or may not have written: the
// restart writes it only when the history holds no record equal to it in
// every field, wherever in the history files it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"

using historytest::HistoryWork;

namespace {

// Recent: older files would be cleaned away as the log starts.
const int64_t kWritten = static_cast<int64_t>(time(nullptr)) - 100;

WKHistoryRecord jobRecord(const std::string& action, const std::string& data,
                          int64_t time = kWritten, const std::string& key = "7:u:f:job") {
    return WKHistoryRecord(WKHistoryRecord::JOB, "u", key, action, data, time);
}

std::vector<std::string> allLines(const HistoryWork& work) {
    std::vector<std::string> lines;
    for (int number = 1; number <= 2; ++number) {
        for (const std::string& text : readLines(work.historyFile(number))) {
            lines.push_back(text);
        }
    }
    return lines;
}

}  // namespace

TEST(HistoryOnce, ARecordIsWrittenUnlessTheSameOneIsInTheHistory) {
    const WKHistoryRecord written = jobRecord("Variable substitution", "Replaced #{A} with a|b\\c");
    struct Case {
        const char* name;
        WKHistoryRecord record;
        bool expectWritten;
    };
    const std::vector<Case> cases = {
        {"the same record", written, false},
        // A rerun makes the same step again, later.
        {"another time", jobRecord(written.getAction(), written.getActionData(), kWritten + 1),
         true},
        {"other data", jobRecord(written.getAction(), "Replaced #{A} with c"), true},
        {"another action", jobRecord("Start job", written.getActionData()), true},
        {"another item",
         jobRecord(written.getAction(), written.getActionData(), kWritten, "7:u:f:other"), true},
        {"another user",
         WKHistoryRecord(WKHistoryRecord::JOB, "v", written.getKey(), written.getAction(),
                         written.getActionData(), kWritten),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryWork work;
        // The record stands in the older file, after records of later
        // times (its step was held back until its submission was marked).
        work.writeHistory(1, {historytest::line(kWritten - 5, "first"),
                              historytest::line(kWritten + 20, "later"), written.toLogString()});
        work.writeHistory(2, {historytest::line(kWritten + 30, "current")});
        const std::vector<std::string> before = allLines(work);
        work.log().logHistoryOnce(c.record);
        std::vector<std::string> expected = before;
        if (c.expectWritten) {
            expected.push_back(c.record.toLogString());
        }
        EXPECT_EQ(allLines(work), expected);
    }
}

TEST(HistoryOnce, ARecordWrittenOnceIsNotWrittenAgain) {
    HistoryWork work;
    const WKHistoryRecord record = jobRecord("Start job", "Execute command=vqsub -J x");
    work.log().logHistoryOnce(record);
    work.log().logHistoryOnce(record);
    // As read back from a mark: the line made again.
    work.log().logHistoryOnce(WKHistoryRecord(record.toLogString()));
    EXPECT_EQ(readLines(work.log().getCurrentFile()),
              std::vector<std::string>{record.toLogString()});
}

TEST(HistoryOnce, ARecordMadeTwiceByOneStepStandsTwice) {
    // A submission substitutes the working folder and the command in one
    // second: two equal lines, both the submission's.
    const WKHistoryRecord record =
        jobRecord("Variable substitution", "Replaced #{QN_FLOW_WORKING_DIR} with /w");
    for (int before = 0; before <= 3; ++before) {
        SCOPED_TRACE("written before: " + std::to_string(before));
        HistoryWork work;
        for (int i = 0; i < before; ++i) {
            work.log().logHistory(record);
        }
        work.log().logHistoryOnce(record, 2);
        const std::vector<std::string> expected(static_cast<size_t>(std::max(before, 2)),
                                                record.toLogString());
        EXPECT_EQ(readLines(work.log().getCurrentFile()), expected);
    }
}
