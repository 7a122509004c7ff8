// A calendar deleted while flows' time events use it stays deleted across a
// stop of the daemon, by SIGTERM or by SIGKILL: after the next start it is
// neither read, nor listed, nor named by a new flow, while the flows that
// used it still fire at their time on the test's clock and run their batch
// jobs under the stand-in batch system. Its file goes once the last flow
// using it is removed, before a stop as after one, and stays gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonClock.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// Monday 15 January 2024, 08:00:30 UTC: the flows' time, 08:30, is half an
// hour away.
const long kStart = 1705305630;
const long kFiring = 1705307400;
const char* const kFile = "every_____1@root";

// Root's flow "root:<name>" whose batch job appends the flow's name to the
// marker file, started by the calendar's time event at 08:30.
std::string timedFlow(const std::string& name, const std::string& calendar,
                      const std::string& markers) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo " + name + " &gt;&gt; " +
           markers + "\"/></JobDef><TaskweaveDef Name=\"" + full +
           "\"><Events CombinationType=\"Or\"><Event GeneratorType=\"CalendarTime_v1\">" +
           calendar + ":8:30@root</Event></Events><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + full + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
}

enum class Stop { kNone, kTerm, kKill };

struct Row {
    const char* name;
    Stop stop;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class RemovedCalendarAcrossStop : public ::testing::TestWithParam<Row> {
  protected:
    RemovedCalendarAcrossStop() : m_clock(m_files, kStart) {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG2"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", m_clock.path()}, {"TZ", "UTC"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
        const std::string out = m_files.file("out");
        std::filesystem::create_directory(out);
        std::filesystem::permissions(out, std::filesystem::perms::all);
        m_markers = out + "/markers";
    }
    void TearDown() override {
        if (m_daemon->running()) {
            m_daemon->stop();
        }
    }

    bool start() { return startKeepingLogs(*m_daemon, m_earlierLogs); }
    std::string logs() const { return m_earlierLogs + m_daemon->log(); }
    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string submit(const std::string& name, const std::string& calendar) const {
        return call("WKScheduler", "WK_SubmitFlow",
                    "<ready>true</ready><xmlFlowDef><![CDATA[" +
                        timedFlow(name, calendar, m_markers) + "]]></xmlFlowDef>");
    }
    std::string getCalendar(const std::string& name) const {
        return call("WKCalendarService", "WK_GetCalendar",
                    "<calendarOwner>root</calendarOwner><calendarName>" + name + "</calendarName>");
    }
    std::string calendarFile() const { return m_daemon->workDir() + "/calendar/" + kFile; }
    int firings(const std::string& name) const {
        int count = 0;
        for (const std::string& line : readLines(m_markers)) {
            count += line == name ? 1 : 0;
        }
        return count;
    }
    // What a user sees of the deleted calendar: no calendar to read, none
    // listed, none for a new flow to name.
    void expectGone(const char* when) {
        EXPECT_EQ(elementText(getCalendar("every"), "return"), "102") << when;
        const std::string all = call("WKCalendarService", "WK_GetAllCalendarsIndex", "");
        EXPECT_EQ(elementText(all, "return"), "0") << when << all;
        EXPECT_EQ(all.find("every@root"), std::string::npos) << when << all;
        const std::string own = call("WKCalendarService", "WK_GetAllCalendars", "");
        EXPECT_EQ(own.find("<name>every</name>"), std::string::npos) << when << own;
        const std::string refused = submit("late", "every");
        EXPECT_NE(elementText(refused, "return"), "0") << when << refused;
        EXPECT_NE(refused.find("The calendar every@root does not exist."), std::string::npos)
            << when << refused;
    }

    std::string removeFlow(const std::string& name) const {
        return call("WKScheduler", "WK_RemoveFlow",
                    "<flowName>root:" + name + "</flowName><force>false</force>");
    }
    // The calendar "every" (every day) and the flows using it, then the
    // calendar deleted: as its users see it, it is gone, and its file stays.
    void addAndDeleteInUse(const std::vector<std::string>& flows) {
        std::string answer =
            call("WKCalendarService", "WK_AddCalendar",
                 "<calendar_name>every</calendar_name><calendar_expr>*</calendar_expr>"
                 "<calendar_owner>root</calendar_owner><calendar_desc/>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        for (const std::string& flow : flows) {
            answer = submit(flow, "every");
            ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
        }
        answer = call("WKCalendarService", "WK_DeleteCalendar",
                      "<calendarOwner>root</calendarOwner><calendarName>every</calendarName>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        expectGone("before the stop");
        ASSERT_TRUE(std::filesystem::exists(calendarFile()));
    }
    // The files of root's stored flow definitions.
    std::vector<std::string> storedFlows() const {
        std::vector<std::string> names;
        for (const std::string& name : entryNames(m_daemon->workDir() + "/storage/flow_storage")) {
            if (name.rfind("root:", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
    // Stops the daemon by the row's signal and starts it again; the
    // calendar is as gone as before, its file as it was.
    void stopAndStart(Stop stop) {
        if (stop == Stop::kNone) {
            return;
        }
        const int status = m_daemon->stop(stop == Stop::kKill ? SIGKILL : SIGTERM);
        ASSERT_TRUE(stop == Stop::kKill ? WIFSIGNALED(status) : WIFEXITED(status)) << logs();
        ASSERT_TRUE(start()) << logs();
        expectGone("after the start");
        const std::vector<std::string> lines = readLines(calendarFile());
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[1], kFile);
        EXPECT_EQ(lines[3], "*");
    }

    TempDir m_files;
    DaemonClock m_clock;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
    std::string m_earlierLogs;
};

}  // namespace

TEST_P(RemovedCalendarAcrossStop, StaysDeletedAndStillServesTheFlowsUsingIt) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    addAndDeleteInUse({"timed", "other"});
    stopAndStart(row.stop);

    // The flow that used it fires at its time, once, and its job runs; the
    // calendar is still kept for what uses it.
    ASSERT_TRUE(m_clock.move(kFiring)) << logs();
    EXPECT_TRUE(eventually([&] { return firings("timed") == 1 && firings("other") == 1; }))
        << logs();
    EXPECT_EQ(firings("late"), 0);
    EXPECT_TRUE(std::filesystem::exists(calendarFile()));
    expectGone("after the firing");
}

// The flows never fire here (the clock stays before their time): only they
// hold the calendar, and it goes with the last of them.
TEST_P(RemovedCalendarAcrossStop, GoesWithTheLastFlowUsingIt) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    addAndDeleteInUse({"timed", "other"});
    stopAndStart(row.stop);

    std::string answer = removeFlow("timed");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_TRUE(std::filesystem::exists(calendarFile()));
    answer = removeFlow("other");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(calendarFile()); })) << logs();
    // The removed definitions went with it: nothing held them any more.
    EXPECT_EQ(storedFlows(), std::vector<std::string>{});
    EXPECT_EQ(elementText(getCalendar("every"), "return"), "102");
    // No later start brings it back.
    ASSERT_EQ(WEXITSTATUS(m_daemon->stop()), 0) << logs();
    ASSERT_TRUE(start()) << logs();
    EXPECT_EQ(elementText(getCalendar("every"), "return"), "102");
    EXPECT_FALSE(std::filesystem::exists(calendarFile()));
}

INSTANTIATE_TEST_SUITE_P(Stops, RemovedCalendarAcrossStop,
                         ::testing::Values(Row{"without_a_stop", Stop::kNone},
                                           Row{"sigterm", Stop::kTerm},
                                           Row{"sigkill", Stop::kKill}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
