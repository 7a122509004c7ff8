// A submission's mark holds the history records of its steps, which a
// restart writes where the history lacks them: only a mark that holds them
// all says so; a mark of an older daemon, or one cut short, holds none. It
// names the run of the job it was written for; an older daemon's reads as
// the first run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "batch/WKVYRSubmissionMarks.h"

namespace {

const char* const kName = "7:u:f:job";

std::string markFile() {
    return WKVYRSubmissionMarks::folder() + "/" + WKVYRSubmissionMarks::fileName(kName);
}

}  // namespace

TEST(SubmissionMarks, TheRecordsOfAMarkAreReadBackOnlyWhenItHoldsThemAll) {
    const std::vector<std::string> records = {
        "\"JOB\" \"u\" \"1\" \"7:u:f:job\" \"Variable substitution\" \"Replaced a\\\\b with\nc\" ",
        "\"JOB\" \"u\" \"2\" \"7:u:f:job\" \"Start job\" \"Execute command=vqsub x\" "};
    const std::string header = "process 1.1\nsince 5\nbatch 7:u:f:job\nname 7:u:f:job\n";
    struct Case {
        const char* name;
        // The mark's text; empty: written with the records.
        std::string text;
        bool held;
    };
    const std::vector<Case> cases = {
        {"written with its records", "", true},
        {"of an older daemon", header + "command x\nworkdir /w\n", false},
        {"cut short", header + "records 2\nrecord a\n", false},
        {"counted wrong", header + "records 1\nrecord a\nrecord b\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batchtest::WorkDir work;
        if (c.text.empty()) {
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w", records, 4));
        } else {
            writeFile(markFile(), c.text);
        }
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.heldRecords, c.held);
        EXPECT_EQ(mark.run, c.text.empty() ? 4 : 0);
        EXPECT_EQ(mark.records, c.held ? records : std::vector<std::string>());
        // Once the job's New is in, the record of the submission holds them.
        WKVYRSubmissionMarks::settle(kName);
        std::vector<std::string> submitted;
        EXPECT_EQ(WKVYRSubmissionMarks::submittedRecords(kName, submitted), c.held);
        EXPECT_EQ(submitted, c.held ? records : std::vector<std::string>());
        WKVYRSubmissionMarks::forgetRun(kName);
        EXPECT_FALSE(WKVYRSubmissionMarks::submittedRecords(kName, submitted));
    }
}
