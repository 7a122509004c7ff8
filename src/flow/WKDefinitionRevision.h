#pragma once

#include <atomic>
#include <cstdint>

// One number for every flow definition in the process that moves on with
// each change to any of them: a definition, its jobs, dynamic items, version
// record, exception handlers, template data, and the dependency conditions
// (job, job array, flow and flow array conditions) it holds. A text written
// from definitions while the number stood still is still theirs as long as
// it has not moved; a writer that keeps such a text compares the number
// before and after writing, and keeps nothing when it moved meanwhile.
//
// Every changing member of those classes holds a Change for its whole run:
// the number moves when the change begins and again when it has ended, so
// that a text written while a change ran is never taken for a current one.
// The conditions of other kinds (time, file and variable conditions, and
// the received events) change while they are used and have no part in it:
// a text that holds one is not kept.
class WKDefinitionRevision {
  public:
    static uint64_t current() { return s_revision.load(std::memory_order_acquire); }
    static void advance() { s_revision.fetch_add(1, std::memory_order_acq_rel); }

    class Change {
      public:
        Change() { advance(); }
        ~Change() { advance(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
    };

  private:
    static std::atomic<uint64_t> s_revision;
};
