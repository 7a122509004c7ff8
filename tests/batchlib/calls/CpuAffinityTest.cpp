#include "batchlib/calls/cpuAffinity.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "batchlib/support/AllowedCpu.h"
#include "batchlib/support/LibLog.h"

namespace {

struct Bound {
    int result = -99;
    std::set<int> cpus;
};

std::set<int> allowedNow() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::set<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.insert(cpu);
        }
    }
    return cpus;
}

// Runs the bind in a child process, so the test process keeps its own CPUs,
// and reports the result with the CPUs the child ended up on.
template <typename Bind>
Bound boundInChild(Bind bind) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int result = bind();
        std::string text = std::to_string(result);
        for (int cpu : allowedNow()) {
            text += " " + std::to_string(cpu);
        }
        ssize_t ignored = write(pipeFds[1], text.c_str(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Bound bound;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        int value = std::stoi(text.substr(at, end - at));
        if (first) {
            bound.result = value;
            first = false;
        } else {
            bound.cpus.insert(value);
        }
        at = end + 1;
    }
    return bound;
}

// What a bind to the CPUs can give here: the kernel keeps only those the
// process may use at all.
std::set<int> reachable(const std::set<int>& wanted) {
    // Not the process's own mask: a mask narrowed by taskset still lets a bind
    // widen it. What a child gets when it asks for every CPU is what the kernel
    // (its cpuset) allows.
    std::set<int> allowed = boundInChild([] {
                                cpu_set_t all;
                                CPU_ZERO(&all);
                                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                                    CPU_SET(cpu, &all);
                                }
                                return sched_setaffinity(0, sizeof all, &all);
                            }).cpus;
    std::set<int> out;
    for (int cpu : wanted) {
        if (allowed.count(cpu) != 0) {
            out.insert(cpu);
        }
    }
    return out;
}

}  // namespace

TEST(CpuAffinity, ListsBindTheProcessOrFallBackToAllBelowTheCount) {
    struct Case {
        const char* list;
        std::set<int> wanted;
        int result;
        std::vector<std::string> invalid;
    };
    const std::vector<Case> cases = {
        {"0,2;3", {0, 2, 3}, 0, {}},
        {"0 x 5", {0}, 0, {"<x>", "<5>"}},
        {"-1 2.5", {0, 1, 2, 3}, -1, {"<-1>", "<2.5>"}},
        {" ,", {0, 1, 2, 3}, -1, {}},
        {"", {0, 1, 2, 3}, 0, {}},
        {nullptr, {0, 1, 2, 3}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list != nullptr ? c.list : "null");
        std::set<int> expected = reachable(c.wanted);
        if (expected.empty()) {
            GTEST_SKIP() << "this process may not run on CPU 0 to 3";
        }
        LibLog log;
        for (bool thread : {false, true}) {
            Bound bound = boundInChild([&] {
                return thread ? setThreadCPUAffinity(c.list, 4, "VAR", "caller")
                              : setCPUAffinity(c.list, 4, "VAR");
            });
            EXPECT_EQ(bound.result, c.result) << (thread ? "thread" : "process");
            EXPECT_EQ(bound.cpus, expected) << (thread ? "thread" : "process");
        }
        for (const std::string& word : c.invalid) {
            EXPECT_TRUE(log.has("setCPUAffinity: CPU " + word + " from list"));
            EXPECT_TRUE(log.has("setThreadCPUAffinity: CPU " + word + " from list"));
        }
    }
}

TEST(CpuAffinity, TheLogThreadLogsNothingAboutItsList) {
    const int cpu = firstAllowedCpu();
    ASSERT_LT(cpu, CPU_SETSIZE);
    const std::string bad = std::to_string(cpu) + " bad";
    const std::string nine = std::to_string(cpu) + " nine";
    LibLog log;
    Bound bound = boundInChild(
        [&] { return setThreadCPUAffinity(bad.c_str(), cpu + 1, "VAR", "_vy_logthread()"); });
    EXPECT_EQ(bound.result, 0);
    EXPECT_FALSE(log.has("is not valid"));
    setenv("WK_TEST_CPUS", nine.c_str(), 1);
    bound = boundInChild([&] {
        bindProcessCPUsFromEnv("WK_TEST_CPUS", cpu + 1, "tester");
        return 0;
    });
    unsetenv("WK_TEST_CPUS");
    EXPECT_EQ(bound.cpus, std::set<int>{cpu});
    EXPECT_TRUE(log.has("setCPUAffinity: CPU <nine> from list <" + nine + "> is not valid"));
}
