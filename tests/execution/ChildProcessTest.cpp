// A child started through the launcher sees what a child forked from the
// daemon saw: its ids and groups (switched to root when asked), its
// descriptors, its signal mask and dispositions, its session, its environment
// and its working folder. The forked start the daemon used before is kept
// here as the reference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "execution/WKChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// The daemon's former start of a child: fork, become root when asked,
// lead a session when asked, signals back at their defaults, exec.
pid_t forkedSpawn(const std::vector<std::string>& argv, bool asRoot, bool newGroup,
                  int execFailure) {
    std::vector<char*> words;
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    pid_t child = fork();
    if (child != 0) {
        return child;
    }
    if (asRoot && setuid(0) != 0) {
        _exit(WKChildProcess::kNoRootIdentity);
    }
    if (newGroup) {
        (void)setsid();
    }
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) {
        (void)signal(sig, SIG_DFL);
    }
    execve(words[0], words.data(), environ);
    _exit(execFailure);
}

// What the shell that runs as the child finds about itself, written to the
// file given as $0.
const char* const kProbe =
    "exec >\"$0\"; "
    // The shell reads its own status and descriptors itself (a read, globs):
    // a program it started would race with the shell's own fork, which blocks
    // every signal for a moment and keeps a pipeline's pipes open.
    "while read -r line; do case $line in "
    "Uid:*|Gid:*|Groups:*|SigBlk:*|SigIgn:*|SigCgt:*) echo \"$line\";; esac; "
    "done </proc/$$/status; "
    "for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; done; echo; "
    "for f in /proc/$$/fd/*; do readlink \"$f\"; done; "
    "awk '{ print ($6 == $1) ? \"session leader\" : \"in the calling session\" }' /proc/$$/stat; "
    "env | grep -v '^_=' | sort; "
    "pwd";

struct Outcome {
    int status = -1;
    std::string seen;
};

Outcome runProbe(bool launcher, bool asRoot, bool newGroup, const std::string& out) {
    std::vector<std::string> argv = {"/bin/sh", "-c", kProbe, out};
    pid_t pid = launcher ? WKChildProcess::spawn(argv, asRoot, newGroup, 127)
                         : forkedSpawn(argv, asRoot, newGroup, 127);
    Outcome outcome;
    if (pid < 0) {
        return outcome;
    }
    int status = 0;
    EXPECT_EQ(WKChildProcess::wait(pid, 120, status), WKChildProcess::kEnded);
    outcome.status = status;
    // The output file is the one thing that differs on purpose.
    outcome.seen = readFile(out);
    for (size_t at = outcome.seen.find(out); at != std::string::npos;
         at = outcome.seen.find(out, at)) {
        outcome.seen.replace(at, out.size(), "<output>");
    }
    return outcome;
}

// The daemon's state around a start: signals it ignores, catches and blocks,
// a descriptor a child inherits and one it must not, a variable of its own,
// a working folder.
class DaemonLikeProcess {
  public:
    DaemonLikeProcess() {
        signal(SIGPIPE, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        signal(SIGALRM, SIG_IGN);
        signal(SIGUSR1, [](int) {});
        signal(SIGTERM, [](int) {});
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        m_inherited = open("/dev/null", O_RDONLY);
        m_closed = open("/dev/zero", O_RDONLY | O_CLOEXEC);
        setenv("WK_PROBE_VARIABLE", "seen by the child", 1);
        if (chdir(m_cwd.path().c_str()) != 0) {
            ADD_FAILURE() << "chdir";
        }
    }
    ~DaemonLikeProcess() {
        close(m_inherited);
        close(m_closed);
    }
    const TempDir& folder() const { return m_cwd; }

  private:
    TempDir m_cwd;
    int m_inherited = -1;
    int m_closed = -1;
};

}  // namespace

TEST(ChildProcess, ALaunchedChildSeesWhatAForkedChildSaw) {
    ASSERT_FALSE(WKChildProcess::launcherPath().empty()) << "wklaunch is not built";
    DaemonLikeProcess daemon;
    struct Case {
        const char* name;
        bool asRoot;
        bool newGroup;
        // The daemon's thread runs as another user meanwhile.
        bool switched;
    };
    const bool root = getuid() == 0;
    // Files the switched user may write.
    chmod(daemon.folder().path().c_str(), 0777);
    const std::vector<Case> cases = {
        {"as the daemon, its session", false, false, false},
        {"as the daemon, a session of its own", false, true, false},
        {"as root", true, true, false},
        {"as root from a thread switched to nobody", true, true, true},
        {"as nobody", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.switched && !root) {
            continue;
        }
        if (c.switched) {
            ASSERT_EQ(setegid(65534), 0);
            ASSERT_EQ(seteuid(65534), 0);
        }
        const Outcome forked =
            runProbe(false, c.asRoot, c.newGroup, daemon.folder().file("forked"));
        const Outcome launched =
            runProbe(true, c.asRoot, c.newGroup, daemon.folder().file("launched"));
        if (c.switched) {
            ASSERT_EQ(seteuid(0), 0);
            ASSERT_EQ(setegid(0), 0);
        }
        EXPECT_EQ(launched.status, forked.status);
        if (!root && c.asRoot) {
            // Neither could become root: both end as such a child.
            EXPECT_TRUE(WIFEXITED(launched.status) &&
                        WEXITSTATUS(launched.status) == WKChildProcess::kNoRootIdentity);
            continue;
        }
        ASSERT_TRUE(WIFEXITED(forked.status) && WEXITSTATUS(forked.status) == 0) << forked.seen;
        EXPECT_EQ(launched.seen, forked.seen);
        EXPECT_NE(launched.seen.find("WK_PROBE_VARIABLE=seen by the child"), std::string::npos);
        EXPECT_NE(launched.seen.find(c.newGroup ? "session leader" : "in the calling session"),
                  std::string::npos)
            << launched.seen;
    }
}

// Installed in a folder only root may enter, the launcher still starts from a
// thread that has taken another user's ids: this test program and the
// launcher, linked into such a folder, run the comparison above from there.
TEST(ChildProcess, ALauncherInAFolderOnlyRootEntersStartsFromASwitchedThread) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    TempDir top;
    const std::string hidden = top.file("hidden");
    ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (const auto& [from, to] :
         {std::pair{self, hidden + "/probe_tests"},
          std::pair{WKChildProcess::launcherPath(), hidden + "/wklaunch"}}) {
        if (link(from.c_str(), to.c_str()) != 0) {
            std::error_code failed;
            ASSERT_TRUE(std::filesystem::copy_file(from, to, failed)) << from << ": " << failed;
        }
    }
    // Every signal at its default and none blocked, as the test program
    // itself began: the comparison reads dispositions.
    const std::string output = top.file("output");
    const std::string program = hidden + "/probe_tests";
    std::vector<std::string> words = {
        program, "--gtest_filter=ChildProcess.ALaunchedChildSeesWhatAForkedChildSaw"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        // Straight to the kernel: the C library keeps its own signals from
        // sigaction, and a program started through posix_spawn finds them
        // ignored.
        struct {
            void* handler = nullptr;
            unsigned long flags = 0;
            void* restorer = nullptr;
            unsigned long long mask = 0;
        } byDefault;
        for (int sig = 1; sig < 65; ++sig) {
            (void)syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof byDefault.mask);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(output);
    EXPECT_NE(readFile(output).find("[  PASSED  ] 1 test"), std::string::npos) << readFile(output);
}

// A program that cannot be executed gives a child that ends with the status
// asked for, as the forked child's failed exec did; with the status by
// cause, 104 for a missing program.
TEST(ChildProcess, AProgramThatCannotRunGivesAChildEndingWithTheFailureStatus) {
    for (bool asRoot : {false, true}) {
        SCOPED_TRACE(asRoot ? "as root" : "as the daemon");
        if (asRoot && getuid() != 0) {
            continue;
        }
        for (int code : {127, WKChildProcess::kExecFailureByCause}) {
            pid_t pid = WKChildProcess::spawn({"/no/such/program", "x"}, asRoot, true, code);
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(WKChildProcess::wait(pid, 120, status), WKChildProcess::kEnded);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), code == 127 ? 127 : 104);
        }
    }
}

// Folders for a job of another user are made with that user's rights and
// belong to that user; one the user may not make is refused with its error.
TEST(ChildProcess, DirectoriesAreMadeAsTheUser) {
    if (getuid() != 0) {
        GTEST_SKIP() << "making folders as another user takes root";
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string top = dir.file("a");
    const std::vector<std::string> levels = {top, top + "/b", top + "/b/c"};
    EXPECT_EQ(WKChildProcess::makeDirectoriesAs(65534, 65534, levels), 0);
    for (const std::string& level : levels) {
        struct stat st {};
        ASSERT_EQ(stat(level.c_str(), &st), 0) << level;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(WKChildProcess::makeDirectoriesAs(65534, 65534, {dir.file("refused")}), EACCES);
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused")));
}

// A wait that watches a stop descriptor is given up once the descriptor is
// signalled: the child goes on, neither killed nor reaped. A child that ends
// first is waited for as without one, with or without a time limit.
TEST(ChildProcess, AWaitGivenUpByItsStopDescriptorLeavesTheChildRunning) {
    const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(stop, 0);
    for (int limit : {-1, 120}) {
        int status = -1;
        pid_t quick = WKChildProcess::spawn({"/bin/sh", "-c", "exit 3"}, false, true, 127);
        ASSERT_GT(quick, 0);
        ASSERT_EQ(WKChildProcess::wait(quick, limit, status, stop), WKChildProcess::kEnded);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
    pid_t slow = WKChildProcess::spawn({"/bin/sleep", "600"}, false, true, 127);
    ASSERT_GT(slow, 0);
    std::thread signaller([stop] {
        const uint64_t one = 1;
        EXPECT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
    int status = -1;
    EXPECT_EQ(WKChildProcess::wait(slow, -1, status, stop), WKChildProcess::kStopped);
    signaller.join();
    // Still there to be waited for, and still running.
    EXPECT_EQ(waitpid(slow, &status, WNOHANG), 0);
    EXPECT_EQ(WKChildProcess::wait(slow, 120, status, stop), WKChildProcess::kStopped);
    kill(slow, SIGKILL);
    EXPECT_EQ(WKChildProcess::wait(slow, 120, status), WKChildProcess::kEnded);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    close(stop);
}
