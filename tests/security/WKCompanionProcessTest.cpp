// One companion program started by the daemon, seen from the program's side
// (its ids, environment, descriptors and signals, with the daemon's effective
// ids switched and its signals blocked as they are in the daemon) and from the
// daemon's when the program cannot run or many start at once.
#include "security/WKCompanionProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/WKUtils.h"
#include "security/SecurityTestSupport.h"
#include "support/Descriptors.h"

namespace {

const WKCompanionProcess::Reports kReports{"WKCompanionTest", 26202, 26203, 26204, 26205};

// The program: a shell that writes what it runs with on its standard output
// (the answer pipe), then a full stop. It reads its own status, so that no
// process of its own (a command substitution, say) is counted.
const char* const kProbe =
    "while read -r l; do case $l in Uid:*|Gid:*|SigBlk:*|SigIgn:*|Groups:*) echo \"$l\";; esac; "
    "done < /proc/$$/status; echo fds; ls /proc/$$/fd; "
    "echo \"env A=$WK_PROBE_A B=$WK_PROBE_B\"; printf .";

// What the program wrote, up to its full stop.
std::string readReport(WKCompanionProcess& process) {
    std::string text;
    char c = 0;
    while (process.readAnswer("probe", c) && c != '.') {
        text += c;
    }
    return text;
}

// The lines of the report by their first word; the descriptors as one line.
std::map<std::string, std::string> parseReport(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    bool fds = false;
    while (std::getline(in, line)) {
        if (line == "fds") {
            fds = true;
            continue;
        }
        const size_t blank = line.find_first_of(" \t");
        const std::string key = line.substr(0, blank);
        if (fds && key != "env") {
            fields["fds"] += line + " ";
            continue;
        }
        fds = false;
        std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        for (char& ch : value) {
            if (ch == '\t') {
                ch = ' ';
            }
        }
        while (!value.empty() && value.back() == ' ') {
            value.pop_back();
        }
        fields[key] = value;
    }
    return fields;
}

std::string groupsLine() {
    std::vector<gid_t> groups(65537);
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    std::string line;
    for (int i = 0; i < n; ++i) {
        line += (i > 0 ? " " : "") + std::to_string(groups[static_cast<size_t>(i)]);
    }
    return line;
}

// Runs the body in a forked child (process-wide ids and signals change there,
// never in the test) and gives back the text it returns.
template <class Body>
std::string inChild(Body body) {
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        std::string text;
        try {
            text = body();
        } catch (...) {
            text = "exception";
        }
        const bool written =
            WKUtils::b_write_fix(result[1], text.data(), static_cast<int>(text.size())) ==
            static_cast<int>(text.size());
        _exit(written ? 0 : 1);
    }
    close(result[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(result[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(result[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

bool noChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

// The daemon runs with the administrator's effective ids, every signal blocked
// in its threads, some signals ignored or caught, and descriptors of its own
// (some without close-on-exec); the program gets root's ids, the two pipes
// only, no blocked, ignored or caught signal, and the daemon's environment
// with the assignments given in place of the daemon's own values.
TEST(CompanionProcess, ProgramStartsWithRootIdsItsPipesOnlyAndDefaultSignals) {
    sectest::LoggedFolder folder;
    const bool root = getuid() == 0;
    const std::string report = inChild([root]() -> std::string {
        if (root) {
            setUids("nobody", 1, true);
        }
        const std::string daemonGroups = groupsLine();
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, [](int) {});
        // Descriptors of the daemon's that a careless start would pass on.
        const int inheritable = dup(STDERR_FILENO);
        int pair[2];
        if (inheritable < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            return "no descriptors";
        }
        setenv("WK_PROBE_A", "daemon", 1);
        setenv("WK_PROBE_B", "kept", 1);
        WKCompanionProcess process(kReports);
        if (!process.create("probe", "/bin/sh", {"/bin/sh", "-c", kProbe}, {"WK_PROBE_A=own"})) {
            return "not started";
        }
        std::string text = readReport(process);
        process.collect("probe", false);
        return text + "daemon_groups " + daemonGroups + "\n";
    });
    const std::map<std::string, std::string> fields = parseReport(report);
    ASSERT_EQ(fields.count("env"), 1U) << report;
    if (root) {
        EXPECT_EQ(fields.at("Uid:"), "0 0 0 0") << report;
        EXPECT_EQ(fields.at("Gid:"), "0 0 0 0") << report;
    } else {
        const std::string uid = std::to_string(getuid());
        EXPECT_EQ(fields.at("Uid:"), uid + " " + uid + " " + uid + " " + uid) << report;
    }
    // The supplementary groups are the daemon's, as they were.
    EXPECT_EQ(fields.at("Groups:"), fields.at("daemon_groups")) << report;
    EXPECT_EQ(fields.at("SigBlk:"), "0000000000000000") << report;
    EXPECT_EQ(fields.at("SigIgn:"), "0000000000000000") << report;
    EXPECT_EQ(fields.at("fds"), "0 1 2 ") << report;
    EXPECT_EQ(fields.at("env"), "A=own B=kept") << report;
}

// A program that cannot be executed is a failed start, said with the exec's
// reason; nothing of the attempt is left (no child to reap, no descriptor),
// and the next start of a program that runs works.
TEST(CompanionProcess, ProgramThatCannotRunIsAFailedStartWithTheReason) {
    sectest::LoggedFolder folder;
    const std::string plain = folder.dir().write("plain", "#!/bin/sh\necho hi\n");
    chmod(plain.c_str(), 0644);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.file("missing"), strerror(ENOENT)},
        {plain, strerror(EACCES)},
        {folder.dir().path(), strerror(EACCES)},
    };
    WKCompanionProcess process(kReports);
    const DescriptorWatch descriptors;
    for (const Case& c : cases) {
        EXPECT_FALSE(process.create("probe", c.path, {c.path}, {})) << c.path;
        EXPECT_FALSE(process.isConnected());
        EXPECT_TRUE(folder.logHas("the system call execvp(" + c.path + ") failed.: " + c.reason))
            << c.path << "\n"
            << folder.log();
        EXPECT_TRUE(noChildLeft()) << c.path;
        EXPECT_EQ(descriptors.leaked(), std::vector<std::string>()) << c.path;
    }
    ASSERT_TRUE(process.create("probe", "/bin/cat", {"/bin/cat"}, {}));
    ASSERT_TRUE(process.writeAll("probe", "x", 1, 1));
    char answer = 0;
    ASSERT_TRUE(process.readAnswer("probe", answer));
    EXPECT_EQ(answer, 'x');
    process.collect("probe", false);
    EXPECT_TRUE(noChildLeft());
}

// Programs start from several threads at once while other threads allocate
// and take locks all the time, as the daemon's do: every start runs its
// program, every program answers, and nothing is left behind.
TEST(CompanionProcess, ManyStartsFromSeveralThreadsWhileOthersAllocateAndLock) {
    sectest::LoggedFolder folder;
    constexpr int kStarters = 6;
    constexpr int kRounds = 40;
    const DescriptorWatch descriptors;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> shared;
    std::vector<std::thread> churn;
    for (int t = 0; t < 3; ++t) {
        churn.emplace_back([&, t] {
            while (!stop.load()) {
                std::string text(64 + t * 100, 'a');
                std::lock_guard<std::mutex> guard(lock);
                shared.push_back(text);
                if (shared.size() > 1000) {
                    shared.clear();
                }
            }
        });
    }
    std::atomic<int> answered{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < kStarters; ++t) {
        starters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                WKCompanionProcess process(kReports);
                if (!process.create("probe", "/bin/cat", {"/bin/cat"}, {})) {
                    continue;
                }
                const std::string sent = std::to_string(t * 1000 + round);
                char got[16] = {};
                if (process.writeAll("probe", sent.data(), static_cast<int>(sent.size()),
                                     sent.size()) &&
                    process.readExact("probe", got, static_cast<int>(sent.size())) &&
                    std::string(got, sent.size()) == sent) {
                    ++answered;
                }
                process.collect("probe", false);
            }
        });
    }
    for (std::thread& s : starters) {
        s.join();
    }
    stop.store(true);
    for (std::thread& c : churn) {
        c.join();
    }
    EXPECT_EQ(answered.load(), kStarters * kRounds) << folder.log();
    EXPECT_EQ(descriptors.leaked(), std::vector<std::string>());
    EXPECT_TRUE(noChildLeft());
}
