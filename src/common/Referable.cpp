#include "common/Referable.h"

int Referable::ref() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    return ++m_count;
}

int Referable::unref() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    return --m_count;
}

bool Referable::refIfAlive() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    if (m_count <= 0) {
        return false;
    }
    ++m_count;
    return true;
}

int Referable::getCount() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    return m_count;
}
