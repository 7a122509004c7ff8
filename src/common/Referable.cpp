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

int Referable::getCount() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    return m_count;
}
