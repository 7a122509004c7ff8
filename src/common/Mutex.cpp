#include "common/Mutex.h"

Mutex::Mutex(int rank) : m_rank(rank) {
    pthread_mutex_init(&m_mutex, nullptr);
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&m_mutex);
}

bool Mutex::ownedByCaller() const {
    return m_owned.load(std::memory_order_acquire) &&
           pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self());
}

// The owner word is tested before the depth: another thread's depth is not
// ours to read, but a thread that finds its own id there holds the lock and
// alone touches the depth.
void Mutex::lock() {
    if (ownedByCaller()) {
        ++m_depth;
        return;
    }
#ifndef NDEBUG
    // Checked before blocking, so that an acquisition that could deadlock is
    // reported whether or not it does this time.
    if (m_rank != LockRank::kUnranked) {
        LockRank::acquire(m_rank, this);
    }
#endif
    pthread_mutex_lock(&m_mutex);
    ++m_depth;
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_owned.store(true, std::memory_order_release);
}

int Mutex::trylock() {
    if (ownedByCaller()) {
        ++m_depth;
        return 0;
    }
    int rc = pthread_mutex_trylock(&m_mutex);
    if (rc != 0) {
        return rc;
    }
#ifndef NDEBUG
    if (m_rank != LockRank::kUnranked) {
        LockRank::acquired(m_rank, this);
    }
#endif
    ++m_depth;
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_owned.store(true, std::memory_order_release);
    return 0;
}

void Mutex::unlock() {
    if (m_depth > 1) {
        --m_depth;
        return;
    }
    --m_depth;
#ifndef NDEBUG
    // Before the unlock: afterwards another thread may already destroy the lock.
    if (m_rank != LockRank::kUnranked) {
        LockRank::release(m_rank, this);
    }
#endif
    m_owned.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
}
