// Time events against the real daemon: a published flow triggered by a time
// event of a stored calendar gets its instance, and the default snapshot
// schedule is registered at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/DaemonClock.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A request refused while a snapshot runs is sent again, as the refusal asks:
// on the real clock, the default schedule's half hour after midnight takes a
// snapshot as the daemon starts.
std::string ask(const DaemonRunner& daemon, const std::string& service, const std::string& body) {
    RawResponse r;
    eventually(
        [&] {
            r = sendRequest(daemon.port(), service, body);
            if (r.body.find("<ErrorCode>27003</ErrorCode>") == std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        60);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
}

bool hasInstance(const DaemonRunner& daemon) {
    const std::string base = daemon.workDir() + "/storage/flow_instance_storage/";
    for (const char* folder : {"active/", "finished/"}) {
        if (fs::exists(base + folder + "1.dat")) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(TimedFlow, AFlowTriggeredEveryMinuteGetsAnInstance) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG2"}, {"QN_DATACAPTURE_TIME", "Daily@Sys:0:0%30"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("The daemon is accepting client requests.")) << daemon.log();
    // The snapshot schedule found the system calendar.
    EXPECT_TRUE(daemon.waitForLog("event to be published Daily:0:0%30@Sys", 1) ||
                daemon.log().find("Daily:0:0%30@Sys") != std::string::npos)
        << daemon.log();

    std::string answer = ask(daemon, "WKCalendarService",
                             "<WK_AddCalendar><calendar_name>every</calendar_name>"
                             "<calendar_expr>*</calendar_expr><calendar_owner>root</calendar_owner>"
                             "<calendar_desc/></WK_AddCalendar>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const std::string document =
        "<TaskweaveReq MainEntry=\"root:timed\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:timed:step\"><UserName Value=\"root\"/>"
        "</JobDef><TaskweaveDef Name=\"root:timed\"><Events CombinationType=\"Or\">"
        "<Event GeneratorType=\"CalendarTime_v1\">every:*:*%1@root</Event></Events>"
        "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"root:timed:step\"/>"
        "</TaskweaveDef></TaskweaveReq>";
    answer = ask(daemon, "WKScheduler",
                 "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
                     "]]></xmlFlowDef></WK_SubmitFlow>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    answer = ask(daemon, "WKScheduler",
                 "<WK_PublishFlow><flowName>root:timed</flowName></WK_PublishFlow>");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_TRUE(eventually([&] { return hasInstance(daemon); }, 60)) << daemon.log();
}

TEST(TimedFlow, TheDefaultSnapshotTimeTakesASnapshotOnTheTestClock) {
    // Sunday 14 January 2024, 23:59:00 UTC: the first snapshot time is a
    // minute away; the test moves the clock instead of waiting for it.
    TempDir clockDir;
    std::string clock = clockDir.write("clock", "1705276740\n");
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG2"}, {"QN_DATACAPTURE_TIME", "Daily@Sys:0:0%30"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock}, {"TZ", "UTC"}};
    options.binary = DaemonRunner::testBinary();
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("The daemon is accepting client requests.")) << daemon.log();
    EXPECT_EQ(countOf(daemon.log(), "event to be published Daily:0:0%30@Sys"), 0);
    // Moved in one step (a new file renamed over the old), so the daemon
    // never reads half a number.
    rename(clockDir.write("clock.new", "1705276830\n").c_str(), clock.c_str());
    EXPECT_TRUE(daemon.waitForLog("event to be published Daily:0:0%30@Sys")) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("The snapshot has been committed.")) << daemon.log();
}

namespace {

// The instances the daemon has made of the flow.
int instancesOf(const DaemonRunner& daemon, const std::string& flow) {
    return countOf(ask(daemon, "WKInstanceManager", "<WK_GetPseudoInstances/>"),
                   "<flowName>" + flow + "</flowName>");
}

}  // namespace

// The count after "#" limits how often a time event fires; 0, or a count that
// is no number, is no limit at all. Each flow's time event opens every minute
// of the calendar "every", and the test's clock moves a minute at a time: each
// move is taken by the daemon before the next, and each minute lasts until
// every flow due to fire in it has its instance. (A minute that passed while
// a firing was on its way to the scheduler would make it find the firing's
// window gone, and drop it, with its count spent.)
TEST(TimedFlow, ATimeEventsCountLimitsItsFiringsAndZeroIsNone) {
    // Monday 15 January 2024, 00:00:30 UTC.
    const long start = 1705276830;
    TempDir clockDir;
    DaemonClock clock(clockDir, start);
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG2"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock.path()}, {"TZ", "UTC"}};
    options.binary = DaemonRunner::testBinary();
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("The daemon is accepting client requests.")) << daemon.log();
    std::string answer = ask(daemon, "WKCalendarService",
                             "<WK_AddCalendar><calendar_name>every</calendar_name>"
                             "<calendar_expr>*</calendar_expr><calendar_owner>root</calendar_owner>"
                             "<calendar_desc/></WK_AddCalendar>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;

    const struct {
        const char* name;
        const char* count;  // as written after "#"; empty: no "#"
        int limit;          // 0: none
    } rows[] = {
        {"zero", "#0", 0},
        {"no_number", "#abc", 0},
        {"none", "", 0},
        {"twice", "#2", 2},
    };
    for (const auto& row : rows) {
        const std::string flow = std::string("root:") + row.name;
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + flow +
            "\" Operation=\"Schedule\" Owner=\"root\">"
            "<JobDef ExecutionType=\"link\" Name=\"" +
            flow +
            ":step\"><UserName Value=\"root\"/>"
            "</JobDef><TaskweaveDef Name=\"" +
            flow +
            "\"><Events CombinationType=\"Or\">"
            "<Event GeneratorType=\"CalendarTime_v1\">every:*:*%1" +
            row.count +
            "@root</Event></Events>"
            "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" +
            flow + ":step\"/></TaskweaveDef></TaskweaveReq>";
        answer = ask(daemon, "WKScheduler",
                     "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
                         "]]></xmlFlowDef></WK_SubmitFlow>");
        ASSERT_EQ(elementText(answer, "return"), "0") << row.name << answer << daemon.log();
        answer = ask(daemon, "WKScheduler",
                     "<WK_PublishFlow><flowName>" + flow + "</flowName></WK_PublishFlow>");
        ASSERT_EQ(elementText(answer, "return"), "0") << row.name << answer;
    }
    // Minute 0 is the one the flows were submitted in, its window open: each
    // fires at once. Every later minute fires the unlimited ones once more,
    // and the limited one until its count is spent.
    const int kMoves = 4;
    for (int minute = 0; minute <= kMoves; ++minute) {
        if (minute > 0) {
            ASSERT_TRUE(clock.move(start + 60 * minute)) << "minute " << minute << daemon.log();
        }
        for (const auto& row : rows) {
            const std::string flow = std::string("root:") + row.name;
            const int due = row.limit == 0 ? minute + 1 : std::min(row.limit, minute + 1);
            EXPECT_TRUE(eventually([&] { return instancesOf(daemon, flow) >= due; }))
                << row.name << " at minute " << minute << ": " << instancesOf(daemon, flow);
        }
    }
    for (const auto& row : rows) {
        EXPECT_EQ(instancesOf(daemon, std::string("root:") + row.name),
                  row.limit == 0 ? kMoves + 1 : row.limit)
            << row.name;
    }
}
