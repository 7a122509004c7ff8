// The daemon killed with SIGKILL at moments spread over the run of a fan-out
// of 50 batch jobs beside a job array of 30, and restarted on the same work
// folder each time: every job runs once, the start-up meets no timer calendar
// it lacks, and the flow's records are written once with the fields a run
// without a kill gives them.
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

#include "common/WKHistoryRecord.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
const int kFanOut = 50;
const int kElements = 30;
const int kKills = 3;

// Each job marks its run (its scoped name and, for an array element, its
// index) and sleeps a moment, so that kills find jobs running.
std::string jobDef(const std::string& item, const std::string& markers) {
    return "<JobDef ExecutionType=\"vyr\" Name=\"root:hist:" + item +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo &quot;$VYQ_JOBNAME "
           "$VYQ_JOBINDEX&quot; &gt;&gt; " +
           markers + "; sleep 0.2\"/></JobDef>";
}

std::string flowDocument(const std::string& markers) {
    std::string jobs = jobDef("arr", markers);
    std::string items =
        "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:hist:arr\" "
        "IndexList=\"[1-" +
        std::to_string(kElements) + "]\"/>";
    for (int i = 1; i <= kFanOut; ++i) {
        const std::string name = "fan" + std::to_string(i);
        jobs += jobDef(name, markers);
        items += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:hist:" + name + "\"/>";
    }
    return "<TaskweaveReq MainEntry=\"root:hist\" Operation=\"Schedule\" Owner=\"root\">" + jobs +
           "<TaskweaveDef Name=\"root:hist\">" + items + "</TaskweaveDef></TaskweaveReq>";
}

// A history record of one instance as runs of the same flow compare: the key
// without the instance id, the action, and the action data's items with the
// values that differ from run to run (ids, times, usage) left out and the
// instance id of the others made neutral.
struct Shape {
    std::string key;
    std::string action;
    std::string data;
    bool operator<(const Shape& other) const {
        return std::tie(key, action, data) < std::tie(other.key, other.action, other.data);
    }
};

std::string neutral(std::string text, const std::string& id) {
    // In names ("7:root:hist:fan1") and as the submission's flow id ("-fid 7").
    const std::regex own("(^|[^0-9])" + id + ":");
    const std::regex flowId("-fid " + id + "( |$)");
    return std::regex_replace(std::regex_replace(text, own, "$1ID:"), flowId, "-fid ID$1");
}

Shape shapeOf(const WKHistoryRecord& record, const std::string& id) {
    static const std::set<std::string> varying = {"JobId",    "StartTime", "FinishTime",
                                                  "CPUUsage", "Host",      "Index"};
    std::string data;
    size_t at = 0;
    const std::string& text = record.getActionData();
    while (at <= text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(at, end - at);
        const std::string name = item.substr(0, item.find('='));
        if (!item.empty()) {
            data += "|" + (varying.count(name) != 0 ? name + "=*" : neutral(item, id));
        }
        at = end + 1;
    }
    return {neutral(record.getKey(), id), record.getAction(), data};
}

class HistoryAcrossKills : public ::testing::Test {
  protected:
    HistoryAcrossKills() : m_daemon(daemonflows::rootDemoOptions(conf())) {}
    // The history files are read with the daemon's own reader.
    static void SetUpTestSuite() { WKHistoryRecord::initCategoryNames(); }

    std::map<std::string, std::string> conf() const {
        return {{"QN_DEFAULT_FLOW_WORKING_DIR", m_jobs.path()},
                {"QN_LOG_MASK", "LOG_DEBUG"},
                {"QN_EXECUTION_AGENT_THREADS", "5"}};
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
    std::string logs() const {
        std::string text;
        for (int run = 1; run <= m_runs; ++run) {
            text += "---- run " + std::to_string(run) + "\n" +
                    readFile(m_daemon.dir().file("stderr.log." + std::to_string(run)));
        }
        return text + "---- last run\n" + m_daemon.log();
    }
    size_t batchRecords() const {
        return readLines(m_daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events").size();
    }
    // The history records of one instance, in the order written.
    std::vector<WKHistoryRecord> history(long id) const {
        std::vector<WKHistoryRecord> found;
        const std::string prefix = std::to_string(id) + ":";
        for (const std::string& name : entryNames(m_daemon.workDir() + "/history")) {
            for (const std::string& line : readLines(m_daemon.workDir() + "/history/" + name)) {
                WKHistoryRecord::LineFields fields;
                if (WKHistoryRecord::scanLine(line, fields) == 0 &&
                    fields.key.substr(0, prefix.size()) == prefix) {
                    found.emplace_back(fields);
                }
            }
        }
        return found;
    }
    std::multiset<Shape> shapes(long id) const {
        std::multiset<Shape> all;
        for (const WKHistoryRecord& record : history(id)) {
            all.insert(shapeOf(record, std::to_string(id)));
        }
        return all;
    }
    bool waitUntilFinished(long id) {
        return eventually([&] { return daemonflows::instanceFinished(m_daemon, id); }, 600);
    }

    TempDir m_jobs;
    DaemonRunner m_daemon;
    int m_runs = 0;
};

std::string describe(const std::multiset<Shape>& shapes) {
    std::string text;
    for (const Shape& shape : shapes) {
        text += "  " + shape.key + " | " + shape.action + " | " + shape.data + "\n";
    }
    return text;
}

}  // namespace

TEST_F(HistoryAcrossKills, EveryJobRunsOnceAndTheFlowsRecordsAreWrittenOnceWithTheirFields) {
    const std::string markers = m_jobs.file("markers");
    ASSERT_TRUE(start()) << logs();
    const std::string document = flowDocument(markers);

    // A run without a kill: the records every run of the flow writes.
    const long reference = daemonflows::publishAndTrigger(m_daemon, "hist", document);
    ASSERT_GT(reference, 0) << logs();
    ASSERT_TRUE(waitUntilFinished(reference)) << logs();
    const size_t perRun = batchRecords();
    const std::multiset<Shape> expected = shapes(reference);

    // The same flow again, killed at three moments: one in each third of the
    // batch system's records a run writes, a random moment within it.
    const unsigned seed = [] {
        const char* given = std::getenv("WK_TEST_SEED");
        return given != nullptr ? static_cast<unsigned>(std::stoul(given))
                                : static_cast<unsigned>(std::random_device{}());
    }();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (WK_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    const std::string triggered =
        daemonflows::callAsRoot(m_daemon, "WKScheduler", "WK_TriggerFlow",
                                "<flowName>root:hist</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    const long id = std::stol(elementText(triggered, "instanceId"));
    for (int k = 0; k < kKills; ++k) {
        const size_t third = perRun / kKills;
        const size_t target =
            perRun + k * third + std::uniform_int_distribution<size_t>(1, third)(random);
        (void)eventually([&] { return batchRecords() >= target; }, 300);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)));
        m_daemon.stop(SIGKILL);
        ASSERT_TRUE(start()) << "kill " << k << "\n" << logs();
    }
    ASSERT_TRUE(waitUntilFinished(id)) << daemonflows::instanceInfo(m_daemon, id) << logs();

    // Every job ran once.
    std::map<std::string, int> runs;
    for (const std::string& line : readLines(markers)) {
        ++runs[line];
    }
    const std::string prefix = std::to_string(id) + ":root:hist:";
    for (int i = 1; i <= kFanOut; ++i) {
        EXPECT_EQ(runs[prefix + "fan" + std::to_string(i) + " 0"], 1) << "fan" << i;
    }
    for (int i = 1; i <= kElements; ++i) {
        int element = 0;
        for (const auto& entry : runs) {
            if (entry.first.rfind(prefix + "arr", 0) == 0 &&
                entry.first.substr(entry.first.rfind(' ') + 1) == std::to_string(i)) {
                element += entry.second;
            }
        }
        EXPECT_EQ(element, 1) << "arr[" << i << "]";
    }

    // The flow's and the jobs' records once each, with the fields of the run
    // without a kill: a job that ended while the daemon was down carries its
    // submission's command and folder as a live one does, and the steps of a
    // submission that a kill cut short, made again by the restart, stand
    // once.
    EXPECT_EQ(describe(shapes(id)), describe(expected));

    const int status = m_daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The start-up found every calendar it replayed into.
    EXPECT_EQ(logs().find("does not exist"), std::string::npos);
}
