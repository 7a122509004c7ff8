#pragma once

#include <atomic>

// How many work items of one instance are followed, and how many of them are
// in a failed end (Exit or Killed). The items report each change of their
// state as it happens, so the completion check knows without judging every
// item whether an end in Exit is possible at all. Shared between the instance
// and the items it follows: an item may outlive its record and report once
// more, which must not reach a tally already gone.
class WKItemStateTally final {
  public:
    void follow(bool failed) {
        m_followed.fetch_add(1);
        if (failed) {
            m_failed.fetch_add(1);
        }
    }
    void unfollow(bool failed) {
        m_followed.fetch_sub(1);
        if (failed) {
            m_failed.fetch_sub(1);
        }
    }
    void moved(bool wasFailed, bool isFailed) {
        if (wasFailed != isFailed) {
            m_failed.fetch_add(isFailed ? 1 : -1);
        }
    }
    int followed() const { return m_followed.load(); }
    int failed() const { return m_failed.load(); }

  private:
    std::atomic<int> m_followed{0};
    std::atomic<int> m_failed{0};
};
