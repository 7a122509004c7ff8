// What the record writers put into a log: one whole line or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineWriter.h"
#include "support/records/EventRecords.h"

namespace {

// What a writer step sequence leaves in a file, and its result.
struct Written {
    int result;
    std::string text;
};

template <typename Steps>
Written writeWith(Steps steps) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    Written written{steps(out), ""};
    fclose(out);
    written.text.assign(buffer, size);
    free(buffer);
    return written;
}

}  // namespace

TEST(LineWriter, AFailedStepLeavesNoPartOfTheLine) {
    Written steps = writeWith([](FILE* out) {
        lineWriter_ w;
        w.print(" %d", 1);
        w.text(nullptr);
        w.print(" %d", 2);
        return w.finish(out);
    });
    EXPECT_EQ(steps.result, 54);
    EXPECT_EQ(steps.text, "");

    // A record whose required text is missing is not written at all.
    eventRec rec = wktest::buildRecord(EVENT_JOB_SIGNAL);
    char* symbol = rec.eventLog.jobSignalRec.signalSymbol;
    rec.eventLog.jobSignalRec.signalSymbol = nullptr;
    Written record = writeWith([&](FILE* out) { return wktest::writeRecordBody(out, rec); });
    rec.eventLog.jobSignalRec.signalSymbol = symbol;
    freeLogRec(&rec);
    EXPECT_EQ(record.result, 54);
    EXPECT_EQ(record.text, "");
}

TEST(LineWriter, TextsLoseTheirLineEndsAndTheLineReadsBack) {
    eventRec rec = wktest::buildRecord(EVENT_JOB_SIGNAL);
    free(rec.eventLog.jobSignalRec.signalSymbol);
    rec.eventLog.jobSignalRec.signalSymbol = strdup("\nKI\nLL\n");
    std::string line = wktest::recordLine(rec);
    freeLogRec(&rec);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.back(), '\n');
    eventRec read{};
    ASSERT_EQ(vyq_readeventrecord(line.c_str(), &read), 0) << line;
    EXPECT_STREQ(read.eventLog.jobSignalRec.signalSymbol, "KILL");
    freeLogRec(&read);
}

TEST(LineWriter, TimesAreWrittenAsTheLinesThirtyTwoBitDecimal) {
    Written times = writeWith([](FILE* out) {
        lineWriter_ w;
        for (int64_t value : {int64_t{1700000000}, int64_t{-5}, int64_t{4294967301},
                              int64_t{2147483648}, -(int64_t{1} << 40)}) {
            w.time32(value);
        }
        return w.finish(out);
    });
    EXPECT_EQ(times.result, 0);
    EXPECT_EQ(times.text, " 1700000000 -5 5 -2147483648 0");
}
