#include "common/Referable.h"

bool Referable::refIfAlive() {
    int count = m_count.load(std::memory_order_relaxed);
    // Never from 0 back to 1: the thread that took it to 0 is deleting.
    while (count > 0) {
        if (m_count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}
