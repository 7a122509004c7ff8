#pragma once

#include <atomic>

#include "common/Referable.h"

// How many of a set of jobs or job array elements are Running, Done and Exit,
// kept as their states change, so that the dependency generators read their
// counts without looking at every job or element on every event. The counts
// change from the threads that change the states and are read from others:
// each is one atomic word.
//
// A flow instance shares its jobs' tally with them (Ref): a job counts its
// state there while it is a member. Members that are not counted ("link"
// jobs) are members all the same, so that the instance can tell from the
// number of members whether every job of its map has joined.
class WKJobStateTally final : public Referable {
  public:
    WKJobStateTally() = default;
    WKJobStateTally(const WKJobStateTally&) = delete;
    WKJobStateTally& operator=(const WKJobStateTally&) = delete;

    void add(int state) { step(state, 1); }
    void remove(int state) { step(state, -1); }
    void move(int from, int to) {
        if (from != to) {
            step(from, -1);
            step(to, 1);
        }
    }
    void clear() {
        m_running.store(0);
        m_done.store(0);
        m_exit.store(0);
    }
    void join(int state, bool counted) {
        m_members.fetch_add(1, std::memory_order_relaxed);
        if (counted) {
            m_counted.fetch_add(1, std::memory_order_relaxed);
            add(state);
        }
    }
    void leave(int state, bool counted) {
        m_members.fetch_sub(1, std::memory_order_relaxed);
        if (counted) {
            m_counted.fetch_sub(1, std::memory_order_relaxed);
            remove(state);
        }
    }
    int members() const { return m_members.load(std::memory_order_relaxed); }
    int counted() const { return m_counted.load(std::memory_order_relaxed); }
    int running() const { return m_running.load(std::memory_order_relaxed); }
    int done() const { return m_done.load(std::memory_order_relaxed); }
    int exit() const { return m_exit.load(std::memory_order_relaxed); }

  private:
    // The job states Running, Done and Exit (WKJobState, which includes this).
    static constexpr int kRunning = 5;
    static constexpr int kDone = 7;
    static constexpr int kExit = 9;

    void step(int state, int by) {
        switch (state) {
            case kRunning:
                m_running.fetch_add(by, std::memory_order_relaxed);
                break;
            case kDone:
                m_done.fetch_add(by, std::memory_order_relaxed);
                break;
            case kExit:
                m_exit.fetch_add(by, std::memory_order_relaxed);
                break;
            default:
                break;
        }
    }

    std::atomic<int> m_members{0};
    std::atomic<int> m_counted{0};
    std::atomic<int> m_running{0};
    std::atomic<int> m_done{0};
    std::atomic<int> m_exit{0};
};
