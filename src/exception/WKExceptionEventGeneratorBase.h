#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKSubscriber.h"
#include "exception/WKJobExceptionInfo.h"
#include "exception/WKTimeEventRole.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKEventDef;

// What the exception generators of jobs, job arrays and activities (sub-flows
// and flow arrays) share: each is a subscriber (of the time events it
// watches, routed by its own table), a generator that keeps no proxies and
// has nothing to start or clean up, and the filter of the dependency
// generator whose events it reads. One lock guards every table of a
// generator.
//
// An Overrun or Underrun acts once per run of its item, also across a stop:
// once its handlers have acted on it, a record that it was published for
// the run goes to the daemon's event log, and each snapshot carries the
// records of the runs still watched into the new log. While the daemon
// starts (startRecovery until recover), the exceptions that the restored
// items call for, by their stored state or by a timer set again from their
// start, wait until the log has been replayed, and only those it shows
// unpublished go out. An end read again still raises its exception, marked
// as raised before (WKHandlerManagerBase::kRaisedBeforeProperty): a waiting
// rerun holds that end back by it, and no alarm is raised again. A log
// without records (one written before they were kept) publishes as it
// always did.
class WKExceptionEventGeneratorBase : public WKSubscriber,
                                      public WKEventGeneratorBase,
                                      public WKEventFilter {
  public:
    // The property that makes an exception event the event log's record of
    // its publication; its value names the item's run.
    static constexpr const char* kPublishedProperty = "PublishedRun";

    const WKEventRoutingTable* getRoutingTable() const override { return m_routing; }
    void startup() override {}
    void cleanup() override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    // The daemon starts: from here until recover, the Overrun and Underrun
    // that restored items call for are held.
    void startRecovery();
    // The event log has been replayed: the held exceptions it does not show
    // published go out.
    void recover() override;
    // A record of a publication that the event log replays marks its
    // exception for the run and goes no further; any other event goes to
    // the filters.
    bool passedFilters(const Ref<WKEvent>& event) override;
    // The records of every timed exception published for its item's current
    // run, for a snapshot to carry into the new event log.
    std::list<Ref<WKEvent>> publishedRecords();

  protected:
    explicit WKExceptionEventGeneratorBase(const WKEventRoutingTable& routing);
    ~WKExceptionEventGeneratorBase() override = default;

    // An exception goes out at once, asking no filter.
    static void publish(const Ref<WKEvent>& event);
    static std::string textOf(const Ref<WKEventDef>& definition);

    // Under m_mutex: the record of the item's timed exceptions (null
    // without one), and each record.
    virtual Ref<WKJobExceptionInfo> timedRecord(const std::string& item) = 0;
    virtual void forEachTimedRecord(const std::function<void(WKJobExceptionInfo&)>& visit) = 0;
    // A new exception event of the definition, of the class this generator
    // publishes.
    virtual Ref<WKEvent> makeException(const Ref<WKEventDef>& definition) const;

    // Whether the time event is a timer of the daemon's run before that the
    // event log replays (it watches no dependency time): timers are
    // numbered afresh in every run, so it may bear the text of one set
    // since, which comes in its own time. Logged when it is.
    bool isTimerOfRunBefore(const WKEvent& timeEvent, const std::string& text,
                            const std::map<std::string, WKTimeEventRole>& names) const;
    // Under m_mutex, for a New of an array or an activity: false when the
    // New is passed over, one not read from the event log while the daemon
    // starts of an item that was restored started or ended (the restore
    // armed its timers from its real start). Otherwise the run follows: a
    // first New or one after an end starts a run named by the New's place
    // in the daemon's order (WKRunOrder), and while the daemon starts that name waits for the run's
    // next record (see WKJobExceptionInfo::m_adoptsRun), as does the run of a restored item, which
    // the log's first New names until then.
    bool noteActivityNew(WKJobExceptionInfo& info, const WKEvent& event);
    // Under m_mutex, for a restored array or activity, after its state was
    // applied: while the daemon starts, its run is the one the event log
    // names.
    void restoredRun(WKJobExceptionInfo& info) const;
    // Under m_mutex: whether exceptions are held (between startRecovery and
    // recover).
    bool isRecovering() const { return m_recovering; }
    // Under m_mutex: holds the exception of the item, come at the time, for
    // the run (the empty run, and the run of an item whose name its records
    // may yet give: the one the item has once the log was replayed); with
    // alarmOnly, one that went out already for everything but its alarms
    // (see WKHandlerManagerBase::kAlarmOnlyProperty).
    void hold(const std::string& item, const Ref<WKEventDef>& exceptionDef, const WKDateTime& when,
              const std::string& run, bool alarmOnly = false);
    // Asks the filters, then publishes each, the new ones recorded for the
    // run (neither a replayed one nor one raised before); false when a
    // filter refused one.
    bool publishCollected(const std::list<Ref<WKEvent>>& events, const std::string& run);
    // Outside m_mutex: asks the filters (whose answer it returns), records
    // the exception for the run (none for the empty run), and publishes it.
    bool filterAndPublish(const Ref<WKEvent>& exception, const std::string& run);

    Mutex m_mutex;

  private:
    // The generator's class name, for its log lines.
    std::string className() const {
        return static_cast<const WKEventGeneratorBase*>(this)->getClassName();
    }
    // The record of the exception's publication for the run goes to the
    // event log. A record that cannot be written is logged; the exception
    // goes out all the same.
    void logPublished(const Ref<WKEvent>& exception, const std::string& run) const;

    // An Overrun or Underrun of a restored item that waits for the replay,
    // the time it came and its run.
    struct HeldException {
        std::string m_item;
        Ref<WKEventDef> m_exceptionDef;
        WKDateTime m_time;
        std::string m_run;
        bool m_alarmOnly;
    };
    bool m_recovering = false;
    std::list<HeldException> m_held;

    const WKEventRoutingTable* const m_routing;
};
