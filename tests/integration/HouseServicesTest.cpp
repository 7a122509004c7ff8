// The real daemon's house services: signals, the lock file of its work
// directory and the snapshot recovery at start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

// The buffer starts zeroed and its last byte is withheld from gethostname, so the result is
// terminated even if the name is cut at 63 bytes.
std::string hostName() {
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// Any failure of stat reads as absent, including a dangling link or a parent directory that may
// not be searched.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string lockFile(const DaemonRunner& daemon) {
    return daemon.workDir() + "/lock/#wksrv.lock";
}

// The socket listens before recovery and the lock file; this comes after both.
bool ready(DaemonRunner& daemon) {
    // The log is only waited for if start() succeeded.
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.");
}

bool serves(const DaemonRunner& daemon) {
    return sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>").status == 200;
}

}  // namespace

TEST(HouseServices, StopSignalsEndTheDaemonWithStatusZeroAndHangupIsOnlyLogged) {
    const bool root = getuid() == 0;
    const int stopSignals[] = {SIGTERM, SIGINT, SIGQUIT};
    // Filled in the order of stopSignals, which the later loops rely on: daemons[i] is the one
    // that gets stopSignals[i].
    std::vector<std::unique_ptr<DaemonRunner>> daemons;
    for (int signal : stopSignals) {
        daemons.push_back(std::make_unique<DaemonRunner>());
        ASSERT_TRUE(ready(*daemons.back())) << signal << daemons.back()->log();
    }
    for (auto& daemon : daemons) {
        if (root) {
            EXPECT_EQ(readFile(lockFile(*daemon)), hostName());
        }
        kill(daemon->pid(), SIGHUP);
        // The newline is part of the match: without it, "got signal 15" would satisfy the search
        // too.
        EXPECT_TRUE(daemon->waitForLog("WKSignalHandler::worker: got signal 1\n"));
        EXPECT_TRUE(daemon->running());
        EXPECT_TRUE(serves(*daemon));
    }
    // Stopped side by side: each accept loop notices within its wait.
    for (size_t i = 0; i < daemons.size(); ++i) {
        // All signals go out before the first wait, so the shutdown times overlap instead of
        // adding up.
        kill(daemons[i]->pid(), stopSignals[i]);
    }
    for (size_t i = 0; i < daemons.size(); ++i) {
        DaemonRunner& daemon = *daemons[i];
        int signal = stopSignals[i];
        int status = daemon.waitForExit(120);
        // A daemon killed by the signal's default action fails here; WEXITSTATUS has a meaning
        // only after a normal exit.
        ASSERT_TRUE(WIFEXITED(status)) << signal << " " << status << daemon.log();
        EXPECT_EQ(WEXITSTATUS(status), 0) << signal << daemon.log();
        std::string log = daemon.log();
        EXPECT_NE(log.find("Signal " + std::to_string(signal) + ": the daemon stops."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("The daemon has shut down."), std::string::npos) << log;
        // The colon keeps "Signal 15:" from matching.
        EXPECT_EQ(log.find("Signal 1: the daemon stops."), std::string::npos);
        EXPECT_FALSE(exists(lockFile(daemon))) << signal;
    }
}

TEST(HouseServices, ASecondDaemonOnTheSameWorkDirectoryDoesNotTakeTheLock) {
    if (getuid() != 0) {
        GTEST_SKIP() << "the lock file is kept only by a daemon running as root";
    }
    DaemonRunner first;
    ASSERT_TRUE(ready(first)) << first.log();
    const std::string lock = lockFile(first);
    ASSERT_EQ(readFile(lock), hostName());

    DaemonRunner::Options options;
    options.conf["QN_WORK_DIR"] = first.workDir();
    // The second daemon is followed through its log, not its port. ready() would not do, as the
    // accepting line comes only after the lock file is dealt with.
    options.waitUntilListening = false;
    // Declared after first, so it is destroyed before the daemon whose work directory it borrows.
    DaemonRunner second(options);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForLog("WKLockFile:::getLock: lock file <" + lock +
                                  "> is held by a running daemon"))
        << second.log();
    EXPECT_TRUE(second.running());
    // Both daemons run on one host and would write the same name, so the file's content cannot
    // tell who holds the lock; the log can.
    EXPECT_EQ(second.log().find("This daemon owns the lock file"), std::string::npos);
    EXPECT_EQ(readFile(lock), hostName());
    EXPECT_TRUE(serves(first));
    // The second one would give up after seven attempts; it is ended here.
    second.stop(SIGKILL);
    // SIGKILL cannot be caught, so the second daemon had no chance to clean up; the file must
    // still be there for the first to remove.
    EXPECT_TRUE(exists(lock));

    int status = first.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << first.log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(lock));
}

TEST(HouseServices, AnInterruptedSnapshotIsAbandonedAtStartAndTheLastOneIsTakenAtShutdown) {
    DaemonRunner daemon;
    const std::string marker = daemon.workDir() + "/system/snapshot.prepare";
    // Written before the start, since recovery looks for it only then. The path is relative to the
    // runner's directory and names the same file as marker.
    daemon.dir().write("work/system/snapshot.prepare", "");
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    EXPECT_NE(daemon.log().find("An interrupted snapshot was found in its prepare phase; it is "
                                "abandoned."),
              std::string::npos)
        << daemon.log();
    EXPECT_FALSE(exists(marker));
    int status = daemon.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = daemon.log();
    size_t stops = log.find("The daemon has stopped accepting client requests.");
    size_t snapshot = log.find("WKSnapshotService::systemSnapshot: A snapshot starts.");
    // Needed beside the order check: a missing snapshot line gives npos, the largest size_t, and
    // would pass as later than any position.
    EXPECT_NE(snapshot, std::string::npos) << log;
    EXPECT_LT(stops, snapshot);
    EXPECT_NE(log.find("WKSnapshotService::systemSnapshot: The snapshot has been committed."),
              std::string::npos);
}
