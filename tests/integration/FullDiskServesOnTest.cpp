// The daemon's whole work directory on a small filesystem that fills while
// flows of batch jobs run, and frees again: the daemon lives through it.
// Requests that would store something are refused with a readable reason,
// requests that only read are answered, a job is submitted only once its
// submission is recorded, and once there is room again new work is taken
// without a restart, every instance ends and no job runs twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";

// The work directory moved onto a 20 MB tmpfs mounted in its place, for the
// test's lifetime. The stand-in batch system keeps its own state (its event
// log, its job table) under the work directory too: that part stays on the
// roomy filesystem, reached through a link, since a batch system that cannot
// write its own log is not what is tried here.
class SmallWorkDir {
  public:
    bool mountOver(const std::string& runDir) {
        if (mounted()) {
            return true;
        }
        const std::string work = runDir + "/work";
        const std::string kept = runDir + "/work.before";
        std::error_code ignored;
        fs::rename(work, kept, ignored);
        fs::create_directories(work);
        if (mount("tmpfs", work.c_str(), "tmpfs", 0, "size=20m") != 0) {
            m_error = strerror(errno);
            fs::remove_all(work, ignored);
            fs::rename(kept, work, ignored);
            return false;
        }
        m_folder = work;
        fs::rename(kept + "/vyq", runDir + "/vyq", ignored);
        fs::copy(kept, work, fs::copy_options::recursive, ignored);
        fs::create_directory_symlink(runDir + "/vyq", work + "/vyq", ignored);
        fs::remove_all(kept, ignored);
        return true;
    }
    ~SmallWorkDir() { unmount(); }
    void unmount() {
        if (!m_folder.empty() && umount(m_folder.c_str()) != 0) {
            (void)umount2(m_folder.c_str(), MNT_DETACH);
        }
        m_folder.clear();
    }
    bool mounted() const { return !m_folder.empty(); }
    const std::string& error() const { return m_error; }

    // Fills what is left with a filler file, until the filesystem refuses.
    void fill() const {
        FILE* out = fopen((m_folder + "/filler").c_str(), "w");
        if (out == nullptr) {
            return;
        }
        std::vector<char> block(64 * 1024, 'x');
        while (fwrite(block.data(), 1, block.size(), out) == block.size() && fflush(out) == 0) {
        }
        while (fputc('x', out) != EOF && fflush(out) == 0) {
        }
        fclose(out);
    }
    void free() const { (void)unlink((m_folder + "/filler").c_str()); }

  private:
    std::string m_folder;
    std::string m_error;
};

// Job "a" marks its run and waits for the go file; "b" follows a's Done and
// marks its run. Both mark their scoped name (VYQ_JOBNAME) in one file.
std::string flowDocument(const TempDir& files) {
    const std::string marks = files.file("marks");
    return "<TaskweaveReq MainEntry=\"root:full\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:full:a\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " +
           marks + "; while [ ! -e " + files.file("go") +
           " ]; do sleep 0.2; done\"/></JobDef>"
           "<JobDef ExecutionType=\"vyr\" Name=\"root:full:b\"><UserName Value=\"root\"/>"
           "<JobCmdLine Value=\"echo &quot;$VYQ_JOBNAME&quot; &gt;&gt; " +
           marks +
           "\"/></JobDef>"
           "<TaskweaveDef Name=\"root:full\">"
           "<ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"root:full:a\"/>"
           "<ActivityDef Name=\"b\" ImplementType=\"Job\" ImplementRefer=\"root:full:b\">"
           "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(root:full:a)</Event>"
           "</Events></ActivityDef>"
           "</TaskweaveDef></TaskweaveReq>";
}

std::string triggerAnswer(const DaemonRunner& daemon) {
    return daemonflows::callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                   "<flowName>root:full</flowName><variableList></variableList>");
}

long acknowledged(const std::string& answer) {
    return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId")) : -1;
}

std::string job(long id, const char* item) {
    return std::to_string(id) + ":root:full:" + item;
}

}  // namespace

TEST(FullDiskServesOn, StoringRequestsAreRefusedWhileFullAndTheDaemonCatchesUpOnceThereIsRoom) {
    TempDir files;
    SmallWorkDir disk;
    DaemonRunner::Options options =
        daemonflows::rootDemoOptions({{"QN_DEFAULT_FLOW_WORKING_DIR", files.path()}});
    options.prepare = [&disk](const std::string& runDir) { (void)disk.mountOver(runDir); };
    auto daemon = std::make_unique<DaemonRunner>(options);
    const bool started = daemon->start();
    if (!disk.mounted()) {
        GTEST_SKIP() << "a small filesystem cannot be mounted here (mount needs root and a "
                        "kernel that allows it): "
                     << disk.error();
    }
    // The daemon ends before its filesystem goes, whatever the test's outcome.
    struct Teardown {
        std::unique_ptr<DaemonRunner>& daemon;
        SmallWorkDir& disk;
        ~Teardown() {
            if (daemon->running()) {
                (void)daemon->stop(SIGKILL);
            }
            disk.unmount();
        }
    } teardown{daemon, disk};
    ASSERT_TRUE(started && daemon->waitForLog(kAccepting, 120)) << daemon->log();
    const std::string published = daemonflows::callAsRoot(
        *daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(files) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(published, "return"), "0") << published;

    std::vector<long> ids;
    for (int i = 0; i < 2; ++i) {
        const long id = acknowledged(triggerAnswer(*daemon));
        ASSERT_GT(id, 0) << daemon->log();
        ids.push_back(id);
    }
    for (long id : ids) {
        ASSERT_TRUE(eventually(
            [&] { return jobField(instanceInfo(*daemon, id), job(id, "a"), "state") == "5"; }, 600))
            << instanceInfo(*daemon, id) << daemon->log();
    }

    // Full: a trigger is refused with the reason, a flow cannot be added
    // either, and reads are answered. The running jobs end meanwhile and
    // their successors start, with nothing of it written.
    disk.fill();
    files.write("go", "");
    for (int round = 0; round < 3; ++round) {
        const std::string refused = triggerAnswer(*daemon);
        EXPECT_EQ(elementText(refused, "return"), "5") << refused;
        EXPECT_NE(elementText(refused, "errormessages").find("No space left"), std::string::npos)
            << refused;
        EXPECT_EQ(elementText(instanceInfo(*daemon, ids[0]), "return"), "0");
        const RawResponse time =
            sendRequest(daemon->port(), "WKServerInfoService", "<WK_GetServerTime/>");
        EXPECT_FALSE(elementText(time.body, "time").empty()) << time.body;
        sleep(1);
    }
    const std::string submit = daemonflows::callAsRoot(
        *daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(files) + "]]></xmlFlowDef>");
    EXPECT_EQ(elementText(submit, "return"), "5") << submit;
    ASSERT_TRUE(daemon->running()) << daemon->log();
    // The running jobs end meanwhile. Their successors are submitted only
    // once the mark that keeps each to one submission across a crash is on
    // the disk: when the room a finished job's kept files leave lets it be,
    // or else once there is room again.
    for (long id : ids) {
        EXPECT_TRUE(eventually(
            [&] { return jobField(instanceInfo(*daemon, id), job(id, "a"), "state") == "7"; }, 600))
            << instanceInfo(*daemon, id) << daemon->log();
    }
    ASSERT_TRUE(daemon->running()) << daemon->log();

    // Room again: without a restart triggers are acknowledged again and
    // everything catches up.
    disk.free();
    long later = -1;
    ASSERT_TRUE(eventually([&] { return (later = acknowledged(triggerAnswer(*daemon))) > 0; }, 120))
        << daemon->log();
    ids.push_back(later);
    for (long id : ids) {
        EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(*daemon, id); }, 600))
            << instanceInfo(*daemon, id) << daemon->log();
    }
    ASSERT_TRUE(daemon->running()) << daemon->log();
    // Events that waited for room reached the event log. Whether any had to
    // wait depends on the moment: a kept file the daemon drops once a job has
    // ended frees a page the next events fit in.
    if (daemon->log().find("events wait for room in") != std::string::npos) {
        EXPECT_TRUE(daemon->waitForLog("events that waited for room are in", 120))
            << daemon->log();
    }

    // Each job ran once, every instance ended Done, also after a clean
    // restart that reads back what was stored.
    const int stopped = daemon->stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << daemon->log();
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting, 120)) << daemon->log();
    std::map<std::string, int> runs;
    for (const std::string& line : readLines(files.file("marks"))) {
        ++runs[line];
    }
    for (long id : ids) {
        const std::string info = instanceInfo(*daemon, id);
        EXPECT_EQ(elementText(info, "state"), "2") << info;
        for (const char* item : {"a", "b"}) {
            EXPECT_EQ(runs[job(id, item)], 1) << job(id, item);
            EXPECT_EQ(jobField(info, job(id, item), "state"), "7") << info;
        }
    }
    EXPECT_EQ(runs.size(), 2 * ids.size());
    const int status = daemon->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
