#include "execution/WKLocalRunningJobs.h"

#include <mutex>
#include <set>

namespace {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::multiset<std::string>& jobs() {
    static std::multiset<std::string> running;
    return running;
}

}  // namespace

void WKLocalRunningJobs::add(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock());
    jobs().insert(name);
}

void WKLocalRunningJobs::remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock());
    auto found = jobs().find(name);
    if (found != jobs().end()) {
        jobs().erase(found);
    }
}

bool WKLocalRunningJobs::contains(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock());
    return jobs().count(name) > 0;
}

int WKLocalRunningJobs::count() {
    std::lock_guard<std::mutex> guard(lock());
    return static_cast<int>(jobs().size());
}

void WKLocalRunningJobs::clear() {
    std::lock_guard<std::mutex> guard(lock());
    jobs().clear();
}
