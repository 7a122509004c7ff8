#include "common/Mutex.h"

namespace {
thread_local int t_quietReaders = 0;
}  // namespace

Mutex::QuietReader::QuietReader() {
    ++t_quietReaders;
}

Mutex::QuietReader::~QuietReader() {
    --t_quietReaders;
}

void Mutex::counted() {
    if (t_quietReaders == 0) {
        m_uses.fetch_add(1, std::memory_order_relaxed);
    }
}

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
        counted();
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
    counted();
}

int Mutex::trylock() {
    if (ownedByCaller()) {
        ++m_depth;
        counted();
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
    counted();
    return 0;
}

void Mutex::unlock() {
    // While it is still held: a change made under it, after a write that ran
    // inside the hold, shows.
    counted();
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
