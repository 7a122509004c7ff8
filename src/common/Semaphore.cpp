/*
 * Counts posts in an unnamed POSIX semaphore, so one made before any wait is kept.
 */
#include "common/Semaphore.h"

#include <cerrno>

Semaphore::Semaphore() {
    sem_init(&m_semaphore, 0, 0);
}

Semaphore::~Semaphore() {
    sem_destroy(&m_semaphore);
}

void Semaphore::post() {
    sem_post(&m_semaphore);
}

void Semaphore::wait() {
    // EINTR means nothing was taken yet, so wait again.
    while (sem_wait(&m_semaphore) != 0 && errno == EINTR) {
    }
}
