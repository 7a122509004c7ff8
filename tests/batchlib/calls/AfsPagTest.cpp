#include "batchlib/calls/afsPag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

std::string simDir(const char* name) {
    return std::string(WK_SIM_BIN_DIR) + "/" + name;
}

}  // namespace

TEST(AfsPag, TheGroupCallIsFoundByDirectory) {
    LibLog log;
    TempDir record;
    TempDir empty;
    setenv("WK_AFS_RECORD", record.file("calls").c_str(), 1);
    unsetenv("WK_AFS_FAIL");
    EXPECT_EQ(createPAG_real(simDir("afs").c_str()), 0);
    EXPECT_EQ(readFile(record.file("calls")), "k_setpag\n");
    EXPECT_EQ(createPAG_real(empty.path().c_str()), -1);
    EXPECT_EQ(createPAG_real(simDir("afs-nosym").c_str()), -2);
    setenv("WK_AFS_FAIL", "5", 1);
    EXPECT_EQ(createPAG_real(simDir("afs").c_str()), -3);
    EXPECT_TRUE(log.has("createPAG_real: k_setpag() failed."));
    unsetenv("WK_AFS_FAIL");

    // Listed directories come first, in order, split at any separator.
    std::string list = empty.path() + ", " + simDir("afs-nosym") + ";" + simDir("afs");
    EXPECT_EQ(createPAG_2(list.c_str()), 0);
    EXPECT_FALSE(log.has("configured locations"));
    EXPECT_EQ(readFile(record.file("calls")), "k_setpag\nk_setpag\nk_setpag\n");
    unsetenv("WK_AFS_RECORD");
}
