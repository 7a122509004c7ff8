#include "support/Descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/Poll.h"

std::map<int, std::string> openDescriptorTargets(pid_t pid) {
    std::map<int, std::string> open;
    const std::string folder =
        pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return open;
    }
    const int own = pid == 0 ? dirfd(dir) : -1;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == own) {
            continue;
        }
        const std::string link = folder + "/" + entry->d_name;
        char target[4096];
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        // Closed between the listing and the look: not open.
        if (length >= 0) {
            open[static_cast<int>(number)] = std::string(target, static_cast<size_t>(length));
        }
    }
    closedir(dir);
    return open;
}

DescriptorWatch::DescriptorWatch() : m_before(openDescriptorTargets()) {}

std::vector<std::string> DescriptorWatch::leaked() const {
    std::vector<std::string> left;
    for (const auto& entry : openDescriptorTargets()) {
        const auto before = m_before.find(entry.first);
        if (before == m_before.end() || before->second != entry.second) {
            left.push_back(std::to_string(entry.first) + " -> " + entry.second);
        }
    }
    return left;
}

std::vector<std::string> DescriptorWatch::settled() const {
    (void)eventually([&] { return leaked().empty(); }, 10);
    return leaked();
}
