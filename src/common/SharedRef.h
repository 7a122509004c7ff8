#pragma once

#include <atomic>
#include <thread>

#include "common/Ref.h"

// A Ref that several threads read and replace. A plain Ref is one bare word:
// a reader that copies it while another thread assigns it may count an object
// the assignment has just deleted. Here every read hands out a Ref of the
// reader's own, counted while the slot is held, and every replacement swaps
// the pointer while it is held. No count is ever dropped inside the slot: the
// object let go is released by the caller's Ref afterwards, because a release
// may delete it or tell its observer, and either may take locks.
//
// The slot is held for a pointer copy and one atomic increment, so a flag
// that waiters spin on is enough: it is one byte beside the pointer, it takes
// no rank in the engine's lock order, and nothing is ever taken under it.
template <class T>
class SharedRef {
  public:
    SharedRef() = default;
    explicit SharedRef(const Ref<T>& initial) { store(initial); }
    ~SharedRef() { (void)exchange(Ref<T>()); }
    SharedRef(const SharedRef&) = delete;
    SharedRef& operator=(const SharedRef&) = delete;

    Ref<T> load() const {
        T* held = nullptr;
        {
            Hold hold(m_busy);
            held = m_p;
            if (held != nullptr) {
                held->ref();
            }
        }
        return adopt(held);
    }
    void store(const Ref<T>& value) { (void)exchange(value); }
    // The object held before, in a Ref that drops the slot's count when the
    // caller lets it go.
    Ref<T> exchange(const Ref<T>& value) {
        T* incoming = value.get();
        if (incoming != nullptr) {
            incoming->ref();
        }
        T* old = nullptr;
        {
            Hold hold(m_busy);
            old = m_p;
            m_p = incoming;
        }
        return adopt(old);
    }

  private:
    // A Ref that takes over a count already taken for it.
    static Ref<T> adopt(T* counted) {
        Ref<T> ref(counted);
        if (counted != nullptr) {
            // Never the last count: ref holds one besides.
            counted->unref();
        }
        return ref;
    }

    class Hold final {
      public:
        explicit Hold(std::atomic_flag& busy) : m_busy(busy) {
            while (m_busy.test_and_set(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
        }
        ~Hold() { m_busy.clear(std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        std::atomic_flag& m_busy;
    };

    T* m_p = nullptr;
    mutable std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};
