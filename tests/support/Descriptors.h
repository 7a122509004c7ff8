#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// What this process (or the process pid) has open, by descriptor: what each
// entry of its /proc folder "fd" points to (a file's path, "pipe:[inode]",
// "socket:[inode]"). This process's descriptor of the listing is left out.
std::map<int, std::string> openDescriptorTargets(pid_t pid = 0);

// The descriptors a step of a test leaves open. The process's count says
// nothing of the step's own: the threads of earlier tests, and the stand-ins
// that run in the test's process, close theirs (or open new ones) while the
// step runs. What counts is what is open after the step and was not open, as
// the same thing, when the watch began.
class DescriptorWatch final {
  public:
    DescriptorWatch();

    // "NUMBER -> TARGET" of each descriptor opened since the watch began and
    // still open; empty when none.
    std::vector<std::string> leaked() const;
    // The same once nothing is left or a generous deadline passed: for what
    // another thread of the step (a stand-in's end of a connection) closes
    // a moment after the step.
    std::vector<std::string> settled() const;

  private:
    std::map<int, std::string> m_before;
};
