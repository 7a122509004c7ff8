#include "common/Referable.h"

int Referable::ref() {
    MutexGuard guard(m_lock);
    return ++m_count;
}

int Referable::unref() {
    MutexGuard guard(m_lock);
    return --m_count;
}

bool Referable::refIfAlive() {
    MutexGuard guard(m_lock);
    if (m_count <= 0) {
        return false;
    }
    ++m_count;
    return true;
}

int Referable::getCount() {
    MutexGuard guard(m_lock);
    return m_count;
}
