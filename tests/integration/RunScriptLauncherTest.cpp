// scripts/run.sh as the daemon's launcher: what a launcher can set, the C
// library's tunables among them, it sets in the environment it starts the
// daemon with, and the daemon begins with exactly that.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/Readme.h"
#include "support/TempDir.h"

namespace {

// A variable of a process's environment as it began; "(none)" without it.
std::string variableOf(pid_t pid, const std::string& name) {
    std::istringstream entries(readFile("/proc/" + std::to_string(pid) + "/environ"));
    std::string found = "(none)";
    for (std::string entry; std::getline(entries, entry, '\0');) {
        if (entry.rfind(name + "=", 0) == 0) {
            found = entry.substr(name.size() + 1);
        }
    }
    return found;
}

// Whether the kernel gives huge pages to a program that asks: the chosen
// word of its transparent huge page setting, in brackets, is not "never".
bool kernelOffersHugePages() {
    const std::string setting = readFile("/sys/kernel/mm/transparent_hugepage/enabled");
    return setting.find("[always]") != std::string::npos ||
           setting.find("[madvise]") != std::string::npos;
}

}  // namespace

// Where the operator chose nothing, large blocks go back to the kernel at
// once, and the heap's huge pages are asked for where the kernel offers them;
// settings of the operator's own reach the daemon as they stand.
TEST(RunScriptLauncher, AsksForTheHeapsHugePagesOnlyWhereTheOperatorChoseNothing) {
    const std::string asked = std::string("glibc.malloc.mmap_threshold=1048576") +
                              (kernelOffersHugePages() ? ":glibc.malloc.hugetlb=1" : "");
    const struct {
        const char* given;
        std::string begunWith;
    } cases[] = {
        // Empty reads as unset, as the C library reads it.
        {"", asked},
        {"glibc.malloc.arena_max=4", "glibc.malloc.arena_max=4"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("GLIBC_TUNABLES=") + c.given);
        ReadmeRun run({std::string("GLIBC_TUNABLES=") + c.given});
        ASSERT_TRUE(run.start()) << run.output();
        // The daemon took the launcher's process.
        EXPECT_EQ(readFile("/proc/" + std::to_string(run.pid()) + "/comm"), "wksrv\n");
        // The C library of this system applies every setting of the value,
        // but leaves only the first of them in the environment it began with.
        const std::string begun = variableOf(run.pid(), "GLIBC_TUNABLES");
        EXPECT_TRUE(begun == c.begunWith || begun == c.begunWith.substr(0, c.begunWith.find(':')))
            << begun << " for " << c.begunWith;
    }
}
