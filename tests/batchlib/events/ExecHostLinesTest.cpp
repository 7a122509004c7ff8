// Lines of the execution hosts' status records and of finished tasks: what
// each format version carries, and what a broken host entry does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GoldenRead.h"

using wktest::atVersion;
using wktest::errorTail;
using wktest::line;
using wktest::Read;

namespace {

// Only the first occurrence is replaced, so the callers pass enough of the text around a value to
// hit the right one. A text that is not found fails the test but comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The line up to and including the text, without its line end.
std::string cutAfter(const std::string& text, const std::string& last) {
    // The first match decides where the line is cut, so a short number that also stands earlier in
    // the line would cut it too soon.
    size_t at = text.find(last);
    EXPECT_NE(at, std::string::npos) << last;
    return text.substr(0, at + last.size());
}

}  // namespace

TEST(ExecHostLines, HostStatusFieldsByVersion) {
    struct Case {
        const char* version;
        int sigValue;
        int exitInfo;
        int hosts;
        int optInt913a;
        int optInt101b;
    };
    // Each row changes what the row before it expects, so the table shows where a field begins to
    // be read. At 5 the signal keeps its default of -65535 and at 5.1 it is 15; exitInfo comes in
    // by 8, the host entries by 8.1, optInt913a by 9.13 and the last group by 10.1.
    const std::vector<Case> cases = {
        {"5", -65535, 0, 0, 0, 0}, {"5.1", 15, 0, 0, 0, 0},  {"8", 15, 2, 0, 0, 0},
        {"8.1", 15, 2, 2, 0, 0},   {"9.13", 15, 2, 2, 1, 0}, {"10.1", 15, 2, 2, 1, -1},
    };
    for (const Case& c : cases) {
        Read read(atVersion("VQH_JOB_STATUS/10.1", c.version));
        ASSERT_EQ(read.result(), 0) << c.version << ": " << vyqEventErrMsg;
        const vqhJobStatusRec& r = read.log().vqhJobStatusRec;
        EXPECT_EQ(r.actPeriod, -1) << c.version;
        EXPECT_EQ(r.sigValue, c.sigValue) << c.version;
        EXPECT_EQ(r.exitInfo, c.exitInfo) << c.version;
        EXPECT_EQ(r.numhRusage, c.hosts) << c.version;
        // Count and pointer have to agree: no entries means a null array, not an empty allocation.
        EXPECT_EQ(r.hostRusage != nullptr, c.hosts > 0) << c.version;
        EXPECT_EQ(r.optInt913a, c.optInt913a) << c.version;
        EXPECT_EQ(r.optInt101b, c.optInt101b) << c.version;
    }
    Read full(line("VQH_JOB_STATUS/10.1"));
    // The second entry is checked at its first and last number, 4 and 201, since a reader that
    // lost its place inside hostA's entry would show it here.
    const vqhJobStatusRec& r = full.log().vqhJobStatusRec;
    ASSERT_EQ(r.numhRusage, 2);
    EXPECT_STREQ(r.hostRusage[1].host, "hostB");
    EXPECT_EQ(r.hostRusage[1].utime, 4);
    EXPECT_EQ(r.hostRusage[1].swap, 201);
    EXPECT_EQ(r.optLong913a, 1700000001);
    EXPECT_EQ(r.optLong913b, -4);
    EXPECT_EQ(r.optInt101c, 6);
}

TEST(ExecHostLines, HostStatusLinesThatEndEarlyKeepTheirDefaults) {
    // Cut after the host entries: the later fields are 0, also those of 10.1.
    for (const char* version : {"9.13", "10.1"}) {
        std::string cut = cutAfter(line("VQH_JOB_STATUS/10.1"), "hostB 4 5 101 201");
        // The quotes belong to the searched text, so that digits elsewhere in the line cannot
        // match. For 10.1 the version is replaced by itself.
        Read read(replaced(cut, "\"10.1\"", std::string("\"") + version + "\""));
        ASSERT_EQ(read.result(), 0) << version << ": " << vyqEventErrMsg;
        const vqhJobStatusRec& r = read.log().vqhJobStatusRec;
        EXPECT_EQ(r.numhRusage, 2);
        EXPECT_EQ(r.optInt913a, 0);
        EXPECT_EQ(r.optInt913c, 0);
        EXPECT_EQ(r.optLong913b, 0);
        EXPECT_EQ(r.optInt101b, 0);
    }
    // Only one number of the newest group: the three take 0, -1, 0.
    std::string one = cutAfter(line("VQH_JOB_STATUS/10.1"), "1700000001 -4 5");
    // The cut leaves the 5 that belongs to optInt101a, and still that field ends as 0: a group
    // that is not complete is not kept in part. The -1 in the middle differs from the case above,
    // where none of the group's numbers was there and optInt101b is 0.
    Read last(one);
    ASSERT_EQ(last.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(last.log().vqhJobStatusRec.optInt101a, 0);
    EXPECT_EQ(last.log().vqhJobStatusRec.optInt101b, -1);
    EXPECT_EQ(last.log().vqhJobStatusRec.optInt101c, 0);

    // A job still running has its host count read and dropped.
    Read running(
        "\"VQH_JOB_STATUS\" \"10.1\" 1 4242 4 0 0 3101 9 10 0 0 0 0 3 15 0 3 1 2 3 4 5 6 "
        "7 8");
    // The 3 before the run from 1 to 8 is a host count with no entries behind it. It has to be
    // consumed all the same, or each later field would be off by one. Then 1 to 5 fill the group
    // of 9.13 and 6 to 8 that of 10.1, which is why optLong913b is 5 and optInt101c is 8.
    ASSERT_EQ(running.result(), 0) << vyqEventErrMsg;
    const vqhJobStatusRec& r = running.log().vqhJobStatusRec;
    EXPECT_EQ(r.numhRusage, 0);
    EXPECT_EQ(r.hostRusage, nullptr);
    EXPECT_EQ(r.optInt913a, 1);
    EXPECT_EQ(r.optLong913b, 5);
    EXPECT_EQ(r.optInt101c, 8);
}

TEST(ExecHostLines, AShortHostEntryFailsWithoutAText) {
    struct Case {
        const char* label;
        const char* from;
    };
    // The text in "from" marks where the host list begins in each line. It must match the stored
    // line exactly, as the test cuts there and puts its own list in place of the rest.
    const std::vector<Case> cases = {
        {"VQH_JOB_STATUS/10.1", " 2 hostA 3 4 100 200 hostB"},
        {"VQH_UNREPORTED_STATUS/10.1", " 2 hostA 3 4 100 200 0 hostB"},
        {"VQH_ASYNC_JOB_STATUS_REQ/10.1", " 1 hostA 3 4 100 200 300"},
    };
    for (const Case& c : cases) {
        std::string text = line(c.label);
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        // The new list announces two hosts. In the job status hostB then has the three numbers 4 5
        // 101 where an entry takes four, so the line ends inside the second entry, after the first
        // one was already read.
        Read read(text.substr(0, at) + " 2 hostA 3 4 100 200 hostB 4 5 101");
        EXPECT_EQ(read.result(), -1) << c.label;
        EXPECT_EQ(read.error(), 46) << c.label;
        // The error number is the usual 46, but no field names follow it, unlike the failures
        // further down that list the fields they could not read.
        EXPECT_EQ(errorTail(), "") << c.label << ": " << vyqEventErrMsg;
        // The entries read before are released with the one that failed.
        const eventLog& log = read.log();
        // Each record type keeps its host array in its own part of the log, so the type picks the
        // pointer to look at.
        const hRusage* hosts = read.rec().type == EVENT_VQH_JOB_STATUS
                                   ? log.vqhJobStatusRec.hostRusage
                               : read.rec().type == EVENT_VQH_UNREPORTED_STATUS
                                   ? log.vqhUnreportedStatusRec.hostRusage
                                   : log.vqhAsyncJobStatusReqRec.hostRusage;
        EXPECT_EQ(hosts, nullptr) << c.label;
    }
}

TEST(ExecHostLines, LongHostNamesKeepTheirFirstSixtyThreeCharacters) {
    // The name of 100 letters replaces hostB alone; the 4 and 5 are put back and 101 and 201 still
    // follow, so the entry stays complete.
    std::string text =
        replaced(line("VQH_JOB_STATUS/10.1"), " hostB 4 5", " " + std::string(100, 'n') + " 4 5");
    Read read(text);
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const vqhJobStatusRec& r = read.log().vqhJobStatusRec;
    ASSERT_EQ(r.numhRusage, 2);
    EXPECT_EQ(std::string(r.hostRusage[1].host), std::string(63, 'n'));
    // The rest of the name was passed over: the numbers after it are read.
    EXPECT_EQ(r.hostRusage[1].utime, 4);
    EXPECT_EQ(r.hostRusage[1].swap, 201);
    // The first field behind the host list is still right, so the long name did not shift the rest
    // of the line.
    EXPECT_EQ(r.optInt913a, 1);
}

TEST(ExecHostLines, ProcessesOfAnUnreportedStatus) {
    // Two counts come first, 2 processes and 1 process group, then pid, ppid, pgid and jobid for
    // each process, and last the group ids. Setting the second count to 0 means that the closing
    // 3101 has to go too, or it would be taken for the next field.
    const std::string processes = " 2 1 3101 1 3101 4242 3102 3101 3101 4242 3101 ";
    std::string noGroups = replaced(line("VQH_UNREPORTED_STATUS/10.1"), processes,
                                    " 2 0 3101 1 3101 4242 3102 3101 3101 4242 ");
    Read read(noGroups);
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const jRusage& run = read.log().vqhUnreportedStatusRec.runRusage;
    ASSERT_EQ(run.npids, 2);
    EXPECT_EQ(run.pidInfo[1].pid, 3102);
    EXPECT_EQ(run.pidInfo[1].jobid, 4242);
    EXPECT_EQ(run.npgids, 0);
    EXPECT_EQ(run.pgid, nullptr);
    EXPECT_STREQ(read.log().vqhUnreportedStatusRec.outdir, "/out");
    EXPECT_STREQ(read.log().vqhUnreportedStatusRec.hostRusage[1].hostExtendInfo.params[0].value,
                 "12");

    // The x stands where the second process has its ppid. The message counts from 0, hence
    // pidInfo[1], and names all four fields of the entry, not the one that failed.
    Read bad(replaced(noGroups, " 3102 3101 3101 4242 ", " 3102 x 3101 4242 "));
    EXPECT_EQ(bad.error(), 46);
    EXPECT_NE(errorTail().find(": 4 fields: runRusage.pidInfo[1]: pid ppid pgid jobid"),
              std::string::npos)
        << vyqEventErrMsg;

    // Before 9.1 there is no memory pair and no output folder.
    Read old(atVersion("VQH_UNREPORTED_STATUS/10.1", "9"));
    ASSERT_EQ(old.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(old.log().vqhUnreportedStatusRec.maxMem, 0);
    // A folder that the version does not carry reads as an empty text and not as null;
    // EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(old.log().vqhUnreportedStatusRec.outdir, "");
}

TEST(ExecHostLines, AsynchronousRequestsAndTheirNewestFields) {
    Read read(line("VQH_ASYNC_JOB_STATUS_REQ/10.1"));
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const vqhAsyncJobStatusReqRec& r = read.log().vqhAsyncJobStatusReqRec;
    EXPECT_EQ(r.idx, 3);
    EXPECT_EQ(r.reqType, 1);
    EXPECT_EQ(r.timestamp, 1700000300);
    EXPECT_EQ(r.seqno, 12);
    EXPECT_STREQ(r.outdir, "");
    EXPECT_STREQ(r.additionalInfo, "info");
    EXPECT_EQ(r.optLong101a, -2);

    // At 10.0 seqno still has its 12 while the optional fields checked after it fall back to 0, so
    // the version decides here and not the length of the line.
    Read v10(atVersion("VQH_ASYNC_JOB_STATUS_REQ/10.1", "10.0"));
    ASSERT_EQ(v10.result(), 0) << vyqEventErrMsg;
    EXPECT_EQ(v10.log().vqhAsyncJobStatusReqRec.seqno, 12);
    EXPECT_EQ(v10.log().vqhAsyncJobStatusReqRec.optInt101a, 0);
    EXPECT_EQ(v10.log().vqhAsyncJobStatusReqRec.optLong101a, 0);

    std::string reply = line("VQH_ASYNC_JOB_STATUS_REPLY/10.1");
    // The cut keeps 4242, 3, 1 and 12 for jobId, idx, reqType and seqno, and loses replycode. The
    // five are read as one group, so the message names all of them though a single one is absent.
    Read cut(cutAfter(reply, "4242 3 1 12"));
    EXPECT_EQ(cut.error(), 46);
    EXPECT_NE(errorTail().find(":5]: First 5 fields: jobId idx reqType seqno replycode"),
              std::string::npos)
        << vyqEventErrMsg;
}

TEST(ExecHostLines, TaskFinishByVersion) {
    Read task(line("TASK_FINISH/10.1"));
    ASSERT_EQ(task.result(), 0) << vyqEventErrMsg;
    const taskFinishRec& r = task.log().taskFinishRec;
    EXPECT_STREQ(r.jobFinish.queue, "");
    EXPECT_EQ(r.jobFinish.endTime, 1700000630);
    EXPECT_FLOAT_EQ(r.jobFinish.cpuTime, 3.75F);
    EXPECT_STREQ(r.jobFinish.app, "app1");
    EXPECT_EQ(r.taskId, 17);
    EXPECT_STREQ(r.taskName, "task one");
    EXPECT_EQ(r.taskExitReason, 5);

    Read older(atVersion("TASK_FINISH/10.1", "6.5"));
    ASSERT_EQ(older.result(), 0) << vyqEventErrMsg;
    const taskFinishRec& o = older.log().taskFinishRec;
    EXPECT_STREQ(o.jobFinish.licenseProject, "lp");
    EXPECT_STREQ(o.jobFinish.app, "");
    EXPECT_EQ(o.taskId, 0);
    // The task name stays null at this version while app is an empty text. Code that handles older
    // records has to test taskName before using it as a string.
    EXPECT_EQ(o.taskName, nullptr);
    // Without a task name the record cannot be written back.
    EXPECT_EQ(wktest::recordLine(older.rec()), "");

    Read v3(atVersion("TASK_FINISH/10.1", "3"));
    ASSERT_EQ(v3.result(), 0) << vyqEventErrMsg;
    EXPECT_STREQ(v3.log().taskFinishRec.jobFinish.loginShell, "/bin/sh");
    EXPECT_EQ(v3.log().taskFinishRec.jobFinish.idx, 0);
    // A field that a version does not carry is not always 0: idx is, but the warning period
    // becomes -1.
    EXPECT_EQ(v3.log().taskFinishRec.jobFinish.warningTimePeriod, -1);
}
