// What ran once is told once under load, across a crash: eight clients
// trigger flows with a sub-flow, set variables of the instances by id while
// their jobs run, suspend and resume some and rerun those that failed; the
// daemon is killed with SIGKILL while they run and started again. Every
// instance a trigger acknowledged is found once, every job ran once for each
// of its runs, and no batch job has two "Finished job" records (nor two of
// its start). Batch jobs run through the stand-in batch system; each run
// appends a line to a marker file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const int kClients = 8;
// Each client's triggers a second, and how long the load lasts on each side
// of the kill.
const int kTriggersPerSecond = 4;
const auto kLoadBeforeKill = std::chrono::seconds(10);
const auto kLoadAfterKill = std::chrono::seconds(5);
const char* const kFlow = "root:load";

// Root's flow "load": "a" runs a moment, the sub-flow "sub" runs its job
// "s" after it, and "f" fails at its first run and ends Done when run again.
std::string loadFlow(const std::string& out) {
    const std::string f = kFlow;
    const std::string markers = out + "/markers";
    const auto mark = [&](const std::string& text) {
        return "echo " + text + "-$VYQ_JOBNAME &gt;&gt; " + markers;
    };
    return "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
           rootVyrJob(f + ":a", mark("a") + "; sleep 1") + rootVyrJob(f + ":sub:s", mark("s")) +
           rootVyrJob(f + ":f", mark("f") + "; test -e " + out +
                                    "/f-$VYQ_JOBNAME &amp;&amp; exit 0; touch " + out +
                                    "/f-$VYQ_JOBNAME; exit 1") +
           "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "a") + jobActivity(f, "f") +
           "<ActivityDef Name=\"sub\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
           ":sub\"><Events><Event GeneratorType=\"vyr\">Done(" + f +
           ":a)</Event></Events></ActivityDef></TaskweaveDef><TaskweaveDef Name=\"" + f +
           ":sub\">" + jobActivity(f + ":sub", "s") + "</TaskweaveDef></TaskweaveReq>";
}

class RecordsUnderLoad : public ::testing::Test {
  protected:
    RecordsUnderLoad() {
        m_out = m_files.file("out");
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_INFO"}});
        options.env = {{"TZ", "UTC"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
    }
    ~RecordsUnderLoad() override {
        if (m_daemon->running()) {
            m_daemon->stop();
        }
    }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string idCall(const std::string& service, const std::string& request, long id,
                       const std::string& more = "") const {
        return elementText(call(service, request, "<id>" + std::to_string(id) + "</id>" + more),
                           "return");
    }

    // One client until the deadline: a trigger at its pace, a variable set
    // by id on the instance triggered before it, every fourth instance
    // suspended and, once it reads so, resumed, and any instance of its own
    // that ended Exit run again. Requests the daemon did not answer (it is
    // down) count for nothing.
    void client(std::chrono::steady_clock::time_point until, std::vector<long>& mine) {
        const auto period = std::chrono::milliseconds(1000 / kTriggersPerSecond);
        auto next = std::chrono::steady_clock::now();
        size_t checked = 0;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_until(next);
            next += period;
            const std::string answer = call(
                "WKScheduler", "WK_TriggerFlow",
                "<flowName>" + std::string(kFlow) + "</flowName><variableList></variableList>");
            if (elementText(answer, "return") != "0") {
                continue;
            }
            const long id = std::stol(elementText(answer, "instanceId"));
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_acknowledged.push_back(id);
            }
            if (!mine.empty()) {
                (void)idCall("WKDaemonReconfig", "WK_SetVariableValues", mine.back(),
                             "<varlist>LOAD=" + std::to_string(id) + "</varlist>");
            }
            mine.push_back(id);
            if (mine.size() % 4 == 0 &&
                idCall("WKInstanceManager", "WK_SuspendInstance", id) == "0") {
                (void)eventually(
                    [&] {
                        const std::string state = elementText(instanceInfo(*m_daemon, id), "state");
                        return state == "5" || state == "6" || state.empty();
                    },
                    30);
                (void)idCall("WKInstanceManager", "WK_ResumeInstance", id);
            }
            // The oldest of its own not yet seen ended, one a round.
            if (checked < mine.size() && instanceFinished(*m_daemon, mine[checked])) {
                if (elementText(instanceInfo(*m_daemon, mine[checked]), "state") == "3") {
                    (void)idCall("WKInstanceManager", "WK_RerunInstance", mine[checked],
                                 "<variableList></variableList><startPointsOnly>false"
                                 "</startPointsOnly>");
                }
                ++checked;
            }
        }
    }
    void load(std::chrono::seconds span, std::vector<std::vector<long>>& owned) {
        const auto until = std::chrono::steady_clock::now() + span;
        std::vector<std::thread> clients;
        for (int n = 0; n < kClients; ++n) {
            clients.emplace_back([this, until, &owned, n] { client(until, owned[n]); });
        }
        for (std::thread& t : clients) {
            t.join();
        }
    }

    TempDir m_files;
    std::string m_out;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
    std::mutex m_lock;
    std::vector<long> m_acknowledged;
};

}  // namespace

// Run by hand (--gtest_also_run_disabled_tests): on a machine loaded beside
// it, the load takes longer than a suite's time for one test.
TEST_F(RecordsUnderLoad, DISABLED_EveryStepIsToldOnceAcrossAKill) {
    ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << logs();
    const std::string submitted =
        call("WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + loadFlow(m_out) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;

    std::vector<std::vector<long>> owned(kClients);
    load(kLoadBeforeKill, owned);
    // Jobs of the last triggers still run.
    m_daemon->stop(SIGKILL);
    ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << logs();
    load(kLoadAfterKill, owned);

    const std::vector<long> ids = m_acknowledged;
    ASSERT_GT(ids.size(), static_cast<size_t>(kClients)) << logs();
    const std::set<long> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an instance id acknowledged twice";
    // Every instance ends Done: one left suspended by the kill is resumed
    // (the answer for any other is a refusal), one that ended Exit is run
    // again.
    for (long id : ids) {
        const std::string state = elementText(instanceInfo(*m_daemon, id), "state");
        if (state == "5" || state == "6") {
            (void)idCall("WKInstanceManager", "WK_ResumeInstance", id);
        }
    }
    std::set<long> done;
    ASSERT_TRUE(eventually(
        [&] {
            for (long id : ids) {
                if (done.count(id) != 0 || !instanceFinished(*m_daemon, id)) {
                    continue;
                }
                const std::string state = elementText(instanceInfo(*m_daemon, id), "state");
                if (state == "2") {
                    done.insert(id);
                } else if (state == "3") {
                    (void)idCall("WKInstanceManager", "WK_RerunInstance", id,
                                 "<variableList></variableList><startPointsOnly>false"
                                 "</startPointsOnly>");
                }
            }
            return done.size() == ids.size();
        },
        900))
        << done.size() << " of " << ids.size() << " Done\n"
        << logs();

    const std::vector<std::string> marks = readLines(m_out + "/markers");
    const std::map<std::string, std::vector<HistoryEntry>> history = historyByKey(*m_daemon);
    for (long id : ids) {
        const std::string prefix = std::to_string(id) + ":" + kFlow + ":";
        const std::string inActive = m_daemon->workDir() +
                                     "/storage/flow_instance_storage/active/" + std::to_string(id) +
                                     ".dat";
        EXPECT_NE(access(inActive.c_str(), F_OK), 0) << id << " is both active and finished";
        // "f" fails once and is run again; the others run once.
        const std::vector<std::pair<std::string, size_t>> runs = {{"a", 1}, {"sub:s", 1}, {"f", 2}};
        for (const auto& [item, count] : runs) {
            const std::string name = prefix + item;
            const std::string marker = item.substr(item.rfind(':') + 1);
            EXPECT_EQ(countLines(marks, marker + "-" + name), count) << name;
            const auto found = history.find(name);
            ASSERT_NE(found, history.end()) << name;
            std::string told;
            for (const HistoryEntry& entry : found->second) {
                told += std::to_string(entry.time) + " " + entry.action + " " + entry.data + "\n";
            }
            SCOPED_TRACE(name + ":\n" + told);
            const std::vector<std::string> started = startedRuns(found->second);
            EXPECT_EQ(started.size(), count) << name;
            for (const std::string& jobId : std::set<std::string>(started.begin(), started.end())) {
                const RunRecords run = runRecords(found->second, jobId);
                EXPECT_EQ(run.started, 1) << name << " batch job " << jobId;
                EXPECT_LE(run.executed, 1) << name << " batch job " << jobId;
                EXPECT_EQ(run.finished, 1) << name << " batch job " << jobId;
            }
        }
    }
}
