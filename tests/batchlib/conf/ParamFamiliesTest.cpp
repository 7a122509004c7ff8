// The keyword families of the parameters reader: switches, texts and paths,
// structured scheduling values, the event stream, the estimator and the
// planner. One row per keyword case; the keywords that read each other also
// come as whole files, read again with their lines in reverse order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ParamsRead.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/paramFamilies.h"
#include "batchlib/conf/paramsConf.h"
#include "support/TempDir.h"

namespace {

// One row of a keyword table: the parameter lines to read, one field to look at afterwards, and
// the outcome. A row checks a single field, so a line that sets several fields appears several
// times, as ALLOCATION_PLANNER = window[60] max_time[100] does to check the switch, the 60 and the
// 100.
struct Case {
    // Goes inside a section without a final newline, because runCases adds it. Several keywords
    // are joined with \n, and their order matters in the rows about keywords that read each other.
    std::string lines;
    // A label of the record as the reading helper names it. It is often the keyword itself, but
    // not in every row: "slot resource reservation" and "unit of JOB_ACCEPT_INTERVAL" are labels
    // without a keyword of that spelling.
    const char* field;
    // The field as text: numbers in decimal, strings inside angle brackets, and an absent string
    // as (null). The brackets make blanks visible, so <JOBEXIT_NONVYR > and <JOBEXIT_NONVYR> are
    // different results.
    const char* stored;
    // Independent of the words column: a row may expect a message and still 0, as the obsolete
    // RESOURCE_RESERVE_PER_SLOT row does. Refused values mostly give 98 here, while the bad
    // ACCT_ARCHIVE_TIME row gives 36.
    int err;
    const char* words;  // in the log; null: no reader message at all
};

// Gives each row a fresh Read of a one-section file, then compares the field, the error and the
// log. The checks are EXPECT ones, so a failing row does not stop the rows after it, and each
// failure prints the start of its lines to identify the row.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Read read(section(c.lines + "\n"));
        // One row carries a word of 6000 digits; cutting the label at 80 characters keeps a
        // failure message readable.
        std::string shown = c.lines.substr(0, 80);
        EXPECT_EQ(read.field(c.field), c.stored) << shown;
        EXPECT_EQ(read.err, c.err) << shown << "\n" << read.logText;
        if (c.words != nullptr) {
            EXPECT_TRUE(read.logged(c.words)) << shown << "\n" << read.logText;
        } else {
            // Looks just for the prefix of the reader's own messages. Other log text does not fail
            // the row, and neither does a message that the log has folded into a count of repeats.
            EXPECT_EQ(read.logText.find("do_Param: File"), std::string::npos)
                << shown << read.logText;
        }
    }
}

// Takes the bare file name and returns the text of that file from the golden directory, so a test
// can rearrange the lines before reading them.
std::string fixture(const std::string& name) {
    return readFile(goldenPath(name));
}

// The file with the lines between Begin and End in reverse order.
std::string reversed(const std::string& text) {
    // Splits the text into lines, reverses those strictly between the Begin and End lines, and
    // joins them again. Begin, a, b, End becomes Begin, b, a, End. The text must have a Begin
    // line, because the reversal starts one past it.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // On a last line without a newline, end is npos and end - at is a huge count; substr
        // limits it to the rest of the text.
        lines.push_back(text.substr(at, end - at));
        // Stops once the text is used up, so a final newline does not produce an extra empty line:
        // for "a\nb\n" the position goes 0, 2, 4, and 4 is the size.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // rfind with position 0 can match just at the start of the line, which makes it a prefix test.
    // A line that merely mentions Begin further along is not taken.
    auto begin = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.rfind("Begin", 0) == 0; });
    // The search starts at the Begin line, so an End line above it cannot be picked. Without an
    // End line the reversal would run to the last line.
    auto end = std::find_if(begin, lines.end(),
                            [](const std::string& line) { return line.rfind("End", 0) == 0; });
    std::reverse(begin + 1, end);
    std::string out;
    // Every line gets a newline, so the result ends with one even if the input did not.
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(ParamFamilies, Switches) {
    // The rows pin down how differently the switches treat an odd value. The same word yes turns
    // ENABLE_HIST_RUN_TIME off with error 98 and CHECK_PROJECT_UGRPMEMBERSHIP off in silence,
    // while Yes turns IGNORE_HOSTNAME_CHECK on. A refused value leaves a result per keyword: 1 for
    // PERSIST_LIVE_CONFIG, -1 for ADAPTIVE_CHUNKING. The two rows pairing
    // RESOURCE_RESERVE_PER_SLOT with RESOURCE_RESERVE_PER_TASK should keep their order, because
    // the second expects no message on the strength of the first having just logged the same line.
    runCases({
        {"ENABLE_HIST_RUN_TIME = Y", "ENABLE_HIST_RUN_TIME", "1", 0, nullptr},
        {"ENABLE_HIST_RUN_TIME = y", "ENABLE_HIST_RUN_TIME", "1", 0, nullptr},
        {"USE_SUSP_SLOTS = N", "USE_SUSP_SLOTS", "0", 0, nullptr},
        {"USE_SUSP_SLOTS = n", "USE_SUSP_SLOTS", "0", 0, nullptr},
        {"ENABLE_HIST_RUN_TIME = yes", "ENABLE_HIST_RUN_TIME", "0", 98,
         "unrecognizable value <yes> for the keyword ENABLE_HIST_RUN_TIME; feature disabled"},
        {"CHECK_PROJECT_UGRPMEMBERSHIP = yes", "CHECK_PROJECT_UGRPMEMBERSHIP", "0", 0, nullptr},
        {"CHECK_PROJECT_UGRPMEMBERSHIP = y", "CHECK_PROJECT_UGRPMEMBERSHIP", "1", 0, nullptr},
        {"VQM_USE_UXT_MXJ = y", "VQM_USE_UXT_MXJ", "0", 98,
         "ENABLE_DEFAULT_UXT_SLA is not defined, VQM_USE_UXT_MXJ setting y ignored"},
        {"ENABLE_DEFAULT_UXT_SLA = sla1\nVQM_USE_UXT_MXJ = y", "VQM_USE_UXT_MXJ", "1", 0, nullptr},
        {"VQM_USE_UXT_MXJ = yes\nENABLE_DEFAULT_UXT_SLA = sla1", "VQM_USE_UXT_MXJ", "1", 0,
         nullptr},
        {"RESOURCE_RESERVE_PER_SLOT = n\nRESOURCE_RESERVE_PER_TASK = y",
         "slot resource reservation", "1", 0,
         "RESOURCE_RESERVE_PER_SLOT is obsolete, please use RESOURCE_RESERVE_PER_TASK instead."},
        // (The log writes a repeated line only as a count of repeats.)
        {"RESOURCE_RESERVE_PER_SLOT = y\nRESOURCE_RESERVE_PER_TASK = n",
         "slot resource reservation", "1", 0, nullptr},
        {"SLOT_RESOURCE_RESERVE = y\nRESOURCE_RESERVE_PER_SLOT = n", "slot resource reservation",
         "0", 98, "SLOT_RESOURCE_RESERVE is obsolete; parameter ignored"},
        {"IGNORE_HOSTNAME_CHECK = maybe", "IGNORE_HOSTNAME_CHECK", "0", 0, nullptr},
        {"IGNORE_HOSTNAME_CHECK = Yes", "IGNORE_HOSTNAME_CHECK", "1", 0, nullptr},
        {"PERSIST_LIVE_CONFIG = maybe", "PERSIST_LIVE_CONFIG", "1", 98,
         "You specified an incorrect value <maybe> for the keyword PERSIST_LIVE_CONFIG. Y/Yes or "
         "N/No are valid values."},
        {"PERSIST_LIVE_CONFIG = no", "PERSIST_LIVE_CONFIG", "0", 0, nullptr},
        {"JOB_PRIORITY_MAPPING_ROUNDING = x", "JOB_PRIORITY_MAPPING_ROUNDING", "1", 98,
         "for the keyword JOB_PRIORITY_MAPPING_ROUNDING; not to use symbolic priority"},
        {"SIM_CPU_FACTOR = x", "SIM_CPU_FACTOR", "0", 98,
         "Value <x> for keyword SIM_CPU_FACTOR is not recognized. SIM_CPU_FACTOR is ignored."},
        {"ADAPTIVE_CHUNKING = x", "ADAPTIVE_CHUNKING", "-1", 98,
         "in the Parameters section ending at line 3: Value <x> for ADAPTIVE_CHUNKING is not "
         "valid. Ignoring ADAPTIVE_CHUNKING."},
        {"RELEASE_MEM_FOR_SUSP_JOBS = y\nRELEASE_MEM_FOR_SUSP_JOBS = n",
         "RELEASE_MEM_FOR_SUSP_JOBS", "0", 0, nullptr},
        {"LOG_RUNTIME_EST_EXCEEDED = x", "LOG_RUNTIME_EST_EXCEEDED", "1", 98,
         "incorrect value <x> for the keyword LOG_RUNTIME_EST_EXCEEDED; ignored"},
    });
}

TEST(ParamFamilies, SwitchesKeepReleaseMemoryOnAcrossSections) {
    // Two sections in one file: the y of the first survives the n of the second. Inside a single
    // section the later line wins instead, as the row with both lines in the Switches table shows,
    // where the field ends as 0.
    Read read(section("RELEASE_MEM_FOR_SUSP_JOBS = y\n") +
              section("RELEASE_MEM_FOR_SUSP_JOBS = n\n"));
    EXPECT_EQ(read.field("RELEASE_MEM_FOR_SUSP_JOBS"), "1");
}

TEST(ParamFamilies, SwitchesInXlCluster) {
    // The cluster mode is process-wide state, so it must be set before the files are read and put
    // back afterwards, or later tests would run in it too.
    setXlExecutionCluster_(1);
    Read read(section("RESIZABLE_JOBS = y\nENABLE_HOST_INTERSECTION = y\n"));
    Read group(section("DEFAULT_JOBGROUP = /a/b\n"));
    // Resetting ahead of the checks is fine because both readings are finished, and each Read
    // keeps its own record and log text.
    setXlExecutionCluster_(0);
    EXPECT_EQ(group.field("DEFAULT_JOBGROUP"), "(null)");
    EXPECT_TRUE(
        group.logged("Cannot define the job group in the VYR/XL execution cluster. "
                     "DEFAULT_JOBGROUP setting /a/b is ignored"));
    EXPECT_EQ(read.field("RESIZABLE_JOBS"), "0");
    EXPECT_EQ(read.field("ENABLE_HOST_INTERSECTION"), "0");
    EXPECT_TRUE(read.logged("Ignoring RESIZABLE_JOBS in the Parameters section ending at line 4"));
    EXPECT_TRUE(read.logged("ENABLE_HOST_INTERSECTION is ignored in VYR/XL cluster."));
}

TEST(ParamFamilies, SyncHostStatusFlag) {
    // A global that outlives a reading, so it is set to a known value first; otherwise an earlier
    // test could decide the result.
    appendSyncHostStatMsgForExpress = 0;
    Read bad(section("VYQ_SYNC_HOST_STAT_LIM = x\n"));
    EXPECT_EQ(appendSyncHostStatMsgForExpress, 0);
    Read good(section("VYQ_SYNC_HOST_STAT_LIM = n\n"));
    EXPECT_EQ(good.field("VYQ_SYNC_HOST_STAT_LIM"), "0");
    // The flag tells that a valid value was given, not which one: n stores 0 in the field and
    // still raises the flag to 1, while the refused x above left it at 0.
    EXPECT_EQ(appendSyncHostStatMsgForExpress, 1);
}

TEST(ParamFamilies, TextsAndPaths) {
    // The two sides of the limit: 511 characters is the longest project name taken, and 512 is
    // refused whole instead of being cut to fit.
    const std::string name511(511, 'p');
    const std::string name512(512, 'p');
    runCases({
        {"DEFAULT_PROJECT = " + name512, "DEFAULT_PROJECT", "(null)", 98,
         "in DEFAULT_PROJECT cannot exceed 511 characters; ignored"},
        {"DEFAULT_JOBGROUP = /a/b", "DEFAULT_JOBGROUP", "</a/b>", 0, nullptr},
        {"DEFAULT_JOBGROUP = /a//b", "DEFAULT_JOBGROUP", "(null)", 98,
         "DEFAULT_JOBGROUP value </a//b> is bad Job Group name; ignored"},
        {"DEFAULT_JOBGROUP = /a b", "DEFAULT_JOBGROUP", "(null)", 98, "is bad Job Group name"},
        {"DEFAULT_JOBGROUP = a/b", "DEFAULT_JOBGROUP", "(null)", 98, "is bad Job Group name"},
        {"JOB_SPOOL_DIR = relative/dir", "JOB_SPOOL_DIR", "(null)", 98,
         "do_Param: Invalid JOB_SPOOL_DIR!"},
        {"VQJOBS_RES_REQ_DISPLAY = \"full\"", "VQJOBS_RES_REQ_DISPLAY", "<full>", 0, nullptr},
        {"VQJOBS_RES_REQ_DISPLAY = FULL", "VQJOBS_RES_REQ_DISPLAY", "<full>", 0, nullptr},
        {"VQJOBS_RES_REQ_DISPLAY = most", "VQJOBS_RES_REQ_DISPLAY", "<brief>", 98,
         "Value for VQJOBS_RES_REQ_DISPLAY <most> is not valid. Default value <brief> used"},
        {"JOB_DISTRIBUTE_ON_HOST = PACK", "JOB_DISTRIBUTE_ON_HOST", "3", 0, nullptr},
        {"JOB_DISTRIBUTE_ON_HOST = spread", "JOB_DISTRIBUTE_ON_HOST", "1", 98,
         "Default value \"any\" is used"},
        {"JOB_GROUP_CLEAN = all", "JOB_GROUP_CLEAN", "2", 0, nullptr},
        {"LOCAL_MAX_PREEXEC_RETRY_ACTION = EXIT", "LOCAL_MAX_PREEXEC_RETRY_ACTION", "1", 0,
         nullptr},
        {"VYQ_MANAGER = root", "DEFAULT_QUEUE", "(null)", 98,
         "Ignore VYQ_MANAGER value <root>; use MANAGERS  defined in cluster file instead"},
        {"ENABLE_AUTOADJUST = y", "ENABLE_AUTOADJUST", "0", 98,
         "ENABLE_AUTOADJUST is obsolete. This parameter will be ignored."},
        {"REMOVE_HUNG_JOBS_FOR = bogus", "REMOVE_HUNG_JOBS_FOR_STR", "(null)", 98,
         "Incorrect syntax for REMOVE_HUNG_JOBS_FOR value <bogus>. Ignored."},
        {"PREEXEC_EXCLUDE_EXIT_VALUES = 3 4\nPREEXEC_EXCLUDE_HOST_EXIT_VALUES = 5",
         "PREEXEC_EXCLUDE_HOST_EXIT_VALUES", "<5>", 0, nullptr},
    });
    // The expected text is built at run time, while the table holds plain character pointers, so
    // the longest accepted name is checked on its own.
    Read long511(section("DEFAULT_PROJECT = " + name511 + "\n"));
    EXPECT_EQ(long511.field("DEFAULT_PROJECT"), "<" + name511 + ">");
}

TEST(ParamFamilies, RefusedSpoolDirClearsAnEarlierSection) {
    // The second section does more than get ignored: its relative path removes the /tmp that the
    // first section had stored. A change that returned early on a bad path would leave /tmp in
    // place and fail here.
    Read read(section("JOB_SPOOL_DIR = /tmp\n") + section("JOB_SPOOL_DIR = relative/dir\n"));
    EXPECT_EQ(read.field("JOB_SPOOL_DIR"), "(null)");
}

TEST(ParamFamilies, BlankResourceOrderIsDroppedAndTheSectionGoesOn) {
    // First gives a real order so that the global is not null; the null after the second reading
    // then proves that it was cleared and not just never set.
    Read given(section("DEFAULT_RESREQ_ORDER = ( r1m:pg )\n"));
    ASSERT_NE(config_resreq_order, nullptr);
    EXPECT_STREQ(config_resreq_order, "r1m:pg");
    // The order given in the file lands in the global, without its parentheses and blanks, while
    // the record shows r15s:pg. The two are checked apart because they are not the same text.
    EXPECT_EQ(given.field("DEFAULT_RESREQ_ORDER"), "<r15s:pg>");
    // The blank order comes first on purpose: the two keywords behind it show that dropping it
    // does not end the section. The runtime is given in minutes and stored in seconds, so 90
    // becomes 5400.
    Read blank(
        section("DEFAULT_RESREQ_ORDER = (   )\nRESOURCE_RESERVE_PER_TASK = y\n"
                "ESTIMATED_RUNTIME = 90\n"));
    EXPECT_EQ(config_resreq_order, nullptr);
    EXPECT_EQ(blank.field("slot resource reservation"), "1");
    EXPECT_EQ(blank.field("ESTIMATED_RUNTIME"), "5400");
}

TEST(ParamFamilies, SlashInDefaultSlaFailsTheSection) {
    // The order of the lines is the point. DEFAULT_QUEUE stands before the bad name and is kept,
    // SLA_TIMER stands behind it and stays at -1, and the section that follows is read as usual.
    Read read(section("DEFAULT_QUEUE = normal\nENABLE_DEFAULT_UXT_SLA = a/b\nSLA_TIMER = 30\n") +
              section("MAX_RETRY = 4\n"));
    EXPECT_TRUE(read.logged("ENABLE_DEFAULT_UXT_SLA contains illegal character '/'"));
    EXPECT_EQ(read.field("DEFAULT_QUEUE"), "<normal>");
    EXPECT_EQ(read.field("ENABLE_DEFAULT_UXT_SLA"), "(null)");
    EXPECT_EQ(read.field("SLA_TIMER"), "-1");
    EXPECT_EQ(read.field("MAX_RETRY"), "4");
    // The error of the first section stays in the result although the second section has nothing
    // wrong.
    EXPECT_EQ(read.err, 98);
}

TEST(ParamFamilies, TeskerDirectoryThatDoesNotExistIsKept) {
    // A directory that is missing brings a warning and is stored all the same, unlike
    // JOB_ATTA_DIR, where a missing directory leaves (null).
    Read read(section("TESKER_ACCT_DIR = /no/such/tesker/dir\n"));
    EXPECT_EQ(read.field("TESKER_ACCT_DIR"), "</no/such/tesker/dir>");
    EXPECT_TRUE(read.logged("Make sure the tesker accounting directory exists"));
}

// Values with units, ranges, lists and word sets. 2147483647 often stands for a value not set,
// which is why the upper limits quoted in the messages end at 2147483646. Word sets are stored as
// sums of bits: queue usergroup gives 6, and HIGH_QUEUE_PRIORITY alone also gives 6 because
// COUNT_PREEMPTABLE is added to it. The order of words can matter too: a plain XL_RES_RATIO must
// come before the cluster ones, so 1.5 2/c1 is taken and 2/c1 1.5 is not, and a second ratio for
// c1 is dropped in favour of the first.
TEST(ParamFamilies, StructuredValues) {
    // Several limits come from scaling. JOB_SCHEDULING_INTERVAL is stored in milliseconds, so 2
    // becomes 2000 and 2147483 becomes 2147483000; 2147484 would need 2147484000, past the largest
    // int, and is refused. With the ms suffix 500 stays 500. The unit of JOB_ACCEPT_INTERVAL is
    // kept beside the number: 0 for none, 1 for S, 2 for m. Out of range does not mean the same
    // everywhere: VQM_REFRESH_TIME = 400 is brought down to 300, while other keywords drop the
    // value. ACCT_ARCHIVE_TIME = 7:5:9 reports error 36 yet keeps <07:05>.
    runCases({
        {"JOB_ACCEPT_INTERVAL = 5", "unit of JOB_ACCEPT_INTERVAL", "0", 0, nullptr},
        {"JOB_ACCEPT_INTERVAL = 5m", "unit of JOB_ACCEPT_INTERVAL", "2", 0, nullptr},
        {"JOB_ACCEPT_INTERVAL = 5m", "JOB_ACCEPT_INTERVAL", "5", 0, nullptr},
        {"JOB_ACCEPT_INTERVAL = 5S", "unit of JOB_ACCEPT_INTERVAL", "1", 0, nullptr},
        {"JOB_ACCEPT_INTERVAL = 5h", "JOB_ACCEPT_INTERVAL", "2147483647", 98,
         "Incorrect JOB_ACCEPT_INTERVAL value <5h>. JOB_ACCEPT_INTERVAL must be an integer "
         "between 0 and 2147483646. Optional interval units are S|s|M|m. Ignored."},
        {"JOB_SCHEDULING_INTERVAL = 500ms", "JOB_SCHEDULING_INTERVAL", "500", 0, nullptr},
        {"JOB_SCHEDULING_INTERVAL = 500 ms", "JOB_SCHEDULING_INTERVAL", "500", 0, nullptr},
        {"JOB_SCHEDULING_INTERVAL = 2", "JOB_SCHEDULING_INTERVAL", "2000", 0, nullptr},
        {"JOB_SCHEDULING_INTERVAL = 2147483", "JOB_SCHEDULING_INTERVAL", "2147483000", 0, nullptr},
        {"JOB_SCHEDULING_INTERVAL = 2147484", "JOB_SCHEDULING_INTERVAL", "2147483647", 98,
         "job scheduling interval value <2147484> is not an integer between 0 and 2147483646"},
        {"EVALUATE_JOB_DEPENDENCY_TIMEOUT = 1000000", "EVALUATE_JOB_DEPENDENCY_TIMEOUT",
         "1000000000", 0, nullptr},
        {"EVALUATE_JOB_DEPENDENCY_TIMEOUT = 1000001", "EVALUATE_JOB_DEPENDENCY_TIMEOUT",
         "2147483647", 98,
         "EVALUATE_JOB_DEPENDENCY_TIMEOUT value <1000001> is not an integer between 1 and "
         "1000000; ignored"},
        {"VQM_REFRESH_TIME = 400", "VQM_REFRESH_TIME", "300", 98,
         "VQM_REFRESH_TIME value 400 is not valid. Specify an integer between 5 and 300. Using "
         "value 300."},
        {"VQM_REFRESH_TIME = 10 20", "VQM_REFRESH_TIME", "10", 0, nullptr},
        {"VQM_REFRESH_TIME = 10 400", "minimum VQM_REFRESH_TIME", "300", 98,
         "minimum VQM_REFRESH_TIME value 400 is not valid."},
        {"JOB_PRIORITY_OVER_TIME = 2/30\nMAX_USER_PRIORITY = 5", "JOB_PRIORITY_OVER_TIME interval",
         "30", 0, nullptr},
        {"JOB_PRIORITY_OVER_TIME = 2/0", "JOB_PRIORITY_OVER_TIME value", "-1", 98,
         "is not in format value/time (time in minutes) or value is not positive; ignored"},
        // One word past the readers' word buffers: the line is refused whole.
        {"JOB_PRIORITY_OVER_TIME = 2/" + std::string(6000, '1'), "JOB_PRIORITY_OVER_TIME value",
         "-1", 98, "the seriate characters of JOB_PRIORITY_OVER_TIME is too long"},
        {"DB_SELECT_LOAD = 2 r15s r1m ut", "DB_SELECT_LOAD", "<r15s r1m >", 98,
         "has more than <2> load indices; the first <2> <r15s r1m > is used"},
        {"DB_SELECT_LOAD = r15s r1m", "DB_SELECT_LOAD", "<r15s r1m >", 0, nullptr},
        {"ACCT_ARCHIVE_TIME = 7", "ACCT_ARCHIVE_TIME", "<07:00>", 0, nullptr},
        {"ACCT_ARCHIVE_TIME = 7:5", "ACCT_ARCHIVE_TIME", "<07:05>", 0, nullptr},
        {"ACCT_ARCHIVE_TIME = 7:5:9", "ACCT_ARCHIVE_TIME", "<07:05>", 36,
         "Value <7:5:9> of ACCT_ARCHIVE_TIME is illegal. ACCT_ARCHIVE_TIME should be changed"},
        {"PREEMPT_FOR = GROUP_MAX busy", "PREEMPT_FOR", "129", 0, nullptr},
        {"PREEMPT_FOR = MINI_JOB OPTIMAL_MINI_JOB", "PREEMPT_FOR", "64", 98,
         "MINI_JOB and OPTIMAL_MINI_JOB cannot be defined at the same time; ignoring MINI_JOB"},
        {"PREEMPT_JOBTYPE = backfill odd", "PREEMPT_JOBTYPE", "2", 98,
         "the value <odd> for keyword <PREEMPT_JOBTYPE> is not valid.  Value ignored."},
        {"PYD_PLUGIN_SCHEDULE_ENHANCE = HIGH_QUEUE_PRIORITY", "PYD_PLUGIN_SCHEDULE_ENHANCE", "6",
         98, "COUNT_PREEMPTABLE is automatically set."},
        {"PYD_PLUGIN_SCHEDULE_ENHANCE = RESOURCE_ONLY COUNT_PREEMPTABLE",
         "PYD_PLUGIN_SCHEDULE_ENHANCE", "0", 98,
         "RESOURCE_ONLY cannot be used with other PYD_PLUGIN_SCHEDULE_ENHANCE settings."},
        {"PYD_PLUGIN_SCHEDULE_ENHANCE = DYN_CLUSTER_WEIGHTING HIGH_QUEUE_PRIORITY",
         "PYD_PLUGIN_SCHEDULE_ENHANCE", "0", 98,
         "DYN_CLUSTER_WEIGHTING cannot be used with other PYD_PLUGIN_SCHEDULE_ENHANCE settings. "
         "Line ignored."},
        {"PYD_PLUGIN_SCHEDULE_ENHANCE = HIGH_QUEUE_PRIORITY BOGUS", "PYD_PLUGIN_SCHEDULE_ENHANCE",
         "0", 98, "PYD_PLUGIN_SCHEDULE_ENHANCE value <BOGUS> is not valid; Line ignored"},
        {"EXIT_RATE_TYPE = JOBEXIT_NONVYR JOBEXIT", "EXIT_RATE_TYPE", "<JOBEXIT_NONVYR >", 98,
         "Both <JOBEXIT> and <JOBEXIT_NONVYR> are defined for the keyword EXIT_RATE_TYPE ; "
         "ignoring <JOBEXIT>."},
        {"EXIT_RATE_TYPE = JOBEXIT JOBEXIT_NONVYR", "EXIT_RATE_TYPE", "<JOBEXIT_NONVYR >", 98,
         "Both <JOBEXIT> and <JOBEXIT_NONVYR>"},
        {"EXIT_RATE_TYPE = JOBINIT JOBINIT", "EXIT_RATE_TYPE", "<JOBINIT >", 0, nullptr},
        {"EXIT_RATE_TYPE = jobexit", "EXIT_RATE_TYPE", "<JOBEXIT_NONVYR>", 98,
         "No valid exit rate type defined. Using the default type <JOBEXIT_NONVYR>"},
        {"SECURE_JOB_INFO_LEVEL = 3\nENABLE_JOB_INFO_BY_ADMIN_ROLE = queue usergroup",
         "ENABLE_JOB_INFO_BY_ADMIN_ROLE", "6", 0, nullptr},
        {"SECURE_JOB_INFO_LEVEL = 5\nENABLE_JOB_INFO_BY_ADMIN_ROLE = queue usergroup",
         "ENABLE_JOB_INFO_BY_ADMIN_ROLE", "0", 98,
         "ENABLE_JOB_INFO_BY_ADMIN_ROLE cannot be defined without SECURE_JOB_INFO_LEVEL"},
        {"VQM_QUERY_CPUS = 1,2;3", "VQM_QUERY_CPUS", "<1,2;3>", 0, nullptr},
        {"VQM_QUERY_CPUS = 0 1", "VQM_QUERY_CPUS", "<0 1>", 98,
         "you should not include CPU #0 in the CPU list"},
        {"ESTIMATOR_CPUS = 1 x", "ESTIMATOR_CPUS", "(null)", 98,
         "must be a list of positive integers between 0 and 2147483646. Ignored..."},
        {"XL_RES_RATIO = 1.5 2/c1 3/c1", "XL_RES_RATIO", "<1.5 2/c1>", 98,
         "forward slot factor <3.000000> configured for cluster <c1> in XL_RES_RATIO is "
         "duplicate. Ignored."},
        {"XL_RES_RATIO = 2/c1 1.5", "XL_RES_RATIO", "(null)", 98,
         "value <2/c1 1.5> of XL_RES_RATIO format error. parameter ignored"},
        {"XL_RES_RATIO = 0.5", "XL_RES_RATIO", "(null)", 98,
         "value <0.5> of XL_RES_RATIO value error. parameter ignored"},
        {"RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[10 5]", "RELAX_JOB_DISPATCH_ORDER", "0",
         98, "minimum is greater than maximum; ignored"},
        {"RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[0 5]", "RELAX_JOB_DISPATCH_ORDER", "3", 0,
         nullptr},
        {"RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[0 5]", "MIN_ALLOC_REUSE_TIME", "0", 0,
         nullptr},
        {"RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[0 5]", "MAX_ALLOC_REUSE_TIME", "5", 0,
         nullptr},
        {"RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[7]", "MAX_ALLOC_REUSE_TIME", "7", 0,
         nullptr},
        {"RELAX_JOB_DISPATCH_ORDER = y", "RELAX_JOB_DISPATCH_ORDER", "2", 0, nullptr},
    });
}

TEST(ParamFamilies, RefreshMinimumClearsTheDefaultFlag) {
    // The second number is the minimum. Giving it must also lower the global flag, so that code
    // asking isMinRefreshDefault can tell a configured minimum from the built-in one.
    Read read(section("VQM_REFRESH_TIME = 10 20\n"));
    EXPECT_EQ(read.field("minimum VQM_REFRESH_TIME"), "20");
    EXPECT_EQ(isMinRefreshDefault(), 0);
}

TEST(ParamFamilies, ArchiveTimePastMidnightFailsTheSection) {
    // An hour of 24 is treated more harshly than the surplus part in 7:5:9: nothing is stored and
    // the rest of the section is skipped, so ESTIMATED_RUNTIME stays at -1. The next section is
    // read again, and the error 36 remains.
    Read read(section("ACCT_ARCHIVE_TIME = 24:00\nESTIMATED_RUNTIME = 90\n") +
              section("MAX_RETRY = 4\n"));
    EXPECT_EQ(read.err, 36) << read.logText;
    EXPECT_TRUE(read.logged("Value <24:00> of ACCT_ARCHIVE_TIME is illegal and ignored."));
    EXPECT_EQ(read.field("ACCT_ARCHIVE_TIME"), "(null)");
    EXPECT_EQ(read.field("ESTIMATED_RUNTIME"), "-1");
    EXPECT_EQ(read.field("MAX_RETRY"), "4");
}

TEST(ParamFamilies, EventStream) {
    // Keywords that depend on a switch are judged with the whole section known: ALLOW_EVENT_TYPE
    // is taken even when ENABLE_EVENT_STREAM = y comes on the line after it. Sizes are given in MB
    // and stored in bytes: 2047 * 1048576 is 2146435072, while 2048 MB is one byte past the
    // largest int and stores 2147483647. The memory cache has a wider field, as 4096 MB gives
    // 4294967296. A duplicate event brings a message but the list is kept as written; one unknown
    // event discards the whole list. RUNTIME_LOG_INTERVAL has two messages, for a non-number and
    // for a number outside 5 to 60.
    runCases({
        {"ALLOW_EVENT_TYPE = JOB_NEW", "ALLOW_EVENT_TYPE", "(null)", 98,
         "Value of ALLOW_EVENT_TYPE will not take effect until ENABLE_EVENT_STREAM is enabled. "
         "Ignoring line."},
        {"ALLOW_EVENT_TYPE = JOB_NEW\nENABLE_EVENT_STREAM = n", "ALLOW_EVENT_TYPE", "(null)", 98,
         "will not take effect until ENABLE_EVENT_STREAM is enabled"},
        {"ALLOW_EVENT_TYPE = JOB_NEW\nENABLE_EVENT_STREAM = y", "ALLOW_EVENT_TYPE", "<JOB_NEW>", 0,
         nullptr},
        {"ENABLE_EVENT_STREAM = y\nALLOW_EVENT_TYPE = JOB_NEW JOB_NEW JOB_START",
         "ALLOW_EVENT_TYPE", "<JOB_NEW JOB_NEW JOB_START>", 98,
         "Value <JOB_NEW JOB_NEW JOB_START> of ALLOW_EVENT_TYPE contains duplicate event < "
         "JOB_NEW>. Ignoring duplicate event."},
        {"ENABLE_EVENT_STREAM = y\nALLOW_EVENT_TYPE = JOB_NEW NO_SUCH_EVENT", "ALLOW_EVENT_TYPE",
         "(null)", 98,
         "Value <JOB_NEW NO_SUCH_EVENT> of <ALLOW_EVENT_TYPE> contains unrecognized event "
         "<NO_SUCH_EVENT>. Ignored."},
        {"ENABLE_EVENT_STREAM = y\nRUNTIME_LOG_INTERVAL = abc", "RUNTIME_LOG_INTERVAL", "-1", 98,
         "Value <abc> of RUNTIME_LOG_INTERVAL isn't a positive integer between 1 and 2147483646"},
        {"ENABLE_EVENT_STREAM = y\nRUNTIME_LOG_INTERVAL = 4", "RUNTIME_LOG_INTERVAL", "-1", 98,
         "Value <4> of RUNTIME_LOG_INTERVAL isn't a positive integer between 5 and 60; ignored"},
        {"ENABLE_EVENT_STREAM = y\nRUNTIME_LOG_INTERVAL = 60", "RUNTIME_LOG_INTERVAL", "60", 0,
         nullptr},
        {"MAX_EVENT_STREAM_SIZE = 2047", "MAX_EVENT_STREAM_SIZE", "2146435072", 0, nullptr},
        {"MAX_EVENT_STREAM_SIZE = 2048", "MAX_EVENT_STREAM_SIZE", "2147483647", 98,
         "Using 2047 MB for MAX_EVENT_STREAM_SIZE."},
        {"SCHED_METRIC_SAMPLE_PERIOD = 30", "SCHED_METRIC_SAMPLE_PERIOD", "60", 98,
         "Value <30> of SCHED_METRIC_SAMPLE_PERIOD is less than 60 seconds : default value <60> "
         "will be used."},
        {"JOB_INFO_MEMORY_CACHE_SIZE = 0", "JOB_INFO_MEMORY_CACHE_SIZE", "0", 0, nullptr},
        {"JOB_INFO_MEMORY_CACHE_SIZE = 4096", "JOB_INFO_MEMORY_CACHE_SIZE", "4294967296", 0,
         nullptr},
        {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL = 9", "ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", "5", 98,
         "will not take effect until TRACK_ELIGIBLE_PENDINFO is enabled"},
        {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL = 9\nTRACK_ELIGIBLE_PENDINFO = yes",
         "ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", "9", 0, nullptr},
        {"CONDENSE_PENDING_REASONS = PARTIAL", "CONDENSE_PENDING_REASONS", "0", 98,
         "value PARTIAL in parameter CONDENSE_PENDING_REASONS is obsolete"},
        {"CONDENSE_PENDING_REASONS = all", "CONDENSE_PENDING_REASONS", "1", 0, nullptr},
        {"PEND_REASON_MAX_JOBS = 5", "PEND_REASON_MAX_JOBS", "-1", 98,
         "PEND_REASON_MAX_JOBS is obsolete, ignoring the line"},
        {"ENABLE_DIAGNOSE = \"QUERY\"", "ENABLE_DIAGNOSE", "<query>", 0, nullptr},
        {"MAX_EVENT_STREAM_FILE_NUMBER = 0", "MAX_EVENT_STREAM_FILE_NUMBER", "10", 98,
         "is not a positive integer between 1 and 2147483646; use the default value 10."},
    });
}

TEST(ParamFamilies, UnknownEventIsKeptUntilTheNextCheck) {
    // The name of the refused event is kept outside the record, so it is still there after the
    // reading has finished.
    Read unknown(section("ENABLE_EVENT_STREAM = y\nALLOW_EVENT_TYPE = JOB_NEW BOGUS\n"));
    ASSERT_NE(unknownEventType(), nullptr);
    EXPECT_STREQ(unknownEventType(), "BOGUS");
    // Needs a list with known events alone: checking it is what clears the name left by the first
    // reading.
    Read known(section("ENABLE_EVENT_STREAM = y\nALLOW_EVENT_TYPE = JOB_NEW\n"));
    EXPECT_EQ(unknownEventType(), nullptr);
}

TEST(ParamFamilies, EventStreamFileIsCheckedForThePrimaryAdministratorOnly) {
    const std::string missing = "/no/such/stream/dir/vyq.stream";
    // A user id that is certainly not the one running the test, so the process does not count as
    // the primary administrator.
    const uid_t other = getuid() + 1;
    setAdminIds(&other, 1);
    Read notAdmin(section("EVENT_STREAM_FILE = " + missing + "\n"));
    // The same missing path that is refused below is stored here without an error, because the
    // file check is skipped for anyone else.
    EXPECT_EQ(notAdmin.field("EVENT_STREAM_FILE"), "<" + missing + ">");
    EXPECT_EQ(notAdmin.err, 0) << notAdmin.logText;
    const uid_t self = getuid();
    // Makes the user running the test the primary administrator, whoever that is, so the test does
    // not depend on a particular account.
    setAdminIds(&self, 1);
    Read admin(section("EVENT_STREAM_FILE = " + missing + "\n"));
    EXPECT_EQ(admin.field("EVENT_STREAM_FILE"), "(null)");
    EXPECT_TRUE(
        admin.logged("the path </no/such/stream/dir/> to EVENT_STREAM_FILE does not exist "
                     "or has no write permission;ignored."));
    // This directory exists, so the refusal must come from the test for a directory and not from
    // the missing-path test above.
    TempDir streamDir;
    Read directory(section("EVENT_STREAM_FILE = " + streamDir.path() + "\n"));
    EXPECT_EQ(directory.field("EVENT_STREAM_FILE"), "(null)");
    EXPECT_TRUE(directory.logged("is a directory; ignored."));
    // The administrator list is shared by the process; emptying it keeps this test's ids from
    // reaching the tests that run later.
    setAdminIds(nullptr, 0);
}

TEST(ParamFamilies, EstimatorAndPlanner) {
    // The estimator rows compare two values, with 30 standing in for an absent
    // ESTIMATOR_SIM_START_INTERVAL. An interval of 20 pulls the unset runtime prediction down to
    // 20, while 40 leaves it at -1; a prediction of 50 is cut to a configured 40, but dropped to
    // -1 when no interval is given. Runtimes are minutes or hours:minutes stored in seconds:
    // 596523:14 is 596523 * 60 + 14 = 35791394 minutes, or 2147483640 seconds, the last that fits,
    // so 596524:0 is refused. PLAN counts only with ALLOCATION_PLANNER on, even if that line
    // follows it.
    runCases({
        {"ESTIMATOR_SIM_START_INTERVAL = 20", "ESTIMATOR_MAX_RUNTIME_PREDICTION", "20", 0, nullptr},
        {"ESTIMATOR_SIM_START_INTERVAL = 20", "ESTIMATOR_SIM_START_INTERVAL", "20", 0, nullptr},
        {"ESTIMATOR_SIM_START_INTERVAL = 40", "ESTIMATOR_MAX_RUNTIME_PREDICTION", "-1", 0, nullptr},
        {"ESTIMATOR_SIM_START_INTERVAL = 40", "ESTIMATOR_SIM_START_INTERVAL", "40", 0, nullptr},
        {"ESTIMATOR_MAX_RUNTIME_PREDICTION = 50\nESTIMATOR_SIM_START_INTERVAL = 40",
         "ESTIMATOR_MAX_RUNTIME_PREDICTION", "40", 98,
         "Value of ESTIMATOR_MAX_RUNTIME_PREDICTION <50> cannot be larger than the value of "
         "ESTIMATOR_SIM_START_INTERVAL <40>. Using the value of ESTIMATOR_SIM_START_INTERVAL "
         "<40>."},
        {"ESTIMATOR_MAX_RUNTIME_PREDICTION = 50", "ESTIMATOR_MAX_RUNTIME_PREDICTION", "-1", 98,
         "cannot be larger than the value of ESTIMATOR_SIM_START_INTERVAL <30>."},
        {"ESTIMATOR_MAX_JOBS_PER_REPORT = 2000", "ESTIMATOR_MAX_JOBS_PER_REPORT", "-1", 0, nullptr},
        {"ESTIMATOR_MAX_TIME_PREDICTION = 0", "ESTIMATOR_MAX_TIME_PREDICTION", "-1", 98,
         "Using the default value <10080>."},
        {"ALLOCATION_PLANNER = window[60] max_time[100]", "ALLOCATION_PLANNER", "1", 0, nullptr},
        {"ALLOCATION_PLANNER = window[60] max_time[100]", "ALLOC_PLANNER_WINDOW", "60", 0, nullptr},
        {"ALLOCATION_PLANNER = window[60] max_time[100]", "ALLOC_PLANNER_MAX_TIME", "100", 0,
         nullptr},
        {"ALLOCATION_PLANNER = window[0]", "ALLOCATION_PLANNER", "0", 98,
         "You specified an incorrect value <window[0]> for the keyword ALLOCATION_PLANNER."},
        {"ALLOCATION_PLANNER = window[0]", "ALLOC_PLANNER_WINDOW", "-1", 98, "Ignoring."},
        {"ALLOCATION_PLANNER = window[0]", "ALLOC_PLANNER_MAX_TIME", "-1", 98, "Ignoring."},
        {"PLAN = y", "ENABLE_RESERVE", "0", 98,
         "You specified <y> for the keyword PLAN, but ALLOCATION_PLANNER is not enabled."},
        {"PLAN = y\nALLOCATION_PLANNER = y", "ENABLE_RESERVE", "1", 0, nullptr},
        {"PLAN = y\nALLOCATION_PLANNER = y", "PLAN_DELAY", "-1", 0, nullptr},
        {"PLAN = y\nALLOCATION_PLANNER = y", "PLAN_RSCHED_TIME", "2147483647", 0, nullptr},
        {"PLAN = soon\nALLOCATION_PLANNER = y", "ENABLE_RESERVE", "0", 98,
         "You specified an incorrect value <soon> for the keyword PLAN."},
        {"ESTIMATED_RUNTIME = 90", "ESTIMATED_RUNTIME", "5400", 0, nullptr},
        {"ESTIMATED_RUNTIME = 1:30/hostA", "ESTIMATED_RUNTIME", "5400", 0, nullptr},
        {"ESTIMATED_RUNTIME = 1:30/hostA", "HOSTSPEC_ESTIMATED_RUNTIME", "<hostA>", 0, nullptr},
        {"ESTIMATED_RUNTIME = 1:30/hostA extra", "ESTIMATED_RUNTIME", "-1", 98,
         "You specified <1:30/hostA extra> for the keyword ESTIMATED_RUNTIME, has extra "
         "parameters: extra. Ignoring this parameter."},
        {"ESTIMATED_RUNTIME = 1:30/hostA extra", "HOSTSPEC_ESTIMATED_RUNTIME", "(null)", 98,
         "has extra parameters"},
        {"ESTIMATED_RUNTIME = 35791394", "ESTIMATED_RUNTIME", "2147483640", 0, nullptr},
        {"ESTIMATED_RUNTIME = 596523:14", "ESTIMATED_RUNTIME", "2147483640", 0, nullptr},
        {"ESTIMATED_RUNTIME = 596524:0", "ESTIMATED_RUNTIME", "-1", 98,
         "must be a positive integer between 0 and 35791394. Ignoring this parameter."},
        {"ESTIMATED_RUNTIME = 30\nABS_RUNLIMIT = y", "HOSTSPEC_ESTIMATED_RUNTIME", "(null)", 0,
         nullptr},
    });
}

TEST(ParamFamilies, EstimatedRuntimeHostSpecification) {
    // Cleared first because an earlier reading may have set it. A runtime without a host is what
    // raises it to 1.
    estRuntimeHostRequested = 0;
    Read none(section("ESTIMATED_RUNTIME = 30\n"));
    EXPECT_EQ(none.field("HOSTSPEC_ESTIMATED_RUNTIME"), "(null)");
    EXPECT_EQ(estRuntimeHostRequested, 1);
    estRuntimeHostRequested = 0;
    // Two sections naming different hosts cancel each other: neither hostA nor hostB is kept, and
    // the runtime goes back to -1 as well, although both sections agree on 30.
    Read conflict(section("ESTIMATED_RUNTIME = 30/hostA\n") +
                  section("ESTIMATED_RUNTIME = 30/hostB\n"));
    EXPECT_TRUE(conflict.logged("hostspec hostB conflicts with the previous hostspec hostA."));
    EXPECT_EQ(conflict.field("HOSTSPEC_ESTIMATED_RUNTIME"), "(null)");
    EXPECT_EQ(conflict.field("ESTIMATED_RUNTIME"), "-1");
}

TEST(ParamFamilies, PlanValues) {
    // Calls the parser directly, without a file. The answer is 1 for on, 0 for off and -1 for a
    // refused text; the other three are the values it hands back through pointers.
    struct PlanCase {
        const char* text;
        int answer, delay, maxJobs, rsched;
    };
    // Parts that are not named come back as -1, -1 and 2147483647, and a refused text gives the
    // same three, so nothing half-read leaks out. Zero is judged per part: rsched_time[0] is
    // taken, max_jobs[0] is refused.
    const PlanCase cases[] = {
        {"no", 0, -1, -1, 2147483647},
        {"YES", 1, -1, -1, 2147483647},
        {"delay[5]", 1, 5, -1, 2147483647},
        {"max_jobs[3] rsched_time[0]", 1, -1, 3, 0},
        {"delay[525601]", -1, -1, -1, 2147483647},
        {"max_jobs[0]", -1, -1, -1, 2147483647},
        {"delay[5", -1, -1, -1, 2147483647},
        {"later[5]", -1, -1, -1, 2147483647},
        {"", -1, -1, -1, 2147483647},
    };
    for (const PlanCase& c : cases) {
        // No row expects 7, so a 7 left over shows that the parser did not write that output,
        // including on the paths where it refuses the text.
        int delay = 7, maxJobs = 7, rsched = 7;
        EXPECT_EQ(parsePlanValue(c.text, &delay, &maxJobs, &rsched), c.answer) << c.text;
        EXPECT_EQ(delay, c.delay) << c.text;
        EXPECT_EQ(maxJobs, c.maxJobs) << c.text;
        EXPECT_EQ(rsched, c.rsched) << c.text;
    }
}

// The keywords that read each other give the same record whatever the order
// of their lines.
TEST(ParamFamilies, KeywordsThatReadEachOtherInEitherLineOrder) {
    // A golden file, the fields it must produce, and the message it must bring. Null words mean
    // that the reading must end with error 0.
    struct FileCase {
        const char* name;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* words;
    };
    // The values show the keywords at work on each other. In estimator.params a prediction of 50
    // is cut to the interval of 40. In runtime.params the 30 minutes become 1800 seconds, and the
    // host, which the runtime line does not name, is taken from DEFAULT_HOST_SPEC.
    const FileCase files[] = {
        {"events.params",
         {{"ENABLE_EVENT_STREAM", "1"},
          {"ALLOW_EVENT_TYPE", "<JOB_NEW JOB_START>"},
          {"RUNTIME_LOG_INTERVAL", "30"},
          {"PENDING_TIME_RANKING", "<short[10] long[60]>"}},
         nullptr},
        {"estimator.params",
         {{"ESTIMATOR_SIM_START_INTERVAL", "40"},
          {"ESTIMATOR_MAX_RUNTIME_PREDICTION", "40"},
          {"ESTIMATOR_MAX_TIME_PREDICTION", "600"},
          {"ESTIMATOR_MAX_JOBS_PER_REPORT", "-1"}},
         "Value of ESTIMATOR_MAX_RUNTIME_PREDICTION <50> cannot be larger"},
        {"planner.params",
         {{"ALLOCATION_PLANNER", "1"},
          {"ALLOC_PLANNER_WINDOW", "60"},
          {"ALLOC_PLANNER_MAX_TIME", "100"},
          {"ENABLE_RESERVE", "1"},
          {"PLAN_DELAY", "5"},
          {"PLAN_MAX_JOBS", "10"},
          {"PLAN_RSCHED_TIME", "2147483647"}},
         nullptr},
        {"runtime.params",
         {{"ESTIMATED_RUNTIME", "1800"},
          {"DEFAULT_HOST_SPEC", "<hostB>"},
          {"HOSTSPEC_ESTIMATED_RUNTIME", "<hostB>"}},
         "The value <30> for ESTIMATED_RUNTIME does not specify a hostspec. Using the value "
         "<hostB> configured for DEFAULT_HOST_SPEC."},
    };
    for (const FileCase& file : files) {
        const std::string text = fixture(file.name);
        // The first reading opens the golden file itself, while the second gets the reversed text
        // as a string.
        Read forward("file", goldenPath(file.name));
        Read backward(reversed(text));
        // These stop the test instead of just noting a failure, because both results are
        // dereferenced further down.
        ASSERT_NE(forward.result, nullptr);
        ASSERT_NE(backward.result, nullptr);
        // Guards the test itself: if reversing changed nothing, both readings would see the same
        // text and the comparison would prove nothing about order.
        ASSERT_NE(reversed(text), text) << file.name;
        for (const Read* read : {&forward, &backward}) {
            for (const auto& field : file.fields) {
                EXPECT_EQ(read->field(field.first), field.second)
                    << file.name << " " << field.first << "\n"
                    << read->logText;
            }
            if (file.words != nullptr) {
                EXPECT_TRUE(read->logged(file.words)) << file.name << "\n" << read->logText;
            } else {
                EXPECT_EQ(read->err, 0) << file.name << "\n" << read->logText;
            }
        }
        // Compares the complete records, so a difference between the two orders shows up even in a
        // field that the table above does not list.
        EXPECT_EQ(dumpOf(forward.result->param), dumpOf(backward.result->param)) << file.name;
    }
}

TEST(ParamFamilies, BothExitRateTypesWarnOnce) {
    // Both orders are needed, since the conflict can be noticed at either word; in both
    // JOBEXIT_NONVYR must win.
    for (const char* value : {"JOBEXIT_NONVYR JOBEXIT", "JOBEXIT JOBEXIT_NONVYR"}) {
        Read read(section(std::string("EXIT_RATE_TYPE = ") + value + "\n"));
        EXPECT_EQ(read.field("EXIT_RATE_TYPE"), "<JOBEXIT_NONVYR >") << value;
        size_t first = read.logText.find("Both <JOBEXIT> and <JOBEXIT_NONVYR>");
        ASSERT_NE(first, std::string::npos) << value;
        // Searches again from one past the first hit, so a second copy of the warning anywhere
        // later in the log is found.
        EXPECT_EQ(read.logText.find("Both <JOBEXIT>", first + 1), std::string::npos) << value;
        // The log may fold an identical line into a count of repeats, which the search above would
        // miss, so the word for that count must be absent too.
        EXPECT_EQ(read.logText.find("repeated"), std::string::npos) << read.logText;
    }
}

TEST(ParamFamilies, LongPriorityOverTimeIsReadWhole) {
    // Far longer than any fixed buffer: the number is read whole, not cut.
    Read read(section("MAX_USER_PRIORITY = 5\nJOB_PRIORITY_OVER_TIME = 2/" +
                      std::string(3000, '0') + "30\n"));
    // The part behind the slash has 3002 characters but the value is just 30. A reader that kept
    // the front of the text would see nothing but zeros.
    EXPECT_EQ(read.field("JOB_PRIORITY_OVER_TIME value"), "2");
    EXPECT_EQ(read.field("JOB_PRIORITY_OVER_TIME interval"), "30");
    // The opposite case: 3 followed by 3000 zeros is far beyond any int. Read whole it must be
    // refused, whereas a shortened copy could pass for a smaller number.
    Read cut(section("MAX_USER_PRIORITY = 5\nJOB_PRIORITY_OVER_TIME = 2/3" +
                     std::string(3000, '0') + "\n"));
    EXPECT_EQ(cut.field("JOB_PRIORITY_OVER_TIME interval"), "-1");
    EXPECT_TRUE(cut.logged("is not in format value/time"));
}

// Uses one existing directory, one existing file and one name that does not exist, and hands them
// to keywords with different demands. The same path is thus right in one row and wrong in another:
// the file suits PERFORMANCE_THRESHOLD_FILE but not DIAGNOSE_LOGDIR.
TEST(ParamFamilies, PathsAgainstRealFiles) {
    TempDir place;
    const std::string dir = place.path();
    const std::string file = place.write("vyq.threshold", "x\n");
    // Lies inside the existing directory, so the last part of the path is the only thing missing.
    const std::string missing = dir + "/missing";
    struct PathCase {
        std::string lines;
        const char* field;
        // A string and not a plain pointer as in Case, because the expected text contains the
        // temporary directory, known just at run time.
        std::string stored;
        const char* words;  // null: taken without a message
    };
    const PathCase cases[] = {
        {"JOB_ATTA_DIR = " + dir, "JOB_ATTA_DIR", "<" + dir + ">", nullptr},
        {"JOB_ATTA_DIR = " + missing, "JOB_ATTA_DIR", "(null)", "Invalid JOB_ATTA_DIR!."},
        {"DEFAULT_JOB_OUTDIR = \"" + dir + "\"", "DEFAULT_JOB_OUTDIR", "<" + dir + ">", nullptr},
        {"PERFORMANCE_THRESHOLD_FILE = " + file, "PERFORMANCE_THRESHOLD_FILE", "<" + file + ">",
         nullptr},
        {"PERFORMANCE_THRESHOLD_FILE = " + dir, "PERFORMANCE_THRESHOLD_FILE", "(null)",
         "is not a full file path; Ignored."},
        {"PERFORMANCE_THRESHOLD_FILE = " + missing, "PERFORMANCE_THRESHOLD_FILE", "(null)",
         "does not exist or has no read permission; Ignored."},
        {"PERFORMANCE_THRESHOLD_FILE = relative.threshold", "PERFORMANCE_THRESHOLD_FILE", "(null)",
         "must be an absolute file path."},
        {"DIAGNOSE_LOGDIR = " + dir, "DIAGNOSE_LOGDIR", "<" + dir + ">", nullptr},
        {"DIAGNOSE_LOGDIR = " + file, "DIAGNOSE_LOGDIR", "(null)", "of DIAGNOSE_LOGDIR not valid"},
        {"ENABLE_EVENT_STREAM = y\nPENDING_REASONS_TMP_DIR = " + dir, "PENDING_REASONS_TMP_DIR",
         "<" + dir + ">", nullptr},
        {"ENABLE_EVENT_STREAM = y\nPENDING_REASONS_TMP_DIR = " + file, "PENDING_REASONS_TMP_DIR",
         "(null)", "is not a directory; ignoring line. Default location (/tmp) is used"},
    };
    for (const PathCase& c : cases) {
        Read read(section(c.lines + "\n"));
        EXPECT_EQ(read.field(c.field), c.stored) << c.lines;
        // There is no error column here: a row without words must end with 0, and a row with words
        // must end with 98 and log them.
        if (c.words == nullptr) {
            EXPECT_EQ(read.err, 0) << c.lines << "\n" << read.logText;
        } else {
            EXPECT_EQ(read.err, 98) << c.lines;
            EXPECT_TRUE(read.logged(c.words)) << c.lines << "\n" << read.logText;
        }
    }
}

TEST(ParamFamilies, RelaxedDispatchOrderIsOffOnASettableClock) {
    // The mode is process-wide and must be on while the file is read; it is switched back before
    // the checks so that no later test inherits it.
    setTimeMode(1);
    Read read(section("RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[0 5]\n"));
    setTimeMode(0);
    // The same line stores 3 and a maximum of 5 under the normal clock, as the StructuredValues
    // rows show. Here it is left off with error 0, so the file is not treated as faulty.
    EXPECT_EQ(read.field("RELAX_JOB_DISPATCH_ORDER"), "0");
    EXPECT_EQ(read.field("MAX_ALLOC_REUSE_TIME"), "-1");
    EXPECT_EQ(read.err, 0) << read.logText;
}

// A value of 5,000 characters is kept whole; one word that long is refused
// with a message naming the key, and nothing of it is stored.
TEST(ParamFamilies, AFiveThousandCharacterValueIsKeptOrRefusedByName) {
    std::string words;
    while (words.size() < 5000) {
        // Numbering each word by the length so far keeps the words distinct: queue0, queue7,
        // queue14, queue22 and so on. A lost or repeated stretch would therefore show in the
        // comparison.
        words += "queue" + std::to_string(words.size()) + " ";
    }
    // Removes the blank behind the last word, as the stored value is expected without one.
    words.pop_back();
    Read kept(section("DEFAULT_QUEUE = " + words + "\n"));
    EXPECT_EQ(kept.field("DEFAULT_QUEUE"), "<" + words + ">");
    EXPECT_EQ(kept.err, 0) << kept.logText;
    // The parentheses must go and the words inside must survive at full length, giving the same
    // stored text as the plain form.
    Read bracketed(section("DEFAULT_QUEUE = (" + words + ")\n"));
    EXPECT_EQ(bracketed.field("DEFAULT_QUEUE"), "<" + words + ">");

    // About the same length as the value above, but as a single word. The limit is thus on one
    // word and not on the whole line.
    Read refused(section("DEFAULT_QUEUE = " + std::string(5000, 'q') + "\n"));
    EXPECT_EQ(refused.field("DEFAULT_QUEUE"), "(null)");
    EXPECT_EQ(refused.err, 98);
    EXPECT_TRUE(Read::log.has("the seriate characters of DEFAULT_QUEUE is too long"))
        << refused.logText;
}
