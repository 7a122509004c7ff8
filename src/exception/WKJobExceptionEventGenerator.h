#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "common/WKExecutionAgentBase.h"
#include "exception/WKExceptionEventGeneratorBase.h"
#include "exception/WKExceptionInfoBook.h"
#include "exception/WKItemLinks.h"
#include "exception/WKJobExceptionInfo.h"
#include "exception/WKStartRetries.h"
#include "exception/WKTimeEventRole.h"
#include "exception/WKTimeExceptionInfo.h"
#include "exception/WKTimeWatches.h"
#include "instance/WKEventState.h"
#include "instance/WKJobExceptionWatch.h"

class WKCalendarEvent;
class WKJobEvent;
class WKJobInstance;

// The exception event generator of jobs, registered as "job_except": it
// watches the jobs of flow instances for Misschedule, StartFailed,
// CannotRun, Overrun and Underrun and publishes a WKJobExceptionEvent for
// each. It only detects; the job exception handler manager, its one filter,
// acts.
//
// It learns a job's start and end from the job events the batch job event
// generator shows it (passedFilter) before publishing them, and measures
// time with one-shot timers (WKTimer) and the calendar times jobs depend on,
// which come back from the switchboard as time events. After a restart the
// controller registers every job again and brings it up to date with
// updateJob.
//
// An Overrun or Underrun acts once per run of its job, also across a stop,
// as the base says; a job's run is its batch job and its start as the batch
// system gave it (runOf).
//
// m_mutex guards every table. The handler manager is asked outside it,
// except for nothing: Misschedule events go out under it without asking.
class WKJobExceptionEventGenerator final : public WKExceptionEventGeneratorBase,
                                           public WKJobExceptionWatch {
  public:
    static const WKEventRoutingTable routingTable;

    WKJobExceptionEventGenerator();
    ~WKJobExceptionEventGenerator() override;

    // The raise helpers of the execution agents: they find the generator
    // registered as "job_except" at every call.
    static WKExecutionAgentBase::ExceptionRaiser raiser();

    std::string getClassName() const override { return "WKJobExceptionEventGenerator"; }
    // "Type,job" or, for Overrun and Underrun, "Type,job,minutes" with a
    // leading integer above 0; anything else is WKCommonException 18.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // Overrun and Underrun definitions enter or leave the job's watch; the
    // other kinds need no registration. Another generator's definition is
    // WKCommonException 20, a type outside the five 18.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;

    // Job events of the batch system ("vyr") and of links are read and may
    // be held back by the handler manager; others pass unread.
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters a job's calendar dependencies (watched for Misschedule when
    // they are joined by "And") and its link dependents.
    void registerJob(const std::string& jobName, const WKEventStateList* dependencies,
                     const std::string& combineType) override;
    // Forgets everything of the job: its watches, timers and link entries.
    void unregisterJob(const std::string& jobName) override;
    // Brings a restored job's record up to its stored state.
    void updateJob(const Ref<WKJobInstance>& job) override;

    // Counts a failed start of the job (WKStartRetries): StartFailed while it
    // may be tried again (true), CannotRun and StartFailed at the limit. The
    // code is not used.
    bool startFailedExcepiton(const Ref<WKJobInstance>& job, int code);
    // Publishes the job's CannotRun at once, asking no filter. The code is
    // not used.
    void cannotRunException(const Ref<WKJobInstance>& job, int code);

    // A watched time event came: a dependency time opens its Misschedule
    // window, a timer closes one or checks an Overrun. The window of a
    // dependency time is the length of its occurrence, in seconds. Every
    // watch ends with the first arrival of its event.
    void timeEventArrived(const Ref<WKEvent>& timeEvent, long windowSeconds);
    // A calendar time event: its window is its time instance's duration.
    void processTimeEvent(WKCalendarEvent* event);

    // For tests and benchmarks: the number of jobs with a record, and of
    // watched time events.
    size_t watchedJobCount();
    size_t watchedTimeEventCount();

  private:
    bool applyJobEvent(WKJobEvent* event);
    // Under m_mutex, every one of them.
    Ref<WKEventDef> addTimeEvent(const Ref<WKEventDef>& timeEventDef, const std::string& jobName,
                                 WKTimeEventRole role);
    Ref<WKEventDef> addTimerEvent(const WKDateTime& base, int minutes, const std::string& jobName,
                                  WKTimeEventRole role);
    // The job leaves the watch; the watch ends with its last job, or at once
    // for the empty name, and a timer's internal calendar goes with it.
    void removeTimeEvent(const Ref<WKEventDef>& timeEventDef, const std::string& jobName);
    void publishMisschedule(const std::string& jobName, const Ref<WKEvent>& timeEvent);
    Ref<WKJobExceptionInfo> timedRecord(const std::string& item) override;
    void forEachTimedRecord(const std::function<void(WKJobExceptionInfo&)>& visit) override;
    Ref<WKEvent> makeException(const Ref<WKEventDef>& definition) const override;

    // By the time event definition's text.
    WKTimeWatches m_watches;
    WKExceptionInfoBook m_jobInfos;
    WKStartRetries m_startRetries;
    // A linked job to the jobs that depend on it through a "link", in the
    // order they were registered.
    WKItemLinks m_links;
};
