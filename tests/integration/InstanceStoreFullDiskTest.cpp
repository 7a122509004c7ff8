// The instance storage on a small filesystem that fills while flows of batch
// jobs run, and frees again. An instance that completes while its finished
// form cannot be written stays active with its real state, is stored as soon
// as there is room, and never runs a job again: not while the disk is full,
// not after a kill -9 in that time, not after a restart once it is stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

namespace {

using daemonflows::instanceInfo;
using daemonflows::jobField;

const char* const kAccepting = "The daemon is accepting client requests.";
const int kInstances = 3;

// A small tmpfs mounted over a folder for the test's lifetime; whether it
// could be mounted says whether the test can run here.
class SmallFilesystem {
  public:
    bool mountOver(const std::string& folder, const std::string& size) {
        std::filesystem::create_directories(folder);
        if (m_mounted) {
            return true;
        }
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            m_error = strerror(errno);
            return false;
        }
        m_folder = folder;
        m_mounted = true;
        return true;
    }
    ~SmallFilesystem() { unmount(); }
    void unmount() {
        if (m_mounted && umount(m_folder.c_str()) != 0) {
            (void)umount2(m_folder.c_str(), MNT_DETACH);
        }
        m_mounted = false;
    }
    bool mounted() const { return m_mounted; }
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
        // The last partial blocks too: a byte at a time until nothing fits.
        while (fputc('x', out) != EOF && fflush(out) == 0) {
        }
        fclose(out);
    }
    void free() const { (void)unlink((m_folder + "/filler").c_str()); }

  private:
    std::string m_folder;
    std::string m_error;
    bool m_mounted = false;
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

long trigger(const DaemonRunner& daemon) {
    const std::string answer =
        daemonflows::callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                "<flowName>root:full</flowName><variableList></variableList>");
    return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId")) : -1;
}

bool inActive(const DaemonRunner& daemon, long id) {
    return access((daemon.workDir() + "/storage/flow_instance_storage/active/" +
                   std::to_string(id) + ".dat")
                      .c_str(),
                  F_OK) == 0;
}

enum class Restart { None, KillWhileFull };

std::string job(long id, const char* item) {
    return std::to_string(id) + ":root:full:" + item;
}

class InstanceStoreFullDisk : public ::testing::Test {
  protected:
    // The daemon ends before its folder's filesystems go, and they before
    // the folder is removed.
    void TearDown() override {
        if (m_daemon != nullptr && m_daemon->running()) {
            (void)m_daemon->stop(SIGKILL);
        }
        m_disk.unmount();
        m_eventsDisk.unmount();
        m_daemon.reset();
    }

    // Starts the daemon with the instance storage (and with eventsToo the
    // daemon's event log) on small filesystems, publishes the flow and
    // triggers the instances; returns once every first job runs. False
    // (skipped) where nothing can be mounted.
    bool startWithJobsRunning(bool eventsToo) {
        DaemonRunner::Options options = daemonflows::rootDemoOptions(
            {{"QN_DEFAULT_FLOW_WORKING_DIR", m_files.path()}, {"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.prepare = [this, eventsToo](const std::string& runDir) {
            (void)m_disk.mountOver(runDir + "/work/storage", "8m");
            if (eventsToo) {
                (void)m_eventsDisk.mountOver(runDir + "/work/events", "8m");
            }
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
        DaemonRunner& daemon = *m_daemon;
        const bool started = daemon.start();
        if (!m_disk.mounted() || (eventsToo && !m_eventsDisk.mounted())) {
            m_skipped =
                "a small filesystem cannot be mounted here (mount needs root and a kernel "
                "that allows it): " +
                m_disk.error() + m_eventsDisk.error();
            return false;
        }
        EXPECT_TRUE(started && daemon.waitForLog(kAccepting, 120)) << daemon.log();
        const std::string published =
            daemonflows::callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                                    "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                        flowDocument(m_files) + "]]></xmlFlowDef>");
        EXPECT_EQ(elementText(published, "return"), "0") << published;
        for (int i = 0; i < kInstances; ++i) {
            const long id = trigger(daemon);
            EXPECT_GT(id, 0) << daemon.log();
            m_ids.push_back(id);
        }
        for (long id : m_ids) {
            EXPECT_TRUE(eventually(
                [&] { return jobField(instanceInfo(daemon, id), job(id, "a"), "state") == "5"; },
                600))
                << instanceInfo(daemon, id) << daemon.log();
        }
        return true;
    }

    // Every instance ended Done with each job Done, run once, and finished
    // no earlier than it started.
    void expectEachJobRanOnce() {
        std::map<std::string, int> runs;
        for (const std::string& line : readLines(m_files.file("marks"))) {
            ++runs[line];
        }
        for (long id : m_ids) {
            EXPECT_TRUE(daemonflows::instanceFinished(*m_daemon, id)) << id;
            const std::string info = instanceInfo(*m_daemon, id);
            EXPECT_EQ(elementText(info, "state"), "2") << info;
            for (const char* item : {"a", "b"}) {
                EXPECT_EQ(runs[job(id, item)], 1) << job(id, item);
                EXPECT_EQ(jobField(info, job(id, item), "state"), "7") << info;
                const long began = daemonflows::jobTime(info, job(id, item), "startTime");
                EXPECT_GT(began, 0) << info;
                EXPECT_GE(daemonflows::jobTime(info, job(id, item), "finishTime"), began) << info;
            }
        }
        EXPECT_EQ(runs.size(), 2u * kInstances);
    }

    TempDir m_files;
    SmallFilesystem m_disk;
    SmallFilesystem m_eventsDisk;
    std::unique_ptr<DaemonRunner> m_daemon;
    std::vector<long> m_ids;
    std::string m_skipped;
};

class InstanceStoreFullDiskRestarts : public InstanceStoreFullDisk,
                                      public ::testing::WithParamInterface<Restart> {};

}  // namespace

TEST_P(InstanceStoreFullDiskRestarts,
       ACompletedInstanceIsStoredOnceThereIsRoomAndNothingRunsTwice) {
    // The instance storage lies on the small filesystem; the daemon's event
    // log and the batch system's stay on the roomy one.
    if (!startWithJobsRunning(false)) {
        GTEST_SKIP() << m_skipped;
    }
    ASSERT_FALSE(HasFailure());
    DaemonRunner& daemon = *m_daemon;

    // The disk fills; the jobs end and the instances complete, but their
    // finished forms cannot be written: they stay active, read Done, and
    // their jobs have run once. (A write over an instance's spare reuses the
    // room the spare holds: the spares go first, so that the next writes
    // need room of their own.)
    std::filesystem::remove_all(daemon.workDir() + "/storage/flow_instance_storage/previous");
    std::filesystem::create_directories(daemon.workDir() +
                                        "/storage/flow_instance_storage/previous");
    m_disk.fill();
    m_files.write("go", "");
    for (long id : m_ids) {
        EXPECT_TRUE(
            eventually([&] { return elementText(instanceInfo(daemon, id), "state") == "2"; }, 600))
            << instanceInfo(daemon, id) << daemon.log();
    }
    // Each store failed at least twice: the first pass is over, and the
    // instances are tried again (said in full once a minute, and in the
    // debug lines at every try).
    auto failedStores = [&daemon] {
        const std::string log = daemon.log();
        int count = 0;
        for (const std::string text :
             {"Unable to store the completed flow instance", "is still not stored"}) {
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                ++count;
            }
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return failedStores() >= 2 * kInstances; }, 120)) << daemon.log();
    for (long id : m_ids) {
        EXPECT_TRUE(inActive(daemon, id)) << id;
        EXPECT_FALSE(daemonflows::instanceFinished(daemon, id)) << id;
        EXPECT_EQ(elementText(instanceInfo(daemon, id), "state"), "2") << id;
    }

    if (GetParam() == Restart::KillWhileFull) {
        // Killed while the stores fail: the restart finds the earlier files
        // and the events that lead from them to the end.
        const int killed = daemon.stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
        m_disk.free();
        ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    } else {
        m_disk.free();
    }

    // Room again: every instance is stored finished and leaves the active ones.
    for (long id : m_ids) {
        EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
            << instanceInfo(daemon, id) << daemon.log();
    }
    // A clean restart runs nothing again.
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << daemon.log();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    expectEachJobRanOnce();
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Restarts, InstanceStoreFullDiskRestarts,
                         ::testing::Values(Restart::None, Restart::KillWhileFull),
                         [](const ::testing::TestParamInfo<Restart>& info) {
                             return std::string(info.param == Restart::None ? "WithoutRestart"
                                                                            : "KilledWhileFull");
                         });

// The daemon's event log fills as well: its events wait in memory for room
// while the daemon serves on, and reach the log once there is room again.
// Every instance is then stored finished, and a restart runs nothing twice,
// none finished before it started, and no dependant of a job that did not
// end Done.
TEST_F(InstanceStoreFullDisk, AFullEventLogKeepsItsEventsUntilThereIsRoomAndNothingRunsTwice) {
    if (!startWithJobsRunning(true)) {
        GTEST_SKIP() << m_skipped;
    }
    ASSERT_FALSE(HasFailure());
    DaemonRunner& daemon = *m_daemon;

    m_disk.fill();
    m_eventsDisk.fill();
    m_files.write("go", "");
    for (long id : m_ids) {
        EXPECT_TRUE(
            eventually([&] { return elementText(instanceInfo(daemon, id), "state") == "2"; }, 600))
            << instanceInfo(daemon, id) << daemon.log();
    }
    ASSERT_TRUE(daemon.running()) << daemon.log();
    m_disk.free();
    m_eventsDisk.free();

    for (long id : m_ids) {
        EXPECT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }, 600))
            << instanceInfo(daemon, id) << daemon.log();
    }
    EXPECT_TRUE(daemon.waitForLog("events that waited for room are in", 120)) << daemon.log();
    const int stopped = daemon.stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << daemon.log();
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting, 120)) << daemon.log();
    expectEachJobRanOnce();
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
