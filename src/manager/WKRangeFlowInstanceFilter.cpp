/*
 * Applies one rule, inRange(), to cached records and live instances alike; the two match()
 * overloads only fetch the times and the finished flag.
 */
#include "manager/WKRangeFlowInstanceFilter.h"

#include "instance/WKFlowInstance.h"
#include "storage/WKCachedInstance.h"

bool WKRangeFlowInstanceFilter::inRange(time_t from, time_t to, time_t start, time_t finish,
                                        bool finished) {
    if (start >= from && start < to) {
        return true;
    }
    if (start > to) {
        return false;
    }
    if (!finished) {
        return true;
    }
    // With a window of 100 to 200 and a start of 50, a finish of 100 is out, 200 is in and 250 is
    // out.
    return finish > from && finish <= to;
}

bool WKRangeFlowInstanceFilter::match(const WKCachedInstance& record) const {
    return inRange(m_from, m_to, record.startTime.getTime(), record.finishTime.getTime(),
                   record.isFinished());
}

bool WKRangeFlowInstanceFilter::match(const Ref<WKFlowInstance>& instance) const {
    return inRange(m_from, m_to, instance->getStartTime().getTime(),
                   instance->getFinishTime().getTime(), instance->isFinished());
}
