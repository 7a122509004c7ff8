/*
 * Keeps the reaction to an exception event (action, delay, firing count with its limit, and the
 * job of an alarm) and stores it in archives. The constructor corrects values out of range,
 * isStillValid counts firings against the limit, and the archive operators write the newest layout
 * but also read older ones.
 */
#include "flow/WKExceptionHandler.h"

#include "common/WKArchive.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"

namespace {
// The archive formats that added the delay, and the firing count with its limit.
constexpr double kDelayVersion = 5.1;
constexpr double kTimesVersion = 7.1;
}  // namespace

// The constructors and the destructor are defined here, where WKJob is a complete type; the header
// only declares its name.
WKExceptionHandler::WKExceptionHandler() = default;

WKExceptionHandler::WKExceptionHandler(int action, int delay, int timesLimit)
    : m_action(action), m_delay(delay), m_timesLimit(timesLimit) {
    logMessage(__FILE__, LOG_DEBUG3, "WKExceptionHandler::WKExceptionHandler: m_action=%d",
               m_action);
    // A rerun waits at least a minute: a delay below that, a negative one
    // included, would run the job again at once, while the exception that
    // made it fail may still hold.
    if (m_action == Rerun && m_delay < 1) {
        m_delay = 1;
    }
    // The bounds 1 and 50 are both accepted. For example, a Rerun with delay 0 and limit 60 ends
    // up with delay 1 and limit 30.
    if (m_timesLimit <= 0 || m_timesLimit > kMaxTimesLimit) {
        m_timesLimit = kDefaultTimesLimit;
    }
}

WKExceptionHandler::WKExceptionHandler(const WKExceptionHandler& other) = default;

WKExceptionHandler& WKExceptionHandler::operator=(const WKExceptionHandler& other) {
    // Without this check a self-assignment would swap the alarm job for a clone of itself.
    if (this == &other) {
        return *this;
    }
    m_action = other.m_action;
    m_delay = other.m_delay;
    m_times = other.m_times;
    m_timesLimit = other.m_timesLimit;
    m_job = other.m_job != nullptr ? other.m_job->clone() : Ref<WKJob>();
    return *this;
}

WKExceptionHandler::~WKExceptionHandler() = default;

Ref<WKJob> WKExceptionHandler::getJob() const {
    return m_job;
}

void WKExceptionHandler::setJob(const Ref<WKJob>& job) {
    m_job = job;
}

// Each call changes the count, so call it once per firing and not as a plain query. With a limit
// of 30 the 30th call still returns true and the 31st returns false.
bool WKExceptionHandler::isStillValid() {
    ++m_times;
    logMessage(__FILE__, LOG_DEBUG2, "WKExceptionHandler::isStillValid: m_times=%d m_timesLimit=%d",
               m_times, m_timesLimit);
    return m_times <= m_timesLimit;
}

WKArchive& operator<<(WKArchive& ar, const WKExceptionHandler& handler) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKExceptionHandler: entered");
    ar << handler.m_action << handler.m_delay << handler.m_times << handler.m_timesLimit;
    if (handler.m_action == WKExceptionHandler::Alarm) {
        Ref<WKJob> job = handler.m_job;
        ar << job;
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKExceptionHandler: finished");
    return ar;
}

// Fields that the archive's version lacks keep the value the handler already has, so read into a
// fresh one. At version 6.0, for example, only action and delay are read, and the count stays 0
// with a limit of 30.
WKArchive& operator>>(WKArchive& ar, WKExceptionHandler& handler) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKExceptionHandler: entered");
    ar >> handler.m_action;
    if (WKUtils::compareDouble(ar.getVersion(), kDelayVersion) >= 0) {
        ar >> handler.m_delay;
    }
    if (WKUtils::compareDouble(ar.getVersion(), kTimesVersion) >= 0) {
        ar >> handler.m_times >> handler.m_timesLimit;
    }
    if (handler.m_action == WKExceptionHandler::Alarm) {
        Ref<WKJob> job;
        ar >> job;
        handler.m_job = job;
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKExceptionHandler: finished");
    return ar;
}
