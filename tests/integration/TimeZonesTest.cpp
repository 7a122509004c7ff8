// Time zones of time events against the real daemon: a zone that does not
// exist is refused wherever a flow document names one, and an event in a zone
// whose daylight saving moves the clocks by half an hour falls at the zone's
// real offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using daemonflows::callAsRoot;

// Root's flow "root:<name>" with one job; the time event either triggers the
// flow or is the job's dependency.
std::string timedFlow(const std::string& name, const std::string& event, bool trigger) {
    const std::string full = "root:" + name;
    const std::string events = "<Events CombinationType=\"Or\"><Event GeneratorType=\"" +
                               std::string("CalendarTime_v1\">") + event + "</Event></Events>";
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full + ":step\"><UserName Value=\"root\"/>" +
           "</JobDef><TaskweaveDef Name=\"" + full + "\">" + (trigger ? events : "") +
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\">" + (trigger ? "" : events) + "</ActivityDef></TaskweaveDef></TaskweaveReq>";
}

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                      "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
}

void addEveryDayCalendar(const DaemonRunner& daemon) {
    std::string answer = callAsRoot(daemon, "WKCalendarService", "WK_AddCalendar",
                                    "<calendar_name>every</calendar_name><calendar_expr>*"
                                    "</calendar_expr><calendar_owner>root</calendar_owner>"
                                    "<calendar_desc/>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
}

}  // namespace

TEST(TimeZones, ZonesThatDoNotExistAreRefusedWhereverAFlowNamesOne) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    addEveryDayCalendar(daemon);

    const struct {
        const char* what;
        std::string zone;
    } zones[] = {
        {"a region that does not exist", "Mars/Olympus_Mons"},
        {"an offset beyond any zone", "GMT+99:00"},
        {"an empty zone", ""},
        {"a path", "../../../../etc/localtime"},
        {"a zone file's path", "/usr/share/zoneinfo/Europe/Paris"},
        {"a 5,000-character name", std::string(5000, 'Z')},
    };
    int number = 0;
    for (const auto& z : zones) {
        for (bool trigger : {true, false}) {
            const std::string name = "zone" + std::to_string(++number);
            const std::string where =
                std::string(z.what) + (trigger ? " (trigger)" : " (dependency)");
            std::string answer =
                submit(daemon, timedFlow(name, "every:2:30%5+" + z.zone + "@root", trigger));
            EXPECT_EQ(elementText(answer, "return"), "4") << where << ": " << answer.substr(0, 500);
            // The refusal names the zone as written (cut when long).
            EXPECT_NE(answer.find("names the time zone " + z.zone.substr(0, 100)),
                      std::string::npos)
                << where << ": " << answer.substr(0, 500);
            EXPECT_NE(answer.find("which is no time zone this host knows"), std::string::npos)
                << where << ": " << answer.substr(0, 500);
            // Nothing was stored under the name.
            answer = callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                "<flowName>root:" + name + "</flowName>");
            EXPECT_EQ(elementText(answer, "return"), "1") << where;
        }
    }
    // Zones that exist are taken, by region, by offset, and the daemon's own.
    for (const char* zone : {"Australia/Lord_Howe", "GMT+05:30", "Server"}) {
        std::string answer =
            submit(daemon, timedFlow("known" + std::to_string(++number),
                                     std::string("every:2:30%5+") + zone + "@root", true));
        EXPECT_EQ(elementText(answer, "return"), "0") << zone << ": " << answer;
    }
    EXPECT_TRUE(daemon.running());
}

// 6 October 2024 on Lord Howe Island: at 02:00 standard time (+10:30) the
// clocks move to 02:30 daylight time (+11:00), at 15:30 UTC the day before. A
// 02:30 event that day is due at that very instant, not half an hour later
// (the zone's standard offset) nor at 15:00 UTC (a whole hour of daylight
// saving, which announces it at 02:00).
TEST(TimeZones, ALordHoweEventIsDueAtTheZonesRealOffsetChange) {
    const long kBefore = 1728136800;  // 00:30 on 6 October, Lord Howe standard time
    const long kChange = 1728142200;  // 02:30 daylight time = 15:30 UTC on 5 October
    TempDir clockDir;
    std::string clock = clockDir.write("clock", std::to_string(kBefore) + "\n");
    DaemonRunner::Options options = daemonflows::rootDemoOptions();
    options.env = {{"WK_TEST_CLOCK_FILE", clock}, {"TZ", "UTC"}};
    options.binary = DaemonRunner::testBinary();
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    addEveryDayCalendar(daemon);

    std::string answer =
        submit(daemon, timedFlow("howe", "every:2:30%5+Australia/Lord_Howe@root", true));
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    answer = callAsRoot(daemon, "WKScheduler", "WK_PublishFlow", "<flowName>root:howe</flowName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    std::string next;
    ASSERT_TRUE(eventually([&] {
        std::string flow =
            callAsRoot(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:howe</flowName>");
        size_t at = flow.find("NextTimeEvent=");
        next = at == std::string::npos ? flow : flow.substr(at, 60);
        return at != std::string::npos && flow.find("NextTimeEvent=\"null\"") == std::string::npos;
    })) << next;
    EXPECT_EQ(next.substr(0, next.find("GMT")), "NextTimeEvent=\"" + std::to_string(kChange) + "@")
        << next;

    // The instant of the change triggers the flow.
    const std::string instances = daemon.workDir() + "/storage/flow_instance_storage/";
    EXPECT_FALSE(fs::exists(instances + "active/1.dat") ||
                 fs::exists(instances + "finished/1.dat"));
    rename(clockDir.write("clock.new", std::to_string(kChange) + "\n").c_str(), clock.c_str());
    EXPECT_TRUE(eventually([&] {
        return fs::exists(instances + "active/1.dat") || fs::exists(instances + "finished/1.dat");
    })) << daemon.log();
}
