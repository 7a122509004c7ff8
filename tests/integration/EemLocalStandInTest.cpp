// The stand-in execution monitor of local jobs, driven as the daemon's local
// runner drives it (packets on its standard input and output) while the test
// listens on the sensing port: a job takes its user's identity before any of
// it runs, a job of an unknown user never runs, and a monitor that is not
// root runs every job as itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketLocal.h"
#include "support/DaemonRunner.h"
#include "support/TempDir.h"

namespace {

class EemLocalStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "the identity switch is shown by a root monitor";
        ASSERT_NE(getpwnam("nobody"), nullptr);
        // Jobs and a monitor of nobody's write here.
        chmod(m_dir.path().c_str(), 0777);
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(m_listen, 8), 0);
        ASSERT_EQ(getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_sensingPort = ntohs(address.sin_port);
    }
    void TearDown() override {
        if (m_pid > 0) {
            close(m_request);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        close(m_listen);
    }

    // Starts the monitor, through the prefix (a user switch) when given.
    void startMonitor(const std::vector<std::string>& prefix) {
        int request[2];
        int reply[2];
        ASSERT_EQ(pipe2(request, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(reply, O_CLOEXEC), 0);
        std::vector<std::string> args = prefix;
        // A monitor of another user runs a copy in the test's folder: the
        // build tree may lie in a folder that only root can enter.
        std::string program = DaemonRunner::simDir() + "/eem.local";
        if (!prefix.empty()) {
            const std::string copy = m_dir.file("eem.local");
            std::filesystem::copy_file(program, copy);
            chmod(copy.c_str(), 0755);
            program = copy;
        }
        args.push_back(program);
        const std::string port = "QN_PORT=" + std::to_string(m_sensingPort - 1);
        const std::string work = "QN_WORK_DIR=" + m_dir.path();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(request[0], STDIN_FILENO);
            dup2(reply[1], STDOUT_FILENO);
            putenv(const_cast<char*>(port.c_str()));
            putenv(const_cast<char*>(work.c_str()));
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(request[0]);
        close(reply[1]);
        m_request = request[1];
        m_reply = reply[0];
    }

    // Submits a script that writes the job's ids to the file, and collects
    // the answer and the two reports: the job's wait status.
    int runJob(const std::string& user, const std::string& idsFile) {
        const std::string script = m_dir.file("job.sh");
        writeFile(script, "id -u > " + idsFile + "\nid -G >> " + idsFile + "\n");
        chmod(script.c_str(), 0755);
        WKEemMessage request;
        request.type = WKEemMessage::MESSAGE_SUBMIT;
        request.jobInfo.jobName = "7:root:f:step";
        request.jobInfo.user = user;
        request.jobInfo.command = script + ":" + m_dir.file("job.out");
        const WKEemPacketLocal* codec = WKEemPacketLocal::getInstance();
        EXPECT_GT(codec->writeEemMsg(m_request, request), 0);
        WKEemMessage reply;
        bool closed = false;
        EXPECT_EQ(codec->readEemMsg(m_reply, closed, reply), 0);
        EXPECT_EQ(reply.response, WKEemMessage::RESPONSE_OK);
        EXPECT_EQ(reply.jobInfo.state, WKEemJobInfo::PEND);
        EXPECT_GT(reply.jobInfo.jobPid, 0);

        pollfd ready{m_listen, POLLIN, 0};
        if (poll(&ready, 1, 60000) != 1) {
            ADD_FAILURE() << "the monitor never reported on the sensing port";
            return -1;
        }
        int connection = accept(m_listen, nullptr, nullptr);
        EXPECT_GE(connection, 0);
        std::vector<int> states;
        int waitStatus = -1;
        for (int i = 0; i < 2; ++i) {
            WKEemMessage report;
            if (codec->readEemMsg(connection, closed, report) != 0) {
                break;
            }
            EXPECT_EQ(report.type, WKEemMessage::MESSAGE_STATUS_UPDATE);
            EXPECT_EQ(report.jobInfo.jobPid, reply.jobInfo.jobPid);
            states.push_back(report.jobInfo.state);
            waitStatus = report.jobInfo.exitStatus;
        }
        EXPECT_EQ(states, (std::vector<int>{WKEemJobInfo::RUNNING, WKEemJobInfo::ENDS}));
        if (!closed) {
            close(connection);
        }
        return waitStatus;
    }

    TempDir m_dir;
    int m_listen = -1;
    int m_sensingPort = 0;
    pid_t m_pid = -1;
    int m_request = -1;
    int m_reply = -1;
};

std::string nobodyIds() {
    const struct passwd* nobody = getpwnam("nobody");
    return std::to_string(nobody->pw_uid) + "\n" + std::to_string(nobody->pw_gid) + "\n";
}

}  // namespace

TEST_F(EemLocalStandIn, ARootMonitorRunsTheJobAsItsUserOnly) {
    ASSERT_NO_FATAL_FAILURE(startMonitor({}));
    const std::string ids = m_dir.file("ids");
    EXPECT_EQ(runJob("nobody", ids), 0);
    // The user's id and group only: none of root's groups came along.
    EXPECT_EQ(readFile(ids), nobodyIds());

    // An account that does not exist: nothing of the job ran.
    const std::string none = m_dir.file("none");
    EXPECT_EQ(runJob("no-such-user-here", none), 126 << 8);
    EXPECT_FALSE(access(none.c_str(), F_OK) == 0);
}

TEST_F(EemLocalStandIn, AMonitorThatIsNotRootRunsJobsAsItself) {
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NO_FATAL_FAILURE(
        startMonitor({"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                      "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"}));
    const std::string ids = m_dir.file("ids");
    EXPECT_EQ(runJob("root", ids), 0);
    EXPECT_EQ(readFile(ids), nobodyIds());
}
