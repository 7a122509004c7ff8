#include "common/ReaderWriterLock.h"

ReaderWriterLock::ReaderWriterLock(int rank) : m_rank(rank) {
    m_readerGate.open();
}

ReaderWriterLock::~ReaderWriterLock() = default;

void ReaderWriterLock::readLock() {
    LockRank::acquire(m_rank, this);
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
    LockRank::release(m_rank, this);
    m_lock.lock();
    --m_readers;
    if (m_readers == 0 && m_writers > 0) {
        m_writerToken.post();
    }
    m_lock.unlock();
}

void ReaderWriterLock::writeLock() {
    LockRank::acquire(m_rank, this);
    m_lock.lock();
    int before = m_writers++;
    if (m_readers == 0 && before == 0) {
        // The first writer of an idle lock hands itself the token.
        m_writerToken.post();
    }
    m_readerGate.close();
    m_lock.unlock();
    m_writerToken.wait();
}

void ReaderWriterLock::writeUnlock() {
    LockRank::release(m_rank, this);
    m_lock.lock();
    int before = m_writers--;
    if (before != 1) {
        m_writerToken.post();
    } else {
        m_readerGate.open();
    }
    m_lock.unlock();
}

void ReaderWriterLock::upgrade() {
    m_lock.lock();
    --m_readers;
    ++m_writers;
    m_readerGate.close();
    // The last reader to leave hands the token on, as its release would: to
    // this writer when it is the only one, else to whichever waiting writer
    // wakes first. A waiting writer may be another upgrading reader, which
    // would otherwise wait for this one for ever.
    if (m_readers == 0) {
        m_writerToken.post();
    }
    m_lock.unlock();
    m_writerToken.wait();
}

void ReaderWriterLock::downgrade() {
    m_lock.lock();
    int before = m_writers--;
    ++m_readers;
    // A writer still waiting gets the token from the last reader's release.
    if (before == 1) {
        m_readerGate.open();
    }
    m_lock.unlock();
}
