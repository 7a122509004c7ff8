#include "common/ReaderWriterLock.h"

#include <cerrno>

ReaderWriterLock::ReaderWriterLock() {
    sem_init(&m_writerToken, 0, 0);
    m_readerGate.open();
}

ReaderWriterLock::~ReaderWriterLock() {
    sem_destroy(&m_writerToken);
}

void ReaderWriterLock::readLock() {
    for (;;) {
        m_lock.lock();
        if (m_writers == 0) {
            break;
        }
        m_lock.unlock();
        m_readerGate.wait();
    }
    ++m_readers;
    m_lock.unlock();
}

void ReaderWriterLock::readUnlock() {
    m_lock.lock();
    --m_readers;
    if (m_readers == 0 && m_writers > 0) {
        sem_post(&m_writerToken);
    }
    m_lock.unlock();
}

void ReaderWriterLock::writeLock() {
    m_lock.lock();
    int before = m_writers++;
    if (m_readers == 0 && before == 0) {
        // The first writer of an idle lock hands itself the token.
        sem_post(&m_writerToken);
    }
    m_readerGate.close();
    m_lock.unlock();
    while (sem_wait(&m_writerToken) != 0 && errno == EINTR) {
    }
}

void ReaderWriterLock::writeUnlock() {
    m_lock.lock();
    int before = m_writers--;
    if (before != 1) {
        sem_post(&m_writerToken);
    } else {
        m_readerGate.open();
    }
    m_lock.unlock();
}
