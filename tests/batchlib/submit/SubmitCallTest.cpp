// The submission call against the stand-in master on loopback: what the
// master is sent, what the user is shown, and the retries.
#include "batchlib/submit/submitCall.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SubmitFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/krb5Loader.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/parameterInfo.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/valuePairs.h"
#include "vqmaster/VqmServer.h"

class SubmitCallTest : public SubmitFixture {};

namespace {

using Request = SubmitRequest;
using Reply = SubmitReply;

// The fields a submission may change, and the texts' very pointers.
bool sameRecord(const jobSubReq& a, const jobSubReq& b) {
    return a.options == b.options && a.options2 == b.options2 && a.options3 == b.options3 &&
           a.options4 == b.options4 && a.queue == b.queue && a.jobName == b.jobName &&
           a.command == b.command && a.resReq == b.resReq && a.userGroup == b.userGroup &&
           a.projectName == b.projectName && a.submitExt == b.submitExt && a.env == b.env &&
           a.cwd == b.cwd && a.flow_id == b.flow_id && a.numProcessors == b.numProcessors &&
           a.maxNumProcessors == b.maxNumProcessors;
}

std::string currentDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

TEST_F(SubmitCallTest, DefaultQueueAndWhatTheMasterWasSent) {
    m_master->submitAnswers({answer(0, 42, "normal")});
    Request r;
    jobSubReq before = r.req;
    Reply reply;
    std::string out;
    ASSERT_EQ(submit(r, reply, &out), 42);
    EXPECT_TRUE(sameRecord(before, r.req)) << "the caller's record is as it was";
    EXPECT_EQ(out, "Job <42> is submitted to default queue <normal>.\n");
    EXPECT_STREQ(reply.r.text1, "normal");
    EXPECT_EQ(reply.r.jobId, 42);

    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].jobName, "j1");
    EXPECT_EQ(seen[0].flowId, "flow-7");
    EXPECT_EQ(seen[0].user, getpwuid(getuid())->pw_name);
    std::string home = getpwuid(getuid())->pw_dir;
    std::string cwd = currentDir();
    if (cwd.rfind(home + "/", 0) == 0) {
        cwd = cwd.substr(home.size() + 1);
    }
    EXPECT_EQ(seen[0].cwd, cwd);
    EXPECT_EQ(seen[0].command, "sleep 10");
    EXPECT_EQ(seen[0].jobFile.rfind("#! /bin/sh\n\n", 0), 0u);
    EXPECT_NE(seen[0].jobFile.find("# VYQATCH: User input\nsleep 10\n"), std::string::npos);

    // The queue from VYQ_DEFAULTQUEUE is named as asked, and goes again.
    setenv("VYQ_DEFAULTQUEUE", "night", 1);
    m_master->submitAnswers({answer(0, 43, "night")});
    Reply second;
    ASSERT_EQ(submit(r, second, &out), 43);
    unsetenv("VYQ_DEFAULTQUEUE");
    EXPECT_EQ(out, "Job <43> is submitted to queue <night>.\n");
    EXPECT_EQ(m_master->submitsSeen().back().queue, "night");
    EXPECT_TRUE(sameRecord(before, r.req)) << "no queue is left in the record";
}

TEST_F(SubmitCallTest, EnvOptionChoosesTheJobFilesVariables) {
    setenv("WK_SECRET", "s", 1);
    setenv("WK_PLAIN", "it's", 1);
    Request r;
    r.req.env = const_cast<char*>("all, ~WK_SECRET, WK_SET=a b");
    Reply reply;
    ASSERT_GT(submit(r, reply), 0);
    std::string file = m_master->submitsSeen().back().jobFile;
    EXPECT_EQ(file.find("WK_SECRET"), std::string::npos);
    EXPECT_NE(file.find("WK_PLAIN='it'\\''s'; export WK_PLAIN\n"), std::string::npos);
    EXPECT_NE(file.find("WK_SET='a b'; export WK_SET\n"), std::string::npos);
    EXPECT_EQ(getenv("WK_SET"), nullptr);

    r.req.env = const_cast<char*>("none, WK_PLAIN");
    int before = m_master->count(1);
    EXPECT_EQ(submit(r, reply), -1);
    EXPECT_EQ(vyqerrno, 679);
    EXPECT_EQ(m_master->count(1), before) << "nothing is sent for a bad -env";
}

// A blocking job: once the master took it, the submitting process becomes the
// I/O server of the server folder, told the job's id.
TEST_F(SubmitCallTest, BlockingJobBecomesTheIoServer) {
    std::string nios = m_dir.file("nios");
    ASSERT_EQ(system(("cp " WK_SIM_BIN_DIR "/nios " + nios).c_str()), 0);
    std::string record = m_dir.file("nios.rec");
    m_master->submitAnswers({answer(0, 91, "normal")});
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NIOS_RECORD", record.c_str(), 1);
        unsetenv("VYR_NIOS_DIE_CMD");
        Request r;
        r.req.options2 |= VYQ_SUB2_BLOCK;
        Reply reply;
        saveAndChangeJobSubReq(&r.req, &reply.r);
        _exit(7);  // not reached when the server started
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stand-in nios ended the process";
    std::string text = readFile(record);
    EXPECT_NE(text.find("args -N "), std::string::npos) << text;
    EXPECT_NE(text.find(" 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("socket listening\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VQSUB_BLOCK 91\n"), std::string::npos) << text;
    EXPECT_GT(m_master->submitsSeen().back().niosPort, 0) << "the master learns the port";
    EXPECT_NE(text.find("VYR_NIOS_DIE_CMD vqkill 91\n"), std::string::npos) << text;
}

// An interactive job hands its id to the front end on JOBID_FD, waits for
// its 4-byte answer, then becomes the I/O server.
TEST_F(SubmitCallTest, InteractiveJobPassesItsIdThenBecomesTheIoServer) {
    ASSERT_EQ(system(("cp " WK_SIM_BIN_DIR "/nios " + m_dir.file("nios")).c_str()), 0);
    std::string record = m_dir.file("nios.rec");
    m_master->submitAnswers({answer(0, 123, "normal")});
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        setenv("NIOS_RECORD", record.c_str(), 1);
        setenv("JOBID_FD", std::to_string(pair[1]).c_str(), 1);
        setenv("VYR_NIOS_DIE_CMD", "stop %J", 1);
        Request r;
        r.req.options |= VYQ_SUB_INTERACTIVE;
        Reply reply;
        saveAndChangeJobSubReq(&r.req, &reply.r);
        _exit(7);
    }
    close(pair[1]);
    int64_t told = 0;
    ASSERT_EQ(read(pair[0], &told, sizeof told), static_cast<ssize_t>(sizeof told));
    EXPECT_EQ(told, 123);
    ASSERT_EQ(write(pair[0], "ok!!", 4), 4);
    close(pair[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = readFile(record);
    EXPECT_NE(text.find("VYQ_JOBID 123\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VYR_NIOS_DIE_CMD stop 123\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VQSUB_BLOCK <unset>\n"), std::string::npos) << text;
}

TEST_F(SubmitCallTest, SubmittedLinesNameTimesAndWaiting) {
    jobSubReq req{};
    req.options = VYQ_SUB_INTERACTIVE;
    req.options2 = VYQ_SUB2_BLOCK;
    req.beginTime = 1700000000;
    submitReply reply{const_cast<char*>("night"), 9, nullptr, 0};
    setenv("VQSUB_STDERR", "y", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    prtSubmitted(&req, 9, &reply);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VQSUB_STDERR");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("Job <9> is submitted to default queue <night>.\nJob will be scheduled "
                        "after ",
                        0),
              0u)
        << err;
    EXPECT_EQ(err.find("terminated"), std::string::npos);
    size_t waiting = err.find("<<Waiting for dispatch ...>>\n");
    ASSERT_NE(waiting, std::string::npos);
    EXPECT_NE(err.find("<<Waiting for dispatch ...>>\n", waiting + 1), std::string::npos)
        << "blocking and interactive: the line twice";
}

// The site's esub runs in a child under the caller's ids, changes the queue
// and sets a variable; its setting wins over -env, and its output is the
// job's edata.
TEST_F(SubmitCallTest, EsubAnswersShapeTheSubmission) {
    ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/mesub", m_dir.file("mesub").c_str()), 0);
    m_dir.write("esub",
                "#!/bin/sh\n"
                "echo 'VYQ_SUB_QUEUE=\"priority\"' > \"$VYQ_SUB_MODIFY_FILE\"\n"
                "echo 'WK_BY_ESUB=\"esub\"' > \"$VYQ_SUB_MODIFY_ENVFILE\"\n"
                "printf 'EDATA'\n");
    ASSERT_EQ(chmod(m_dir.file("esub").c_str(), 0755), 0);
    m_master->submitAnswers({answer(0, 55, "")});
    Request r;
    r.req.env = const_cast<char*>("all, WK_BY_ESUB=mine");
    Reply reply;
    std::string out;
    ASSERT_EQ(submit(r, reply, &out), 55);
    unsetenv("WK_BY_ESUB");
    EXPECT_EQ(out, "Job <55> is submitted to queue <priority>.\n");
    VqmServer::SubmitSeen seen = m_master->submitsSeen().back();
    EXPECT_EQ(seen.queue, "priority");
    EXPECT_NE(seen.jobFile.find("WK_BY_ESUB='esub'; export WK_BY_ESUB\n"), std::string::npos);
    EXPECT_EQ(seen.jobFile.find("'mine'"), std::string::npos);
    EXPECT_NE(seen.jobFile.find("# VYQATCH: edata\n5\n"), std::string::npos);
    EXPECT_EQ(r.req.queue, nullptr) << "the caller's record is its own again";
}

// With ticket forwarding configured the user's ticket-granting ticket rides
// with the request; without a ticket the job is submitted all the same.
TEST_F(SubmitCallTest, ForwardedTicketTravelsWithTheRequest) {
    krb5Unload_();
    m_settings.set(VYQ_KRB_TGT_FWD, "y");
    m_settings.set(VYQ_KRB_LIB_PATH, WK_SIM_BIN_DIR "/krb5");
    const long now = time(nullptr);
    std::string token = "TGT-" + std::to_string(getpid());
    std::string cache = m_dir.write(
        "cc",
        "wk-krb5-cache 1\nprincipal alice@EXAMPLE.ORG\ncred alice@EXAMPLE.ORG "
        "krbtgt/EXAMPLE.ORG@EXAMPLE.ORG " +
            std::to_string(now - 100) + " " + std::to_string(now - 100) + " " +
            std::to_string(now + 3600) + " " + std::to_string(now + 7200) + " " + token + "\n");
    setenv("KRB5CCNAME", ("FILE:" + cache).c_str(), 1);
    Request r;
    Reply reply;
    ASSERT_GT(submit(r, reply), 0);
    EXPECT_NE(m_master->submitsSeen().back().ticket.find(token), std::string::npos);

    setenv("KRB5CCNAME", ("FILE:" + m_dir.file("none")).c_str(), 1);
    ASSERT_GT(submit(r, reply), 0);
    EXPECT_EQ(m_master->submitsSeen().back().ticket, "");
    unsetenv("KRB5CCNAME");
    krb5Unload_();
}

TEST_F(SubmitCallTest, ThresholdAnswerIsRetriedWithinTheAttemptBudget) {
    VqmServer::SubmitAnswer full = answer(764, 0, "", "Queue busy", 20);
    m_master->submitAnswers({full, full, full});
    setenv("VYQ_NTRIES", "2", 1);
    Request r;
    Reply reply;
    std::string err;
    EXPECT_EQ(submit(r, reply, nullptr, &err), -1);
    unsetenv("VYQ_NTRIES");
    EXPECT_EQ(vyqerrno, 764);
    EXPECT_NE(err.find("Queue busy: Pending job slots threshold reached. Retrying in 20 "
                       "seconds...\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(m_master->count(1), 2) << "exactly two requests with VYQ_NTRIES=2";
    EXPECT_EQ(g_slept, std::vector<int>{20});
}

TEST_F(SubmitCallTest, ThresholdThenTaken) {
    m_master->submitAnswers({answer(229, 0, "", "wait", 7), answer(0, 77, "normal")});
    Request r;
    Reply reply;
    std::string err;
    EXPECT_EQ(submit(r, reply, nullptr, &err), 77);
    EXPECT_EQ(m_master->count(1), 2);
    EXPECT_EQ(g_slept, std::vector<int>{7});
}

TEST_F(SubmitCallTest, AttemptBudgetIsRangeChecked) {
    for (const char* bad : {"abc", "0", "-3", "99999999999999999999", "2x"}) {
        m_master->submitAnswers({answer(764, 0, "", "busy", 1), answer(0, 5, "normal")});
        setenv("VYQ_NTRIES", bad, 1);
        int before = m_master->count(1);
        Request r;
        Reply reply;
        EXPECT_EQ(submit(r, reply), -1) << bad;
        EXPECT_EQ(m_master->count(1) - before, 1) << bad << ": one attempt";
        m_master->submitAnswers({});
    }
    unsetenv("VYQ_NTRIES");
}

TEST_F(SubmitCallTest, LongProjectNameTravelsWholeInItsPair) {
    std::string project(60, 'p');
    Request r;
    r.req.options |= VYQ_SUB_PROJECT_NAME;
    r.req.projectName = project.data();
    Reply reply;
    ASSERT_GT(submit(r, reply), 0);
    VqmServer::SubmitSeen seen = m_master->submitsSeen().back();
    // The master puts the whole name back from the pair; on the wire the
    // field itself carries 59 characters, so the whole name is there once.
    EXPECT_EQ(seen.projectName, project);
    std::string body = m_master->seen().back().body;
    size_t first = body.find(project);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(body.find(project, first + 1), std::string::npos);
    EXPECT_NE(body.find(std::string(59, 'p') + '\0'), std::string::npos);
    bool found = false;
    for (const auto& pair : seen.pairs) {
        if (pair.first == 1062) {
            EXPECT_EQ(pair.second, project);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(r.req.projectName), project) << "the caller's record is unchanged";
    EXPECT_EQ(r.req.submitExt, nullptr);

    std::string tooLong(512, 'p');
    r.req.projectName = tooLong.data();
    int before = m_master->count(1);
    std::string err;
    EXPECT_EQ(submit(r, reply, nullptr, &err), -1);
    EXPECT_EQ(err, tooLong + ": The length of the project name cannot exceed 511 characters.\n");
    EXPECT_EQ(m_master->count(1), before);
}

TEST_F(SubmitCallTest, DigestRidesInExtsched) {
    vyqCommIntegrityCheck = 1;
    Request r;
    Reply reply;
    int64_t id = submit(r, reply);
    vyqCommIntegrityCheck = 0;
    ASSERT_GT(id, 0);
    std::string ext = m_master->submitsSeen().back().extsched;
    ASSERT_EQ(ext.substr(0, 3), "032");
    EXPECT_EQ(ext.size(), 3u + 32u + 2u + 10u);
    EXPECT_EQ(ext.substr(35, 2), "10");
}

TEST_F(SubmitCallTest, RefusedRequestGivesTheMastersCodeAndText) {
    m_master->submitAnswers({answer(23, 0, "", "badhost", 1)});
    Request r;
    Reply reply;
    EXPECT_EQ(submit(r, reply), -1);
    EXPECT_EQ(vyqerrno, 23);
    EXPECT_STREQ(reply.r.text2, "badhost");
    EXPECT_EQ(reply.r.number, 1);
    EXPECT_EQ(m_master->count(1), 1);
}

// A stale cached master (answer 34) drops the cache and tries again, at most
// three times in one call. The cache here is a folder the library never
// removes, so every attempt finds it again.
TEST_F(SubmitCallTest, StaleCachedMasterDropsTheCacheAtMostThreeTimes) {
    char* cache = getCacheFileName();
    ASSERT_NE(cache, nullptr);
    std::string path = cache;
    free(cache);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    m_master->submitAnswers(std::vector<VqmServer::SubmitAnswer>(6, answer(34, 0, "")));
    Request r;
    Reply reply;
    EXPECT_EQ(submit(r, reply), -1);
    EXPECT_EQ(vyqerrno, 34);
    EXPECT_EQ(m_master->count(1), 4) << "the attempt and three cache drops";
    rmdir(path.c_str());

    // Without a cache there is nothing to drop: one attempt.
    m_master->submitAnswers({answer(34, 0, "")});
    int before = m_master->count(1);
    EXPECT_EQ(submit(r, reply), -1);
    EXPECT_EQ(m_master->count(1), before + 1);
}

TEST(SubmitRetryPolicy, TheSettingsGrammar) {
    struct Case {
        const char* value;
        int count;
        const char* types;
    } cases[] = {
        {"ERR_TYPE[TIMEOUT]", 5, "12"},
        {"RETRY_CNT[80] ERR_TYPE[ALL]", 50, "153"},
        {"RETRY_CNT[3] ERR_TYPE[FOO]", 0, nullptr},
        {"ERR_TYPE[BAD_XDR MSG_SYS 83] RETRY_CNT[7]", 7, "1 2 83"},
        {"RETRY_CNT[2] ERR_TYPE[12 154 0 TIMEOUT]", 2, "12 12"},
        {"ERR_TYPE[MSG_SYS ALL] RETRY_CNT[x]", 5, "153"},
        {"RETRY_CNT[4]", 0, nullptr},
    };
    for (const Case& c : cases) {
        int count = -1;
        char* types = nullptr;
        ASSERT_EQ(getRetryTimesAndTypes(c.value, &count, &types), 0) << c.value;
        EXPECT_EQ(count, c.count) << c.value;
        if (c.types == nullptr) {
            EXPECT_EQ(types, nullptr) << c.value;
        } else {
            EXPECT_STREQ(types, c.types) << c.value;
        }
        free(types);
    }
    EXPECT_EQ(isRetryErrorType("12", 12), 1);
    EXPECT_EQ(isRetryErrorType("1 2 83", 2), 1);
    EXPECT_EQ(isRetryErrorType("1 2 83", 12), 0);
    EXPECT_EQ(isRetryErrorType("153", 7), 1);
    EXPECT_EQ(isRetryErrorType("153", 0), 0);
    EXPECT_EQ(isRetryErrorType("", 12), 0);
}

TEST(SubmitRetryPolicy, BadSettingsAreReportedNotFatal) {
    LibLog log;
    int count = -1;
    char* types = nullptr;
    ASSERT_EQ(getRetryTimesAndTypes("RETRY_CNT[3] ERR_TYPE[FOO]", &count, &types), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(
        log.has("getRetryTimesAndTypes: No valid error type defined in "
                "VYQ_VQSUB_ERR_RETRY <RETRY_CNT[3] ERR_TYPE[FOO]>."));
    ASSERT_EQ(getRetryTimesAndTypes("RETRY_CNT[80] ERR_TYPE[ALL]", &count, &types), 0);
    free(types);
    EXPECT_TRUE(log.has("exceeds the maximum value. The maximum value (50) will be used instead."));
    EXPECT_EQ(isRetryErrorType("12", 2), 0);
    EXPECT_TRUE(log.has("Error type <MSG_SYS> is not defined in VYQ_VQSUB_ERR_RETRY."));
}

// Attempts that fail with a base-library error of the test's choosing.
int g_attempts = 0;
int g_failWith = 0;
int64_t failingAttempt(jobSubReq*, submitReply*, int) {
    ++g_attempts;
    vyerrno = g_failWith;
    vyqerrno = 53;
    return -1;
}

TEST(SubmitRetryPolicy, FailedAttemptsAreRepeatedByTheirErrorType) {
    struct Case {
        const char* policy;
        const char* xdrRetry;
        int error;
        int attempts;
    } cases[] = {
        {"ERR_TYPE[TIMEOUT]", nullptr, 12, 6},
        {"ERR_TYPE[TIMEOUT]", nullptr, 2, 1},
        {"RETRY_CNT[80] ERR_TYPE[ALL]", nullptr, 7, 51},
        {"RETRY_CNT[3] ERR_TYPE[FOO]", nullptr, 12, 1},
        {nullptr, nullptr, 12, 1},
        {nullptr, "99", 1, 51},
        {nullptr, "0", 1, 6},
        {nullptr, "4", 1, 5},
        {nullptr, "4", 12, 1},
        {"RETRY_CNT[2] ERR_TYPE[BAD_XDR]", "9", 1, 3},
    };
    VyqSettings settings;
    setSubmitSleepHook_(recordSleep);
    setSubmitAttempt_(failingAttempt);
    for (const Case& c : cases) {
        settings.set(VYQ_VQSUB_ERR_RETRY, c.policy);
        if (c.xdrRetry) {
            setenv("VYQ_VQSUB_XDR_RETRY", c.xdrRetry, 1);
        } else {
            unsetenv("VYQ_VQSUB_XDR_RETRY");
        }
        g_attempts = 0;
        g_failWith = c.error;
        g_slept.clear();
        jobSubReq req{};
        submitReply reply{};
        EXPECT_EQ(vyq_submit_withretry(&req, &reply, 1), -1);
        EXPECT_EQ(g_attempts, c.attempts) << (c.policy ? c.policy : "-") << " / "
                                          << (c.xdrRetry ? c.xdrRetry : "-") << " / " << c.error;
        EXPECT_EQ(g_slept, std::vector<int>(static_cast<size_t>(c.attempts - 1), 3));
    }
    unsetenv("VYQ_VQSUB_XDR_RETRY");
    setSubmitAttempt_(nullptr);
    setSubmitSleepHook_(nullptr);
}

namespace {

// Submissions whose files are spooled into the master's spool directory.
class SpoolingSubmitTest : public SubmitCallTest {
  protected:
    void SetUp() override {
        SubmitCallTest::SetUp();
        std::string dir = m_spool.path();
        m_master->setParameters(
            {[dir](parameterInfo* info) { info->jobSpoolDir = strdup(dir.c_str()); }, {}});
    }
    // The copies' folders below the spool area's part for the kind.
    std::vector<std::string> copies(const char* kind) const {
        std::string area = m_spool.file(kind);
        return access(area.c_str(), F_OK) == 0 ? entryNames(area) : std::vector<std::string>{};
    }
    TempDir m_spool;
    TempDir m_work;
};

}  // namespace

// The master is sent the user's names and where the copies lie; the job
// file runs the command's copy. A refused submission takes its copies back.
TEST_F(SpoolingSubmitTest, InputAndCommandTravelAsTheirSpooledCopies) {
    std::string input = m_work.write("in.txt", "input data\n");
    std::string script = m_work.write("my job.sh", "#!/bin/sh\necho spooled\n");
    m_master->submitAnswers({answer(0, 42, "normal")});
    Request r;
    r.command = "'" + script + "' first second";
    r.req.command = r.command.data();
    r.req.options2 |= VYQ_SUB2_IN_FILE_SPOOL | VYQ_SUB2_JOB_CMD_SPOOL;
    r.req.inFile = const_cast<char*>(input.c_str());
    Reply reply;
    ASSERT_EQ(submit(r, reply), 42) << vyqerrno;
    EXPECT_EQ(r.req.command, r.command.data());
    EXPECT_EQ(r.command, "'" + script + "' first second");

    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].inFile, input);
    EXPECT_EQ(seen[0].inFileSpool.rfind(m_spool.file("vyr_indir/"), 0), 0u) << seen[0].inFileSpool;
    EXPECT_EQ(readFile(seen[0].inFileSpool), "input data\n");
    const std::string& spooled = seen[0].commandSpool;
    EXPECT_EQ(spooled.rfind(m_spool.file("vyr_cmddir/"), 0), 0u) << spooled;
    EXPECT_EQ(spooled.substr(spooled.rfind('/')), "/my job.sh");
    EXPECT_EQ(readFile(spooled), "#!/bin/sh\necho spooled\n");
    // The master keeps the user's command; the job runs the copy.
    EXPECT_EQ(seen[0].command, r.command);
    EXPECT_NE(seen[0].jobFile.find("# VYQATCH: User input\n'" + spooled + "' first second\n"),
              std::string::npos)
        << seen[0].jobFile;
    EXPECT_EQ(copies("vyr_indir").size(), 1u);
    EXPECT_EQ(copies("vyr_cmddir").size(), 1u);

    // Refused by the master: nothing new stays in the spool area.
    m_master->submitAnswers({answer(23, 0, "", "badhost", 1)});
    Reply refused;
    std::string err;
    EXPECT_EQ(submit(r, refused, nullptr, &err), -1);
    EXPECT_EQ(vyqerrno, 23);
    ASSERT_EQ(m_master->submitsSeen().size(), 2u);
    EXPECT_NE(m_master->submitsSeen()[1].commandSpool, spooled);
    EXPECT_EQ(copies("vyr_indir").size(), 1u);
    EXPECT_EQ(copies("vyr_cmddir").size(), 1u);
    EXPECT_EQ(err.find("can not be removed"), std::string::npos) << err;

    // A request that fails here after spooling (an unreadable host file)
    // takes its copies back as well, and the master hears nothing.
    r.req.options4 |= VYQ_SUB4_HOST_FILE;
    std::string missing = m_work.file("no-hosts");
    r.req.allocHostfilePath = const_cast<char*>(missing.c_str());
    r.req.numProcessors = r.req.maxNumProcessors = 0;
    Reply failed;
    EXPECT_EQ(submit(r, failed), -1);
    EXPECT_EQ(vyqerrno, 653);
    EXPECT_EQ(m_master->submitsSeen().size(), 2u);
    EXPECT_EQ(copies("vyr_indir").size(), 1u);
    EXPECT_EQ(copies("vyr_cmddir").size(), 1u);
}

TEST_F(SpoolingSubmitTest, NoSpoolDirectoryWhenTheDefaultIsDisabled) {
    m_master->setParameters({[](parameterInfo* info) { info->jobSpoolDir = strdup(""); }, {}});
    setenv("VYQ_DISABLE_DEFAULT_SPOOL_DIR", "y", 1);
    std::string input = m_work.write("in.txt", "input data\n");
    Request r;
    r.req.options2 |= VYQ_SUB2_IN_FILE_SPOOL;
    r.req.inFile = const_cast<char*>(input.c_str());
    Reply reply;
    EXPECT_EQ(submit(r, reply), -1);
    unsetenv("VYQ_DISABLE_DEFAULT_SPOOL_DIR");
    EXPECT_EQ(vyqerrno, 265);
    EXPECT_TRUE(m_master->submitsSeen().empty());
}

TEST_F(SubmitCallTest, RequeueExitValuesTravelCheckedAndParsed) {
    m_master->submitAnswers({answer(0, 42, "normal")});
    Request r;
    std::string values = "1  2 EXCLUDE(3 4)";
    r.req.options3 |= VYQ_SUB3_JOB_REQUEUE;
    r.req.requeueEValues = values.data();
    Reply reply;
    ASSERT_EQ(submit(r, reply), 42) << vyqerrno;
    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requeueText, "1 2 EXCLUDE( 3 4 )");
    ASSERT_EQ(seen[0].requeueValues.size(), 5u);
    seen[0].requeueValues.back().second = 0;
    std::vector<std::pair<int, int>> expected{{0, 1}, {0, 2}, {1, 3}, {1, 4}, {255, 0}};
    EXPECT_EQ(seen[0].requeueValues, expected);

    // A word that is no exit value refuses the request before it is sent.
    values = "5 abc";
    r.req.requeueEValues = values.data();
    Reply refused;
    std::string err;
    EXPECT_EQ(submit(r, refused, nullptr, &err), -1);
    EXPECT_NE(vyqerrno, 0);
    EXPECT_NE(err.find("abc"), std::string::npos) << err;
    EXPECT_EQ(m_master->submitsSeen().size(), 1u);
}

TEST_F(SubmitCallTest, HostFileGivesTheJobsHostsAndSlots) {
    TempDir work;
    work.write("hosts", "# where the job runs\nhostA 2\nhostB\nhostB 3\n");
    std::string here = currentDir();
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    Request r;
    r.req.options4 |= VYQ_SUB4_HOST_FILE;
    r.req.allocHostfilePath = const_cast<char*>("hosts");
    // A task count of the request's own contradicts the file.
    Reply counted;
    int64_t id = submit(r, counted);
    int error = vyqerrno;
    setenv("VYQ_ENABLE_HPC_ALLOCATION", "Y", 1);
    Reply counted2;
    int64_t id2 = submit(r, counted2);
    int error2 = vyqerrno;
    unsetenv("VYQ_ENABLE_HPC_ALLOCATION");

    m_master->submitAnswers({answer(0, 42, "normal")});
    r.req.numProcessors = r.req.maxNumProcessors = 0;
    Reply reply;
    int64_t taken = submit(r, reply);
    int takenError = vyqerrno;

    // A bad line is named by its number in the reply.
    work.write("hosts", "hostA 2\nhostB -1\n");
    Reply bad;
    int64_t badId = submit(r, bad);
    int badError = vyqerrno;
    ASSERT_EQ(chdir(here.c_str()), 0);

    EXPECT_EQ(id, -1);
    EXPECT_EQ(error, 657);
    EXPECT_EQ(id2, -1);
    EXPECT_EQ(error2, 685);
    ASSERT_EQ(taken, 42) << takenError;
    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hostFile, work.file("hosts"));
    std::vector<std::pair<std::string, int>> hosts{{"hostA", 2}, {"hostB", 4}};
    EXPECT_EQ(seen[0].allocHosts, hosts);
    EXPECT_EQ(seen[0].numProcessors, 6);
    EXPECT_EQ(seen[0].maxNumProcessors, 6);
    EXPECT_EQ(badId, -1);
    EXPECT_EQ(badError, 654);
    EXPECT_EQ(bad.r.number, 2);
    EXPECT_EQ(m_master->submitsSeen().size(), 1u);
}

TEST_F(SubmitCallTest, DataRequirementStagesItsFiles) {
    // Files of this host are looked at here: its name must resolve.
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    m_dns.add(name, "127.0.0.1", name);
    TempDir work;
    std::string file = work.write("f.dat", "0123456789");
    m_master->submitAnswers({answer(0, 42, "normal")});
    Request r;
    std::string second = work.write("D/a.txt", "alpha");
    std::string requirement = file + " " + second;
    r.req.options4 |= VYQ_SUB4_DATA_REQ;
    r.req.dataReq = requirement.data();
    Reply reply;
    std::string err;
    ASSERT_EQ(submit(r, reply, nullptr, &err), 42) << vyqerrno << " " << err;
    std::vector<VqmServer::SubmitSeen> seen = m_master->submitsSeen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].dataFiles.size(), 2u);
    EXPECT_EQ(std::get<1>(seen[0].dataFiles[0]), file);
    EXPECT_EQ(std::get<0>(seen[0].dataFiles[0]), name);
    EXPECT_EQ(std::get<2>(seen[0].dataFiles[0]), 10);
    EXPECT_EQ(std::get<1>(seen[0].dataFiles[1]), second);
    EXPECT_EQ(std::get<2>(seen[0].dataFiles[1]), 5);

    // A file that is not there is named and nothing is sent.
    requirement = work.file("missing.dat");
    r.req.dataReq = requirement.data();
    Reply refused;
    EXPECT_EQ(submit(r, refused, nullptr, &err), -1);
    EXPECT_NE(vyqerrno, 0);
    EXPECT_NE(err.find("missing.dat"), std::string::npos) << err;
    EXPECT_EQ(m_master->submitsSeen().size(), 1u);
}
