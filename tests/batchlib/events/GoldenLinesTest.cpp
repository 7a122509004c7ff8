// Hand-written event-log lines of the job records: what each reads into, by
// format version, and what the writers make of it again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "GoldenRead.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"

using wktest::atVersion;
using wktest::line;
using wktest::Read;

// Feeds single log lines through Read and checks the result code, the error number, the text in
// vyqEventErrMsg and the fields of the record. atVersion changes only the version in a line's
// header, so the same fields are read under older rules. Other cases cut or replace part of a line
// to reach a failure, or turn a record back into text with recordLine. The error text is shared
// between reads, so it has to be checked before the next one, and texts reached through a Read
// live only as long as it does.
TEST(GoldenLines, LinesOfTheNewestFormReadBackByteForByte) {
    int seen = 0;
    for (const auto& [label, text] : wktest::goldenLines()) {
        // The search matches anywhere in the label, so a suffix such as "/10.1-bare" is taken too.
        // A label like "JOB_START/folded" is left out: its two host entries unfold to four on
        // reading.
        if (label.find("/10.1") == std::string::npos) {
            continue;
        }
        ++seen;
        Read read(text);
        ASSERT_EQ(read.result(), 0) << label << ": " << vyqEventErrMsg;
        EXPECT_EQ(wktest::recordLine(read.rec()), text) << label;
        // The keeping reader gives the same record.
        eventRec kept{};
        // The keeping reader still owns the texts in this record and releases them on its next
        // call. Calling freeLogRec here would release them twice, and the comparison has to come
        // before the next turn of the loop.
        ASSERT_EQ(vyq_geteventrecbyline(text.c_str(), &kept), 0) << label;
        EXPECT_EQ(wktest::recordLine(kept), text) << label;
    }
    // Without this count, a fixture with no matching label would pass with nothing checked.
    EXPECT_GT(seen, 0);
}

TEST(GoldenLines, JobSubmissionFields) {
    Read read(line("JOB_NEW/10.1"));
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const jobNewRec& r = read.rec().eventLog.jobNewRec;
    EXPECT_EQ(read.rec().type, EVENT_JOB_NEW);
    EXPECT_EQ(r.jobId, 4242);
    EXPECT_EQ(r.idx, 3);
    EXPECT_STREQ(r.jobName, "7:payroll:build[1-5]");
    EXPECT_STREQ(r.command, "make \"all\" now");
    EXPECT_STREQ(r.userName, "alice");
    // The file-size limit travels in bytes and is held in kilobytes.
    EXPECT_EQ(r.rLimits[1], 2048);
    EXPECT_EQ(r.rLimits[0], -1);
    EXPECT_STREQ(r.subcwd, "/home/alice");
    EXPECT_EQ(r.askedHosts, nullptr);
    EXPECT_EQ(r.xf, nullptr);
    EXPECT_EQ(r.network.protocols != nullptr, true);

    // A modification is told apart by its type alone; its fields land in the same jobNewRec member
    // as a submission's.
    Read modified(line("JOB_MODIFY/10.1"));
    ASSERT_EQ(modified.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(modified.rec().type, EVENT_JOB_MODIFY);
    EXPECT_STREQ(modified.rec().eventLog.jobNewRec.projectName, "payroll-project");
    EXPECT_STREQ(modified.rec().eventLog.jobNewRec.askedHosts[1], "hostB");
}

TEST(GoldenLines, JobSubmissionByVersion) {
    // The text still carries the later fields, but the version decides whether they are taken. The
    // line holds index 3, yet 3.0 gives the default 0 and 3.1 gives 3.
    Read v30(atVersion("JOB_NEW/10.1", "3.0"));
    ASSERT_EQ(v30.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v30.rec().eventLog.jobNewRec.idx, 0);
    EXPECT_EQ(v30.rec().eventLog.jobNewRec.maxNumProcessors, 1);
    EXPECT_STREQ(v30.rec().eventLog.jobNewRec.userGroup, "");

    Read v31(atVersion("JOB_NEW/10.1", "3.1"));
    ASSERT_EQ(v31.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v31.rec().eventLog.jobNewRec.idx, 3);

    // Before 9.1 the job ran where it was submitted.
    Read v9(atVersion("JOB_NEW/10.1", "9"));
    ASSERT_EQ(v9.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(v9.rec().eventLog.jobNewRec.subcwd, v9.rec().eventLog.jobNewRec.cwd);
    EXPECT_EQ(v9.rec().eventLog.jobNewRec.network.protocols, nullptr);
}

TEST(GoldenLines, RequiredNamesOfASubmissionMustNotBeEmpty) {
    struct Case {
        const char* name;
        const char* field;
        const char* empty;
    };
    const std::vector<Case> cases = {
        {"userName", "\"alice\"", "\"\""},
        {"queue", "\"normal\"", "\"\""},
        {"fromHost", "\"submit1\"", "\"\""},
    };
    for (const Case& c : cases) {
        std::string text = line("JOB_NEW/10.1");
        // Only the first match is replaced, so the quoted text must occur first as the field
        // meant. If it is absent, find gives npos and replace throws.
        text.replace(text.find(c.field), strlen(c.field), c.empty);
        Read read(text);
        EXPECT_EQ(read.result(), -1) << c.name;
        EXPECT_EQ(read.error(), 46) << c.name;
        EXPECT_NE(strstr(vyqEventErrMsg, c.name), nullptr) << vyqEventErrMsg;
        // 26 is the length of the prefix compared: 7 for the type, 1 + 10 for the time, 1 + 7 for
        // " offset[".
        EXPECT_EQ(strncmp(vyqEventErrMsg, "JOB_NEW 1700000000 offset[", 26), 0) << vyqEventErrMsg;
    }
}

TEST(GoldenLines, LongProjectNamesTravelInTheirExtension) {
    eventRec rec = wktest::buildRecord(EVENT_JOB_NEW);
    jobNewRec& r = rec.eventLog.jobNewRec;
    std::string longName(70, 'p');
    // The record owns its strings, so the built name is freed before the pointer is overwritten;
    // freeLogRec later releases the new one.
    free(r.projectName);
    r.projectName = strdup(longName.c_str());
    addValuePair(&r.submitExt, SUB_EXT_PROJECT_NAME, longName.c_str());
    std::string written = wktest::recordLine(rec);
    freeLogRec(&rec);
    // Both quotes are part of the search, so this matches a field of exactly 59 characters: the
    // plain field is cut from 70, and only the pair carries the rest.
    EXPECT_NE(written.find(" \"" + std::string(59, 'p') + "\" "), std::string::npos);
    // The whole name is written once: in its extension pair.
    ASSERT_NE(written.find(longName), std::string::npos);
    EXPECT_EQ(written.find(longName), written.rfind(longName));
    Read read(written);
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    // The reader has to prefer the pair to the plain field, which would give 59 characters.
    EXPECT_EQ(read.rec().eventLog.jobNewRec.projectName, longName);
}

TEST(GoldenLines, JobStartHostListsUnfoldFromVersionsAboveFivePointOne) {
    Read unfolded(line("JOB_START/folded"));
    ASSERT_EQ(unfolded.result(), 0) << vyqEventErrMsg;
    const jobStartRec& r = unfolded.rec().eventLog.jobStartRec;
    // The line has two entries, "3*hostA" and "hostB", which unfold to 3 + 1 = 4 names.
    ASSERT_EQ(r.numExHosts, 4);
    EXPECT_STREQ(r.execHosts[0], "hostA");
    EXPECT_STREQ(r.execHosts[2], "hostA");
    EXPECT_STREQ(r.execHosts[3], "hostB");
    EXPECT_EQ(r.numAllocSlots, 4);

    // The limit is exclusive: 5.1 itself still keeps "3*hostA" as one name, so the count stays at
    // 2.
    for (const char* version : {"5.1", "4"}) {
        Read kept(atVersion("JOB_START/folded", version));
        ASSERT_EQ(kept.result(), 0) << version << ": " << vyqEventErrMsg;
        ASSERT_EQ(kept.rec().eventLog.jobStartRec.numExHosts, 2) << version;
        EXPECT_STREQ(kept.rec().eventLog.jobStartRec.execHosts[0], "3*hostA") << version;
    }

    std::string noHosts = line("JOB_START/10.1");
    // 26 covers the count and its three names (2 + 3 * 8), so the new count of 0 is followed
    // directly by the next field.
    noHosts.replace(noHosts.find(" 3 \"hostA\" \"hostA\" \"hostB\""), 26, " 0");
    Read none(noHosts);
    EXPECT_EQ(none.result(), -1);
    EXPECT_EQ(none.error(), 46);
    // Zero hosts is logged, not told in the error text.
    EXPECT_STREQ(vyqEventErrMsg, "JOB_START 1700000100");
}

TEST(GoldenLines, JobStatusHostsGpusAndRanges) {
    Read done(line("JOB_STATUS/10.1"));
    ASSERT_EQ(done.result(), 0) << vyqEventErrMsg;
    const jobStatusRec& r = done.rec().eventLog.jobStatusRec;
    ASSERT_EQ(r.numhRusage, 2);
    EXPECT_EQ(r.hostRusage[0].hostExtendInfo.numParams, 0);
    ASSERT_EQ(r.hostRusage[1].hostExtendInfo.numParams, 1);
    EXPECT_STREQ(r.hostRusage[1].hostExtendInfo.params[0].key, "HOST_GPU_USAGE");
    EXPECT_STREQ(r.hostRusage[1].hostExtendInfo.params[0].value, "12");
    EXPECT_EQ(r.ineligiblePendingTime, 12);
    ASSERT_EQ(r.arrayIndex.indexRangeCnt, 2);
    EXPECT_EQ(r.arrayIndex.indexRangeStep[1], 2);

    Read running(line("JOB_STATUS/running"));
    ASSERT_EQ(running.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(running.rec().eventLog.jobStatusRec.numhRusage, 0);
    EXPECT_EQ(running.rec().eventLog.jobStatusRec.hostRusage, nullptr);
    EXPECT_EQ(running.rec().eventLog.jobStatusRec.ineligiblePendingTime, -1);
    EXPECT_EQ(running.rec().eventLog.jobStatusRec.nextStatusNo, 5);

    std::string cut = line("JOB_STATUS/10.1");
    // The line now announces two hosts and ends there, so the reader runs out of text inside the
    // host list.
    cut = cut.substr(0, cut.find(" 2 a 10")) + " 2";
    Read ended(cut);
    EXPECT_EQ(ended.result(), -1);
    EXPECT_EQ(ended.error(), 46);
    EXPECT_STREQ(vyqEventErrMsg, "JOB_STATUS 1700000200");
}

TEST(GoldenLines, IndexRangesAreWrittenAsCountAndTriples) {
    indexRangeList list{};
    list.indexRangeCnt = 2;
    // The arrays are sized from indexRangeCnt, so the count must be set before this call.
    ASSERT_EQ(allocIndexRangeList(&list), 0);
    const int values[] = {1, 20, 10, 30, 1, 2};
    // One copy of six ints fills all three arrays, which relies on their lying end to end from
    // indexRangeStart: starts 1, 20, ends 10, 30, steps 1, 2. The writer regroups them by range,
    // as 1 10 1 and 20 30 2.
    memcpy(list.indexRangeStart, values, sizeof values);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_EQ(writeIndexRangeList(out, &list), 0);
    indexRangeList empty{};
    EXPECT_EQ(writeIndexRangeList(out, &empty), 0);
    // The stream's buffer and size are settled by closing it, so they are read only afterwards;
    // the buffer is then the caller's to free.
    fclose(out);
    EXPECT_EQ(std::string(buffer, size), " 2 1 10 1 20 30 2 0");
    free(buffer);
    freeIndexRangeList(&list);
}

TEST(GoldenLines, SignalsRequeuesAndMessagesByVersion) {
    struct Case {
        std::string text;
        int result;
        int error;
        std::string userName;
    };
    // At version 4 the name comes from the user id: -1 gives "unknown", 0 gives "root", and an id
    // without an account fails with 53. At 4.1 the name is read from the line, so the same id
    // passes with "carol". That name must hold 1 to 59 characters.
    const std::vector<Case> signals = {
        {"\"JOB_SIGNAL\" \"4\" 1 4242 -1 1 \"KILL\" 3", 0, 0, "unknown"},
        {"\"JOB_SIGNAL\" \"4\" 1 4242 0 1 \"KILL\" 3", 0, 0, "root"},
        {"\"JOB_SIGNAL\" \"4\" 1 4242 2147000000 1 \"KILL\" 3", -1, 53, ""},
        {"\"JOB_SIGNAL\" \"4.1\" 1 4242 2147000000 1 \"KILL\" 3 \"carol\"", 0, 0, "carol"},
        {"\"JOB_SIGNAL\" \"4.1\" 1 4242 1 1 \"KILL\" 3 \"" + std::string(59, 'n') + "\"", 0, 0,
         std::string(59, 'n')},
        {"\"JOB_SIGNAL\" \"4.1\" 1 4242 1 1 \"KILL\" 3 \"" + std::string(60, 'n') + "\"", -1, 46,
         ""},
        {"\"JOB_SIGNAL\" \"4.1\" 1 4242 1 1 \"KILL\" 3 \"\"", -1, 46, ""},
    };
    for (const Case& c : signals) {
        Read read(c.text);
        EXPECT_EQ(read.result(), c.result) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(std::string(read.rec().eventLog.jobSignalRec.userName), c.userName);
            // These lines end before any ranges or status, so both must be zero and not left over
            // from elsewhere.
            EXPECT_EQ(read.rec().eventLog.jobSignalRec.arrayIndex.indexRangeCnt, 0);
            EXPECT_EQ(read.rec().eventLog.jobSignalRec.jStatus, 0);
        }
    }

    Read v912(atVersion("JOB_REQUEUE/10.1", "9.12"));
    ASSERT_EQ(v912.result(), 0);
    EXPECT_EQ(v912.rec().eventLog.requeueRec.jobStatus, 0);
    Read v913(atVersion("JOB_REQUEUE/10.1", "9.13"));
    ASSERT_EQ(v913.result(), 0);
    EXPECT_EQ(v913.rec().eventLog.requeueRec.jobStatus, 1);

    struct ExtCase {
        const char* version;
        int options;
        int nextStatusNo;
    };
    // Each row crosses one step: options is taken from the line at 9.1, nextStatusNo at 9.11, and
    // until then they read 0 and -1.
    for (const ExtCase& c : std::vector<ExtCase>{{"9", 0, -1}, {"9.1", 1, -1}, {"9.11", 1, 7}}) {
        Read read(atVersion("JOB_EXT_MSG/10.1", c.version));
        ASSERT_EQ(read.result(), 0) << c.version << ": " << vyqEventErrMsg;
        const jobExtMsgRec& r = read.rec().eventLog.jobExtMsgRec;
        EXPECT_STREQ(r.userName, "alice") << c.version;
        EXPECT_EQ(r.options, c.options) << c.version;
        EXPECT_EQ(r.nextStatusNo, c.nextStatusNo) << c.version;
        EXPECT_EQ(r.fileName, nullptr);
    }

    // Attached data shares jobExtMsgRec with the messages above, but fills fileName and leaves
    // desc null, where a message leaves fileName null.
    Read attached(line("JOB_ATTA_DATA/10.1"));
    ASSERT_EQ(attached.result(), 0);
    EXPECT_STREQ(attached.rec().eventLog.jobExtMsgRec.fileName, "/tmp/data file");
    EXPECT_EQ(attached.rec().eventLog.jobExtMsgRec.desc, nullptr);
    EXPECT_STREQ(attached.rec().eventLog.jobExtMsgRec.userName, "");

    std::string ack = line("JOB_ACCEPTACK/10.1");
    ack = ack.substr(0, ack.find(" \"src\""));
    Read ended(ack);
    EXPECT_EQ(ended.error(), 46);
    EXPECT_NE(strstr(vyqEventErrMsg, ":1]: srcCluster"), nullptr) << vyqEventErrMsg;
}

TEST(GoldenLines, JobFinishByVersion) {
    struct Case {
        const char* version;
        int maxNumProcessors;
        const char* loginShell;
        int idx;
        const char* rsvId;
        int numNetworks;
        double energy;
        double cpi;
        int numAllocSlots;
    };
    // Each row keeps what the row before it gained. For example, 9.12 adds the energy 1.25 while
    // cpi and the slot count still read 0, and 9.13 adds those as well.
    const std::vector<Case> cases = {
        {"2.2", 2, "", 0, "", 0, 0, 0, 0},
        {"3", 4, "/bin/sh", 0, "", 0, 0, 0, 0},
        {"5", 4, "/bin/sh", 3, "", 0, 0, 0, 0},
        {"5.1", 4, "/bin/sh", 3, "rsv1", 0, 0, 0, 0},
        {"9.11", 4, "/bin/sh", 3, "rsv1", 1, 0, 0, 0},
        {"9.12", 4, "/bin/sh", 3, "rsv1", 1, 1.25, 0, 0},
        {"9.13", 4, "/bin/sh", 3, "rsv1", 1, 1.25, 0.5, 2},
    };
    for (const Case& c : cases) {
        Read read(atVersion("JOB_FINISH/10.1", c.version));
        ASSERT_EQ(read.result(), 0) << c.version << ": " << vyqEventErrMsg;
        const jobFinishRec& r = read.rec().eventLog.jobFinishRec;
        EXPECT_FLOAT_EQ(r.cpuTime, 3.75F) << c.version;
        EXPECT_EQ(r.endTime, 1700000020) << c.version;
        EXPECT_STREQ(r.mailUser, "alice") << c.version;
        EXPECT_EQ(r.exitStatus, 256) << c.version;
        EXPECT_EQ(r.maxNumProcessors, c.maxNumProcessors) << c.version;
        EXPECT_STREQ(r.loginShell, c.loginShell) << c.version;
        EXPECT_EQ(r.idx, c.idx) << c.version;
        EXPECT_STREQ(r.rsvId, c.rsvId) << c.version;
        EXPECT_EQ(r.num_network, c.numNetworks) << c.version;
        EXPECT_DOUBLE_EQ(r.serial_job_energy, c.energy) << c.version;
        EXPECT_DOUBLE_EQ(r.cpi, c.cpi) << c.version;
        EXPECT_EQ(r.numAllocSlots, c.numAllocSlots) << c.version;
    }

    std::string negative = line("JOB_FINISH/10.1");
    negative.replace(negative.find(" 2 \"hostA\" \"hostB\" 64"), 22, " -1 64");
    Read read(negative);
    EXPECT_EQ(read.result(), -1);
    // A negative host count has its own number, the one expandHostList returns for a negative
    // count, and not the 46 of a line that ends early.
    EXPECT_EQ(read.error(), 35);
}

// Being weak, the symbol is null when no address sanitizer is linked, so the test can still link
// and then skip itself.
extern "C" int __asan_address_is_poisoned(const volatile void* address) __attribute__((weak));

TEST(GoldenLines, TheKeepingReaderReleasesThePreviousRecordFirst) {
    if (__asan_address_is_poisoned == nullptr) {
        GTEST_SKIP() << "needs the address sanitizer to see a block released";
    }
    eventRec rec{};
    ASSERT_EQ(vyq_geteventrecbyline(line("JOB_NEW/10.1").c_str(), &rec), 0);
    const char* jobName = rec.eventLog.jobNewRec.jobName;
    ASSERT_STREQ(jobName, "7:payroll:build[1-5]");
    // Checked before the second call, so that a poisoned address afterwards can only come from
    // that call.
    EXPECT_FALSE(__asan_address_is_poisoned(jobName));
    eventRec kept = rec;
    // The line has only its header, so the read fails, yet the earlier record is released all the
    // same. From here jobName may be asked about by address but not read.
    EXPECT_EQ(vyq_geteventrecbyline("\"JOB_NEW\" \"0\" 1", &rec), -1);
    // The failed call left the caller's record alone, but the texts it
    // pointed to are gone.
    EXPECT_EQ(memcmp(&kept, &rec, sizeof rec), 0);
    EXPECT_TRUE(__asan_address_is_poisoned(jobName));
}

TEST(GoldenLines, LongHostNamesKeepTheRecordReadable) {
    const std::string longHost(5000, 'h');
    struct Case {
        const char* label;
        const char* from;
        std::string to;
    };
    // The status line holds its host names without quotes, the other two with them. The counts
    // stay as they were, so only the name's length differs.
    const std::vector<Case> cases = {
        {"JOB_STATUS/10.1", " 2 a 10", " 2 " + longHost + " 10"},
        {"JOB_START/10.1", " 3 \"hostA\"", " 3 \"" + longHost + "\""},
        {"JOB_FINISH/10.1", " 2 \"hostA\"", " 2 \"" + longHost + "\""},
    };
    for (const Case& c : cases) {
        std::string text = line(c.label);
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        text.replace(at, strlen(c.from), c.to);
        Read read(text);
        ASSERT_EQ(read.result(), 0) << c.label << ": " << vyqEventErrMsg;
        // Equal text means that neither reading nor writing cut the 5000 characters.
        EXPECT_EQ(wktest::recordLine(read.rec()), text) << c.label;
    }
}
