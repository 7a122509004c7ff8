// What a host's task specifications make of the job: its binding sets, the
// lists and environment variables that tell the job, and the binding itself.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/events/fanoutHosts.h"
#include "batchlib/support/AllowedCpu.h"
#include "support/TempDir.h"

namespace {

// Tasks whose CPU lists the test owns.
class Tasks {
  public:
    struct Task {
        int memPolicy;
        int numaNode;
        int threadUnits;
        int threadsPerUnit;
        std::vector<uint16_t> cpus;
    };
    Tasks(std::initializer_list<Task> tasks) : m_cpus(tasks.size()) {
        size_t i = 0;
        for (const Task& t : tasks) {
            m_cpus[i] = t.cpus;
            m_specs.push_back({t.memPolicy, t.numaNode, t.threadUnits, t.threadsPerUnit,
                               static_cast<int>(t.cpus.size()),
                               m_cpus[i].empty() ? nullptr : m_cpus[i].data()});
            ++i;
        }
    }
    int count() const { return static_cast<int>(m_specs.size()); }
    const taskAffSpec* specs() const { return m_specs.data(); }

  private:
    std::vector<std::vector<uint16_t>> m_cpus;
    std::vector<taskAffSpec> m_specs;
};

std::string env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "<unset>";
}

std::string listOf(const uint64_t* words, int count) {
    char* text = getAffBindList(words, count);
    std::string list = text != nullptr ? text : "<null>";
    free(text);
    return list;
}

}  // namespace

TEST(TaskBinding, TasksWithCpusSetTheBindingVariables) {
    Tasks tasks{{1, 3, 1, 1, {0, 1}}, {2, 0, 1, 1, {65}}};
    const affBindSet* set = setBindEnv(tasks.count(), tasks.specs());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->memPolicy, 2u);
    EXPECT_EQ(env("VYQ_BIND_CPU_LIST"), "0,1,65");
    EXPECT_EQ(env("VYQ_BIND_MEM_LIST"), "0,3");
    EXPECT_EQ(env("VYQ_BIND_MEM_POLICY"), "localprefer");

    // The set setBindEnv returns is its own copy: merging again leaves it.
    Tasks other{{1, 5, 1, 1, {7}}};
    ASSERT_NE(mergeTaskAffSpecs(other.count(), other.specs()), nullptr);
    EXPECT_EQ(listOf(set->cpus, VY_BIND_CPU_WORDS), "0,1,65");

    Tasks localOnly{{1, 2, 1, 1, {4}}};
    ASSERT_NE(setBindEnv(localOnly.count(), localOnly.specs()), nullptr);
    EXPECT_EQ(env("VYQ_BIND_MEM_POLICY"), "localonly");
    EXPECT_EQ(env("VYQ_BIND_MEM_LIST"), "2");
}

TEST(TaskBinding, TasksWithoutCpusGiveNoBinding) {
    unsetenv("VYQ_BIND_CPU_LIST");
    Tasks noCpus{{1, 3, 1, 1, {}}, {2, 0, 1, 1, {}}};
    EXPECT_EQ(mergeTaskAffSpecs(noCpus.count(), noCpus.specs()), nullptr);
    EXPECT_EQ(setBindEnv(noCpus.count(), noCpus.specs()), nullptr);
    EXPECT_EQ(env("VYQ_BIND_CPU_LIST"), "<unset>");
    EXPECT_EQ(mergeTaskAffSpecs(0, noCpus.specs()), nullptr);
    EXPECT_EQ(mergeTaskAffSpecs(2, nullptr), nullptr);

    // A task without CPUs adds nothing, not even its node.
    Tasks mixed{{0, 0, 1, 1, {2}}, {1, 6, 1, 1, {}}};
    const affBindSet* set = mergeTaskAffSpecs(mixed.count(), mixed.specs());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->memPolicy, 0u);
    char* cpus = nullptr;
    char* nodes = nullptr;
    EXPECT_EQ(getBindLists(set, &cpus, &nodes), 0);
    EXPECT_STREQ(cpus, "2");
    EXPECT_EQ(nodes, nullptr);
    free(cpus);
}

TEST(TaskBinding, NumbersBeyondTheSetsAreSkipped) {
    Tasks wide{{1, 2048, 1, 1, {4095, 4096, 65535}}, {2, -1, 1, 1, {3}}};
    const affBindSet* set = mergeTaskAffSpecs(wide.count(), wide.specs());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(listOf(set->cpus, VY_BIND_CPU_WORDS), "3,4095");
    EXPECT_EQ(listOf(set->nodes, VY_BIND_NODE_WORDS), "<null>");
    EXPECT_EQ(set->memPolicy, 2u);
}

TEST(TaskBinding, BitListsNameEveryNumberInOrder) {
    uint64_t words[3] = {0xf, 0, 0};
    EXPECT_EQ(listOf(words, 3), "0,1,2,3");
    words[0] = 0;
    EXPECT_EQ(listOf(words, 3), "<null>");
    words[1] = uint64_t{1} << 63;
    words[2] = 1;
    EXPECT_EQ(listOf(words, 3), "127,128");
    // Long lists grow their text as they go.
    std::vector<uint64_t> all(VY_BIND_CPU_WORDS, ~uint64_t{0});
    std::string list = listOf(all.data(), VY_BIND_CPU_WORDS);
    EXPECT_EQ(list.substr(0, 8), "0,1,2,3,");
    EXPECT_EQ(list.substr(list.size() - 10), ",4094,4095");
}

TEST(TaskBinding, TheTaskCpuVariablesAndTheThreadCount) {
    unsetenv("OMP_NUM_THREADS");
    unsetenv("VYQ_OMP_NUM_THREADS");
    unsetenv("RM_CPUTASK2");
    unsetenv("RM_MEM_AFFINITY");
    Tasks tasks{{0, 0, 2, 2, {0, 1}}, {0, 0, 2, 2, {}}, {1, 1, 2, 2, {5}}};
    setTaskCpuEnv(tasks.count(), tasks.specs());
    EXPECT_EQ(env("RM_CPUTASK1"), "0,1");
    // Only tasks with CPUs are numbered.
    EXPECT_EQ(env("RM_CPUTASK2"), "5");
    EXPECT_EQ(env("RM_CPUTASK3"), "<unset>");
    EXPECT_EQ(env("RM_MEM_AFFINITY"), "yes");
    EXPECT_EQ(env("OMP_NUM_THREADS"), "4");
    EXPECT_EQ(env("VYQ_OMP_NUM_THREADS"), "Y");

    // A thread count the user set stays.
    setenv("OMP_NUM_THREADS", "3", 1);
    unsetenv("VYQ_OMP_NUM_THREADS");
    Tasks preferred{{2, 0, 4, 1, {0}}};
    setTaskCpuEnv(preferred.count(), preferred.specs());
    EXPECT_EQ(env("OMP_NUM_THREADS"), "3");
    EXPECT_EQ(env("VYQ_OMP_NUM_THREADS"), "<unset>");
    EXPECT_EQ(env("RM_MEM_AFFINITY"), "no");
}

TEST(TaskBinding, AHostSpecificationBindsOnlyItsOwnHost) {
    std::vector<uint16_t> cpus = {1};
    taskAffSpec task = {0, 0, 1, 1, 1, cpus.data()};
    char name[] = "hostA.example.com";
    fanoutHostSpec spec = {name, 1, &task, 0, nullptr};
    EXPECT_EQ(hostSpecHasBinding(&spec, "hostA"), 1);
    EXPECT_EQ(hostSpecHasBinding(&spec, "HOSTA.example.com"), 1);
    EXPECT_EQ(hostSpecHasBinding(&spec, "hostB"), 0);
    EXPECT_EQ(hostSpecHasBinding(&spec, "hostAB"), 0);
    task.numCpus = 0;
    EXPECT_EQ(hostSpecHasBinding(&spec, "hostA"), 0);
    EXPECT_EQ(hostSpecHasBinding(nullptr, "hostA"), 0);
}

// The binding is done in a child, which reports back through its exit status.
TEST(TaskBinding, DoAffBindBindsTheCallingProcess) {
    const int cpu = firstAllowedCpu();
    ASSERT_LT(cpu, 64 * VY_BIND_CPU_WORDS);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint64_t cpus[VY_BIND_CPU_WORDS] = {};
        cpus[cpu / 64] = uint64_t{1} << (cpu % 64);
        uint64_t nodes[VY_BIND_NODE_WORDS] = {1};
        int code = 0;
        if (doAffBind(cpus, nullptr, 1) != 0) {
            code |= 1;
        }
        cpu_set_t now;
        CPU_ZERO(&now);
        if (sched_getaffinity(0, sizeof now, &now) != 0 || CPU_COUNT(&now) != 1 ||
            !CPU_ISSET(cpu, &now)) {
            code |= 2;
        }
        if (doAffBind(nullptr, nodes, 3) != -1) {
            code |= 4;
        }
        // No node set or policy 0: the CPU binding's result alone.
        if (doAffBind(nullptr, nodes, 0) != 0 || doAffBind(cpus, nullptr, 2) != 0) {
            code |= 8;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

size_t countIn(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// Under the trace class each bit examined after the first one set is
// traced; without it, nothing.
TEST(TaskBinding, BitListWalkIsTracedUnderTheTraceClass) {
    TempDir dir;
    setenv("VIRTUAL_HOSTNAME", "h1", 1);
    openLogFiles_("/usr/bin/vqsub", dir.path().c_str(), 0, "LOG_DEBUG1");
    const std::string log = dir.file("vqsub.log.h1");
    const int kept = logclass;
    const uint64_t words[] = {0xb, 0, 0x1};  // 0, 1, 3 and 128

    logclass = kept & ~LC_TRACE;
    EXPECT_EQ(listOf(words, 3), "0,1,3,128");
    EXPECT_EQ(countIn(readFile(log), "getAffBindList: outputStr"), 0u);

    logclass = kept | LC_TRACE;
    EXPECT_EQ(listOf(words, 3), "0,1,3,128");
    logclass = kept;
    std::string text = readFile(log);
    // Bits 1 to 63 of the first word and 0 to 63 of the third; the zero
    // word is passed over whole.
    EXPECT_EQ(countIn(text, "getAffBindList: outputStr"), 63u + 64u) << text;
    EXPECT_NE(text.find("getAffBindList: outputStr : 0,1 outputStrLen = 32 curStrPos = 3 "
                        "curSymbolPos = 1 tempLong = b curBitPos = 1 lastBitPos = 0 contFlg = 1 "
                        "i = 0 j = 1"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("outputStr : 0,1,3 outputStrLen = 32 curStrPos = 5 curSymbolPos = 3 "
                        "tempLong = b curBitPos = 3 lastBitPos = 1 contFlg = 0 i = 0 j = 3"),
              std::string::npos);
    EXPECT_NE(text.find("outputStr : 0,1,3,128 outputStrLen = 32 curStrPos = 9 curSymbolPos = 5 "
                        "tempLong = 1 curBitPos = 128 lastBitPos = 3 contFlg = 0 i = 2 j = 0"),
              std::string::npos);
    closeSyslog_();
}
