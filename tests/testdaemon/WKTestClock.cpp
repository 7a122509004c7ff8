#include "WKTestClock.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "batchlib/base/timeSource.h"
#include "calendar/WKTimeEventManager.h"
#include "common/WKException.h"

std::unique_ptr<WKTestClock> WKTestClock::installFromEnvironment() {
    const char* path = getenv("WK_TEST_CLOCK_FILE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    return std::make_unique<WKTestClock>(path);
}

WKTestClock::WKTestClock(const std::string& path) : m_path(path) {
    if (!load()) {
        s_now = systemTime_(nullptr);
    }
    setTimeSource(&WKTestClock::read);
    setTimeMode(1);
    m_watcher = std::thread([this] {
        // Made before the daemon's signal thread blocks the signals for every
        // later thread: a SIGTERM taken here would end the daemon without its
        // clean shutdown.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        watch();
    });
}

WKTestClock::~WKTestClock() {
    m_stop = true;
    m_watcher.join();
    setTimeMode(0);
    setTimeSource(nullptr);
}

time_t WKTestClock::read(time_t* out) {
    time_t now = s_now.load();
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

bool WKTestClock::load() {
    std::ifstream in(m_path);
    long long seconds = 0;
    if (!(in >> seconds) || seconds <= 0) {
        return false;
    }
    s_now = static_cast<time_t>(seconds);
    return true;
}

void WKTestClock::startPasses() {
    std::lock_guard<std::mutex> guard(m_passLock);
    m_passes = true;
}

void WKTestClock::stopPasses() {
    std::lock_guard<std::mutex> guard(m_passLock);
    m_passes = false;
}

void WKTestClock::acknowledge(time_t now) const {
    const std::string taken = m_path + ".taken";
    const std::string temporary = taken + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << static_cast<long long>(now) << "\n";
        if (!out.flush()) {
            return;
        }
    }
    (void)rename(temporary.c_str(), taken.c_str());
}

void WKTestClock::watch() {
    while (!m_stop) {
        time_t before = s_now.load();
        if (load() && s_now.load() != before) {
            {
                std::lock_guard<std::mutex> guard(m_passLock);
                if (m_passes) {
                    try {
                        WKTimeEventManager::getTimeEventManager()->runPass();
                    } catch (const WKException&) {
                        // The manager is gone: nothing to evaluate.
                    }
                }
            }
            acknowledge(s_now.load());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
