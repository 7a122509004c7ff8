#pragma once

#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "flow/WKEvent.h"

// One event of a job's life (submitted, started, ended, exited, signalled,
// requeued) with the facts of this occurrence: batch job id, status word, exit
// status, array index, execution host and three usage values. The job and the
// kind of event live in the definition, a WKJobEventDef.
class WKJobEvent final : public WKEvent {
  public:
    // Named "WKJobEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKJobEvent() = default;
    // On the given, shared definition.
    WKJobEvent(const Ref<WKEventDef>& eventDef, int jobId, int jobStatus, int exitStatus,
               int jobIndex, double cpuTime, double swapUsage, double memoryUsage);
    // On a new definition of the job, the type and the generator.
    WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType,
               int jobId, int jobStatus, int exitStatus, int jobIndex, double cpuTime,
               double swapUsage, double memoryUsage);
    WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType,
               int jobId, int jobStatus, int exitStatus, int jobIndex, double cpuTime,
               double swapUsage, double memoryUsage, const char* execHost);
    WKJobEvent(const std::string& jobName, int eventType, const std::string& generatorType);
    // On a new definition of the batch system's follower ("vyr").
    WKJobEvent(const std::string& jobName, int eventType, int jobId, int jobStatus, int exitStatus,
               int jobIndex, double cpuTime, double swapUsage, double memoryUsage,
               const char* execHost);
    WKJobEvent(const std::string& jobName, int eventType, int jobId, int jobStatus, int exitStatus,
               int jobIndex, double cpuTime, double swapUsage, double memoryUsage);
    WKJobEvent(const std::string& jobName, int eventType);
    ~WKJobEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Equal definitions (both job event definitions), then the rule of
    // occurrences: hand-completed by the second, proxies by their source.
    // The numbers, the host and the runtime information take no part.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;

    const std::string& getExecHost() const { return m_execHost; }
    int getJobId() const { return m_jobId; }
    int getJobStatus() const { return m_jobStatus; }
    int getExitStatus() const { return m_exitStatus; }
    int getJobIndex() const { return m_jobIndex; }
    double getCpuTime() const { return m_cpuTime; }
    double getSwapUsage() const { return m_swapUsage; }
    double getMemoryUsage() const { return m_memoryUsage; }

    // The time, in seconds, of the batch record the event was made of; 0 when
    // none gave one (another back-end's event, or one stored before the
    // records' times were kept). Kept as the property "RecordTime", so that
    // the daemon's event log carries it through a restart in the form it has
    // always had.
    int64_t getRecordTime() const;
    void setRecordTime(int64_t seconds);
    // When the job's step happened: its batch record's time, else the
    // event's own. An event read again after a restart, or late because the
    // daemon was down, keeps the time of the step, not of the reading.
    WKDateTime getOccurredTime() const;

  private:
    std::string m_execHost;
    int m_jobId = 0;
    int m_jobStatus = 0;
    int m_exitStatus = 0;
    int m_jobIndex = 0;
    double m_cpuTime = 0;
    double m_swapUsage = 0;
    double m_memoryUsage = 0;
};
