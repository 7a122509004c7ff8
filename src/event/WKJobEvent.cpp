/*
 * Builds job events, stores and restores them through an archive, and compares them. The
 * constructors funnel into one that takes a definition; those given a job name first make a new
 * WKJobEventDef. WriteObject and ReadObject must keep the same field order, since apart from the
 * two tags nothing in the stream names a field. The batch record's time is no member but a text
 * property, which getOccurredTime prefers over the event's own time.
 */
#include "event/WKJobEvent.h"

#include <cstdlib>
#include <ctime>

#include "common/WKArchive.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKJobEvent::runtimeClass = {"WKJobEvent", &WKEvent::runtimeClass,
                                                 &WKCreatePersistent<WKJobEvent>};

namespace {
// Stands below runtimeClass because objects of one source file are initialized in the order of
// their definitions; the record is complete before its address is registered.
const WKRuntimeClassInit g_registration(&WKJobEvent::runtimeClass);

const char* const kClassName = "WKJobEvent";
const int kBeginCode = 6030;
const int kEndCode = 6031;
const char* const kRecordTime = "RecordTime";

// Returns the base reference type, so that the delegating constructors pick the overload that
// takes a definition.
Ref<WKEventDef> newDefinition(const std::string& jobName, int eventType,
                              const std::string& generatorType) {
    return new WKJobEventDef(jobName, eventType, generatorType);
}
}  // namespace

WKJobEvent::WKJobEvent(const Ref<WKEventDef>& eventDef, int jobId, int jobStatus, int exitStatus,
                       int jobIndex, double cpuTime, double swapUsage, double memoryUsage)
    : WKEvent(eventDef),
      m_jobId(jobId),
      m_jobStatus(jobStatus),
      m_exitStatus(exitStatus),
      m_jobIndex(jobIndex),
      m_cpuTime(cpuTime),
      m_swapUsage(swapUsage),
      m_memoryUsage(memoryUsage) {}

// Each call makes a definition of its own, so two events built this way for the same job share
// none and are matched by content.
WKJobEvent::WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType,
                       int jobId, int jobStatus, int exitStatus, int jobIndex, double cpuTime,
                       double swapUsage, double memoryUsage)
    : WKJobEvent(newDefinition(jobName, eventType, generatorType), jobId, jobStatus, exitStatus,
                 jobIndex, cpuTime, swapUsage, memoryUsage) {}

WKJobEvent::WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType,
                       int jobId, int jobStatus, int exitStatus, int jobIndex, double cpuTime,
                       double swapUsage, double memoryUsage, const char* execHost)
    : WKJobEvent(jobName, eventType, generatorType, jobId, jobStatus, exitStatus, jobIndex, cpuTime,
                 swapUsage, memoryUsage) {
    // Assigned in the body because a delegating constructor can't initialize members as well. A
    // null host becomes empty text, as a std::string must not be assigned a null pointer.
    m_execHost = execHost != nullptr ? execHost : "";
}

WKJobEvent::WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType)
    : WKJobEvent(jobName, eventType, generatorType, 0, 0, 0, 0, 0.0, 0.0, 0.0) {}

WKJobEvent::WKJobEvent(const std::string& jobName, int eventType, int jobId, int jobStatus,
                       int exitStatus, int jobIndex, double cpuTime, double swapUsage,
                       double memoryUsage, const char* execHost)
    : WKJobEvent(jobName, eventType, WKJobEventDef::kDefaultGeneratorType, jobId, jobStatus,
                 exitStatus, jobIndex, cpuTime, swapUsage, memoryUsage, execHost) {}

WKJobEvent::WKJobEvent(const std::string& jobName, int eventType, int jobId, int jobStatus,
                       int exitStatus, int jobIndex, double cpuTime, double swapUsage,
                       double memoryUsage)
    : WKJobEvent(jobName, eventType, WKJobEventDef::kDefaultGeneratorType, jobId, jobStatus,
                 exitStatus, jobIndex, cpuTime, swapUsage, memoryUsage) {}

WKJobEvent::WKJobEvent(const std::string& jobName, int eventType)
    : WKJobEvent(jobName, eventType, WKJobEventDef::kDefaultGeneratorType) {}

const WKRuntimeClass* WKJobEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKJobEvent::WriteObject(WKArchive& ar) {
    logMessage(kClassName, LOG_DEBUG2, "WKJobEvent::WriteObject(): entered");
    ar << "<WKJobEvent>";
    // The base part goes inside this class's tags and ahead of its own fields; ReadObject expects
    // it there.
    WKEvent::WriteObject(ar);
    ar << m_execHost;
    ar << m_jobId << m_jobStatus << m_exitStatus << m_jobIndex;
    ar << m_cpuTime << m_swapUsage << m_memoryUsage;
    ar << "</WKJobEvent>";
    logMessage(kClassName, LOG_DEBUG2, "WKJobEvent::WriteObject(): Finished");
}

void WKJobEvent::ReadObject(WKArchive& ar) {
    logMessage(kClassName, LOG_DEBUG2, "WKJobEvent::ReadObject(): entered");
    WKEventRecord::verifyTag(ar, kClassName, true, kBeginCode);
    WKEvent::ReadObject(ar);
    ar >> m_execHost;
    // The four integers come back in the order written: job id, status, exit status, index.
    // Swapping two would still read without complaint, but put the values in the wrong members.
    m_jobId = WKEventRecord::readInt(ar, kClassName, kEndCode);
    m_jobStatus = WKEventRecord::readInt(ar, kClassName, kEndCode);
    m_exitStatus = WKEventRecord::readInt(ar, kClassName, kEndCode);
    m_jobIndex = WKEventRecord::readInt(ar, kClassName, kEndCode);
    ar >> m_cpuTime >> m_swapUsage >> m_memoryUsage;
    WKEventRecord::verifyTag(ar, kClassName, false, kEndCode);
    logMessage(kClassName, LOG_DEBUG2, "WKJobEvent::ReadObject(): Finished");
}

int64_t WKJobEvent::getRecordTime() const {
    const std::string text = getProperty(kRecordTime);
    if (text.empty()) {
        return 0;
    }
    char* end = nullptr;
    const long long seconds = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a positive number: "1700000000" gives 1700000000, while "12x" stops
    // at the "x" and gives 0, as does "-5". Callers can therefore treat 0 as no record time.
    return end != nullptr && *end == '\0' && seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

// Zero and negative times are ignored rather than stored, so a time set before survives: after 100
// and then 0, getRecordTime still answers 100.
void WKJobEvent::setRecordTime(int64_t seconds) {
    if (seconds > 0) {
        setProperty(kRecordTime, std::to_string(seconds));
    }
}

WKDateTime WKJobEvent::getOccurredTime() const {
    const int64_t seconds = getRecordTime();
    return seconds > 0 ? WKDateTime(static_cast<time_t>(seconds)) : getTime();
}

// The definitions are compared first, with this event's as the left side; the direction counts,
// because WKJobEventDef::equals is built on matches, which treats its argument as the
// subscription.
bool WKJobEvent::equals(const WKEvent* other) const {
    return definitionsEqualAs<WKJobEventDef>(other) && sameOccurrence(other);
}

bool WKJobEvent::notEquals(const WKEvent* other) const {
    return !equals(other);
}
