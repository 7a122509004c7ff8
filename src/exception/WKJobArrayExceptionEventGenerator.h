#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKExecutionAgentBase.h"
#include "exception/WKExceptionEventGeneratorBase.h"
#include "exception/WKItemLinks.h"
#include "exception/WKJobExceptionInfo.h"
#include "exception/WKStartRetries.h"
#include "exception/WKTimeEventRole.h"
#include "exception/WKTimeWatches.h"
#include "instance/WKEventState.h"
#include "instance/WKJobArrayExceptionWatch.h"

class WKCalendarEvent;
class WKDateTime;
class WKJobArrayEvent;
class WKJobArrayInstanceInfo;
class WKJobExceptionEvent;
class WKJobInstance;

// What the generator knows of one job array: the record of a job serves.
using WKJobArrayExceptionInfo = WKJobExceptionInfo;

// The exception event generator of job arrays, registered as
// "jobarray_except" and given to the job array event generator as its
// filter. It watches each registered job array as a whole, through the NEW
// and END events the job array generator shows it before publishing them,
// for Misschedule, StartFailed, CannotRun, Overrun and Underrun, and
// publishes a WKJobArrayExceptionEvent for each. It only detects: its one
// filter, the job-array exception handler manager, acts, and a Rerun that
// takes an Overrun or Underrun over holds the array's END back.
//
// An Overrun or Underrun acts once per run of the array, also across a
// stop, as the base says.
//
// m_mutex guards every table. The handler manager is asked outside it,
// except while a restored running array is brought up to date.
class WKJobArrayExceptionEventGenerator final : public WKExceptionEventGeneratorBase,
                                                public WKJobArrayExceptionWatch {
  public:
    static const WKEventRoutingTable routingTable;

    WKJobArrayExceptionEventGenerator();
    ~WKJobArrayExceptionEventGenerator() override;

    // The raise helpers of the execution agents: they find the generator
    // registered as "jobarray_except" at every call.
    static WKExecutionAgentBase::ExceptionRaiser raiser();

    std::string getClassName() const override { return "WKJobArrayExceptionEventGenerator"; }
    // "Type,array" or, for Overrun and Underrun, "Type,array,minutes" with a
    // leading integer above 0; anything else is WKCommonException 18.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // Overrun and Underrun definitions enter or leave the array's watch; the
    // other kinds need no registration. Another generator's definition or a
    // kind outside the five is WKCommonException 20 (severity 3 here, 6 from
    // unregisterEvent).
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;

    // Job array events are read (NEW and END) and may be held back by the
    // handler manager; others pass unread.
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the array's calendar dependencies (watched for Misschedule when
    // joined by "And") and relays the Misschedule of jobs it is linked to.
    void registerJobArray(const std::string& name, const WKEventStateList* dependencies,
                          const std::string& combineType) override;
    // Forgets the array: its watches, timers and one link relay.
    void unregisterJobArray(const std::string& name) override;
    // Brings a restored array's record up to its stored state.
    void updateJobArray(WKJobArrayInstanceInfo* record) override;
    // A job array whose elements cannot be made: publishes at once, without
    // asking any filter, its StartFailed and then its CannotRun event (named
    // by its job instance's name up to the first "%"). The code is not used.
    void generateStartfailCannotrunEvent(WKJobArrayInstanceInfo* record, int code) override;

    // Counts a failed submission of the job instance (an element list; the
    // count is kept under its full name, WKStartRetries): StartFailed of its
    // job array while it may be tried again (true), CannotRun and
    // StartFailed at the limit. The code is not used.
    bool startFailedExcepiton(const Ref<WKJobInstance>& job, int code);
    // Publishes the CannotRun of the job array at once, asking no filter.
    // The code is not used.
    void cannotRunException(const Ref<WKJobInstance>& job, int code);

    // A watched time event: a dependency time opens its Misschedule window,
    // a timer closes one or checks an Overrun.
    void processTimeEvent(WKCalendarEvent* event);
    void timeEventArrived(const Ref<WKEvent>& timeEvent, long windowSeconds);
    // The Misschedule of a job the array is linked to.
    void processJobException(WKJobExceptionEvent* event);

    // The job array of an element list's name: the text before its first "%".
    static std::string getJobArrayName(const std::string& name);

    // For tests: the arrays with a record, the watched time events and the
    // link subscriptions.
    size_t watchedJobArrayCount();
    size_t watchedTimeEventCount();
    size_t linkSubscriptionCount();

  protected:
    Ref<WKJobExceptionInfo> timedRecord(const std::string& item) override;
    void forEachTimedRecord(const std::function<void(WKJobExceptionInfo&)>& visit) override;
    Ref<WKEvent> makeException(const Ref<WKEventDef>& definition) const override;

  private:
    bool applyJobArrayEvent(WKJobArrayEvent* event);
    // Under m_mutex, every one of them.
    Ref<WKJobArrayExceptionInfo> addJobArray(const std::string& name);
    Ref<WKJobArrayExceptionInfo> findJobArray(const std::string& name, const char* caller);
    void addExceptionToJobArray(const std::string& name, const Ref<WKEventDef>& eventDef);
    void removeExceptionFromJobArray(const std::string& name, const Ref<WKEventDef>& eventDef);
    void removeJobArrayIfNoExceptions(const std::string& name);
    void addMisscheduleEventToJobArray(const std::string& name, const Ref<WKEventDef>& def);
    void removeMisscheduleEventFromJobArray(const std::string& name, const Ref<WKEventDef>& def);
    Ref<WKEventDef> getExceptionByTime(const std::string& name, const Ref<WKEventDef>& timer);
    void publishMisschedule(const std::string& name, const WKDateTime& when);

    WKTimeWatches m_timeInfos{"WKJobArrayExceptionEventGenerator", this};
    std::map<std::string, Ref<WKJobArrayExceptionInfo>> m_jobArrayInfos;
    WKStartRetries m_startRetries;
    // A linked job to the arrays that depend on it through a "link".
    WKItemLinks m_links;
    // A linked job's Misschedule definition, by its text, with the
    // subscription that relays it.
    std::map<std::string, std::pair<Ref<WKEventDef>, int>> m_linkSubscriptions;
};
