// An instance whose stored file cannot be read when the daemon starts: the
// copy the last write replaced takes its place and the instance runs on to
// its end; where no copy can be read the instance is reported lost, in the
// log, the history and the answers about it, and its files are kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

// Root's flow "rec": "gate" runs until the go file is there (or the test's
// folder is gone: a run the test leaves behind must end), "last" waits for
// gate's Done.
std::string flowDocument(const TempDir& files) {
    const std::string gate = "echo g &gt;&gt; " + files.file("runs") + "; while [ -d " +
                             files.path() + " ] &amp;&amp; [ ! -e " + files.file("go") +
                             " ]; do sleep 0.2; done";
    return "<TaskweaveReq MainEntry=\"root:rec\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:rec:gate\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"" +
           gate +
           "\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:rec:last\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo l &gt;&gt; " +
           files.file("last") +
           "\"/></JobDef>"
           "<TaskweaveDef Name=\"root:rec\">"
           "<ActivityDef Name=\"gate\" ImplementType=\"Job\" ImplementRefer=\"root:rec:gate\"/>"
           "<ActivityDef Name=\"last\" ImplementType=\"Job\" ImplementRefer=\"root:rec:last\">"
           "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(root:rec:gate)"
           "</Event></Events></ActivityDef>"
           "</TaskweaveDef></TaskweaveReq>";
}

class InstanceFileRecovery : public ::testing::Test {
  protected:
    InstanceFileRecovery()
        : m_daemon(daemonflows::rootDemoOptions(
              {{"QN_DEFAULT_FLOW_WORKING_DIR", m_files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}})) {}

    // The instance of the flow, once its gate job runs.
    long triggerAndWaitForTheGate() {
        if (!(m_daemon.start() && m_daemon.waitForLog(kAccepting, 120))) {
            ADD_FAILURE() << m_daemon.log();
            return -1;
        }
        const long id = daemonflows::publishAndTrigger(m_daemon, "rec", flowDocument(m_files));
        if (id <= 0) {
            return -1;
        }
        if (!eventually([&] { return fs::exists(m_files.file("runs")); }, 600)) {
            ADD_FAILURE() << instanceInfo(m_daemon, id) << m_daemon.log();
            return -1;
        }
        return id;
    }
    static std::string gate(long id) { return std::to_string(id) + ":root:rec:gate"; }
    static std::string last(long id) { return std::to_string(id) + ":root:rec:last"; }
    std::string storage() const { return m_daemon.workDir() + "/storage/"; }
    std::string active(long id) const {
        return storage() + "flow_instance_storage/active/" + std::to_string(id) + ".dat";
    }
    std::string previous(long id) const {
        return storage() + "flow_instance_storage/previous/" + std::to_string(id) + ".dat";
    }
    // Restarts the daemon on the same folder, keeping the first run's log.
    bool restart() {
        m_firstLog = m_daemon.log();
        fs::rename(m_daemon.dir().file("stderr.log"), m_daemon.dir().file("stderr.log.1"));
        return m_daemon.start() && m_daemon.waitForLog(kAccepting, 120);
    }

    TempDir m_files;
    DaemonRunner m_daemon;
    std::string m_firstLog;
};

}  // namespace

TEST_F(InstanceFileRecovery, AnUnreadableFileIsRecoveredFromItsPreviousCopyAndRunsToItsEnd) {
    const long id = triggerAndWaitForTheGate();
    ASSERT_GT(id, 0);
    // The stop writes the instance once more: the file it replaces is kept.
    m_daemon.stop(SIGTERM);
    ASSERT_TRUE(fs::exists(previous(id))) << m_daemon.log();
    // The file in place is torn, as a write cut off inside a record leaves it.
    const std::string whole = readFile(active(id));
    ASSERT_FALSE(whole.empty());
    writeFile(active(id), whole.substr(0, whole.size() / 2));

    ASSERT_TRUE(restart()) << m_daemon.log();
    const std::string line =
        "The flow instance " + std::to_string(id) + " could not be read from " + active(id) + " (";
    EXPECT_NE(m_daemon.log().find(line), std::string::npos) << m_daemon.log();
    EXPECT_EQ(readFile(storage() + "error/" + std::to_string(id) + ".dat"),
              whole.substr(0, whole.size() / 2));

    writeFile(m_files.file("go"), "");
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(m_daemon, id); }, 600))
        << instanceInfo(m_daemon, id) << m_daemon.log();
    const std::string info = instanceInfo(m_daemon, id);
    EXPECT_EQ(elementText(info, "return"), "0") << info;
    for (const std::string& job : {gate(id), last(id)}) {
        EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    }
    EXPECT_EQ(readFile(m_files.file("last")), "l\n");
}

TEST_F(InstanceFileRecovery, AnInstanceWithoutAReadableCopyIsReportedLost) {
    const long id = triggerAndWaitForTheGate();
    ASSERT_GT(id, 0);
    m_daemon.stop(SIGKILL);
    const std::string name = std::to_string(id) + ".dat";
    // An earlier loss of the same id left its evidence.
    writeFile(storage() + "error/" + name + ".lost", "earlier");
    writeFile(active(id), "<WKFlowInstance> torn");
    writeFile(previous(id), "torn as well");

    ASSERT_TRUE(restart()) << m_daemon.log();
    const std::string kept = storage() + "error/" + name + ".lost.1";
    const std::string line =
        "The flow instance " + std::to_string(id) + " is lost: neither " + active(id);
    EXPECT_NE(m_daemon.log().find(line), std::string::npos) << m_daemon.log();
    EXPECT_NE(m_daemon.log().find("; the file is kept as " + kept + "."), std::string::npos)
        << m_daemon.log();
    EXPECT_EQ(readFile(storage() + "error/" + name + ".lost"), "earlier");
    EXPECT_EQ(readFile(kept), "<WKFlowInstance> torn");
    EXPECT_EQ(readFile(storage() + "error/" + name + ".prev"), "torn as well");
    EXPECT_FALSE(fs::exists(active(id)));
    EXPECT_NE(daemonflows::historyText(m_daemon).find("Flow instance lost"), std::string::npos)
        << daemonflows::historyText(m_daemon);

    const std::string info = instanceInfo(m_daemon, id);
    EXPECT_EQ(elementText(info, "return"), "8004") << info;
    EXPECT_NE(info.find("The flow instance " + std::to_string(id) +
                        " could not be recovered: its stored file could not be read; what is "
                        "left of it is kept as " +
                        kept + "."),
              std::string::npos)
        << info;
}

// The file written at the instance's completion cannot be read back, and the
// copy it replaced is of the instance still running: asked for, the instance
// is that copy, back among the active ones, and the next start runs it on to
// its end.
TEST_F(InstanceFileRecovery, AnUnreadableFinishedFileWithARunningCopyRunsOnFromTheActiveOnes) {
    const long id = triggerAndWaitForTheGate();
    ASSERT_GT(id, 0);
    m_daemon.stop(SIGKILL);
    const std::string name = std::to_string(id) + ".dat";
    const std::string finished = storage() + "flow_instance_storage/finished/" + name;
    // As a completion leaves it: the running state kept as the previous
    // copy, the finished file in place, here torn.
    fs::rename(active(id), previous(id));
    writeFile(finished, "<WKFlowInstance> torn");

    ASSERT_TRUE(restart()) << m_daemon.log();
    ASSERT_TRUE(eventually([&] {
        return elementText(instanceInfo(m_daemon, id), "return") == "0" && fs::exists(active(id));
    })) << instanceInfo(m_daemon, id)
        << m_daemon.log();
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_EQ(readFile(storage() + "error/" + name), "<WKFlowInstance> torn");
    EXPECT_NE(m_daemon.log().find("its previous copy, of the instance not yet complete, was put "
                                  "in its place as " +
                                  active(id)),
              std::string::npos)
        << m_daemon.log();

    m_daemon.stop(SIGTERM);
    ASSERT_TRUE(restart()) << m_daemon.log();
    writeFile(m_files.file("go"), "");
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(m_daemon, id); }, 600))
        << instanceInfo(m_daemon, id) << m_daemon.log();
    const std::string info = instanceInfo(m_daemon, id);
    for (const std::string& job : {gate(id), last(id)}) {
        EXPECT_EQ(jobField(info, job, "state"), "7") << info;
    }
    EXPECT_EQ(readFile(m_files.file("last")), "l\n");
}
