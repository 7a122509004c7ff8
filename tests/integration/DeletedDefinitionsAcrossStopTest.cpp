// An instance whose definition is stored only for it (a run-once flow, the
// expanded copy of a flow with a dynamic item, a flow removed while the
// instance runs, the new definition of a rerun) is found again after a stop
// and after a crash: the daemon is stopped, by SIGTERM or by SIGKILL, while
// the first of its two batch jobs runs, and started again on the same
// folders. The instance ends Done among the finished ones, each job ran once
// (its run appends its name to a marker file), and nothing of it lies among
// the storage's unreadable leftovers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

enum class Kind { kRunOnce, kDynamicSubFlow, kDynamicFlowArray, kRemovedFlow, kRerunWithNewDef };

struct Row {
    const char* name;
    Kind kind;
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The two batch jobs "s" and "after" of the flow (or of the target a dynamic
// item runs): "s" appends its name to the marker file and sleeps, "after"
// waits for its Done and appends its own.
std::string twoJobs(const std::string& flow, const std::string& markers,
                    const std::string& firstCommand) {
    const std::string mark = "echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " + markers;
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + flow +
           ":s\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + firstCommand + "\"/></JobDef>" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + flow +
           ":after\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + mark + "\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + flow + "\"><ActivityDef Name=\"s\" ImplementType=\"Job\" " +
           "ImplementRefer=\"" + flow + ":s\"/><ActivityDef Name=\"after\" ImplementType=\"Job\" " +
           "ImplementRefer=\"" + flow + ":after\"><Events><Event GeneratorType=\"vyr\">Done(" +
           flow + ":s)</Event></Events></ActivityDef></TaskweaveDef>";
}

std::string document(const std::string& flow, const std::string& body) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"root\">" +
           body + "</TaskweaveReq>";
}

// A flow whose one item runs the stored flow root:target, as a sub-flow or
// as a flow array of two elements.
std::string dynamicDocument(bool array) {
    const std::string flow = "root:outer";
    return document(
        flow, "<JobDynamicFlowDef Name=\"" + flow +
                  ":part\"><TargetFlowDefName Value=\"root:target\"/><UpdateType "
                  "Value=\"Automatic\"/></JobDynamicFlowDef><TaskweaveDef Name=\"" +
                  flow + "\"><ActivityDef Name=\"part\" ImplementType=\"DynamicSubFlow\" " +
                  "ImplementRefer=\"" + flow + ":part\"" +
                  (array ? " FirstElement=\"1\" LastElement=\"2\"" : "") + "/></TaskweaveDef>");
}

class InstancesOfDeletedDefinitions : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions());
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr && m_daemon->running()) {
            m_daemon->stop();
        }
    }

    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string submit(const std::string& xml) const {
        return call("WKScheduler", "WK_SubmitFlow",
                    "<ready>true</ready><xmlFlowDef><![CDATA[" + xml + "]]></xmlFlowDef>");
    }
    std::string mark() const { return "echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " + m_markers; }
    std::string sleeper() const { return mark() + "; sleep 5"; }
    long triggered(const std::string& answer) const {
        EXPECT_EQ(elementText(answer, "return"), "0") << answer << m_daemon->log();
        return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId"))
                                                    : -1;
    }
    long trigger(const std::string& flow) const {
        return triggered(call("WKScheduler", "WK_TriggerFlow",
                              "<flowName>" + flow + "</flowName><variableList></variableList>"));
    }
    // The marker lines, one a run.
    std::vector<std::string> runs() const { return readLines(m_markers); }
    size_t runsOf(const std::string& job) const {
        size_t n = 0;
        for (const std::string& line : runs()) {
            n += line.size() >= job.size() &&
                 line.compare(line.size() - job.size(), job.size(), job) == 0;
        }
        return n;
    }

    // Starts the row's instance; its first job runs once this returns.
    long startInstance(Kind kind, size_t& firstJobs) {
        firstJobs = 1;
        long id = -1;
        switch (kind) {
            case Kind::kRunOnce: {
                const std::string xml =
                    document("root:once", twoJobs("root:once", m_markers, sleeper()));
                id = triggered(call("WKScheduler", "WK_SubmitAndRunFlow",
                                    "<xmlFlowDef><![CDATA[" + xml +
                                        "]]></xmlFlowDef><variableList></variableList>"));
                break;
            }
            case Kind::kDynamicSubFlow:
            case Kind::kDynamicFlowArray: {
                const bool array = kind == Kind::kDynamicFlowArray;
                firstJobs = array ? 2 : 1;
                const std::string target =
                    submit(document("root:target", twoJobs("root:target", m_markers, sleeper())));
                EXPECT_EQ(elementText(target, "return"), "0") << target;
                const std::string published =
                    call("WKScheduler", "WK_PublishFlow", "<flowName>root:target</flowName>");
                EXPECT_EQ(elementText(published, "return"), "0") << published;
                const std::string outer = submit(dynamicDocument(array));
                EXPECT_EQ(elementText(outer, "return"), "0") << outer;
                id = trigger("root:outer");
                break;
            }
            case Kind::kRemovedFlow: {
                const std::string stored =
                    submit(document("root:gone", twoJobs("root:gone", m_markers, sleeper())));
                EXPECT_EQ(elementText(stored, "return"), "0") << stored;
                id = trigger("root:gone");
                break;
            }
            case Kind::kRerunWithNewDef: {
                // The first run's job fails at once, leaving nothing marked;
                // the new definition's runs.
                const std::string stored =
                    submit(document("root:renew", twoJobs("root:renew", m_markers, "exit 1")));
                EXPECT_EQ(elementText(stored, "return"), "0") << stored;
                id = trigger("root:renew");
                if (id <= 0 || !eventually([&] { return instanceFinished(*m_daemon, id); })) {
                    ADD_FAILURE() << "the first run did not end\n" << m_daemon->log();
                    return -1;
                }
                const std::string rerun =
                    call("WKInstanceManager", "WK_RerunInstanceWithNewDef",
                         "<xmlFlowDef><![CDATA[" +
                             document("root:renew", twoJobs("root:renew", m_markers, sleeper())) +
                             "]]></xmlFlowDef><id>" + std::to_string(id) +
                             "</id><variableList></variableList><startPointsOnly>false"
                             "</startPointsOnly>");
                EXPECT_EQ(elementText(rerun, "return"), "0") << rerun << m_daemon->log();
                break;
            }
        }
        if (id <= 0) {
            return -1;
        }
        if (!eventually([&] { return runs().size() >= firstJobs; })) {
            ADD_FAILURE() << "the first job did not run\n"
                          << instanceInfo(*m_daemon, id) << m_daemon->log();
            return -1;
        }
        if (kind == Kind::kRemovedFlow) {
            const std::string removed = call("WKScheduler", "WK_RemoveFlow",
                                             "<flowName>root:gone</flowName><force>false</force>");
            EXPECT_EQ(elementText(removed, "return"), "0") << removed;
        }
        return id;
    }

    TempDir m_files;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

TEST_P(InstancesOfDeletedDefinitions, EndAfterTheStartAsWithoutTheStop) {
    const Row row = GetParam();
    size_t firstJobs = 0;
    const long id = startInstance(row.kind, firstJobs);
    ASSERT_GT(id, 0);
    const int status = m_daemon->stop(row.signal);
    if (row.signal == SIGTERM) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m_daemon->log();
    }
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting, 120)) << m_daemon->log();

    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
        << instanceInfo(*m_daemon, id) << m_daemon->log();
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(elementText(info, "return"), "0") << info;
    EXPECT_EQ(elementText(info, "state"), "2") << info << m_daemon->log();
    // Every job of the run ran once and ended Done.
    EXPECT_EQ(runsOf(":s"), firstJobs) << readFile(m_markers);
    EXPECT_EQ(runsOf(":after"), firstJobs) << readFile(m_markers);
    EXPECT_EQ(runs().size(), 2 * firstJobs) << readFile(m_markers);
    if (row.kind == Kind::kDynamicFlowArray) {
        // The answer gives an array's elements, not their jobs.
        EXPECT_EQ(countOf(info, "</index><state>2</state>"), 2) << info;
    } else {
        EXPECT_EQ(countOf(info, "<state>7</state>"), 2) << info;
    }
    EXPECT_EQ(countOf(info, "<state>9</state>"), 0) << info;
    const std::string error = m_daemon->workDir() + "/storage/error";
    EXPECT_TRUE(!fs::exists(error) || entryNames(error).empty())
        << (fs::exists(error) ? entryNames(error).front() : std::string());
    EXPECT_EQ(m_daemon->log().find("could not be read"), std::string::npos) << m_daemon->log();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, InstancesOfDeletedDefinitions,
    ::testing::Values(Row{"RunOnceTerm", Kind::kRunOnce, SIGTERM},
                      Row{"RunOnceKill", Kind::kRunOnce, SIGKILL},
                      Row{"DynamicSubFlowTerm", Kind::kDynamicSubFlow, SIGTERM},
                      Row{"DynamicSubFlowKill", Kind::kDynamicSubFlow, SIGKILL},
                      Row{"DynamicFlowArrayTerm", Kind::kDynamicFlowArray, SIGTERM},
                      Row{"DynamicFlowArrayKill", Kind::kDynamicFlowArray, SIGKILL},
                      Row{"RemovedFlowTerm", Kind::kRemovedFlow, SIGTERM},
                      Row{"RemovedFlowKill", Kind::kRemovedFlow, SIGKILL},
                      Row{"RerunWithNewDefTerm", Kind::kRerunWithNewDef, SIGTERM},
                      Row{"RerunWithNewDefKill", Kind::kRerunWithNewDef, SIGKILL}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
