// The calendar services against the real daemon: a calendar added over the
// wire is stored in the work directory, read back, evaluated, and found
// again by the next daemon on the same work directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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
