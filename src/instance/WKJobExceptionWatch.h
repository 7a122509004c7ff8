#pragma once

#include <string>

#include "common/Ref.h"
#include "common/Referable.h"
#include "instance/WKEventState.h"

class WKJobInstance;

// What the controller asks of the exception generator of jobs, which sits
// above the instances: the controller finds the generator registered as
// "job_except" and reaches it through this.
class WKJobExceptionWatch : public virtual Referable {
  public:
    virtual ~WKJobExceptionWatch() = default;

    // Enters a job's calendar dependencies (watched for Misschedule when
    // they are joined by "And") and its link dependents.
    virtual void registerJob(const std::string& jobName, const WKEventStateList* dependencies,
                             const std::string& combineType) = 0;
    // Forgets everything of the job: its watches, timers and link entries.
    virtual void unregisterJob(const std::string& jobName) = 0;
    // Brings a restored job's record up to its stored state.
    virtual void updateJob(const Ref<WKJobInstance>& job) = 0;
};
