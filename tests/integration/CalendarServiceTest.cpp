// The calendar services against the real daemon: a calendar added over the
// wire is stored in the work directory, read back, evaluated, and found
// again by the next daemon on the same work directory, made when it was
// made, not when that daemon read it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

std::string ask(const DaemonRunner& daemon, const std::string& service, const std::string& body) {
    RawResponse r = sendRequest(daemon.port(), service, body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
}

// The creation time a flow started by the calendar's time event shows of
// the calendar, or "<missing>".
std::string calendarCreationTime(const DaemonRunner& daemon, const std::string& calendar) {
    std::string flow =
        ask(daemon, "WKScheduler",
            "<WK_QueryFlow><flowName>root:at_" + calendar + "</flowName></WK_QueryFlow>");
    static const std::string kAttribute = "CalCreationTime=\"";
    size_t at = flow.find(kAttribute);
    if (at == std::string::npos) {
        return "<missing>";
    }
    at += kAttribute.size();
    return flow.substr(at, flow.find('"', at) - at);
}

// A flow of root's started by a time event of the calendar.
std::string timedFlow(const std::string& calendar) {
    const std::string full = "root:at_" + calendar;
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq MainEntry=\"" +
           full + "\"><JobDef Name=\"" + full +
           ":a\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" +
           full + "\"><Events CombinationType=\"Or\"><Event GeneratorType=\"CalendarTime_v1\">" +
           calendar + ":8:30@root</Event></Events><ActivityDef Name=\"a\" ImplementType=\"Job\" " +
           "ImplementRefer=\"" + full + ":a\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>" +
           "</WK_SubmitFlow>";
}

}  // namespace

TEST(CalendarService, AddedCalendarsAreStoredReadEvaluatedAndKeptOverARestart) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string answer = ask(daemon, "WKCalendarService",
                             "<WK_AddCalendar><calendar_name>weekdays</calendar_name>"
                             "<calendar_expr>*:mon-fri</calendar_expr>"
                             "<calendar_owner>root</calendar_owner>"
                             "<calendar_desc>work days</calendar_desc></WK_AddCalendar>");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    std::vector<std::string> lines = readLines(daemon.workDir() + "/calendar/weekdays_____1@root");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "*:mon-fri");

    std::string days = ask(daemon, "WKCalendarUIService",
                           "<WK_GetDaysFromCalendar><calendarOwner>root</calendarOwner>"
                           "<calendarName>weekdays</calendarName><year>2024</year>"
                           "</WK_GetDaysFromCalendar>");
    EXPECT_EQ(elementText(days, "return"), "0");
    EXPECT_EQ(countOf(days, "<item>"), 262);
    std::string workDir = daemon.workDir();
    ASSERT_EQ(WEXITSTATUS(daemon.stop()), 0) << daemon.log();

    // The next daemon on the same work directory loads it at its start.
    DaemonRunner::Options options;
    options.prepare = [&](const std::string& runDir) {
        std::string target = runDir + "/work/calendar";
        (void)system(
            ("mkdir -p '" + target + "' && cp '" + workDir + "/calendar/'* '" + target + "/'")
                .c_str());
    };
    DaemonRunner next(options);
    ASSERT_TRUE(next.start()) << next.log();
    answer = ask(next, "WKCalendarService",
                 "<WK_GetCalendar><calendarOwner>root</calendarOwner>"
                 "<calendarName>weekdays</calendarName></WK_GetCalendar>");
    EXPECT_EQ(elementText(answer, "calendar_expr"), "*:mon-fri") << answer;
    EXPECT_EQ(elementText(answer, "calendar_desc"), "work days");
}

TEST(CalendarService, ACalendarKeepsTheTimeItWasMadeOverARestart) {
    DaemonRunner::Options options;
    // The times are shown in the daemon's local time.
    options.env = {{"TZ", "UTC"}};
    // A calendar file as the daemons before this one wrote it, made on
    // 14 November 2023.
    options.prepare = [](const std::string& runDir) {
        std::string folder = runDir + "/work/calendar";
        (void)system(("mkdir -p '" + folder + "'").c_str());
        writeFile(folder + "/kept_____1@root",
                  "#10.201000\nkept_____1@root\nkept\n*:mon\nroot\nold\n1700000000\n");
    };
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string answer = ask(daemon, "WKCalendarService",
                             "<WK_AddCalendar><calendar_name>made</calendar_name>"
                             "<calendar_expr>*:tue</calendar_expr>"
                             "<calendar_owner>root</calendar_owner>"
                             "<calendar_desc>new</calendar_desc></WK_AddCalendar>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    for (const char* calendar : {"kept", "made"}) {
        answer = ask(daemon, "WKScheduler", timedFlow(calendar));
        ASSERT_EQ(elementText(answer, "return"), "0") << calendar << answer;
    }
    EXPECT_EQ(calendarCreationTime(daemon, "kept"), "Tue Nov 14 22:13:20 2023");
    const std::string made = calendarCreationTime(daemon, "made");
    ASSERT_NE(made, "<missing>");
    // The time the new calendar's file keeps, shown as the daemon shows it.
    std::vector<std::string> lines;
    for (const auto& file : std::filesystem::directory_iterator(daemon.workDir() + "/calendar")) {
        if (file.path().filename().string().rfind("made_____", 0) == 0) {
            lines = readLines(file.path().string());
        }
    }
    ASSERT_EQ(lines.size(), 8u);
    const time_t seconds = static_cast<time_t>(std::stoll(lines[6]));
    char shown[64];
    struct tm utc {};
    ASSERT_NE(strftime(shown, sizeof shown, "%a %b %d %H:%M:%S %Y", gmtime_r(&seconds, &utc)), 0u);
    EXPECT_EQ(made, shown);

    ASSERT_EQ(WEXITSTATUS(daemon.stop()), 0) << daemon.log();
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(calendarCreationTime(daemon, "kept"), "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(calendarCreationTime(daemon, "made"), made);
    answer = ask(daemon, "WKCalendarService",
                 "<WK_GetCalendar><calendarOwner>root</calendarOwner>"
                 "<calendarName>kept</calendarName></WK_GetCalendar>");
    EXPECT_EQ(elementText(answer, "calendar_desc"), "old") << answer;
}
