/*
 * Changes and tests the closed flag only under the mutex, so no waiter can see it closed, miss the
 * broadcast and then sleep.
 */
#include "common/Gate.h"

Gate::Gate() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

Gate::~Gate() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void Gate::close() {
    pthread_mutex_lock(&m_mutex);
    m_closed = true;
    pthread_mutex_unlock(&m_mutex);
}

void Gate::open() {
    pthread_mutex_lock(&m_mutex);
    m_closed = false;
    pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void Gate::wait() {
    pthread_mutex_lock(&m_mutex);
    // Tested again after each wake-up, which may be spurious or follow another close().
    while (m_closed) {
        pthread_cond_wait(&m_cond, &m_mutex);
    }
    pthread_mutex_unlock(&m_mutex);
}
