#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKExternalCommandRunner.h"
#include "common/WKUtils.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// Gone, or a zombie left to a parent that does not reap (the test's pid 1 may not).
bool processGone(pid_t pid) {
    if (kill(pid, 0) == -1 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool noChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

int runShell(const std::string& script, std::string& output, int timeout, int maxLength = 0) {
    return getCommandOutput("/bin/sh", output, timeout, maxLength, false, false, "-c",
                            script.c_str(), nullptr);
}

// Runs the body in a forked child and gives its exit status (the body's
// return value); a child that did not exit normally gives -1.
template <class Body>
int inChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
            rc = 98;
        }
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct passwd* nobody() {
    return getpwnam("nobody");
}

// Everything a pipe's read end gives until every writer has closed it; the
// end is closed after.
std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace

TEST(GetCommandOutput, OutputIsCutAtTheMaximumWhileTheCommandRunsToItsEnd) {
    TempDir dir;
    std::string marker = dir.file("finished");
    // 100 blocks of 50 digits: 5000 characters, then the marker.
    std::string script =
        "i=0; while [ $i -lt 100 ]; do printf '%050d' $i; i=$((i+1)); done; touch '" + marker + "'";
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        std::string n = std::to_string(i);
        expected += std::string(50 - n.size(), '0') + n;
    }
    std::string output;
    EXPECT_EQ(runShell(script, output, 60, 1024), 0);
    EXPECT_EQ(output, expected.substr(0, 1024));
    EXPECT_EQ(access(marker.c_str(), F_OK), 0) << "the command did not run to its end";

    unlink(marker.c_str());
    EXPECT_EQ(runShell(script, output, 60, 0), 0);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

TEST(GetCommandOutput, TimeOutKillsTheWholeGroupAndReapsTheChild) {
    TempDir dir;
    std::string pidFile = dir.file("grandchild.pid");
    std::string script = "sleep 300 & echo $! > '" + pidFile + "'; echo started; wait";
    std::string output;
    EXPECT_EQ(runShell(script, output, 1), 102);
    EXPECT_EQ(output, "started\n");

    std::string pidText;
    ASSERT_TRUE(eventually([&] {
        pidText = readFile(pidFile);
        return !pidText.empty() && pidText.back() == '\n';
    }));
    pid_t grandchild = static_cast<pid_t>(std::stol(pidText));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(eventually([&] { return processGone(grandchild); }))
        << "grandchild " << grandchild << " survived the time-out";
    EXPECT_TRUE(noChildLeft()) << "the timed-out child was not reaped";
}

TEST(GetCommandOutput, TimeOutZeroWaitsWithoutLimit) {
    std::string output;
    EXPECT_EQ(runShell("sleep 2; echo done", output, 0), 0);
    EXPECT_EQ(output, "done\n");
    EXPECT_TRUE(noChildLeft());
}

TEST(GetCommandOutput, ResultIsTheExitStatusOrMinusOneOnASignal) {
    struct Case {
        const char* script;
        int result;
        const char* output;
    } cases[] = {
        {"echo out; echo err >&2; exit 0", 0, "out\nerr\n"},
        {"exit 42", 42, ""},
        {"printf 'a\\000b'", 0, "a"},  // text up to the first zero byte
        {"kill -9 $$", -1, ""},
    };
    for (const Case& c : cases) {
        std::string output = "stale";
        EXPECT_EQ(runShell(c.script, output, 60), c.result) << c.script;
        EXPECT_EQ(output, c.output) << c.script;
    }
    EXPECT_TRUE(noChildLeft());
}

// The end of the output is not the end of the command: its own exit status
// counts, and past the time-out it is killed and reaped as any other.
TEST(GetCommandOutput, ACommandThatClosesItsOutputBeforeItExitsGivesItsOwnStatus) {
    std::string output = "stale";
    EXPECT_EQ(runShell("echo before; exec >&- 2>&-; sleep 1; exit 3", output, 60), 3);
    EXPECT_EQ(output, "before\n");
    EXPECT_EQ(runShell("exec >&- 2>&-; sleep 1", output, 0), 0);
    EXPECT_TRUE(noChildLeft());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runShell("exec >&- 2>&-; sleep 300", output, 1), 102);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    EXPECT_TRUE(noChildLeft()) << "the timed-out child was not reaped";
}

TEST(GetCommandOutput, MissingProgramGives127AndTheBatchFormStillSucceeds) {
    std::string output = "stale";
    EXPECT_EQ(getCommandOutput("/nonexistent/vyprog", output, 10, 0, false, false, nullptr), 127);
    EXPECT_EQ(output, "");
    // Executed as a path: a bare name is not searched on PATH.
    EXPECT_EQ(getCommandOutput("sh", output, 10, 0, false, false, "-c", "echo hi", nullptr), 127);
    EXPECT_TRUE(getCommandOutput("/nonexistent/vyprog", "-V", nullptr, nullptr, output, false));
    EXPECT_EQ(output, "");
}

// The command leads a session of its own, starts with no signal blocked
// (the daemon blocks them in its threads) and with the dispositions a fork and
// exec give: what the daemon catches is at its default, what it ignores stays
// ignored, and the C library's own signals are at their default.
TEST(GetCommandOutput, CommandLeadsItsSessionWithNoSignalBlockedAndTheDaemonsIgnoresKept) {
    const std::string script =
        "read -r stat < /proc/$$/stat; echo \"$$ $stat\"; "
        "while read -r l; do case $l in SigBlk:*|SigIgn:*) echo \"$l\";; esac; "
        "done < /proc/$$/status";
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const int rc = inChild([&] {
        close(result[0]);
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGHUP, [](int) {});
        std::string text;
        const int got = runShell(script, text, 60);
        text = std::to_string(got) + "\n" + text;
        return write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                               : 1;
    });
    close(result[1]);
    const std::string output = readToEnd(result[0]);
    ASSERT_EQ(rc, 0) << output;
    std::istringstream in(output);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "0") << output;
    // "pid pid (comm) state ppid pgrp session ..."
    std::getline(in, line);
    std::istringstream stat(line);
    std::string pid;
    stat >> pid;
    const std::string fields = line.substr(line.rfind(')') + 2);
    std::istringstream rest(fields);
    std::string state, ppid, group, session;
    rest >> state >> ppid >> group >> session;
    EXPECT_EQ(group, pid) << output;
    EXPECT_EQ(session, pid) << output;
    std::getline(in, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000") << output;
    std::getline(in, line);
    // SIGPIPE (13) only.
    EXPECT_EQ(line, "SigIgn:\t0000000000001000") << output;
}

// A daemon whose standard descriptors are closed gets the pipe on them: the
// command's output still reaches the daemon.
TEST(GetCommandOutput, OutputArrivesWhenTheDaemonsStandardDescriptorsAreClosed) {
    int result[2];
    ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
    // Far above the standard descriptors, so that closing them leaves it be.
    const int report = fcntl(result[1], F_DUPFD_CLOEXEC, 100);
    ASSERT_GE(report, 100);
    close(result[1]);
    const int rc = inChild([&] {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        std::string text;
        const int got = runShell("echo out; echo err >&2", text, 60);
        text = std::to_string(got) + ":" + text;
        return write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    close(report);
    const std::string output = readToEnd(result[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, "0:out\nerr\n");
}

TEST(GetCommandOutput, SplitCommandKeepsQuotedWords) {
    std::string output;
    EXPECT_EQ(getCommandOutput("/bin/echo  a \t b 'c d'", output, 10, 0, false, true, nullptr), 0);
    EXPECT_EQ(output, "a b 'c d'\n");
}

TEST(GetCommandOutput, BatchFormJudgesTheFirstLineAndTheFailureMarker) {
    struct Case {
        const char* script;
        const char* marker;
        bool result;
    } cases[] = {
        {"echo 'Failed to connect'; echo more", nullptr, false},
        {"echo ok; echo 'Failed to connect'; exit 3", nullptr, true},
        {"printf 'Failed\\rrest'", nullptr, false},
        {"printf 'ok\\rFailed'", nullptr, true},
        {"echo fine; echo 'no such queue'", "no such queue", false},
        {"echo fine", "no such queue", true},
        {"exit 5", nullptr, true},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(getCommandOutput("/bin/sh", "-c", c.script, c.marker, output, false), c.result)
            << c.script;
    }
    // The argument list ends at the first null.
    std::string output;
    EXPECT_TRUE(getCommandOutput("/bin/echo", nullptr, "ignored", nullptr, output, false));
    EXPECT_EQ(output, "\n");
}

TEST(GetCommandOutput, BatchFormTimeOutIsFalse) {
    WKCfgMgr::getCfgMgr()->setParam("QN_VYR_COMMAND_TIMEOUT", "1");
    std::string output;
    EXPECT_FALSE(getCommandOutput("/bin/sleep", "30", nullptr, nullptr, output, false));
    EXPECT_TRUE(noChildLeft());
}

TEST(GetCommandOutput, SignalsDoNotCutTheOutputShort) {
    // The daemon's signal handlers are installed without SA_RESTART: every
    // signal interrupts the wait for output.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    pthread_t caller = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(caller, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string output;
    int rc = runShell("sleep 1; echo late", output, 60);
    done.store(true);
    interrupter.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, "late\n");
}

TEST(GetCommandOutput, ExternalCommandsGoThroughTheInstalledRunner) {
    std::string output;
    EXPECT_EQ(getCommandOutput("/bin/true", output, 10, 0, true, false, "joe", nullptr), 101);

    std::string seenLine;
    std::string seenUser;
    int seenTimeout = 0;
    int seenMax = 0;
    WKExternalCommandRunner::install([&](const std::string& line, std::string& out, int timeout,
                                         int maxLength, const std::string& user) {
        seenLine = line;
        seenUser = user;
        seenTimeout = timeout;
        seenMax = maxLength;
        out = "from runner";
        return 107;
    });
    EXPECT_EQ(getCommandOutput("/bin/id -u", output, 30, 512, true, false, "joe", nullptr), 107);
    EXPECT_EQ(seenLine, "/bin/id -u");
    EXPECT_EQ(seenUser, "joe");
    EXPECT_EQ(seenTimeout, 30);
    EXPECT_EQ(seenMax, 512);
    EXPECT_EQ(output, "from runner");
    // The batch form reports the runner's failures as false.
    EXPECT_FALSE(getCommandOutput("/bin/id", "joe", nullptr, nullptr, output, true));
    EXPECT_TRUE(noChildLeft());
}

TEST(KillR, KillsAWholeProcessGroup) {
    EXPECT_EQ(kill_r(0), -1);
    EXPECT_EQ(kill_r(-5), -1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t leader = fork();
    if (leader == 0) {
        setsid();
        pid_t member = fork();  // a member of the group besides its leader
        if (member == 0) {
            pause();
            _exit(0);
        }
        if (write(ready[1], &member, sizeof member) != sizeof member) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    close(ready[1]);
    pid_t member = 0;
    ASSERT_EQ(read(ready[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
    close(ready[0]);
    EXPECT_EQ(kill_r(leader), 0);
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, 0), leader);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(eventually([&] { return processGone(member); }));
}

TEST(SetUids, WithoutRootNothingChanges) {
    int rc = inChild([] {
        struct passwd* pw = nobody();
        if (pw == nullptr) {
            return 10;
        }
        if (geteuid() == 0) {
            gid_t gid = pw->pw_gid;
            if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) != 0) {
                return 11;
            }
        }
        uid_t r0, e0, s0, r1, e1, s1;
        gid_t gr0, ge0, gs0, gr1, ge1, gs1;
        getresuid(&r0, &e0, &s0);
        getresgid(&gr0, &ge0, &gs0);
        std::vector<gid_t> groups0(256), groups1(256);
        int n0 = getgroups(256, groups0.data());
        setUids("root", 0, true);
        setUids("nobody", 1, true);
        getresuid(&r1, &e1, &s1);
        getresgid(&gr1, &ge1, &gs1);
        int n1 = getgroups(256, groups1.data());
        groups0.resize(static_cast<size_t>(n0));
        groups1.resize(static_cast<size_t>(n1));
        bool same = r0 == r1 && e0 == e1 && s0 == s1 && gr0 == gr1 && ge0 == ge1 && gs0 == gs1 &&
                    groups0 == groups1;
        return same ? 0 : 12;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SetUids, RootSwitchesTheEffectiveIdentityAndCanComeBack) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    ASSERT_NE(nobody(), nullptr);
    int rc = inChild([] {
        struct passwd* pw = nobody();
        uid_t uid = pw->pw_uid;
        gid_t gid = pw->pw_gid;
        std::vector<gid_t> before(65537);
        int n0 = getgroups(static_cast<int>(before.size()), before.data());
        before.resize(static_cast<size_t>(std::max(n0, 0)));
        setUids("nobody", 1, true);
        uid_t r, e, s;
        gid_t gr, ge, gs;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        if (r != 0 || e != uid || s != 0) {
            return 20;
        }
        if (ge != gid) {
            return 21;
        }
        std::vector<gid_t> groups(65537);
        int n = getgroups(static_cast<int>(groups.size()), groups.data());
        groups.resize(static_cast<size_t>(std::max(n, 0)));
        // The supplementary groups hold the old ones and the user's, in order.
        if (std::find(groups.begin(), groups.end(), gid) == groups.end() ||
            !std::is_sorted(groups.begin(), groups.end())) {
            return 22;
        }
        for (gid_t old : before) {
            if (std::find(groups.begin(), groups.end(), old) == groups.end()) {
                return 24;
            }
        }
        if (setuid(0) != 0 || geteuid() != 0) {
            return 23;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);

    rc = inChild([] {
        struct passwd* pw = nobody();
        setUids("nobody", 0, false);
        uid_t r, e, s;
        getresuid(&r, &e, &s);
        if (r != pw->pw_uid || e != pw->pw_uid || s != pw->pw_uid) {
            return 30;
        }
        return setuid(0) == 0 ? 31 : 0;  // gone for good
    });
    EXPECT_EQ(rc, 0);

    rc = inChild([] {
        try {
            setUids("no-such-user-wk", 1, false);
        } catch (const WKCommonException& e) {
            return e.getCode() == 12 ? 0 : 40;
        }
        return 41;
    });
    EXPECT_EQ(rc, 0);
}

TEST(DescriptorIO, BlockingReadNeedsEveryByte) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abcdef", 6), 6);
    char buffer[16] = {};
    EXPECT_EQ(WKUtils::b_read_fix(fds[0], buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    close(fds[1]);
    errno = 0;
    EXPECT_EQ(WKUtils::b_read_fix(fds[0], buffer, 10), -1);
    EXPECT_EQ(errno, ECONNRESET);
    close(fds[0]);
}

TEST(DescriptorIO, BlockingWriteWritesEveryByte) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    std::string received;
    std::thread reader([&] {
        char buffer[3000];
        ssize_t n;
        while ((n = read(sv[1], buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    EXPECT_EQ(WKUtils::b_write_fix(sv[0], data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    close(sv[0]);
    reader.join();
    EXPECT_TRUE(received == data);
    close(sv[1]);

    // A broken pipe is an error at once.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(WKUtils::b_write_fix(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

TEST(DescriptorIO, NonBlockingReadWaitsForADelayedWriter) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int flags = O_APPEND;
    fcntl(fds[0], F_SETFL, flags);
    WKUtils::setNonBlocking(fds[0]);
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK);
    std::thread writer([&] {
        for (const char* piece : {"hel", "lo ", "world"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (write(fds[1], piece, strlen(piece)) < 0) {
                return;
            }
        }
    });
    char buffer[16] = {};
    EXPECT_EQ(WKUtils::nb_read_fix(fds[0], buffer, 11), 11);
    writer.join();
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    close(fds[1]);
    errno = 0;
    EXPECT_EQ(WKUtils::nb_read_fix(fds[0], buffer, 1), -1);
    EXPECT_EQ(errno, ECONNRESET);
    close(fds[0]);
}

// A companion that ends while the daemon waits for its answer is noticed when
// it goes, not at the deadline two minutes later.
TEST(DescriptorIO, NonBlockingReadEndsWhenTheWriterHangsUpMidWait) {
    for (const std::string& before : {std::string(), std::string("par")}) {
        SCOPED_TRACE("written before the end: [" + before + "]");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        WKUtils::setNonBlocking(fds[0]);
        std::thread writer([&] {
            // Most likely the reader is in its wait when the end comes; the
            // outcome is the same either way.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!before.empty() && write(fds[1], before.data(), before.size()) < 0) {
                return;
            }
            close(fds[1]);
        });
        char buffer[16] = {};
        errno = 0;
        EXPECT_EQ(WKUtils::nb_read_fix(fds[0], buffer, 8), -1);
        EXPECT_EQ(errno, ECONNRESET);
        writer.join();
        EXPECT_EQ(std::string(buffer, before.size()), before);
        close(fds[0]);
    }
}

TEST(DescriptorIO, ThreadIdsAndArgumentVectors) {
    EXPECT_EQ(WKUtils::gettid(), static_cast<long>(getpid()));
    long other = 0;
    std::thread([&] { other = WKUtils::gettid(); }).join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, WKUtils::gettid());

    char** argv = WKUtils::toArgv({"/bin/echo", "a b", ""});
    ASSERT_NE(argv, nullptr);
    EXPECT_STREQ(argv[0], "/bin/echo");
    EXPECT_STREQ(argv[1], "a b");
    EXPECT_STREQ(argv[2], "");
    EXPECT_EQ(argv[3], nullptr);
    WKUtils::freeArgv(argv);
}
