#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"
#include "instance/WKJobInstance.h"

// The record a flow instance keeps for one of its jobs: the job's run-time
// instance, the events it waits for and how they combine ("And" or "Or"),
// and the controller's marks for the current run. Plain data that the
// controller changes under its own lock.
class WKJobInstanceInfo final {
  public:
    WKJobInstanceInfo() = default;
    WKJobInstanceInfo(const Ref<WKJobInstance>& jobInstance, WKEventStateListPtr events,
                      const std::string& combineType)
        : m_jobInstance(jobInstance), m_pEvents(std::move(events)), m_CombineType(combineType) {}
    WKJobInstanceInfo(const WKJobInstanceInfo&) = delete;
    WKJobInstanceInfo& operator=(const WKJobInstanceInfo&) = delete;
    // The job leaves its instance's tally of job states with its record.
    ~WKJobInstanceInfo() {
        if (m_jobInstance != nullptr) {
            m_jobInstance->leaveTally();
        }
    }

    Ref<WKJobInstance> m_jobInstance;
    WKEventStateListPtr m_pEvents;
    std::string m_CombineType;
    // Handed to its execution agent in this run.
    bool m_submitted = false;
    // Found ready while the instance was recovering: the next start runs it.
    bool m_toRun = false;
};

// "<WKJobInstanceInfo>", the job instance, the awaited events, the
// combination, "</WKJobInstanceInfo>"; the run's marks are not kept. Reading
// makes a new record (throws WKStorageException 6036 or 6037 for a broken one).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKJobInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKJobInstanceInfo>& record);
