#include "common/Mutex.h"

Mutex::Mutex() {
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
    m_owned.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
}
