// The calendar requests against the real daemon where a hostile or careless
// user pushes them: years no day arithmetic serves, evaluations far from now,
// calendars that name each other in long chains or in circles across a
// restart, days given twice and dates no month has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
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

std::string addCalendar(const DaemonRunner& daemon, const std::string& name,
                        const std::string& expression) {
    std::string answer = ask(daemon, "WKCalendarService",
                             "<WK_AddCalendar><calendar_name>" + name +
                                 "</calendar_name><calendar_expr>" + expression +
                                 "</calendar_expr><calendar_owner>root</calendar_owner>"
                                 "<calendar_desc></calendar_desc></WK_AddCalendar>");
    return elementText(answer, "return");
}

std::string daysOfCalendar(const DaemonRunner& daemon, const std::string& name,
                           const std::string& year) {
    return ask(daemon, "WKCalendarUIService",
               "<WK_GetDaysFromCalendar><calendarOwner>root</calendarOwner><calendarName>" + name +
                   "</calendarName><year>" + year + "</year></WK_GetDaysFromCalendar>");
}

std::string daysOfExpression(const DaemonRunner& daemon, const std::string& expression,
                             const std::string& year) {
    return ask(daemon, "WKCalendarUIService",
               "<WK_GetDaysFromExpr><expression>" + expression + "</expression><year>" + year +
                   "</year></WK_GetDaysFromExpr>");
}

// The texts of the answer's list items, in their order.
std::vector<std::string> items(const std::string& answer) {
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = answer.find("<item>", at)) != std::string::npos) {
        size_t end = answer.find("</item>", at);
        if (end == std::string::npos) {
            break;
        }
        found.push_back(answer.substr(at + 6, end - at - 6));
        at = end;
    }
    return found;
}

// "month/day" as the daemon answers it (the month counted from 0) as one
// number that sorts in date order.
int dayOrder(const std::string& text) {
    size_t slash = text.find('/');
    return std::stoi(text.substr(0, slash)) * 100 + std::stoi(text.substr(slash + 1));
}

void writeCalendarFile(const std::string& folder, const std::string& id, const std::string& name,
                       const std::string& expression, const std::string& created) {
    std::ofstream out(folder + "/" + id);
    out << "#10.201000\n"
        << id << "\n"
        << name << "\n"
        << expression << "\n"
        << "root\n\n"
        << created << "\n";
}

}  // namespace

TEST(CalendarLimits, YearsBeyondTheDayArithmeticAreRefusedAtAddAndAtEvaluation) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_EQ(addCalendar(daemon, "mondays", "*:mon"), "0");
    long before = daemon.residentKb();
    ASSERT_GT(before, 0);

    // At add: numbers beyond an int and years beyond the four digits.
    for (const char* expression :
         {"2147483648:*:*", "range(-2147483649/1/1):*", "yy(2147483647):*", "10000:jan:1",
          "*:*:4294967297", "(2147483648/1/1)", "range(2024/1/1, 99999/1/1):day(1,*,2)"}) {
        EXPECT_EQ(addCalendar(daemon, "hostile", expression), "104") << expression;
    }
    // At evaluation: the year of the request, for a stored calendar and for
    // an expression.
    for (const char* year :
         {"-2147483649", "2147483647", "2147483648", "-1", "0", "1899", "10000", "20x4"}) {
        std::string answer = daysOfCalendar(daemon, "mondays", year);
        EXPECT_EQ(elementText(answer, "return"), "200") << year << ": " << answer;
        EXPECT_NE(answer.find("is not one calendars are evaluated for"), std::string::npos)
            << answer;
        EXPECT_TRUE(items(answer).empty()) << year;
        answer = daysOfExpression(daemon, "*:mon", year);
        EXPECT_EQ(elementText(answer, "return"), "200") << year << ": " << answer;
        EXPECT_TRUE(items(answer).empty()) << year;
    }
    // The daemon kept serving, and grew by no more than a request's worth (a
    // sanity bound: the hostile year once took gigabytes).
    std::string answer = daysOfCalendar(daemon, "mondays", "2024");
    EXPECT_EQ(elementText(answer, "return"), "0");
    EXPECT_EQ(items(answer).size(), 53u);
    EXPECT_EQ(items(daysOfCalendar(daemon, "mondays", "9999")).size(), 52u);
    EXPECT_TRUE(daemon.running());
    EXPECT_LT(daemon.residentKb(), before + 128 * 1024) << "before " << before << " KiB";
}

TEST(CalendarLimits, AYearWithBlanksOrLineEndsAroundItIsRead) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string plain = daysOfExpression(daemon, "*:mon", "2024");
    ASSERT_EQ(elementText(plain, "return"), "0") << plain;
    ASSERT_EQ(items(plain).size(), 53u) << plain;
    for (const char* year : {" 2024", "2024 ", "\n2024\n", "\t2024"}) {
        const std::string answer = daysOfExpression(daemon, "*:mon", year);
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        EXPECT_EQ(items(answer), items(plain)) << answer;
    }
    // Blanks inside the number are no year.
    const std::string split = daysOfExpression(daemon, "*:mon", "20 24");
    EXPECT_EQ(elementText(split, "return"), "200") << split;
    EXPECT_NE(split.find("errormessages"), std::string::npos) << split;
}

TEST(CalendarLimits, FarYearsAreAnsweredBesideOtherCalendarRequests) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_EQ(addCalendar(daemon, "mondays", "*:mon"), "0");
    ASSERT_EQ(addCalendar(daemon, "fortnight", "range(2024/3/1):week(1,*,2):mon"), "0");

    // Evaluations of far years run on one connection while the other
    // calendar requests are answered on another.
    std::atomic<bool> farDone{false};
    std::vector<std::string> far2400;
    std::vector<std::string> fortnight9999;
    std::thread far([&] {
        for (int round = 0; round < 3; ++round) {
            far2400 = items(daysOfExpression(daemon, "2400:4,8,7:24", "2400"));
            fortnight9999 = items(daysOfCalendar(daemon, "fortnight", "9999"));
        }
        farDone = true;
    });
    int besideAnswered = 0;
    while (!farDone || besideAnswered < 5) {
        std::string answer = daysOfCalendar(daemon, "mondays", "2024");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ASSERT_EQ(items(answer).size(), 53u);
        answer = ask(daemon, "WKCalendarService",
                     "<WK_GetCalendar><calendarOwner>root</calendarOwner>"
                     "<calendarName>fortnight</calendarName></WK_GetCalendar>");
        ASSERT_EQ(elementText(answer, "calendar_expr"), "range(2024/3/1):week(1,*,2):mon");
        ++besideAnswered;
    }
    far.join();
    // April, July and August, in date order whatever the written order.
    EXPECT_EQ(far2400, (std::vector<std::string>{"3/24", "6/24", "7/24"}));
    // Every other Monday: 26 of the year's 52, two weeks apart.
    EXPECT_EQ(fortnight9999.size(), 26u);
}

TEST(CalendarLimits, ChainedCalendarsAndCirclesAcrossARestart) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const int chain = 200;
    ASSERT_EQ(addCalendar(daemon, "chain0", "*:mon"), "0");
    for (int i = 1; i < chain; ++i) {
        ASSERT_EQ(addCalendar(daemon, "chain" + std::to_string(i), "chain" + std::to_string(i - 1)),
                  "0")
            << i;
    }
    // A circle is refused when it would be made: directly, through one
    // other calendar, and through a replaced one.
    ASSERT_EQ(addCalendar(daemon, "cyca", "*:mon"), "0");
    ASSERT_EQ(addCalendar(daemon, "cycb", "cyca || *:tue"), "0");
    EXPECT_EQ(addCalendar(daemon, "cyca", "cycb"), "104");
    EXPECT_EQ(addCalendar(daemon, "cyca", "cyca"), "104");
    EXPECT_EQ(addCalendar(daemon, "chain0", "chain199 || *:fri"), "104");
    EXPECT_EQ(addCalendar(daemon, "cycb", "cyca || *:wed"), "0");
    EXPECT_EQ(items(daysOfCalendar(daemon, "cyca", "2024")).size(), 53u);
    EXPECT_EQ(items(daysOfCalendar(daemon, "cycb", "2024")).size(), 53u + 52u);
    EXPECT_EQ(items(daysOfCalendar(daemon, "chain199", "2024")).size(), 53u);
    std::string workDir = daemon.workDir();
    ASSERT_EQ(WEXITSTATUS(daemon.stop()), 0) << daemon.log();

    // The next daemon finds every calendar of the chain stored as older, and
    // numbered as an earlier version, than the one it names: a load by time
    // or by number alone would read each before the calendar it needs.
    DaemonRunner::Options options;
    options.prepare = [&](const std::string& runDir) {
        std::string target = runDir + "/work/calendar";
        ASSERT_EQ(system(("mkdir -p '" + target + "' && cp '" + workDir + "/calendar/'*@root '" +
                          target + "/'")
                             .c_str()),
                  0);
        TempDir listing;
        ASSERT_EQ(system(("ls '" + target + "' > '" + listing.file("names") + "'").c_str()), 0);
        std::ifstream names(listing.file("names"));
        std::string id;
        auto renumbered = [](int n) {
            return "chain" + std::to_string(n) + "_____" + std::to_string(5000 - n) + "@root";
        };
        while (std::getline(names, id)) {
            std::vector<std::string> lines = readLines(target + "/" + id);
            ASSERT_GE(lines.size(), 7u) << id;
            if (lines[2].rfind("chain", 0) != 0) {
                continue;
            }
            int n = std::stoi(lines[2].substr(5));
            // Each was stored naming the one before it; the copy names it by
            // name and by id in turn.
            std::string previous = "chain" + std::to_string(n - 1);
            ASSERT_EQ(lines[3], n == 0 ? "*:mon" : previous);
            ASSERT_EQ(unlink((target + "/" + id).c_str()), 0);
            std::string expression = n == 0 ? lines[3] : n % 2 == 0 ? previous : renumbered(n - 1);
            writeCalendarFile(target, renumbered(n), lines[2], expression,
                              std::to_string(1700000000 - n));
        }
    };
    DaemonRunner next(options);
    ASSERT_TRUE(next.start()) << next.log();
    for (int i = 0; i < chain; ++i) {
        std::string answer = daysOfCalendar(next, "chain" + std::to_string(i), "2024");
        ASSERT_EQ(elementText(answer, "return"), "0") << i << ": " << answer;
        ASSERT_EQ(items(answer).size(), 53u) << i;
    }
    EXPECT_EQ(items(daysOfCalendar(next, "cyca", "2024")).size(), 53u);
    EXPECT_EQ(items(daysOfCalendar(next, "cycb", "2024")).size(), 53u + 52u);
    EXPECT_EQ(countOf(next.log(), "is not loaded"), 0) << next.log();
    EXPECT_EQ(countOf(next.log(), "is not cached"), 0) << next.log();
}

TEST(CalendarLimits, AStoredCircleIsReportedAtStartAndKept) {
    // Calendars an older run let name each other in a circle, and one that
    // names the circle: none can be loaded, each is reported, none is lost.
    DaemonRunner::Options options;
    options.prepare = [](const std::string& runDir) {
        std::string folder = runDir + "/work/calendar";
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        writeCalendarFile(folder, "cyca_____101@root", "cyca", "cycb_____102@root", "1700000000");
        writeCalendarFile(folder, "cycb_____102@root", "cycb", "cyca_____101@root || *:tue",
                          "1700000000");
        writeCalendarFile(folder, "lean_____103@root", "lean", "cycb && *:mon", "1700000000");
        writeCalendarFile(folder, "plain_____104@root", "plain", "*:mon", "1700000000");
    };
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(
        "The stored calendar cycb@root is not loaded: it names cyca@root, which names it in turn"))
        << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(
        "The stored calendar cyca@root is not loaded: it names cycb@root, which is not loaded"))
        << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(
        "The stored calendar lean@root is not loaded: it names cycb@root, which is not loaded"))
        << daemon.log();
    for (const char* name : {"cyca", "cycb", "lean"}) {
        EXPECT_EQ(elementText(daysOfCalendar(daemon, name, "2024"), "return"), "200") << name;
        std::string answer = ask(daemon, "WKCalendarService",
                                 std::string("<WK_GetCalendar><calendarOwner>root</calendarOwner>"
                                             "<calendarName>") +
                                     name + "</calendarName></WK_GetCalendar>");
        EXPECT_NE(elementText(answer, "calendar_expr"), "<missing>") << answer;
    }
    EXPECT_EQ(items(daysOfCalendar(daemon, "plain", "2024")).size(), 53u);
    // The user mends the circle by replacing one of it.
    EXPECT_EQ(addCalendar(daemon, "cyca", "*:mon"), "0");
    EXPECT_EQ(items(daysOfCalendar(daemon, "cyca", "2024")).size(), 53u);
}

TEST(CalendarLimits, DaysComeOnceInOrderAndImpossibleDatesAreRefused) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string answer =
        daysOfExpression(daemon, "*:*:wed,mon,thu,wed,fri,fri,sat,wed,fri,sat", "2024");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    std::vector<std::string> days = items(answer);
    // 53 Mondays and 52 each of Wednesday, Thursday, Friday and Saturday.
    EXPECT_EQ(days.size(), 53u + 4 * 52u);
    for (size_t i = 1; i < days.size(); ++i) {
        EXPECT_LT(dayOrder(days[i - 1]), dayOrder(days[i])) << days[i - 1] << " " << days[i];
    }
    EXPECT_EQ(items(daysOfExpression(daemon, "mon || mon || *:*:mon", "2024")).size(), 53u);

    for (const char* expression :
         {"(2024/2/30)", "(2023/2/29)", "(2024/4/31)", "(2024/1/1, 2024/2/30)"}) {
        EXPECT_EQ(addCalendar(daemon, "dates", expression), "104") << expression;
        EXPECT_EQ(elementText(daysOfExpression(daemon, expression, "2024"), "return"), "200")
            << expression;
    }
    // A calendar that selects no day at all is refused; one whose days are
    // few, far or in the past is kept, and so is one that names another
    // calendar, whose days may change.
    for (const char* expression :
         {"*:feb:30", "*:*:day(-40)", "*:*:day(0)", "mon &amp;&amp; tue"}) {
        EXPECT_EQ(addCalendar(daemon, "never", expression), "104") << expression;
    }
    ASSERT_EQ(addCalendar(daemon, "firsts", "*:*:1"), "0");
    for (const char* expression :
         {"*:feb:29", "yy:day(-40)", "9000:jan:1", "2020:jan:1", "firsts &amp;&amp; *:feb:30"}) {
        EXPECT_EQ(addCalendar(daemon, "sparse", expression), "0") << expression;
    }
    ASSERT_EQ(addCalendar(daemon, "dates", "(2024/2/29, 2024/12/31)"), "0");
    EXPECT_EQ(items(daysOfCalendar(daemon, "dates", "2024")),
              (std::vector<std::string>{"1/29", "11/31"}));
}
