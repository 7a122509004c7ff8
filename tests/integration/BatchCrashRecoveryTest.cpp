// The daemon killed with SIGKILL at random moments while flows of batch jobs
// run under the stand-in batch system, and restarted on the same work folder:
// every job's command runs exactly once, jobs that end while the daemon is
// down are ended from the event log after the restart, and every instance
// ends Done and is kept among the finished ones once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
const int kFanOut = 24;
const int kChain = 25;

// A batch job of root's whose command appends its scoped name (the stand-in
// gives it in VYQ_JOBNAME) to the marker file, then waits as long as asked.
std::string jobDef(const std::string& flow, const std::string& item, const std::string& markers,
                   const std::string& pause) {
    std::string command = "echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " + markers;
    if (!pause.empty()) {
        command += "; sleep " + pause;
    }
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + flow + ":" + item +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
}

std::string activity(const std::string& flow, const std::string& item, const std::string& after) {
    std::string text = "<ActivityDef Name=\"" + item +
                       "\" ImplementType=\"Job\" ImplementRefer=\"" + flow + ":" + item + "\"";
    if (after.empty()) {
        return text + "/>";
    }
    return text + "><Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(" + flow +
           ":" + after + ")</Event></Events></ActivityDef>";
}

// The items of the flow: "start", then a fan-out of jobs that each wait a
// moment (so that some are running when the daemon dies) beside a chain.
std::vector<std::string> itemNames() {
    std::vector<std::string> names = {"start"};
    for (int i = 1; i <= kFanOut; ++i) {
        names.push_back("fan" + std::to_string(i));
    }
    for (int i = 1; i <= kChain; ++i) {
        names.push_back("chain" + std::to_string(i));
    }
    return names;
}

std::string flowDocument(const std::string& markers) {
    const std::string flow = "root:crash";
    std::string jobs = jobDef(flow, "start", markers, "");
    std::string items = activity(flow, "start", "");
    for (int i = 1; i <= kFanOut; ++i) {
        const std::string name = "fan" + std::to_string(i);
        jobs += jobDef(flow, name, markers, "1");
        items += activity(flow, name, "start");
    }
    for (int i = 1; i <= kChain; ++i) {
        const std::string name = "chain" + std::to_string(i);
        jobs += jobDef(flow, name, markers, "");
        items += activity(flow, name, i == 1 ? "start" : "chain" + std::to_string(i - 1));
    }
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Owner=\"root\">" + jobs +
           "<TaskweaveDef Name=\"" + flow + "\">" + items + "</TaskweaveDef></TaskweaveReq>";
}

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& body) {
    return sendRequest(daemon.port(), service, body, {}, "root").body;
}

long trigger(const DaemonRunner& daemon) {
    const std::string answer =
        call(daemon, "WKScheduler",
             "<WK_TriggerFlow><flowName>root:crash</flowName><variableList></variableList>"
             "</WK_TriggerFlow>");
    return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId")) : -1;
}

class BatchCrashRecovery : public ::testing::Test {
  protected:
    BatchCrashRecovery() : m_daemon(options()) {}

    DaemonRunner::Options options() const {
        DaemonRunner::Options o;
        o.conf = {{"QN_ADMINS", "root"},
                  {"QN_DEMO", "Y"},
                  {"QN_DEFAULT_FLOW_WORKING_DIR", m_jobs.path()},
                  // Submissions side by side, as an operator would run it.
                  {"QN_EXECUTION_AGENT_THREADS", "5"}};
        return o;
    }
    // Starts (or restarts) the daemon on the same work folder; the log of
    // each earlier run is kept beside it.
    bool start() {
        const std::string log = m_daemon.dir().file("stderr.log");
        if (std::filesystem::exists(log)) {
            std::filesystem::rename(log, log + "." + std::to_string(++m_runs));
        }
        return m_daemon.start() && m_daemon.waitForLog(kAccepting, 120);
    }
    // The first start, with the flow whose jobs mark the file submitted.
    void startWithTheFlow(const std::string& markers) {
        ASSERT_EQ(access((DaemonRunner::simDir() + "/vqsub").c_str(), X_OK), 0)
            << "the stand-in batch system's vqsub is not built";
        ASSERT_TRUE(start()) << logs();
        const std::string submitted =
            call(m_daemon, "WKScheduler",
                 "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(markers) +
                     "]]></xmlFlowDef></WK_SubmitFlow>");
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    }
    std::string logs() const {
        std::string text;
        for (int run = 1; run <= m_runs; ++run) {
            text += "---- run " + std::to_string(run) + "\n" +
                    readFile(m_daemon.dir().file("stderr.log." + std::to_string(run)));
        }
        return text + "---- last run\n" + m_daemon.log();
    }
    std::vector<std::string> records(const std::string& type) const {
        std::vector<std::string> found;
        for (const std::string& line :
             readLines(m_daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            if (line.rfind("\"" + type + "\"", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    // The scoped job names of the records of a type (JOB_NEW names its job).
    std::multiset<std::string> newJobNames() const {
        std::multiset<std::string> names;
        static const std::regex quoted("\"(\\d+:root:crash:[a-z0-9]+)\"");
        for (const std::string& line : records("JOB_NEW")) {
            std::smatch m;
            if (std::regex_search(line, m, quoted)) {
                names.insert(m[1]);
            }
        }
        return names;
    }
    // The scoped name of the job a record names by its id, from its JOB_NEW.
    std::string jobNameOf(const std::string& record) const {
        static const std::regex id(R"(^"[A-Z_]+" "[^"]*" \d+ (\d+) )");
        std::smatch m;
        if (!std::regex_search(record, m, id)) {
            return "<no id in " + record + ">";
        }
        const std::regex named("^\"JOB_NEW\" \"[^\"]*\" \\d+ " + m[1].str() +
                               " .*\"(\\d+:root:crash:[a-z0-9]+)\"");
        for (const std::string& line : records("JOB_NEW")) {
            std::smatch n;
            if (std::regex_search(line, n, named)) {
                return n[1];
            }
        }
        return "<no JOB_NEW for " + record + ">";
    }
    std::string storageFile(const std::string& kind, long id) const {
        return m_daemon.workDir() + "/storage/flow_instance_storage/" + kind + "/" +
               std::to_string(id) + ".dat";
    }

    TempDir m_jobs;
    DaemonRunner m_daemon;
    int m_runs = 0;
};

}  // namespace

TEST_F(BatchCrashRecovery, EveryJobRunsOnceAndEveryInstanceEndsDoneAcrossKills) {
    const std::string markers = m_jobs.file("markers");
    ASSERT_NO_FATAL_FAILURE(startWithTheFlow(markers));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<long> instances;
    for (int i = 0; i < 2; ++i) {
        const long id = trigger(m_daemon);
        ASSERT_GT(id, 0) << logs();
        instances.insert(id);
    }

    // Several kills, each once the batch system has taken a random number of
    // further jobs; the daemon stays down a random moment. Once, from the
    // second kill on, it stays down until a job that was running has ended,
    // so that its end is read from the event log only after the restart.
    // Until that has happened a kill waits for a running job: on a slow
    // machine the fan-out may be over before the second kill, and only the
    // chain's quick jobs are left; the instance triggered at the third kill
    // brings a fan-out of its own.
    const size_t total = 3 * itemNames().size();
    const int kills = 5;
    std::set<std::string> endedWhileDown;
    for (int k = 0; k < kills; ++k) {
        const size_t before = records("JOB_NEW").size();
        const size_t more = std::uniform_int_distribution<size_t>(1, 12)(random);
        const size_t target = std::min(before + more, total - 1);
        // Some kills land while jobs are being taken, others a moment later.
        (void)eventually([&] { return records("JOB_NEW").size() >= target; }, 120);
        const bool wantEndWhileDown = k >= 1 && endedWhileDown.empty();
        if (wantEndWhileDown) {
            (void)eventually(
                [&] { return records("JOB_START").size() > records("JOB_FINISH").size(); }, 60);
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        }
        m_daemon.stop(SIGKILL);
        const size_t started = records("JOB_START").size();
        const size_t finished = records("JOB_FINISH").size();
        if (wantEndWhileDown && started > finished) {
            ASSERT_TRUE(eventually([&] { return records("JOB_FINISH").size() > finished; }, 60));
            const std::vector<std::string> ended = records("JOB_FINISH");
            for (size_t i = finished; i < ended.size(); ++i) {
                endedWhileDown.insert(jobNameOf(ended[i]));
            }
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        }
        ASSERT_TRUE(start()) << "kill " << k << "\n" << logs();
        if (k == 2) {
            // An instance triggered between two kills is kept as well.
            const long id = trigger(m_daemon);
            ASSERT_GT(id, 0) << logs();
            instances.insert(id);
        }
    }

    // Every instance ends Done with every item Done.
    for (long id : instances) {
        std::string answer;
        EXPECT_TRUE(eventually(
            [&] {
                answer = call(m_daemon, "WKInstanceManager",
                              "<WK_GetInstanceInfo><id>" + std::to_string(id) + "</id>" +
                                  "</WK_GetInstanceInfo>");
                return elementText(answer, "state") == "2";
            },
            180))
            << "instance " << id << "\n"
            << answer << logs();
        const std::map<std::string, std::string> states = jobStates(answer);
        EXPECT_EQ(states.size(), itemNames().size()) << answer;
        for (const std::string& item : itemNames()) {
            const std::string name = std::to_string(id) + ":root:crash:" + item;
            auto found = states.find(name);
            EXPECT_TRUE(found != states.end() && found->second == "7") << name << "\n" << answer;
        }
    }

    // Each job's command ran once, and the batch system took it once.
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(markers)) {
        ++marked[line];
    }
    const std::multiset<std::string> taken = newJobNames();
    for (long id : instances) {
        for (const std::string& item : itemNames()) {
            const std::string name = std::to_string(id) + ":root:crash:" + item;
            EXPECT_EQ(marked[name], 1) << name;
            EXPECT_EQ(taken.count(name), 1u) << name;
        }
    }
    EXPECT_EQ(marked.size(), instances.size() * itemNames().size());

    // The jobs whose records came while the daemon was down were ended from
    // them: the follower read them after the restart, and nothing ran again.
    EXPECT_FALSE(endedWhileDown.empty()) << "no job was running at any kill from the second on";
    for (const std::string& name : endedWhileDown) {
        EXPECT_EQ(marked[name], 1) << name;
    }

    // Every instance is among the finished ones, once, and no other is.
    EXPECT_TRUE(eventually(
        [&] {
            for (long id : instances) {
                if (!std::filesystem::exists(storageFile("finished", id)) ||
                    std::filesystem::exists(storageFile("active", id))) {
                    return false;
                }
            }
            return true;
        },
        120))
        << logs();
    std::set<std::string> finishedFiles;
    for (const auto& entry : std::filesystem::directory_iterator(
             m_daemon.workDir() + "/storage/flow_instance_storage/finished")) {
        finishedFiles.insert(entry.path().filename().string());
    }
    std::set<std::string> expected;
    for (long id : instances) {
        expected.insert(std::to_string(id) + ".dat");
    }
    EXPECT_EQ(finishedFiles, expected);
    const int status = m_daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logs();
}

// The follower dies after publishing a batch of records that ended jobs and
// before saving the batch's position. The restarted daemon reads the batch
// again, ends and all: no job runs twice, none is taken by the batch system
// twice, and the instance ends Done.
TEST_F(BatchCrashRecovery, AReplayedBatchRunsAndEndsNoJobTwice) {
    const std::string markers = m_jobs.file("markers");
    // Ten jobs ended: the daemon dies with earlier batches saved.
    m_daemon.setEnv("WK_FAULT_KILL_BEFORE_POSITION_SAVE", "10");
    ASSERT_NO_FATAL_FAILURE(startWithTheFlow(markers));
    const long id = trigger(m_daemon);
    ASSERT_GT(id, 0) << logs();

    const int status = m_daemon.waitForExit(300);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << logs();
    ASSERT_NE(m_daemon.log().find("killed before saving the position"), std::string::npos)
        << logs();
    // What the restart reads again holds a job's end.
    const std::string position = readFile(m_daemon.workDir() + "/system/vyr.events");
    const size_t saved = position.empty() ? 0 : std::stoul(position);
    const std::string live = readFile(m_daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events");
    ASSERT_LT(saved, live.size());
    EXPECT_NE(live.find("\n\"JOB_STATUS\"", saved > 0 ? saved - 1 : 0), std::string::npos)
        << "saved at " << saved << "\n"
        << live;

    m_daemon.setEnv("WK_FAULT_KILL_BEFORE_POSITION_SAVE", "");
    ASSERT_TRUE(start()) << logs();
    std::string answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = call(
                m_daemon, "WKInstanceManager",
                "<WK_GetInstanceInfo><id>" + std::to_string(id) + "</id></WK_GetInstanceInfo>");
            return elementText(answer, "state") == "2";
        },
        600))
        << answer << logs();
    const std::map<std::string, std::string> states = jobStates(answer);
    std::map<std::string, int> marked;
    for (const std::string& line : readLines(markers)) {
        ++marked[line];
    }
    const std::multiset<std::string> taken = newJobNames();
    for (const std::string& item : itemNames()) {
        const std::string name = std::to_string(id) + ":root:crash:" + item;
        auto found = states.find(name);
        EXPECT_TRUE(found != states.end() && found->second == "7") << name << "\n" << answer;
        EXPECT_EQ(marked[name], 1) << name;
        EXPECT_EQ(taken.count(name), 1u) << name;
    }
    EXPECT_EQ(marked.size(), itemNames().size());
    const int stopped = m_daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << logs();
}
