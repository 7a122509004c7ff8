#include "support/Poll.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "common/WKChildStart.h"

int deadlineScale() {
#ifdef __SANITIZE_THREAD__
    return 3;
#else
    return 1;
#endif
}

bool eventually(const std::function<bool()>& condition, int seconds) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds * deadlineScale());
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

int threadCount() {
    // ThreadSanitizer starts a helper thread of its own with the process's
    // first thread; one started and ended here keeps that helper out of the
    // differences the tests compare. A joined thread leaves the kernel's list
    // a moment after the join returns, so the first count waits until it is
    // gone: a count that held it would be one too many for every later one.
    static const bool settled = [] {
        pid_t helper = 0;
        std::thread([&helper] { helper = gettid(); }).join();
        const std::string entry = "/proc/self/task/" + std::to_string(helper);
        while (access(entry.c_str(), F_OK) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }();
    (void)settled;
    return countEntries("/proc/self/task");
}

int countEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

int startAndReap(const char* path) {
    std::string program(path);
    char* const argv[] = {program.data(), nullptr};
    WKChildStart start;
    pid_t pid = -1;
    if (start.start(pid, path, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}
