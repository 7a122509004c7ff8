// The real daemon's flow instance storage at start-up: its directories are
// made, the writes the last run did not finish are moved aside, and an
// instance found in both directories keeps only its finished copy.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

TEST(StoredInstances, StartUpPreparesTheStorageAndSetsLeftoversAside) {
    DaemonRunner daemon;
    const std::string storage = daemon.workDir() + "/storage/";
    const std::string active = storage + "flow_instance_storage/active/";
    const std::string finished = storage + "flow_instance_storage/finished/";
    fs::create_directories(active);
    fs::create_directories(finished);
    for (const std::string& path :
         {active + "12.dat.add", active + "7.dat", finished + "7.dat", active + "9.dat"}) {
        std::ofstream(path) << "instance\n";
    }

    ASSERT_TRUE(daemon.start() && daemon.waitForLog("The daemon is accepting client requests."))
        << daemon.log();
    // The active 9.dat holds no instance: the flow manager's recovery reads
    // it, the storage moves it aside, and the start goes on without it. The
    // finished 7.dat, which won over the active one (kept as its previous
    // copy), holds none either: the finished-instance cache, rebuilt from the
    // finished files, reads it, the copy cannot be read instead, and both go
    // aside the same way.
    EXPECT_EQ(entryNames(active), Names{});
    EXPECT_EQ(entryNames(finished), Names{});
    EXPECT_EQ(entryNames(storage + "error/"),
              (Names{"12.dat.add", "7.dat.lost", "7.dat.prev", "9.dat.lost"}));
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

}  // namespace
