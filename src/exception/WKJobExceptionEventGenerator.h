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
// An Overrun or Underrun acts once per run of its job, also across a stop:
// once its handlers have acted on it, a record that it was published for
// the run goes to the daemon's event log, and each snapshot carries the
// records of the runs still watched into the new log. While the daemon
// starts, the exceptions that the restored jobs call for wait until the log
// has been replayed, and only those it shows unpublished go out. The End of
// a run read again after a stop still raises the run's exception, marked as
// raised before (WKHandlerManagerBase::kRaisedBeforeProperty): a waiting
// rerun holds that End back by it. A log without records (one written
// before they were kept) publishes as it always did.
//
// m_mutex guards every table. The handler manager is asked outside it,
// except for nothing: Misschedule events go out under it without asking.
class WKJobExceptionEventGenerator final : public WKExceptionEventGeneratorBase,
                                           public WKJobExceptionWatch {
  public:
    static const WKEventRoutingTable routingTable;
    // The property that makes an exception event the event log's record of
    // its publication; its value names the job's run.
    static constexpr const char* kPublishedProperty = "PublishedRun";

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

    // The daemon starts: from here until recover, the Overrun and Underrun
    // that the restored jobs call for (by updateJob, or by a timer set again
    // from a run's start) are held (see the class comment).
    void startRecovery();
    // The event log has been replayed: the held exceptions it does not show
    // published go out.
    void recover() override;
    // A record of a publication that the event log replays marks its
    // exception for the run and goes no further; any other event goes to
    // the filters.
    bool passedFilters(const Ref<WKEvent>& event) override;
    // The records of every timed exception published for its job's current
    // run, for a snapshot to carry into the new event log.
    std::list<Ref<WKEvent>> publishedRecords();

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
    // Asks the filters, then publishes each, the new ones recorded for the
    // run; false when a filter refused one.
    bool publishCollected(const std::list<Ref<WKEvent>>& events, const std::string& run);
    // Outside m_mutex: asks the filters (whose answer it returns), records
    // the exception for the run (none for the empty run), and publishes it.
    bool filterAndPublish(const Ref<WKEvent>& exception, const std::string& run);
    // The record of the exception's publication for the run goes to the
    // event log. A record that cannot be written is logged; the exception
    // goes out all the same.
    static void logPublished(const Ref<WKEvent>& exception, const std::string& run);

    // An Overrun or Underrun of a restored job that waits for the replay,
    // and the time it came.
    struct HeldException {
        std::string m_job;
        Ref<WKEventDef> m_exceptionDef;
        WKDateTime m_time;
    };
    bool m_recovering = false;
    std::list<HeldException> m_held;

    // By the time event definition's text.
    WKTimeWatches m_watches;
    WKExceptionInfoBook m_jobInfos;
    WKStartRetries m_startRetries;
    // A linked job to the jobs that depend on it through a "link", in the
    // order they were registered.
    WKItemLinks m_links;
};
