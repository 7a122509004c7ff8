// What a kill or a rerun of a job array was answered with is what happens,
// through the real daemon on the embedded default configuration with the
// stand-in batch system, also across a stop: a local array of which some
// elements run and the others wait for a place under QN_LOCAL_JOBS_LIMIT
// ends when it is killed, its running elements killed and its waiting ones
// never started, and so does a batch array of which some elements run and
// the others wait in the batch system; a rerun of a local array's exited
// element that waits for a place when the daemon stops runs at the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// How the daemon is stopped between the request and the rest of the test.
enum class Stop { kNone, kTerm, kKill };

std::string stopName(Stop stop) {
    return stop == Stop::kNone ? "no stop" : stop == Stop::kTerm ? "SIGTERM" : "kill -9";
}

// A job definition of root's flow running the command, and the activity of a
// job array of it with its index list and the events it waits for.
std::string arrayJob(const std::string& flow, const std::string& name, const std::string& type,
                     const std::string& command) {
    return "<JobDef ExecutionType=\"" + type + "\" Name=\"" + flow + ":" + name +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + WKUtils::escapeXML(command) +
           "\"/></JobDef>";
}

std::string arrayActivity(const std::string& flow, const std::string& name,
                          const std::string& indexList, const std::string& events = "") {
    return "<ActivityDef Name=\"" + name + "\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":" + name + "\" IndexList=\"" + indexList + "\">" + events + "</ActivityDef>";
}

std::string flowDocument(const std::string& flow, const std::string& definitions,
                         const std::string& activities) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + flow + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

// The element states of the (one) job array in an instance's information, by
// index.
std::map<int, std::string> elementStates(const std::string& info) {
    std::map<int, std::string> states;
    const size_t begin = info.find("<states>");
    const size_t end = info.find("</states>", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return states;
    }
    size_t at = begin;
    while ((at = info.find("<item>", at)) != std::string::npos && at < end) {
        const size_t close = info.find("</item>", at);
        const std::string item = info.substr(at, close - at);
        states[std::stoi(elementText(item, "id"))] = elementText(item, "state");
        at = close;
    }
    return states;
}

std::map<int, std::string> allStates(int count, const std::string& state) {
    std::map<int, std::string> states;
    for (int index = 1; index <= count; ++index) {
        states[index] = state;
    }
    return states;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void make(const std::string& path) {
    std::ofstream(path) << "go\n";
}

// The lines of a file (none when it is missing).
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// An element's command: it writes its shell's pid into its file, runs a
// while and only then writes "end" there.
std::string elementCommand(const TempDir& out, const std::string& prefix, int seconds) {
    const std::string file = out.path() + "/" + prefix + ".$VYQ_JOBINDEX";
    return "echo $$ > " + file + "; sleep " + std::to_string(seconds) + "; echo end >> " + file;
}

// Whether the process whose pid the element wrote has gone.
bool elementGone(const std::string& file) {
    const std::vector<std::string> lines = linesOf(file);
    if (lines.empty()) {
        return false;
    }
    return kill(static_cast<pid_t>(std::stol(lines.front())), 0) != 0 && errno == ESRCH;
}

// A flow of one local job that touches a file of its name: once its
// instance has ended, whatever the local agent held before it has been
// handed on, since the agent takes its work in turn.
std::string markerFlow(const TempDir& out, const std::string& name) {
    return rootFlowDocument(
        name, {{"m", "local", {{"JobCmdLine", "touch " + out.path() + "/" + name}}, ""}});
}

// The daemon of a test, under a limit of local jobs, and what the tests ask
// of it across its stops.
class JobArrayKillAndRerun : public testing::TestWithParam<Stop> {
  protected:
    void startDaemon(const std::string& limit) {
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOCAL_JOBS_LIMIT", limit}});
        // A start after a stop finds the monitors of local jobs on the same
        // port.
        options.port = DaemonRunner::freePort();
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << m_daemon->log();
    }
    // Stops the daemon as the test's parameter says and starts it again.
    void stopAndStart() {
        const Stop stop = GetParam();
        if (stop == Stop::kNone) {
            return;
        }
        (void)m_daemon->stop(stop == Stop::kTerm ? SIGTERM : SIGKILL);
        ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << logs();
    }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    // Whether the instance's information comes to hold within the seconds;
    // the last answer in m_info.
    bool infoHolds(long id, const std::function<bool(const std::string&)>& holds, int seconds) {
        return eventually(
            [&] {
                m_info = instanceInfo(*m_daemon, id);
                return holds(m_info);
            },
            seconds);
    }
    std::string file(int index) const { return m_out.path() + "/run." + std::to_string(index); }
    // The elements of the indexes were killed: their processes are gone and
    // none wrote its end.
    void expectKilled(int first, int last) {
        for (int index = first; index <= last; ++index) {
            EXPECT_TRUE(eventually([&] { return elementGone(file(index)); }, 30)) << index;
            EXPECT_EQ(linesOf(file(index)).size(), 1u) << index;
        }
    }
    void expectNeverRan(int first, int last) {
        for (int index = first; index <= last; ++index) {
            EXPECT_FALSE(exists(file(index))) << index;
        }
    }
    void expectAnswered(const std::string& service, const std::string& request,
                        const std::string& inner) {
        const std::string answer = callAsRoot(*m_daemon, service, request, inner);
        EXPECT_EQ(elementText(answer, "return"), "0") << request << answer << logs();
    }

    TempDir m_out;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
    std::string m_info;
};

}  // namespace

// A local array [1-6] under a limit of three local jobs: three elements run,
// three wait for a place. The kill is answered 0, and, with or without a
// stop right after the answer, the instance ends within 15 seconds: the
// running elements are killed (their processes gone, none wrote its end),
// the waiting ones never start, not even once places are free again, and
// every element, the array and the instance end Exit.
TEST_P(JobArrayKillAndRerun, ALocalArrayWithElementsWaitingForAPlaceEndsWhenKilled) {
    SCOPED_TRACE(stopName(GetParam()));
    ASSERT_NO_FATAL_FAILURE(startDaemon("3"));
    const std::string flow = "root:lkill";
    const long id = publishAndTrigger(
        *m_daemon, "lkill",
        flowDocument(flow, arrayJob(flow, "arr", "local", elementCommand(m_out, "run", 8)),
                     arrayActivity(flow, "arr", "[1-6]")));
    ASSERT_GT(id, 0);
    const std::string array = std::to_string(id) + ":" + flow + ":arr";
    ASSERT_TRUE(infoHolds(
        id,
        [&](const std::string& info) {
            const std::map<int, std::string> states = elementStates(info);
            return exists(file(1)) && exists(file(2)) && exists(file(3)) && states.count(3) != 0 &&
                   states.at(1) == "5" && states.at(2) == "5" && states.at(3) == "5";
        },
        60))
        << m_info << logs();
    ASSERT_NO_FATAL_FAILURE(expectAnswered("WKJobService", "WK_KillJobArrayInstance",
                                           "<JobName>" + array + "</JobName>"));
    ASSERT_NO_FATAL_FAILURE(stopAndStart());

    ASSERT_TRUE(infoHolds(
        id, [](const std::string& info) { return elementText(info, "state") == "3"; }, 15))
        << m_info << logs();
    EXPECT_EQ(jobField(m_info, array, "state"), "9") << m_info;
    EXPECT_EQ(elementStates(m_info), allStates(6, "9")) << m_info;
    expectKilled(1, 3);
    // Three places are free again: an element still waiting for one would
    // have been handed on before the marker's job.
    const long marker =
        publishAndTrigger(*m_daemon, "lkill_marker", markerFlow(m_out, "lkill_marker"));
    ASSERT_GT(marker, 0);
    EXPECT_TRUE(infoHolds(
        marker, [](const std::string& info) { return elementText(info, "state") == "2"; }, 60))
        << m_info << logs();
    expectNeverRan(4, 6);
    bool finishedExit = false;
    for (const HistoryEntry& record : historyOf(*m_daemon, array)) {
        finishedExit = finishedExit || (record.action == "Finished job" &&
                                        record.data.find("State=Exit") != std::string::npos);
    }
    EXPECT_TRUE(finishedExit) << historyText(*m_daemon);
}

// A batch array [1-6] whose elements follow those of another one element by
// element: three run, three wait in the batch system for their turn. The
// kill is answered 0, with or without a stop right after it: the running
// elements are killed, the waiting ones never start, not even once the
// elements they waited for have ended, and the array and its instance end
// Exit.
TEST_P(JobArrayKillAndRerun, ABatchArrayWithElementsWaitingInTheBatchSystemEndsWhenKilled) {
    SCOPED_TRACE(stopName(GetParam()));
    ASSERT_NO_FATAL_FAILURE(startDaemon("3"));
    const std::string flow = "root:bkill";
    const std::string gate = "until [ -f " + m_out.path() +
                             "/go.$VYQ_JOBINDEX ]; do sleep 0.2; done; touch " + m_out.path() +
                             "/first.$VYQ_JOBINDEX";
    const long id = publishAndTrigger(
        *m_daemon, "bkill",
        flowDocument(flow,
                     arrayJob(flow, "first", "vyr", gate) +
                         arrayJob(flow, "second", "vyr", elementCommand(m_out, "run", 8)),
                     arrayActivity(flow, "first", "[1-6]") +
                         arrayActivity(flow, "second", "[1-6]",
                                       "<Events CombinationType=\"And\"><Event "
                                       "GeneratorType=\"jobarray\">ElementDone(" +
                                           flow + ":first)</Event></Events>")));
    ASSERT_GT(id, 0);
    const std::string first = std::to_string(id) + ":" + flow + ":first";
    const std::string second = std::to_string(id) + ":" + flow + ":second";
    for (int index = 1; index <= 3; ++index) {
        make(m_out.path() + "/go." + std::to_string(index));
    }
    ASSERT_TRUE(
        eventually([&] { return exists(file(1)) && exists(file(2)) && exists(file(3)); }, 120))
        << instanceInfo(*m_daemon, id) << logs();
    ASSERT_NO_FATAL_FAILURE(expectAnswered("WKJobService", "WK_KillJobArrayInstance",
                                           "<JobName>" + second + "</JobName>"));
    ASSERT_NO_FATAL_FAILURE(stopAndStart());

    ASSERT_TRUE(infoHolds(
        id,
        [&](const std::string& info) {
            return jobField(info, second, "state") == "9" && elementText(info, "state") == "3";
        },
        30))
        << m_info << logs();
    expectKilled(1, 3);
    // What the waiting elements waited for comes now: had they not been
    // ended, they would start.
    for (int index = 4; index <= 6; ++index) {
        make(m_out.path() + "/go." + std::to_string(index));
    }
    ASSERT_TRUE(infoHolds(
        id, [&](const std::string& info) { return jobField(info, first, "state") == "7"; }, 60))
        << m_info << logs();
    const size_t secondAt = m_info.find("<name>" + second + "</name>");
    ASSERT_NE(secondAt, std::string::npos) << m_info;
    EXPECT_EQ(elementStates(m_info.substr(secondAt)), allStates(6, "9")) << m_info;
    EXPECT_EQ(elementText(m_info, "state"), "3") << m_info;
    // The batch system has ended every element of the killed array: none
    // can start any more.
    expectNeverRan(4, 6);
}

// A local array [1-3] whose element 2 exits on its first run; the instance
// ends Exit. With the one place taken by another instance's job, element 2
// is made the start point of a rerun of the exited elements and the
// instance rerun from its start points (both answered 0); the daemon is
// stopped while element 2 waits for the place. After the start, once the
// place is free, element 2 runs again: twice in all, the others once, and
// the instance ends Done.
TEST_P(JobArrayKillAndRerun, ARerunOfAnElementWaitingForAPlaceIsCarriedOutAcrossAStop) {
    SCOPED_TRACE(stopName(GetParam()));
    ASSERT_NO_FATAL_FAILURE(startDaemon("1"));
    const std::string flow = "root:rrun";
    const std::string out = m_out.path();
    const std::string command = "echo run >> " + out +
                                "/run.$VYQ_JOBINDEX; test $VYQ_JOBINDEX != 2 || test -f " + out +
                                "/again || { touch " + out + "/again; exit 1; }";
    const long id = publishAndTrigger(*m_daemon, "rrun",
                                      flowDocument(flow, arrayJob(flow, "arr", "local", command),
                                                   arrayActivity(flow, "arr", "[1-3]")));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(infoHolds(
        id, [](const std::string& info) { return elementText(info, "state") == "3"; }, 60))
        << m_info << logs();
    const long blocker = publishAndTrigger(
        *m_daemon, "rblock",
        rootFlowDocument("rblock", {{"hold",
                                     "local",
                                     {{"JobCmdLine", "touch " + out + "/holding; until [ -f " +
                                                         out + "/go ]; do sleep 0.2; done"}},
                                     ""}}));
    ASSERT_GT(blocker, 0);
    ASSERT_TRUE(eventually([&] { return exists(out + "/holding"); })) << logs();

    const std::string ids = std::to_string(id);
    ASSERT_NO_FATAL_FAILURE(
        expectAnswered("WKInstanceManager", "WK_SetJobArrayAsRerunStartingPoint",
                       "<id>" + ids +
                           "</id><jobname>arr</jobname><inallelements>false</inallelements>"
                           "<runExitedElements>true</runExitedElements><elementsListString>"
                           "</elementsListString><FAElementsListString></FAElementsListString>"));
    ASSERT_NO_FATAL_FAILURE(expectAnswered(
        "WKInstanceManager", "WK_RerunInstance",
        "<id>" + ids +
            "</id><variableList></variableList><startPointsOnly>true</startPointsOnly>"));
    // Element 2's submission waits for the place.
    ASSERT_TRUE(eventually([&] {
        for (const auto& [key, records] : historyByKey(*m_daemon)) {
            for (const HistoryEntry& record : records) {
                if (key.rfind(ids + ":" + flow + ":arr%", 0) == 0 &&
                    record.data == "Local job limit reached, requeue the job") {
                    return true;
                }
            }
        }
        return false;
    })) << historyText(*m_daemon);
    ASSERT_NO_FATAL_FAILURE(stopAndStart());

    make(out + "/go");
    ASSERT_TRUE(infoHolds(
        id, [](const std::string& info) { return elementText(info, "state") == "2"; }, 60))
        << m_info << logs();
    EXPECT_EQ(elementStates(m_info), allStates(3, "7")) << m_info;
    EXPECT_EQ(linesOf(file(1)).size(), 1u);
    EXPECT_EQ(linesOf(file(2)).size(), 2u);
    EXPECT_EQ(linesOf(file(3)).size(), 1u);
    EXPECT_EQ(logs().find("cannot rerun only its exited elements"), std::string::npos) << logs();
}

INSTANTIATE_TEST_SUITE_P(Stops, JobArrayKillAndRerun,
                         testing::Values(Stop::kNone, Stop::kTerm, Stop::kKill),
                         [](const testing::TestParamInfo<Stop>& info) {
                             return info.param == Stop::kNone   ? std::string("NoStop")
                                    : info.param == Stop::kTerm ? std::string("Sigterm")
                                                                : std::string("Kill9");
                         });
