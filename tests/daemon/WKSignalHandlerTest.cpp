// The signal thread: which signals stop the daemon, which are only logged, and
// whom a signal to the process group reaches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSignalHandler.h"
#include "support/LogCapture.h"
#include "support/Poll.h"

TEST(WKSignalHandler, AbsentHandlerIsReported) {
    LogCapture log;
    EXPECT_THROW(WKSignalHandler::getSignalHandler(), WKCommonException);
    EXPECT_NE(log.text().find("WKSignalHandler::getSignalHandler: Line 126"), std::string::npos);
}

TEST(WKSignalHandler, OtherSignalsAreOnlyLogged) {
    LogCapture log;
    WKSignalHandler::init();
    EXPECT_NE(WKSignalHandler::getSignalHandler(), nullptr);
    for (int signal : {SIGHUP, SIGUSR2, SIGPIPE}) {
        kill(getpid(), signal);
        std::string line = "WKSignalHandler::worker: got signal " + std::to_string(signal);
        EXPECT_TRUE(eventually([&] { return log.has(7, line); })) << signal;
    }
    EXPECT_FALSE(mydaemon->isStopped());
    int before = threadCount();
    // Deleting the handler ends its thread although no signal comes from outside.
    WKSignalHandler::cleanup();
    EXPECT_LT(threadCount(), before);
    EXPECT_THROW(WKSignalHandler::getSignalHandler(), WKCommonException);
    EXPECT_FALSE(mydaemon->isStopped());
}

TEST(WKSignalHandler, TermIntAndQuitStopTheDaemon) {
    LogCapture log;
    WKSignalHandler::init();
    for (int signal : {SIGTERM, SIGINT, SIGQUIT}) {
        kill(getpid(), signal);
        std::string stops =
            "WKSignalHandler::worker: Signal " + std::to_string(signal) + ": the daemon stops.";
        EXPECT_TRUE(eventually([&] { return log.has(5, stops); })) << signal;
        EXPECT_TRUE(log.has(7, "WKSignalHandler::worker: got signal " + std::to_string(signal)));
        // The line is written just before the stop is asked for.
        EXPECT_TRUE(eventually([&] { return mydaemon->isStopped(); })) << signal;
    }
    WKSignalHandler::cleanup();
}

namespace {

int g_reportFd = -1;

void report(char what) {
    if (write(g_reportFd, &what, 1) != 1) {
        _exit(2);
    }
    _exit(0);
}

// With every signal masked while it runs, so that a second pending signal
// cannot interrupt the first handler and report before it.
void onSignal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// A process group of two: the caller's child leads it and signals the group
// at the debug level; its own child stands for the shell that shares a group
// with a foreground daemon, and reports the first of SIGTERM (from the group
// signal) and a later real-time signal (from the test). Whether the group
// signal reached it.
bool reachesTheGroup(int level) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    pid_t leader = fork();
    if (leader == 0) {
        setpgid(0, 0);
        g_reportFd = fds[1];
        onSignal(SIGTERM, [](int) { report('T'); });
        onSignal(SIGRTMIN, [](int) { report('R'); });
        pid_t bystander = fork();
        if (bystander == 0) {
            for (;;) {
                pause();
            }
        }
        signal(SIGTERM, SIG_DFL);
        if (write(fds[1], &bystander, sizeof bystander) != sizeof bystander) {
            _exit(3);
        }
        WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", std::to_string(level));
        WKSignalHandler::signalProcessGroup(SIGTERM);
        _exit(4);
    }
    close(fds[1]);
    pid_t bystander = -1;
    EXPECT_EQ(read(fds[0], &bystander, sizeof bystander), static_cast<ssize_t>(sizeof bystander));
    int status = 0;
    waitpid(leader, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << level;
    // A SIGTERM already sent is delivered before this one.
    kill(bystander, SIGRTMIN);
    char what = 0;
    EXPECT_EQ(read(fds[0], &what, 1), 1);
    close(fds[0]);
    return what == 'T';
}

}  // namespace

TEST(WKSignalHandler, AtDebugLevelThreeOnlyTheDaemonItselfIsSignalled) {
    EXPECT_FALSE(reachesTheGroup(3));
    EXPECT_TRUE(reachesTheGroup(2));
    EXPECT_TRUE(reachesTheGroup(0));
}
