#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ParamsRead.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/paramRules.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/valueConverters.h"
#include "support/TempDir.h"

TEST(ParamsFile, EmptyFileGivesEveryInitialValue) {
    Read read("# nothing but a comment\n");
    ASSERT_NE(read.result, nullptr);
    EXPECT_EQ(read.err, 98);
    EXPECT_TRUE(read.logged("No valid parameters are read"));
    EXPECT_EQ(read.field("DEFAULT_RESREQ_ORDER"), "<r15s:pg>");
    EXPECT_EQ(read.field("JOB_INFO_MEMORY_CACHE_SIZE"), "1073741824");
    EXPECT_EQ(read.field("FWD_PEND_JOB_FACTOR"), "2147483648.000000");
    expectGolden(read.result->param, "empty.golden");
}

TEST(ParamsFile, NullOrClosedHandleIsFatal) {
    vyqerrno = 0;
    EXPECT_EQ(vyq_readparam(nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 97);
    confHandle closed{};
    vyqerrno = 0;
    EXPECT_EQ(vyq_readparam(&closed), nullptr);
    EXPECT_EQ(vyqerrno, 97);
}

TEST(ParamsFile, StandInClusterFile) {
    Read read("file", std::string(WK_SOURCE_DIR) + "/conf/vyq.params");
    ASSERT_NE(read.result, nullptr);
    EXPECT_EQ(read.err, 0) << read.logText;
    EXPECT_EQ(read.field("CLEAN_PERIOD"), "3600");
    EXPECT_EQ(read.field("CHUNK_JOB_DURATION"), "600");
    EXPECT_EQ(read.field("NO_PREEMPT_RUN_TIME_PERCENT"), "50");
    expectGolden(read.result->param, "wkcluster.golden");
}

TEST(ParamsFile, Sections) {
    {
        Read read("Begin PaRaMeTeRs\nCLEAN_PERIOD = 7\nEnd Parameters\n");
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "7");
        EXPECT_EQ(read.err, 0) << read.logText;
    }
    {
        // A misspelt section is skipped whole; the next one still counts.
        Read read("Begin Parameter\nCLEAN_PERIOD = 7\nEnd Parameter\n" +
                  section("MAX_RETRY = 4\n"));
        EXPECT_TRUE(read.logged("Invalid section name <Parameter>; ignoring section"));
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "2147483647");
        EXPECT_EQ(read.field("MAX_RETRY"), "4");
        EXPECT_EQ(read.err, 98);
        EXPECT_FALSE(read.logged("No valid parameters"));
    }
    {
        Read read("Begin\nCLEAN_PERIOD = 7\nEnd Parameters\n");
        EXPECT_TRUE(read.logged("Section name expected after Begin; ignoring section"));
    }
    {
        Read read(section("CLEAN_PERIOD MAX_RETRY\n7 4\n"));
        EXPECT_TRUE(
            read.logged("Vertical parameters section is not implemented yet; use "
                        "horizontal format; ignoring section"));
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "2147483647");
        EXPECT_TRUE(read.logged("No valid parameters are read"));
    }
    {
        Read read(section(""));
        EXPECT_TRUE(read.logged("Empty parameters section"));
        EXPECT_EQ(read.err, 98);
    }
    {
        Read read("Begin Parameters\nCLEAN_PERIOD = 7\n");
        EXPECT_TRUE(read.logged("Premature EOF"));
        EXPECT_TRUE(read.logged("Incorrect section; ignored"));
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "2147483647");
    }
    {
        Read read(section("CLEAN_PERIOD = 7\nclean_period = 9\n") + section("MAX_RETRY = 4\n") +
                  section("MAX_RETRY = 5\n"));
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "9");
        EXPECT_EQ(read.field("MAX_RETRY"), "5");
    }
    {
        Read read(section("CLEAN_PERIOD = -\nMAX_RETRY = 3\n"));
        EXPECT_EQ(read.field("CLEAN_PERIOD"), "2147483647");
        EXPECT_EQ(read.err, 0) << read.logText;
    }
    {
        // A row no rule serves: its place in the table is named.
        Read read(section("MOCK_PARAM_A = 5\n"));
        EXPECT_TRUE(read.logged("Impossible cases <171>."));
        EXPECT_EQ(read.err, 98);
    }
}

TEST(ParamsFile, SecondReadReplacesTheRecord) {
    TempDir dir;
    Read first(section("DEFAULT_QUEUE = normal\nCLEAN_PERIOD = 7\n"));
    ASSERT_NE(first.result, nullptr);
    Read second(section("MAX_RETRY = 4\n"));
    ASSERT_NE(second.result, nullptr);
    // One result record; its parameter record is the second file's alone,
    // and the other readers see that one.
    EXPECT_EQ(first.result, second.result);
    EXPECT_EQ(paramConf, second.result->param);
    EXPECT_EQ(second.field("CLEAN_PERIOD"), "2147483647");
    EXPECT_EQ(second.field("MAX_RETRY"), "4");
    // The same handle read again starts over at its first line.
    ASSERT_EQ(vyq_readparam(first.handle), first.result);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(fieldOf(first.result->param, "CLEAN_PERIOD"), "7");
    EXPECT_EQ(fieldOf(first.result->param, "MAX_RETRY"), "2147483647");
}

TEST(ParamsFile, ForwardFactorFallsBackOnRunJobFactor) {
    Read read(section("RUN_JOB_FACTOR = 1.5\n"));
    EXPECT_EQ(read.field("RUN_JOB_FACTOR"), "1.500000");
    EXPECT_EQ(read.field("FWD_PEND_JOB_FACTOR"), "1.500000");
    Read both(section("RUN_JOB_FACTOR = 1.5\nFWD_PEND_JOB_FACTOR = 4\n"));
    EXPECT_EQ(both.field("FWD_PEND_JOB_FACTOR"), "4.000000");
}

TEST(ParamsFile, CrossChecks) {
    Read read(section("SCHEDULER_THREADS = 4\nMAX_USER_PRIORITY = 0\n"));
    EXPECT_TRUE(read.logged("SCHEDULER_THREADS must be used together with VYR_STRICT_RESREQ"));
    EXPECT_EQ(read.field("SCHEDULER_THREADS"), "0");
}

TEST(ParamsFile, NumericKeywords) {
    struct Case {
        const char* lines;
        const char* field;
        const char* stored;
        int err;
        const char* words;  // in the log; null: nothing logged
    };
    const Case cases[] = {
        {"CLEAN_PERIOD = 0", "CLEAN_PERIOD", "2147483647", 98,
         "Value <0> of CLEAN_PERIOD is not a positive integer between 1 and 2147483646; ignored"},
        {"MAX_JOB_MSG_NUM = 0", "MAX_JOB_MSG_NUM", "0", 0, nullptr},
        {"MAX_JOB_MSG_NUM = -1", "MAX_JOB_MSG_NUM", "2147483647", 98,
         "Value <-1> of MAX_JOB_MSG_NUM is not a positive integer between 0 and 2147483646"},
        {"FY_START = 12", "FY_START", "11", 0, nullptr},
        {"FY_START = 13", "FY_START", "2147483647", 98,
         "Value <13> of FY_START is out of bound (1-12); ignored"},
        {"FY_START = 0", "FY_START", "2147483647", 98,
         "Value <0> of FY_START is not a positive integer between 1 and 2147483646"},
        {"DB_LOAD_INTVAL = 5", "DB_LOAD_INTVAL", "15", 98,
         "Value <5> of DB_LOAD_INTVAL is less than 15 minutes; 15 minutes is used"},
        {"CHUNK_JOB_DURATION = 35791393", "CHUNK_JOB_DURATION", "2147483580", 0, nullptr},
        {"CHUNK_JOB_DURATION = 35791394", "CHUNK_JOB_DURATION", "2147483646", 0, nullptr},
        {"CHUNK_JOB_DURATION = 2147483646", "CHUNK_JOB_DURATION", "2147483646", 0, nullptr},
        {"MAX_JOBID = 999998", "MAX_JOBID", "999999", 98,
         "maxJobId value 999998 not in [999999, 2147483646], use default value 999999;"},
        {"MAX_JOBID = abc", "MAX_JOBID", "999999", 98, "maxJobId value abc not in"},
        {"MAX_JOBID = 999999", "MAX_JOBID", "999999", 0, nullptr},
        {"MAX_JOBID = 5000000", "MAX_JOBID", "5000000", 0, nullptr},
        {"EVENT_UPDATE_INTERVAL = 1", "EVENT_UPDATE_INTERVAL", "-1", 0, nullptr},
        {"EVENT_UPDATE_INTERVAL = 2", "EVENT_UPDATE_INTERVAL", "2", 0, nullptr},
        {"NO_PREEMPT_RUN_TIME = 50%", "NO_PREEMPT_RUN_TIME_PERCENT", "50", 0, nullptr},
        {"NO_PREEMPT_RUN_TIME = 50%", "NO_PREEMPT_RUN_TIME", "-1", 0, nullptr},
        {"NO_PREEMPT_RUN_TIME = 100%", "NO_PREEMPT_RUN_TIME_PERCENT", "-1", 98,
         "Value <100%> of NO_PREEMPT_RUN_TIME is not a positive integer between 1 and 2147483646 "
         "or a percentage between 1% and 99%; ignored"},
        {"NO_PREEMPT_RUN_TIME = 0%", "NO_PREEMPT_RUN_TIME_PERCENT", "-1", 98, "Value <0%>"},
        {"NO_PREEMPT_FINISH_TIME = 30", "NO_PREEMPT_FINISH_TIME", "30", 0, nullptr},
        {"FWD_JOB_FACTOR = 2\nFAIRSHARE_ADJUSTMENT_FACTOR = 3", "FWD_JOB_FACTOR", "2.000000", 98,
         "Value <3> of FAIRSHARE_ADJUSTMENT_FACTOR is not compatible with FWD_JOB_FACTOR; "
         "ignored"},
        {"FWD_JOB_FACTOR = 2\nFAIRSHARE_ADJUSTMENT_FACTOR = 3", "FAIRSHARE_ADJUSTMENT_FACTOR",
         "2.000000", 98, nullptr},
        {"FAIRSHARE_ADJUSTMENT_FACTOR = 3", "FWD_PEND_JOB_FACTOR", "3.000000", 0, nullptr},
        {"HIST_HOURS = 2.5", "HIST_HOURS", "2147483648.000000", 98,
         "Value <2.5> of HIST_HOURS is not a positive integer; ignored"},
        {"HIST_HOURS = 0", "HIST_HOURS", "0.000000", 0, nullptr},
        {"MAX_RETRY = +5", "MAX_RETRY", "5", 0, nullptr},
        {"MAX_RETRY = 5 ", "MAX_RETRY", "5", 0, nullptr},  // the line's own blanks are trimmed
        {"MAX_RETRY = 5x", "MAX_RETRY", "2147483647", 98, "Value <5x> of MAX_RETRY"},
        {"RUN_TIME_FACTOR = -1", "RUN_TIME_FACTOR", "2147483648.000000", 98,
         "Value <-1> of RUN_TIME_FACTOR is not a positive number; ignored"},
        {"TESKER_MAX_RUNTIME = 5\nTESKER_MAX_RUNLIMIT = 7", "TESKER_MAX_RUNTIME", "7", 0, nullptr},
        {"SUB_TRY_INTERVAL = 0", "SUB_TRY_INTERVAL", "60", 98,
         "Value <0> of SUB_TRY_INTERVAL is not a positive integer between 1 and 2147483646; "
         "ignored"},
        {"PREEMPTION_WAIT_TIME = 299", "PREEMPTION_WAIT_TIME", "300", 98,
         "use the default value 300 "},
        {"MAX_CONCURRENT_QUERY = 1001", "MAX_CONCURRENT_QUERY", "2147483647", 98,
         "is not a positive integer between 1 and 1000; ignored"},
        {"JOB_CWD_TTL = -2", "JOB_CWD_TTL", "-1", 98,
         "do_Param: JOB_CWD_TTL must be a non-negative integer between 0 and 2147483647; ignored"},
        {"EXPIRED_TIME = 10", "EXPIRED_TIME", "-1", 98,
         "when ENABLE_HIST_RUN_TIME=n or HIST_HOURS!=0, EXPIRED_TIME is ignored."},
        {"NQS_UPDATE_INTERVAL = x", "NQS_QUEUES_FLAGS", "2147483647", 98,
         "Value <x> of NQS_UPDATE_INTERVAL is not a positive integer"},
        {"GLOBAL_EXIT_RATE = 0.25", "GLOBAL_EXIT_RATE", "0.250000", 0, nullptr},
        {"SHARED_RESOURCE_UPDATE_FACTOR = 0", "SHARED_RESOURCE_UPDATE_FACTOR", "2147483647", 98,
         "Value <0> of SHARED_RESOURCE_UPDATE_FACTOR is not a positive integer between 1 and "
         "2147483646; ignored"},
        {"MAX_ACCT_ARCHIVE_FILE = 0", "MAX_ACCT_ARCHIVE_FILE", "-1", 98, "MAX_ACCT_ARCHIVE_FILE"},
        {"PG_SUSP_IT = 0", "PG_SUSP_IT", "0", 0, nullptr},
        {"EADMIN_TRIGGER_INTERVAL = 2147483646", "EADMIN_TRIGGER_INTERVAL", "0", 98,
         "use the default value 0."},
        {"EADMIN_TRIGGER_INTERVAL = 30", "EADMIN_TRIGGER_INTERVAL", "30", 0, nullptr},
        {"SCHEDULER_THREADS = 101", "SCHEDULER_THREADS", "0", 98,
         "Value <101> of SCHEDULER_THREADS is not a positive integer between 1 and 100; use the "
         "default value 0."},
        {"MAX_INFO_DIRS = 1025", "MAX_INFO_DIRS", "0", 98, "between 1 and 1024; ignored"},
        {"REMOTE_MAX_PREEXEC_RETRY = 3", "MAX_PREEXEC_RETRY", "3", 0, nullptr},
        {"EVALUATE_JOB_DEPENDENCY = 4", "DEP_JOBS_EVAL", "4", 0, nullptr},
        {"TESKER_MAX_RUNLIMIT = -1", "TESKER_MAX_RUNTIME", "2147483647", 98,
         "Value <-1> of TESKER_MAX_RUNLIMIT must be an integer greater than or equal to 0 and "
         "less than 2147483647"},
        {"EXCEPT_REPLAY_PERIOD = 100", "EXCEPT_REPLAY_PERIOD", "100", 0, nullptr},
        {"MAX_JOB_RESERVED = -5", "MAX_JOB_RESERVED", "2147483647", 98,
         "in the Parameters section ending at line 3: Value <-5> for MAX_JOB_RESERVED is not "
         "valid. Ignoring MAX_JOB_RESERVED."},
        {"PYD_PLUGIN_UPDATE_INTERVAL = -1", "PYD_PLUGIN_UPDATE_INTERVAL", "0", 98,
         "is not zero or a positive integer."},
        {"MAX_PEND_SLOTS = 0", "MAX_PEND_SLOTS", "2147483647", 98,
         "                        do_Param: File"},
        {"NO_PREEMPT_INTERVAL = 0", "NO_PREEMPT_INTERVAL", "0", 0, nullptr},
        {"MAX_TOTAL_TIME_PREEMPT = 0", "MAX_TOTAL_TIME_PREEMPT", "-1", 98,
         "setting to the default value (largest allowed integer)."},
        {"ADVRSV_USER_LIMIT = 10001", "ADVRSV_USER_LIMIT", "100", 98,
         "Default value 100 will be used."},
        {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION = 101", "THRESHOLD_JOBS_DISPATCHED_PER_SESSION",
         "2147483647", 98, "Valid values are between 1 and 100."},
        {"EVENT_UPDATE_INTERVAL = 2147483647", "EVENT_UPDATE_INTERVAL", "-1", 0, nullptr},
        {"GLOBAL_EXIT_RATE = 0", "GLOBAL_EXIT_RATE", "2147483648.000000", 98,
         "Invalid value <0> for key <GLOBAL_EXIT_RATE>; no global job exit rate threshold is "
         "assumed"},
    };
    for (const Case& c : cases) {
        Read read(section(std::string(c.lines) + "\n"));
        EXPECT_EQ(read.field(c.field), c.stored) << c.lines;
        EXPECT_EQ(read.err, c.err) << c.lines << "\n" << read.logText;
        if (c.words != nullptr) {
            EXPECT_TRUE(read.logged(c.words)) << c.lines << "\n" << read.logText;
        }
        if (c.err == 0) {
            EXPECT_EQ(read.logText.find("do_Param: File"), std::string::npos) << read.logText;
        }
    }
}

TEST(ParamsFile, FactorsKeptForTheQueuesReader) {
    Read adjust(section("FAIRSHARE_ADJUSTMENT_FACTOR = 0.5\n"));
    EXPECT_FLOAT_EQ(ParamadjustFactor, 0.5f);
    Read forward(section("FWD_JOB_FACTOR = 0.25\n"));
    EXPECT_FLOAT_EQ(ParamfwdJobFactor, 0.25f);
    // The forwarding factor does not speak for the adjustment factor's own
    // default, and a read without either keeps both.
    EXPECT_FLOAT_EQ(ParamadjustFactor, 0.5f);
    Read neither(section("MAX_RETRY = 4\n"));
    EXPECT_FLOAT_EQ(ParamadjustFactor, 0.5f);
    EXPECT_FLOAT_EQ(ParamfwdJobFactor, 0.25f);
}

TEST(ParamsFile, TrailingBlankOfAValueIsRefused) {
    // The section reader trims a line; a blank inside the value stays.
    Read read(section("MAX_RETRY = (5 )\n"));
    EXPECT_EQ(read.field("MAX_RETRY"), "2147483647");
    EXPECT_TRUE(read.logged("Value <5 > of MAX_RETRY is not a positive integer")) << read.logText;
}

TEST(ParamsFile, MaxJobIdInXlExecutionCluster) {
    setXlExecutionCluster_(1);
    Read valid(section("MAX_JOBID = 5000000\n"));
    Read invalid(section("MAX_JOBID = 5\n"));
    Read bad(section("MAX_JOBID = abc\n"));
    setXlExecutionCluster_(0);
    EXPECT_EQ(valid.field("MAX_JOBID"), "2147483647");
    EXPECT_TRUE(
        valid.logged("MAX_JOBID is ignored in VYR/XL execution cluster, use default value "
                     "2147483647."));
    EXPECT_EQ(invalid.field("MAX_JOBID"), "2147483647");
    EXPECT_EQ(bad.field("MAX_JOBID"), "2147483647");
    EXPECT_EQ(bad.err, 0) << bad.logText;
}

TEST(ParamsFile, CleanPDoneTimeout) {
    Read good(section("VYQ_CLEAN_PDONE_TIMEOUT = 5\n"));
    EXPECT_EQ(cleanTimeoutJobWait4PDone, 5);
    Read bad(section("VYQ_CLEAN_PDONE_TIMEOUT = 720\n"));
    EXPECT_EQ(cleanTimeoutJobWait4PDone, 0);
    EXPECT_EQ(bad.err, 0);
    EXPECT_TRUE(bad.logged("should be larger than 0 and less than 720"));
}

TEST(ParamsFile, ValueClasses) {
    struct IntCase {
        const char* value;
        int low;
        bool ok;
        int n;
    };
    const IntCase ints[] = {
        {"5", 1, true, 5},           {"+5", 1, true, 5},
        {" 5", 1, true, 5},          {"5 ", 1, false, 0},
        {"0", 1, false, 0},          {"0", 0, true, 0},
        {"-1", 0, false, 0},         {"2147483646", 1, true, 2147483646},
        {"2147483647", 1, false, 0}, {"99999999999", 1, false, 0},
        {"", 1, false, 0},           {"5.0", 1, false, 0},
    };
    for (const IntCase& c : ints) {
        int n = 0;
        EXPECT_EQ(paramIntValue(c.value, c.low, 2147483646, &n), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(n, c.n) << c.value;
        }
    }
    float f = 0;
    EXPECT_TRUE(paramFactorValue("0", &f));
    EXPECT_TRUE(paramFactorValue("2.5", &f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_FALSE(paramFactorValue("-0.5", &f));
    EXPECT_FALSE(paramFactorValue("2147483648", &f));
    EXPECT_FALSE(paramFactorValue("1x", &f));
    EXPECT_FALSE(paramFactorValue(nullptr, &f));
    EXPECT_EQ(paramYesNoValue("Y", false), 1);
    EXPECT_EQ(paramYesNoValue("n", false), 0);
    EXPECT_EQ(paramYesNoValue("yes", false), -1);
    EXPECT_EQ(paramYesNoValue("YES", true), 1);
    EXPECT_EQ(paramYesNoValue("No", true), 0);
    EXPECT_EQ(paramYesNoValue("maybe", true), -1);
    parameterInfo param{};
    param.defaultQueue = strdup("old");
    ParamCtx ctx{&param, "f", 1, nullptr, "DEFAULT_QUEUE", "normal", 1, false, false};
    EXPECT_TRUE(paramTextValue(&ctx, &param.defaultQueue));
    EXPECT_STREQ(param.defaultQueue, "normal");
    freeParameterRecordTexts(&param);
}

TEST(ValueConverters, CpuFrequency) {
    struct Case {
        const char* text;
        int result;
        int kHz;
    };
    const Case cases[] = {
        {"2.5GHz", 0, 2500000},
        {"2.5 GHz", 0, 2500000},
        {"800MHz", 0, 800000},
        {"500KHz", 0, 500},
        {"2", 0, 2000000},
        {" 1000GHz ", 0, 1000000000},
        {"2.5ghz", -1, 0},
        {"0", -1, 0},
        {"-3", -1, 0},
        {"nan", -1, 0},
        {"abc", -1, 0},
        {"GHz", -1, 0},
        {"", -1, 0},
        {"0.5KHz", -2, 0},
        {"2000GHz", -2, 0},
        {"1e30", -2, 0},
    };
    for (const Case& c : cases) {
        int kHz = -7;
        EXPECT_EQ(parseCpuFrequency(c.text, &kHz), c.result) << c.text;
        EXPECT_EQ(kHz, c.kHz) << c.text;
    }
    int kHz = -7;
    EXPECT_EQ(parseCpuFrequency(nullptr, &kHz), 0);
    EXPECT_EQ(kHz, 0);
}

TEST(ValueConverters, CustomizedUnitLimits) {
    keywordRow table[] = {{"MEMLIMIT", strdup("100 200"), -1},
                          {"SWAPLIMIT", strdup("  2M   3"), -1},
                          {"STACKLIMIT", nullptr, -1},
                          {"CORELIMIT", strdup("5X 7"), -1},
                          {nullptr, nullptr, -1}};
    const limitUnitItem items[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    convCustomizedUnit4ConfLimit(table, items, 4);
    EXPECT_STREQ(table[0].val, "100 200");
    EXPECT_STREQ(table[1].val, "2048 3");
    EXPECT_EQ(table[2].val, nullptr);
    EXPECT_STREQ(table[3].val, "5X 7");
    for (keywordRow& row : table) {
        free(row.val);
    }
}

TEST(ValueConverters, LongRewrittenValueIsNotCut) {
    // Each "1M" grows to "1024": past any fixed buffer of the old length.
    std::string value;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        value += "1M ";
        expected += "1024 ";
    }
    keywordRow table[] = {{"MEMLIMIT", strdup(value.c_str()), -1}, {nullptr, nullptr, -1}};
    const limitUnitItem items[] = {{0, 1}};
    convCustomizedUnit4ConfLimit(table, items, 1);
    EXPECT_EQ(std::string(table[0].val), expected);
    free(table[0].val);
}

namespace {

TEST(ParamsFile, MorphgridPowerAndComputeUnitKeywords) {
    const std::string type60(60, 't');
    struct Case {
        std::string lines;
        const char* field;
        const char* stored;
        int err;
        std::string words;  // in the log; empty: nothing logged
    };
    const Case cases[] = {
        // Without the daemon's hooks the two sizes are not even looked at.
        {"MG_VM_MEMSIZE_STEP = 100", "MG_VM_MEMSIZE_STEP", "512", 0, ""},
        {"MG_VMJOB_MEM_REQ = 1500", "MG_VMJOB_MEM_REQ", "1024", 0, ""},
        {"MG_JOB_DISPATCH_RETRY_NUM = 0", "MG_JOB_DISPATCH_RETRY_NUM", "5", 98,
         "Value <0> of MG_JOB_DISPATCH_RETRY_NUM must be 0 or a positive integer; setting to the "
         "default value (5)."},
        {"MG_JOB_DISPATCH_RETRY_NUM = 3", "MG_JOB_DISPATCH_RETRY_NUM", "3", 0, ""},
        {"MG_JOBVM_RESTORE_DELAY_TIME = 0", "MG_JOBVM_RESTORE_DELAY_TIME", "0", 0, ""},
        {"MG_JOBVM_RESTORE_DELAY_TIME = x", "MG_JOBVM_RESTORE_DELAY_TIME", "0", 98,
         "must be 0 or a positive integer; setting to the default value (0)."},
        {"MG_TIMEOUT_WAITING_VQH_START = -4", "MG_TIMEOUT_WAITING_VQH_START", "1800", 98,
         "setting to the default value (1800)."},
        {"MG_PERMIT_ALTERNATIVE_RESREQ = yes", "MG_PERMIT_ALTERNATIVE_RESREQ", "1", 0, ""},
        {"MG_HOST_DEFRAG_ACCT_DISABLE = sure", "MG_HOST_DEFRAG_ACCT_DISABLE", "0", 98,
         "incorrect value <sure> for the keyword MG_HOST_DEFRAG_ACCT_DISABLE; ignored"},
        {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS = 0", "MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS",
         "2147483647", 98, "is not a positive integer between 1 and 2147483646; ignored"},
        {"POWER_SUSPEND_TIMEOUT = 0", "POWER_SUSPEND_TIMEOUT", "600", 98,
         "Value <0> of POWER_SUSPEND_TIMEOUT is not a positive integer between 1 and 2147483646"},
        {"POWER_STATUS_LOG_MAX = 20", "POWER_STATUS_LOG_MAX", "20", 0, ""},
        {"POWER_ON_WAIT = -1", "POWER_ON_WAIT", "0", 98,
         "Value <-1> of POWER_ON_WAIT must be a non-negative integer between 0 and 2147483646"},
        {"POWER_SUSPEND_CMD = \"/sbin/pm suspend now\"\nPOWER_RESUME_CMD = /sbin/pm resume\n",
         "POWER_SUSPEND_CMD", "</sbin/pm suspend now>", 0, ""},
        {"POWER_SUSPEND_CMD = \"\"\n", "POWER_SUSPEND_CMD", "(null)", 98,
         "POWER_SUSPEND_CMD is empty; ignored"},
        // Alone, the resume command goes with the other two.
        {"POWER_RESUME_CMD = /sbin/pm resume\nPOWER_RESET_CMD = /sbin/pm reset\n",
         "POWER_RESUME_CMD", "(null)", 98,
         "POWER_SUSPEND_CMD must be set when POWER_RESUME_CMD is defined in vyq.params"},
        {"COMPUTE_UNIT_TYPES = enclosure rack! row", "COMPUTE_UNIT_TYPES", "<enclosure rack! row>",
         0, ""},
        {"COMPUTE_UNIT_TYPES = a! b!", "COMPUTE_UNIT_TYPES", "(null)", 98,
         "vyq.params at line 3: The compute unit name <b!> is not valid. Ignoring "
         "line."},
        {"COMPUTE_UNIT_TYPES = a-b", "COMPUTE_UNIT_TYPES", "(null)", 98,
         "The compute unit name <a-b> is not valid. No special characters are allowed."},
        {"COMPUTE_UNIT_TYPES = a b a", "COMPUTE_UNIT_TYPES", "(null)", 98,
         "You specified a compute unit type name <a> more than once for the parameter "
         "COMPUTE_UNIT_TYPES. Ignoring line."},
        // The second section's type list is refused: the first one's stays.
        {"COMPUTE_UNIT_TYPES = rack\nEnd Parameters\nBegin Parameters\nCOMPUTE_UNIT_TYPES = " +
             type60,
         "COMPUTE_UNIT_TYPES", "<rack>", 98,
         "compute unit type name <" + type60 +
             "> is too long; the number of characters must be less than or equal to 59. Ignoring "
             "line."},
        {"CU_INTERACTION_WITH_HOST_PREF = n", "CU_INTERACTION_WITH_HOST_PREF", "0", 0, ""},
        {"CU_INTERACTION_WITH_HOST_PREF = no", "CU_INTERACTION_WITH_HOST_PREF", "1", 98,
         "unrecognizable value <no> for the keyword CU_INTERACTION_WITH_HOST_PREF; ignored"},
    };
    for (const Case& c : cases) {
        Read read(section(c.lines + "\n"));
        EXPECT_EQ(read.field(c.field), c.stored) << c.lines << "\n" << read.logText;
        EXPECT_EQ(read.err, c.err) << c.lines << "\n" << read.logText;
        if (!c.words.empty()) {
            EXPECT_TRUE(read.logged(c.words)) << c.lines << "\n" << read.logText;
        } else {
            EXPECT_EQ(read.logText.find("do_Param"), std::string::npos) << read.logText;
        }
    }
    // The accepted list is the compute unit configuration the hosts file
    // reader and the queues reader see.
    Read read(section("COMPUTE_UNIT_TYPES = enclosure rack! row\n"));
    EXPECT_EQ(cuNumTypes, 3);
    EXPECT_EQ(cuDefaultType, 2);
    Read again(section("CLEAN_PERIOD = 7\n"));
    EXPECT_EQ(cuNumTypes, 0);
}

// What the VM job memory hook answers, and what it stores, for a test.
int hookAnswer = 0;
int hookStores = 0;
std::string hookValue;
const char* hookConfName = nullptr;

int vmJobMemHook(const char* value, int* field) {
    hookValue = value;
    *field = hookStores;
    return hookAnswer;
}

int memStepHook(const char* value, int* field) {
    return vmJobMemHook(value, field);
}

const char* confNameHook() {
    return hookConfName;
}

struct MorphgridHooks {
    MorphgridHooks() {
        vyq_setMgVmJobMemReqFunc(&vmJobMemHook);
        vyq_setMgVmMemsizeStepFunc(&memStepHook);
    }
    ~MorphgridHooks() {
        vyq_setMgVmJobMemReqFunc(nullptr);
        vyq_setMgVmMemsizeStepFunc(nullptr);
        vyq_setMgConfFileNameFunc(nullptr);
    }
};

TEST(ParamsFile, MorphgridHooksCheckTheMemorySizes) {
    MorphgridHooks hooks;
    struct Case {
        const char* lines;
        int answer;
        int stores;
        const char* field;
        const char* stored;
        const char* words;  // null: nothing logged
    };
    const Case cases[] = {
        {"MG_VMJOB_MEM_REQ = 1500", -7, 2048, "MG_VMJOB_MEM_REQ", "2048",
         "vyq.params in section Parameters ending at line 3: Value <1500> of MG_VMJOB_MEM_REQ is "
         "not found in MG_VM_MEMSIZE_DEFINED configured in "
         "mg_conf.<cluster name>.xml; setting to 2048 which is the closest value greater than or "
         "equal to 1500."},
        {"MG_VMJOB_MEM_REQ = 100", -6, 512, "MG_VMJOB_MEM_REQ", "512",
         "Value <100> of MG_VMJOB_MEM_REQ is less than minimum value (512), setting to 512."},
        {"MG_VMJOB_MEM_REQ = 99999", -5, 8192, "MG_VMJOB_MEM_REQ", "8192",
         "is greater than the largest memory size 8192 in MG_VM_MEMSIZE_DEFINED configured in "
         "mg_conf.<cluster name>.xml; setting to the largest value 8192."},
        {"MG_VMJOB_MEM_REQ = 4096", 0, 4096, "MG_VMJOB_MEM_REQ", "4096", nullptr},
        {"MG_VM_MEMSIZE_STEP = 256", -4, 512, "MG_VM_MEMSIZE_STEP", "512",
         "vyq.params in section Parameters ending at line 3: MG_VM_MEMSIZE_STEP cannot be "
         "configured when MG_VM_MEMSIZE_DEFINED is configured in "
         "mg_conf.<cluster name>.xml; Ignored."},
        {"MG_VM_MEMSIZE_STEP = x", -3, 512, "MG_VM_MEMSIZE_STEP", "512",
         "Value <x> of MG_VM_MEMSIZE_STEP isn't a positive integer between 1 and 2147483646; use "
         "the default value 512."},
        {"MG_VM_MEMSIZE_STEP = 64", -2, 512, "MG_VM_MEMSIZE_STEP", "512",
         "setMemsizeRoundupUnit: malloc() failed."},
        // A hook that stores what no field may hold is reported, not used.
        {"MG_VMJOB_MEM_REQ = 3000", 0, -8, "MG_VMJOB_MEM_REQ", "1024",
         "The Morphgrid check of value <3000> of MG_VMJOB_MEM_REQ gave -8, which is not a "
         "positive integer between 1 and 2147483646; ignored"},
    };
    for (const Case& c : cases) {
        hookAnswer = c.answer;
        hookStores = c.stores;
        Read read(section(std::string(c.lines) + "\n"));
        EXPECT_EQ(read.field(c.field), c.stored) << c.lines << "\n" << read.logText;
        EXPECT_EQ(read.err, c.answer < 0 || c.stores < 0 ? 98 : 0) << c.lines;
        if (c.words != nullptr) {
            EXPECT_TRUE(read.logged(c.words)) << c.lines << "\n" << read.logText;
        } else {
            EXPECT_EQ(read.logText, "") << c.lines;
        }
    }
    EXPECT_EQ(hookValue, "3000");
    EXPECT_EQ(Read::log.count("setVmJobDefaultMemsize: File "), 4);
    // The daemon's name of its Morphgrid file replaces the stand-in name.
    hookConfName = "/etc/mg/mg_conf.xml";
    vyq_setMgConfFileNameFunc(&confNameHook);
    hookAnswer = -4;
    hookStores = 512;
    Read read(section("MG_VM_MEMSIZE_STEP = 256\n"));
    EXPECT_TRUE(read.logged("is configured in /etc/mg/mg_conf.xml; Ignored.")) << read.logText;
    hookConfName = nullptr;
    Read fallback(section("MG_VM_MEMSIZE_STEP = 256\n"));
    EXPECT_TRUE(fallback.logged("configured in mg_conf.<cluster name>.xml; Ignored."));
}

TEST(ParamsFile, PowerCommandsAreRefusedInAnXlCluster) {
    setXlExecutionCluster_(1);
    Read read(section("POWER_SUSPEND_CMD = /sbin/pm suspend\n"));
    setXlExecutionCluster_(0);
    EXPECT_EQ(read.field("POWER_SUSPEND_CMD"), "(null)");
    EXPECT_TRUE(
        read.logged("Value </sbin/pm suspend> of POWER_SUSPEND_CMD Cannot be defined in "
                    "VYR/XL mode; ignored"))
        << read.logText;
}

TEST(ParamsFile, TrimmingAndUnquotingTexts) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{"  \"a b\"  ", "a b"}, Case{"\"\"", ""}, Case{"\"a\"b\"", "\"a\"b\""},
          Case{"\"a", "\"a"}, Case{" plain ", "plain"}, Case{"\"", "\""}}) {
        char* text = dupTrimUnquoted(c.in);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.out) << c.in;
        free(text);
    }
}

}  // namespace
