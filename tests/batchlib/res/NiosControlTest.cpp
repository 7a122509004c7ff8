#include "batchlib/res/niosControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/procHelpers.h"
#include "support/TempDir.h"

namespace {

// The stand-in server in a server folder of the test's own, recording what
// it receives.
class NiosControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/nios", m_dir.file("nios").c_str()), 0);
        configure(m_dir.path());
        setenv("NIOS_RECORD", m_dir.file("record").c_str(), 1);
        unsetenv("NIOS_SILENT");
        unsetenv("NIOS_WRONG_CODE");
        resetNios_();
    }
    void TearDown() override {
        resetNios_();
        setNiosWaitSeconds_(0);
        unsetenv("NIOS_RECORD");
        unsetenv("NIOS_SILENT");
        unsetenv("NIOS_WRONG_CODE");
        unsetenv("VYR_ENVDIR");
        resetConfEnv_();
    }

    void configure(const std::string& serverDir) {
        m_dir.write("vyr.conf", "VYR_CONFDIR=" + m_dir.path() + "\nVYR_SERVERDIR=" + serverDir +
                                    "\nVYR_ENABLE_UXT=N\n");
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::ifstream in(m_dir.file("record"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool recordedLine(const std::string& line) const {
        for (const std::string& one : recorded()) {
            if (one == line) {
                return true;
            }
        }
        return false;
    }

    TempDir m_dir;
};

}  // namespace

TEST_F(NiosControl, ControlMessagesAndFinishing) {
    vyerrno = 0;
    EXPECT_EQ(vy_donerex(), -1);
    EXPECT_EQ(vyerrno, 13);

    ASSERT_EQ(niosStart_(0), 0) << vyerrno;
    EXPECT_EQ(niosRunning_(), 1);
    EXPECT_EQ(static_cast<unsigned char>(niosPort_()[0]), 0x9c);
    EXPECT_EQ(static_cast<unsigned char>(niosPort_()[1]), 0x41);
    EXPECT_EQ(isLibraryFd_(cli_nios_fd[0]), 1);
    EXPECT_EQ(cli_nios_fd[1], -1) << "the server's end is closed in the client";

    EXPECT_EQ(niosSetMode_(1), 0);
    EXPECT_EQ(niosSetValue_(5), 0);
    vyerrno = 0;
    EXPECT_EQ(niosSetValue_(-1), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(niosSetText_(2, ""), 0);
    EXPECT_EQ(niosSetText_(2, "abc"), 0);

    std::vector<int> many(257, 1);
    vyerrno = 0;
    EXPECT_EQ(niosSetTaskList_(0, many.data(), 257), -1);
    EXPECT_EQ(vyerrno, 49);
    EXPECT_EQ(niosSetTaskList_(0, nullptr, 3), -1);
    EXPECT_EQ(niosSetTaskList_(0, nullptr, 0), 0);
    int three[3] = {11, 12, 13};
    EXPECT_EQ(niosSetTaskList_(0, three, 3), 0);
    int room[4] = {};
    vyerrno = 0;
    EXPECT_EQ(niosGetTaskList_(0, room, 2), -1) << "12 bytes for room of 2";
    EXPECT_EQ(vyerrno, 50);
    EXPECT_EQ(niosGetTaskList_(0, room, 4), 3) << "the pair stayed in step";
    EXPECT_EQ(room[2], 13);
    EXPECT_EQ(niosSuspend_(), 0);

    auto lines = recorded();
    EXPECT_TRUE(recordedLine("pid " + std::to_string(getpid())));
    EXPECT_TRUE(recordedLine("msg 2 0 0"));
    EXPECT_TRUE(recordedLine("msg 9 5 0"));
    EXPECT_TRUE(recordedLine("msg 8 8 8")) << "an empty text sends length 8 and no text";
    EXPECT_TRUE(recordedLine("msg 8 12 12"));
    EXPECT_TRUE(recordedLine("text abc"));
    EXPECT_TRUE(recordedLine("msg 4 8 8")) << "no entries: a 16-byte request";
    EXPECT_TRUE(recordedLine("msg 4 20 20"));
    EXPECT_FALSE(recordedLine("msg 4 1036 1036")) << "257 entries are never written";
    EXPECT_FALSE(recordedLine("msg 9 -1 0"));

    EXPECT_EQ(vy_donerex(), 0);
    EXPECT_EQ(niosRunning_(), 0);
    int none[1];
    for (int rc :
         {vy_donerex(), niosSetMode_(0), niosSuspend_(), niosSetValue_(1), niosSetText_(1, "x"),
          niosSetTaskList_(0, none, 0), niosGetTaskList_(0, none, 1)}) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(vyerrno, 13);
    }
}

TEST_F(NiosControl, SilentServerTimesOut) {
    setenv("NIOS_SILENT", "1", 1);
    setNiosWaitSeconds_(1);
    ASSERT_EQ(niosStart_(0x1), 0);
    vyerrno = 0;
    EXPECT_EQ(niosSetMode_(0), -1);
    EXPECT_EQ(vyerrno, 12);
    EXPECT_EQ(niosSetValue_(3), -1);
    EXPECT_EQ(vyerrno, 71);
    int list[2];
    EXPECT_EQ(niosGetTaskList_(0, list, 2), -1);
    EXPECT_EQ(vyerrno, 71);
    EXPECT_EQ(vy_donerex(), -1);
    EXPECT_EQ(vyerrno, 71);
    EXPECT_EQ(niosRunning_(), 1) << "a failed operation leaves the server as it was";
}

TEST_F(NiosControl, WrongAnswersAreProtocolErrors) {
    setenv("NIOS_WRONG_CODE", "1", 1);
    ASSERT_EQ(niosStart_(0x1 | 0x8), 0);
    for (int rc :
         {niosSetMode_(1), niosSetValue_(1), niosSetText_(0, "t"), niosSuspend_(), vy_donerex()}) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(vyerrno, 47);
    }
    EXPECT_EQ(niosRunning_(), 1);
    auto lines = recorded();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(lines[0].rfind(' ') + 1), "2") << lines[0];
}

TEST_F(NiosControl, ServerOutsideAnAbsoluteFolderIsNeverRun) {
    configure("relative/dir");
    vyerrno = 0;
    EXPECT_EQ(niosStart_(0), -1);
    EXPECT_EQ(vyerrno, 2);
    EXPECT_EQ(niosRunning_(), 0);
    EXPECT_EQ(cli_nios_fd[0], -1);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(NiosControl, StopSignalSuspendsTheServerThenStops) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (niosStart_(0) != 0) {
            _exit(2);
        }
        raise(SIGTSTP);
        // Continued: the server still answers.
        _exit(niosSetValue_(1) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_TRUE(recordedLine("msg 7 0 0")) << "suspended before the process stopped";
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
