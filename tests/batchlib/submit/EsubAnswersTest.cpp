// The parameter answers of the site's programs applied to a request: each
// kind's accepted values, the refusals and their warnings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "EsubFixture.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/submit/esubAnswers.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

// A request the reader works on as a private copy, so every text it holds
// is its own and released here.
struct Request {
    jobSubReq req{};
    Request() {
        for (int& limit : req.rLimits) {
            limit = -1;
        }
    }
    ~Request() {
        char** texts[] = {&req.queue, &req.command, &req.newCommand, &req.jobName};
        for (char** text : texts) {
            free(*text);
        }
        for (int i = 0; i < req.nxf; ++i) {
            free(req.xf[i].subFn);
            free(req.xf[i].execFn);
        }
        free(req.xf);
        freeValuePairs(&req.submitExt);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// The answer lines applied in the mode, as after a run.
void answer(Request& r, const std::string& lines, int mode) {
    makeCleanToRunEsub();
    writeFile(esubParamAnswerFile(), lines);
    esubModifyJobOption(&r.req, mode);
    EXPECT_EQ(readFile(esubParamAnswerFile()), "");
}

TEST(EsubAnswers, QueuesOfSubmissionAndSwitchAnswers) {
    EsubSite site;
    LibLog log;
    {
        Request r;
        answer(r, "VYQ_SUB_QUEUE=\"q\"\nVYQ_SWITCH_QUEUE=\"s\"\n", 1);
        EXPECT_STREQ(r.req.queue, "q");
        EXPECT_EQ(r.req.options & VYQ_SUB_QUEUE, VYQ_SUB_QUEUE);
        EXPECT_TRUE(
            log.has("Bad parameter variable name(VYQ_SWITCH_QUEUE) read from "
                    "$VYQ_SUB_MODIFY_FILE"));
    }
    Request r;
    r.req.queue = strdup("q1");
    answer(r, "VYQ_SUB_QUEUE=\"q\"\nVYQ_SWITCH_QUEUE=\"q2\"\n", 2);
    EXPECT_STREQ(r.req.queue, "q2");
    EXPECT_TRUE(
        log.has("Bad parameter variable name(VYQ_SUB_QUEUE) read from $VYQ_SWITCH_MODIFY_FILE"));
}

TEST(EsubAnswers, ValuesOfEachKind) {
    EsubSite site;
    LibLog log;
    struct Case {
        const char* line;
        bool (*check)(const jobSubReq& req);
        const char* warning;  // null: none expected
    } cases[] = {
        {"VYQ_SUB_EXCLUSIVE=Y   ",
         [](const jobSubReq& q) { return (q.options & VYQ_SUB_EXCLUSIVE) != 0; }, nullptr},
        {"VYQ_SUB_EXCLUSIVE=y",
         [](const jobSubReq& q) { return (q.options & VYQ_SUB_EXCLUSIVE) == 0; },
         "can only be SUB_RESET or 'Y'."},
        {"VYQ_SUB2_JOB_PRIORITY=007",
         [](const jobSubReq& q) { return (q.options2 & VYQ_SUB2_JOB_PRIORITY) == 0; },
         "Bad value(007)"},
        {"VYQ_SUB2_JOB_PRIORITY=-1",
         [](const jobSubReq& q) { return (q.options2 & VYQ_SUB2_JOB_PRIORITY) == 0; },
         "Bad value(-1)"},
        {"VYQ_SUB2_JOB_PRIORITY=0",
         [](const jobSubReq& q) {
             return (q.options2 & VYQ_SUB2_JOB_PRIORITY) != 0 && q.userPriority == 0;
         },
         nullptr},
        {"VYQ_SUB2_JOB_PRIORITY=99999999999",
         [](const jobSubReq& q) { return (q.options2 & VYQ_SUB2_JOB_PRIORITY) == 0; },
         "Bad value(99999999999)"},
        {"VYQ_SUB_RLIMIT_RSS=2M",
         [](const jobSubReq& q) {
             return q.rLimits[VYQ_SUB_RLIMIT_RSS] == 2048 &&
                    (q.options2 & VYQ_SUB2_MOD_RUNNING) != 0;
         },
         nullptr},
        {"VYQ_SUB_RLIMIT_CPU=10M",
         [](const jobSubReq& q) { return q.rLimits[VYQ_SUB_RLIMIT_CPU] == -1; }, "Bad value(10M)"},
        {"VYQ_SUB_RLIMIT_CPU=SUB_RESET",
         [](const jobSubReq& q) { return q.rLimits[VYQ_SUB_RLIMIT_CPU] == -2; }, nullptr},
        {"VYQ_SUB3_RUNTIME_ESTIMATION_PERC=150",
         [](const jobSubReq& q) { return (q.options3 & 0x8080) == 0 && q.runtimeEstimation == -1; },
         "Value(150) read from $VYQ_SUB_MODIFY_FILE for parameter "
         "VYQ_SUB3_RUNTIME_ESTIMATION_PERC must be greater than 0 and less than or equal to "
         "100."},
        {"VYQ_SUB3_RUNTIME_ESTIMATION_PERC=50",
         [](const jobSubReq& q) {
             return (q.options3 & 0x8080) == 0x8080 && q.runtimeEstimation == 838860800 &&
                    (q.options2 & VYQ_SUB2_MOD_RUNNING) != 0;
         },
         nullptr},
        {"VYQ_SUB_RERUNNABLE=N",
         [](const jobSubReq& q) { return (q.options3 & VYQ_SUB3_NOT_RERUNNABLE) != 0; }, nullptr},
        {"VYQ_SUB_JOB_NAME=", [](const jobSubReq& q) { return q.jobName == nullptr; },
         "The value of parameter VYQ_SUB_JOB_NAME is empty"},
        {"VYQ_SUB_JOB_NAME=\"a\" b", [](const jobSubReq& q) { return q.jobName == nullptr; },
         "Bad value(\"a\" b)"},
        {"VYQ_NO_SUCH_THING=1", [](const jobSubReq&) { return true; },
         "Bad parameter variable name(VYQ_NO_SUCH_THING)"},
        {"VYQ_SUB5_CORE_ISOLATION=7",
         [](const jobSubReq& q) { return getOptions5(q.submitExt) == 0; },
         "greater or equal to 0 and less than or equal to 6."},
        {"VYQ_SUB5_CORE_ISOLATION=6",
         [](const jobSubReq& q) {
             const char* pair = getValuePair(q.submitExt, 1047);
             return getOptions5(q.submitExt) == VYQ_SUB5_CORE_ISOLATION && pair != nullptr &&
                    strcmp(pair, "6") == 0;
         },
         nullptr},
        {"VYQ_SUB_NUM_PROCESSORS=8",
         [](const jobSubReq& q) { return q.numProcessors == 8 && q.maxNumProcessors == 8; },
         nullptr},
        // A CPU frequency goes through the configuration readers' converter.
        {"VYQ_SUB_FREQUENCY=\"2.5MHz\"",
         [](const jobSubReq& q) {
             const char* pair = getValuePair(q.submitExt, 1012);
             return pair != nullptr && strcmp(pair, "2500") == 0;
         },
         nullptr},
        {"VYQ_SUB_FREQUENCY=\"fast\"",
         [](const jobSubReq& q) { return getValuePair(q.submitExt, 1012) == nullptr; },
         "Bad value(\"fast\")"},
    };
    int saved = unifiedUnit;
    unifiedUnit = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Request r;
        int before = log.count("esubModifyJobOption:");
        answer(r, std::string(c.line) + "\n", 1);
        EXPECT_TRUE(c.check(r.req));
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.has(c.warning)) << log.text();
        } else {
            EXPECT_EQ(log.count("esubModifyJobOption:"), before) << log.text();
        }
    }
    unifiedUnit = saved;
}

TEST(EsubAnswers, ACommandOfTwoLinesBecomesAScript) {
    EsubSite site;
    Request r;
    r.req.options = VYQ_SUB_MODIFY;
    answer(r, "VYQ_SUB_COMMAND_LINE=\"echo \"a\"\n# not cut\nsleep 1\"\n", 1);
    ASSERT_NE(r.req.command, nullptr);
    std::string command = r.req.command;
    EXPECT_EQ(command.rfind("(cat <<_USER_\\SCRIPT_\necho \"a\"\n# not cut\nsleep 1\n", 0), 0u)
        << command;
    EXPECT_NE(command.find("\n_USER_SCRIPT_\n) > $VYQ_CHKFILENAME.shell\n"), std::string::npos);
    ASSERT_NE(r.req.newCommand, nullptr);
    EXPECT_EQ(std::string(r.req.newCommand), command);
    EXPECT_EQ(r.req.options2 & VYQ_SUB2_NEW_COMMAND, VYQ_SUB2_NEW_COMMAND);
    // One line stays as it is; a restart takes no command.
    EXPECT_STREQ(wrapScriptCommand("sleep 1"), "sleep 1");
    Request restart;
    restart.req.options = VYQ_SUB_RESTART;
    answer(restart, "VYQ_SUB_COMMAND_LINE=\"a\nb\"\n", 1);
    EXPECT_EQ(restart.req.command, nullptr);
}

TEST(EsubAnswers, FileTransfersByCountAndIndex) {
    EsubSite site;
    LibLog log;
    {
        Request r;
        answer(r,
               "VYQ_SUB_OTHER_FILES=2\n"
               "VYQ_SUB_OTHER_FILES_0=\"in.dat @>> out.dat\"\n",
               1);
        ASSERT_EQ(r.req.nxf, 1);
        EXPECT_STREQ(r.req.xf[0].subFn, "in.dat");
        EXPECT_STREQ(r.req.xf[0].execFn, "out.dat");
        EXPECT_EQ(r.req.xf[0].options, 0x25);
        EXPECT_EQ(r.req.options & VYQ_SUB_OTHER_FILES, VYQ_SUB_OTHER_FILES);
    }
    {
        Request r;
        answer(r,
               "VYQ_SUB_OTHER_FILES=2\n"
               "VYQ_SUB_OTHER_FILES_0=\"a @<< b\"\n"
               "VYQ_SUB_OTHER_FILES_1=\"c @=> d\"\n"
               "VYQ_SUB_OTHER_FILES_5=\"e > f\"\n",
               1);
        ASSERT_EQ(r.req.nxf, 1);
        EXPECT_EQ(r.req.xf[0].options, 0x2a);
        EXPECT_TRUE(
            log.has("processXFRequest: unknown file transfer operator @=>, this "
                    "transfer request will be ignored."));
        EXPECT_TRUE(log.has("Bad value(\"e > f\")"));
    }
    {
        // A count no job could carry is refused before anything is made.
        Request r;
        answer(r, "VYQ_SUB_OTHER_FILES=2000000000\n", 1);
        EXPECT_EQ(r.req.nxf, 0);
        EXPECT_EQ(r.req.xf, nullptr);
    }
}

TEST(EsubAnswers, OverlongQuotedAnswersAreRefusedWhole) {
    EsubSite site;
    LibLog log;
    Request r;
    std::string fits(4127, 'a');
    std::string over(4128, 'b');
    answer(r, "VYQ_SUB_QUEUE=\"" + fits + "\"\nVYQ_SUB_JOB_NAME=\"" + over + "\"\n", 1);
    ASSERT_NE(r.req.queue, nullptr);
    EXPECT_EQ(std::string(r.req.queue), fits);
    EXPECT_EQ(r.req.jobName, nullptr);
    EXPECT_TRUE(log.has("for parameter VYQ_SUB_JOB_NAME, the setting will be ignored."));
}

}  // namespace
