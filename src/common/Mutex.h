#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "common/LockRank.h"

// The recursive lock of every counted object and every manager. The owning
// thread may lock again; it must unlock as often as it locked. A lock of the
// engine's lock order is given its rank (LockRank) when it is made; Debug
// builds then report a thread that takes it out of order.
class Mutex {
  public:
    explicit Mutex(int rank = LockRank::kUnranked);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // 0 when the calling thread holds the lock afterwards, else the system's error (EBUSY).
    [[nodiscard]] int trylock();
    void unlock();
    // Gives the lock another rank. Only for a lock no thread holds, before the
    // object that owns it is shared: a controller learns how deep its instance
    // is nested only after it was made.
    void setRank(int rank) { m_rank = rank; }
    int getRank() const { return m_rank; }

    // Counts every lock and unlock (not of a quiet reader, below) and every
    // change noted by hand: a writer that finds the counts of an object's
    // locks as they were at its last write knows nothing was changed under
    // them since, nor while one was held across that write. Wraps; only a
    // whole turn of it between two writes would go unseen.
    uint32_t uses() const { return m_uses.load(std::memory_order_relaxed); }
    // A change made without the lock (an atomic member's store), after it.
    void noteChange() { m_uses.fetch_add(1, std::memory_order_relaxed); }
    // For its scope the calling thread's locks and unlocks are not counted:
    // a thread that only reads (a writer serializing an instance) leaves the
    // counts as they were.
    class QuietReader final {
      public:
        QuietReader();
        ~QuietReader();
        QuietReader(const QuietReader&) = delete;
        QuietReader& operator=(const QuietReader&) = delete;
    };

  private:
    void counted();
    bool ownedByCaller() const;

    int m_rank;
    int m_depth = 0;
    // Read without the system mutex in the owner test: a whole-word atomic keeps a
    // thread from ever seeing its own id there unless it holds the lock.
    std::atomic<pthread_t> m_owner{};
    std::atomic<bool> m_owned{false};
    // In the room the owner flag leaves before the system mutex.
    std::atomic<uint32_t> m_uses{0};
    pthread_mutex_t m_mutex;
};

// Holds a Mutex for a scope: locks it when made, unlocks it at the end. The
// adopting form takes over a lock the caller already holds (a successful
// trylock), so every path out of the scope still releases it.
struct AdoptLock final {};
inline constexpr AdoptLock kAdoptLock{};

class MutexGuard final {
  public:
    explicit MutexGuard(Mutex* lock) : m_mutex(lock) { m_mutex->lock(); }
    explicit MutexGuard(Mutex& lock) : m_mutex(&lock) { m_mutex->lock(); }
    MutexGuard(Mutex& held, AdoptLock) : m_mutex(&held) {}
    ~MutexGuard() { m_mutex->unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    Mutex* m_mutex;
};

// A copy of a value, or an assignment to it, under a lock: for the accessors
// of members that several threads share.
template <class T>
T copyUnder(Mutex& lock, const T& value) {
    MutexGuard guard(lock);
    return value;
}

template <class T, class V>
void assignUnder(Mutex& lock, T& target, const V& value) {
    MutexGuard guard(lock);
    target = value;
}
