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
#include <cstdlib>
#include <deque>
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
using Clock = std::chrono::steady_clock;

const int kClients = 8;
// Each client's triggers a second, and how long the load lasts on each side
// of the kill: every trigger is an instance of four batch jobs, which two
// loaded cores must run to their end within the test's bounds.
const int kTriggersPerSecond = 4;
const auto kLoadBeforeKill = std::chrono::seconds(3);
const auto kLoadAfterKill = std::chrono::seconds(2);
// How long the clients go on with their controls and reruns after their
// triggers: before the kill, so that it falls among them; after the start,
// at most, until each has seen its own instances end.
const auto kWorkBeforeKill = std::chrono::seconds(3);
const auto kWorkAfterKill = std::chrono::seconds(90);
// How long every instance acknowledged may take to end Done once the load
// is over.
const auto kAllDone = std::chrono::seconds(240);
const char* const kFlow = "root:load";
const char* const kRunAgain =
    "<variableList></variableList><startPointsOnly>false</startPointsOnly>";

// Root's flow "load": "a" runs two seconds, the sub-flow "sub" runs its job
// "s" after it, and "f" fails at its first run and ends Done when run again.
std::string loadFlow(const std::string& out) {
    const std::string f = kFlow;
    const std::string markers = out + "/markers";
    const auto mark = [&](const std::string& text) {
        return "echo " + text + "-$VYQ_JOBNAME &gt;&gt; " + markers;
    };
    return "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
           rootVyrJob(f + ":a", mark("a") + "; sleep 2") + rootVyrJob(f + ":sub:s", mark("s")) +
           rootVyrJob(f + ":f", mark("f") + "; test -e " + out +
                                    "/f-$VYQ_JOBNAME &amp;&amp; exit 0; touch " + out +
                                    "/f-$VYQ_JOBNAME; exit 1") +
           "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "a") + jobActivity(f, "f") +
           "<ActivityDef Name=\"sub\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
           ":sub\"><Events><Event GeneratorType=\"vyr\">Done(" + f +
           ":a)</Event></Events></ActivityDef></TaskweaveDef><TaskweaveDef Name=\"" + f +
           ":sub\">" + jobActivity(f + ":sub", "s") + "</TaskweaveDef></TaskweaveReq>";
}

// Suspended (5), or suspended before it started (6).
bool isSuspended(const std::string& state) {
    return state == "5" || state == "6";
}

// What one client has triggered, and the instances it still controls: each
// fourth is suspended, and resumed once it reads suspended. Users suspend at
// any moment, and a suspend answered while a job is being submitted is held
// back for the submission's end: half of them are suspended at once after
// their trigger, while the jobs "a" and "f" are being submitted, the others
// once "a" reads Done, while the sub-flow's job "s" is.
struct ClientState {
    std::vector<long> mine;
    // Those to suspend once "a" reads Done.
    std::deque<long> toSuspend;
    std::deque<long> toResume;
    // How many of mine have been looked at for a rerun.
    size_t checked = 0;
};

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
    std::string job(long id, const std::string& item) const {
        return std::to_string(id) + ":" + kFlow + ":" + item;
    }

    // The next steps of the first instances the client resumes and
    // suspends; a request or two each.
    void control(ClientState& client) {
        if (!client.toResume.empty()) {
            const long id = client.toResume.front();
            const std::string state = elementText(instanceInfo(*m_daemon, id), "state");
            if (isSuspended(state) || state.empty()) {
                // Answered or not (the daemon may be down), the test's end
                // resumes what is left suspended.
                (void)idCall("WKInstanceManager", "WK_ResumeInstance", id);
                client.toResume.pop_front();
            }
        }
        if (client.toSuspend.empty()) {
            return;
        }
        const long id = client.toSuspend.front();
        const std::string a = jobField(instanceInfo(*m_daemon, id), job(id, "a"), "state");
        if (a == "7") {
            client.toSuspend.pop_front();
            suspend(client, id);
        } else if (a != "3" && a != "1" && a != "0" && a != "5") {
            // "a" did not end Done (or the instance is gone): the sub-flow
            // does not start.
            client.toSuspend.pop_front();
        }
    }
    void suspend(ClientState& client, long id) {
        if (idCall("WKInstanceManager", "WK_SuspendInstance", id) == "0") {
            client.toResume.push_back(id);
            ++m_suspended;
        }
    }
    // One client: until triggersEnd a trigger at its pace and a variable
    // set by id on the instance triggered before it; until workEnds, or
    // once nothing is left to do after the triggers, a step of its controls
    // and the oldest of its own instances that ended Exit run again, one a
    // round. Requests the daemon did not answer (it is down) count for
    // nothing.
    void client(Clock::time_point triggersEnd, Clock::time_point workEnds, ClientState& state) {
        const auto period = std::chrono::milliseconds(1000 / kTriggersPerSecond);
        auto next = Clock::now();
        while (Clock::now() < workEnds) {
            std::this_thread::sleep_until(next);
            next += period;
            if (Clock::now() < triggersEnd) {
                trigger(state);
            } else if (state.toSuspend.empty() && state.toResume.empty() &&
                       state.checked == state.mine.size()) {
                return;
            }
            control(state);
            if (state.checked < state.mine.size() &&
                instanceFinished(*m_daemon, state.mine[state.checked])) {
                const long id = state.mine[state.checked];
                if (elementText(instanceInfo(*m_daemon, id), "state") == "3" &&
                    idCall("WKInstanceManager", "WK_RerunInstance", id, kRunAgain) == "0") {
                    ++m_runAgain;
                }
                ++state.checked;
            }
        }
    }
    void trigger(ClientState& state) {
        const std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + std::string(kFlow) + "</flowName><variableList></variableList>");
        if (elementText(answer, "return") != "0") {
            return;
        }
        const long id = std::atol(elementText(answer, "instanceId").c_str());
        if (id <= 0) {
            ADD_FAILURE() << "a trigger acknowledged without an instance: " << answer;
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_acknowledged.push_back(id);
        }
        if (!state.mine.empty()) {
            (void)idCall("WKDaemonReconfig", "WK_SetVariableValues", state.mine.back(),
                         "<varlist>LOAD=" + std::to_string(id) + "</varlist>");
        }
        state.mine.push_back(id);
        if (state.mine.size() % 8 == 0) {
            suspend(state, id);
        } else if (state.mine.size() % 4 == 0) {
            state.toSuspend.push_back(id);
        }
    }
    // The clients trigger for the span, then go on with their controls and
    // reruns for the work's span at most.
    void load(std::chrono::seconds triggers, std::chrono::seconds work,
              std::vector<ClientState>& clients) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (ClientState& state : clients) {
            threads.emplace_back([this, start, triggers, work, &state] {
                client(start + triggers, start + triggers + work, state);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    // Waits until every instance ends Done: one left suspended is resumed,
    // one that ended Exit (its "f" failed, the client's rerun was not made
    // or lost in the kill) is run again once. The instances not Done by the
    // deadline, with their states, otherwise.
    std::string waitUntilAllDone(const std::vector<long>& ids) {
        for (long id : ids) {
            if (isSuspended(elementText(instanceInfo(*m_daemon, id), "state"))) {
                (void)idCall("WKInstanceManager", "WK_ResumeInstance", id);
            }
        }
        std::set<long> done;
        std::set<long> runAgain;
        const auto deadline = Clock::now() + kAllDone * deadlineScale();
        while (done.size() < ids.size() && Clock::now() < deadline) {
            for (long id : ids) {
                if (done.count(id) != 0 || !instanceFinished(*m_daemon, id)) {
                    continue;
                }
                const std::string state = elementText(instanceInfo(*m_daemon, id), "state");
                if (state == "2") {
                    done.insert(id);
                } else if (state == "3" && runAgain.insert(id).second) {
                    (void)idCall("WKInstanceManager", "WK_RerunInstance", id, kRunAgain);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::string late;
        for (long id : ids) {
            if (done.count(id) == 0) {
                late += " " + std::to_string(id) + "(state " +
                        elementText(instanceInfo(*m_daemon, id), "state") +
                        (runAgain.count(id) != 0 ? ", run again" : "") + ")";
            }
        }
        return late;
    }

    TempDir m_files;
    std::string m_out;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
    std::mutex m_lock;
    std::vector<long> m_acknowledged;
    // What the clients' controls did, for the failures' messages.
    std::atomic<int> m_suspended{0};
    std::atomic<int> m_runAgain{0};
};

}  // namespace

TEST_F(RecordsUnderLoad, EveryStepIsToldOnceAcrossAKill) {
    ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << logs();
    const std::string submitted =
        call("WKScheduler", "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + loadFlow(m_out) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;

    std::vector<ClientState> clients(kClients);
    load(kLoadBeforeKill, kWorkBeforeKill, clients);
    // Jobs of the last triggers still run, and controls are under way.
    m_daemon->stop(SIGKILL);
    ASSERT_TRUE(startKeepingLogs(*m_daemon, m_runs)) << "the start after the kill\n" << logs();
    load(kLoadAfterKill, kWorkAfterKill * deadlineScale(), clients);

    const std::vector<long> ids = m_acknowledged;
    SCOPED_TRACE(std::to_string(ids.size()) + " instances, " + std::to_string(m_suspended) +
                 " suspended and resumed, " + std::to_string(m_runAgain) +
                 " run again by their clients");
    ASSERT_GT(ids.size(), static_cast<size_t>(kClients)) << logs();
    const std::set<long> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an instance id acknowledged twice";
    const std::string late = waitUntilAllDone(ids);
    ASSERT_TRUE(late.empty()) << "not Done within " << kAllDone.count()
                              << " s of the load's end:" << late << "\n"
                              << logs();

    const std::vector<std::string> marks = readLines(m_out + "/markers");
    const std::map<std::string, std::vector<HistoryEntry>> history = historyByKey(*m_daemon);
    for (long id : ids) {
        const std::string inActive = m_daemon->workDir() +
                                     "/storage/flow_instance_storage/active/" + std::to_string(id) +
                                     ".dat";
        EXPECT_NE(access(inActive.c_str(), F_OK), 0) << id << " is both active and finished";
        // "f" fails once and is run again; the others run once.
        const std::vector<std::pair<std::string, size_t>> runs = {{"a", 1}, {"sub:s", 1}, {"f", 2}};
        for (const auto& [item, count] : runs) {
            const std::string name = job(id, item);
            const std::string marker = item.substr(item.rfind(':') + 1);
            EXPECT_EQ(countLines(marks, marker + "-" + name), count) << name << " ran so often";
            const auto found = history.find(name);
            ASSERT_NE(found, history.end()) << name << " has no record";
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
