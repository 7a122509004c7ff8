#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

// A thread of the test that records its kernel id, so the test can see from
// /proc that it is asleep inside a lock call.
class Actor {
  public:
    explicit Actor(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              m_tid.store(static_cast<long>(syscall(SYS_gettid)));
              m_calling.store(true);
              body();
              m_done.store(true);
          }) {}
    ~Actor() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    void join() { m_thread.join(); }

    // True once the body was entered and the thread sleeps (state S) or has
    // finished. A body should block nowhere but inside the call under test.
    bool blockedOrDone() const {
        if (m_done.load()) {
            return true;
        }
        if (!m_calling.load()) {
            return false;
        }
        std::ifstream stat("/proc/self/task/" + std::to_string(m_tid.load()) + "/stat");
        std::string content((std::istreambuf_iterator<char>(stat)),
                            std::istreambuf_iterator<char>());
        size_t close = content.rfind(')');
        return close != std::string::npos && close + 2 < content.size() &&
               content[close + 2] == 'S';
    }

  private:
    std::atomic<long> m_tid{0};
    std::atomic<bool> m_calling{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
