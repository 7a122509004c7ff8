// The submitting user's side of a submission: the directory, the esub's
// output and the account mapping brought back from a child under the real
// user's ids, and the turn into the stand-in network I/O server.
#include "batchlib/submit/userContext.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "EsubFixture.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "support/TestAccounts.h"

namespace {

std::string currentDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

struct Wire {
    submitReq wire{};
    ~Wire() {
        free(wire.cwd);
        free(wire.cwd2);
    }
};

// The lines "key value" the stand-in nios recorded.
std::map<std::string, std::string> niosRecord(const std::string& path) {
    std::map<std::string, std::string> seen;
    std::string text = readFile(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        size_t blank = line.find(' ');
        seen[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return seen;
}

// Runs the turn into nios in a child, as the submit program does after the
// master's answer; the child's exit status.
int startNiosInChild(EsubSite& site, unsigned options, unsigned options2, int64_t jobId,
                     const char* dieCommand, uid_t realUid = 0) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NIOS_RECORD", site.server().file("nios.rec").c_str(), 1);
        if (dieCommand) {
            setenv("VYR_NIOS_DIE_CMD", dieCommand, 1);
        } else {
            unsetenv("VYR_NIOS_DIE_CMD");
        }
        if (realUid != 0 && setresuid(realUid, 0, 0) != 0) {
            _exit(3);
        }
        int port = 0;
        int sock = createNiosSock(&port);
        if (sock < 0 || port <= 0) {
            _exit(4);
        }
        submitReq wire{};
        wire.options = options;
        wire.options2 = static_cast<int>(options2);
        submitReply reply{const_cast<char*>("normal"), jobId, nullptr, 0};
        runEpsubAndStartNios(&reply, &wire, sock, jobId);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UserContext : public ::testing::Test {
  protected:
    void SetUp() override { resetUserContext_(); }
    void TearDown() override { resetUserContext_(); }
    EsubSite site;
    jobSubReq req{};
};

}  // namespace

TEST_F(UserContext, WithoutEsubTheDirectoryIsReadHere) {
    Wire w;
    ASSERT_EQ(getUserInfo(&w.wire, &req), 0);
    EXPECT_STREQ(w.wire.cwd, currentDir().c_str());
    EXPECT_STREQ(w.wire.cwd2, currentDir().c_str());
    EXPECT_EQ(submitEdata_()->len, 0);
}

TEST_F(UserContext, EsubOutputComesBackFromTheChild) {
    site.program("esub", "printf 'EDATA-1'");
    Wire w;
    ASSERT_EQ(getUserInfo(&w.wire, &req), 0);
    EXPECT_STREQ(w.wire.cwd, currentDir().c_str());
    ASSERT_EQ(submitEdata_()->len, 7);
    EXPECT_EQ(std::string(submitEdata_()->data, 7), "EDATA-1");

    // An esub that writes nothing leaves no output behind.
    site.program("esub", "true");
    Wire again;
    ASSERT_EQ(getUserInfo(&again.wire, &req), 0);
    EXPECT_EQ(submitEdata_()->len, 0);
    EXPECT_EQ(submitEdata_()->data, nullptr);
}

TEST_F(UserContext, TheChildsRefusalReachesTheCaller) {
    site.program("esub", "exit 97");
    Wire w;
    vyqerrno = 0;
    EXPECT_EQ(getUserInfo(&w.wire, &req), -1);
    EXPECT_EQ(vyqerrno, 120);
}

TEST_F(UserContext, SetUserIdProgramReadsUnderTheRealUser) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to act as a set-user-id program";
    }
    uid_t user = getpwnam("wkuser")->pw_uid;
    // The esub tells which user it ran as; the user may reach its folders.
    ASSERT_EQ(chmod(site.server().path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(site.tmp().path().c_str(), 01777), 0);
    std::string seen = site.tmp().file("uid");
    site.program("esub", "id -u");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0 || setresuid(user, 0, 0) != 0) {
            _exit(3);
        }
        submitReq wire{};
        jobSubReq none{};
        if (getUserInfo(&wire, &none) != 0) {
            _exit(4);
        }
        std::string out(submitEdata_()->data ? submitEdata_()->data : "",
                        static_cast<size_t>(submitEdata_()->len));
        _exit(out == std::to_string(user) + "\n" && std::string(wire.cwd) == "/" ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UserContext, NiosGetsTheSocketAndThePseudoTerminalShellMode) {
    std::string nios = site.server().file("nios");
    ASSERT_EQ(system(("cp " WK_SIM_BIN_DIR "/nios " + nios).c_str()), 0);
    ASSERT_EQ(startNiosInChild(site, VYQ_SUB_INTERACTIVE | VYQ_SUB_PTY | VYQ_SUB_PTY_SHELL, 0, 42,
                               nullptr),
              0);
    auto seen = niosRecord(site.server().file("nios.rec"));
    ASSERT_EQ(seen["args"].substr(0, 3), "-N ");
    EXPECT_EQ(seen["args"].substr(seen["args"].size() - 2), " 2");
    EXPECT_EQ(seen["socket"], "listening");
    EXPECT_EQ(seen["VYQ_JOBID"], "42");
    EXPECT_EQ(seen["VYR_NIOS_DIE_CMD"], "vqkill 42");
    EXPECT_EQ(seen["VQSUB_BLOCK"], "<unset>");
}

TEST_F(UserContext, BlockingJobAndAGivenDieCommand) {
    ASSERT_EQ(system(("cp " WK_SIM_BIN_DIR "/nios " + site.server().file("nios")).c_str()), 0);
    struct Case {
        unsigned options;
        const char* mode;
    } cases[] = {{VYQ_SUB_INTERACTIVE, "0"}, {VYQ_SUB_INTERACTIVE | VYQ_SUB_PTY, "1"}};
    for (const Case& c : cases) {
        unlink(site.server().file("nios.rec").c_str());
        ASSERT_EQ(startNiosInChild(site, c.options, 0x4, 77, "stop %J; tell %J"), 0);
        auto seen = niosRecord(site.server().file("nios.rec"));
        EXPECT_EQ(seen["args"].substr(seen["args"].size() - 1), c.mode);
        EXPECT_EQ(seen["VQSUB_BLOCK"], "77");
        EXPECT_EQ(seen["VYR_NIOS_DIE_CMD"], "stop 77; tell 77");
    }
}

TEST_F(UserContext, NiosRunsAsTheRealUser) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to act as a set-user-id program";
    }
    uid_t user = getpwnam("wkuser")->pw_uid;
    ASSERT_EQ(chmod(site.server().path().c_str(), 0777), 0);
    ASSERT_EQ(system(("cp " WK_SIM_BIN_DIR "/nios " + site.server().file("nios")).c_str()), 0);
    ASSERT_EQ(startNiosInChild(site, VYQ_SUB_INTERACTIVE, 0, 5, nullptr, user), 0);
    auto seen = niosRecord(site.server().file("nios.rec"));
    EXPECT_EQ(seen["uid"], std::to_string(user) + " " + std::to_string(user));

    // Without a server program the child says so and ends, it never returns.
    unlink(site.server().file("nios").c_str());
    EXPECT_EQ(startNiosInChild(site, VYQ_SUB_INTERACTIVE, 0, 5, nullptr), 255);
}
