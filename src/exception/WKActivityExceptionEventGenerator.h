#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "exception/WKActivityExceptionInfo.h"
#include "exception/WKExceptionEventGeneratorBase.h"
#include "exception/WKExceptionInfoBook.h"
#include "exception/WKItemLinks.h"
#include "exception/WKTimeEventRole.h"
#include "exception/WKTimeExceptionInfo.h"
#include "exception/WKTimeWatches.h"
#include "instance/WKActivityExceptionWatch.h"
#include "instance/WKEventState.h"

class WKCalendarEvent;
class WKDateTime;
class WKEvent;
class WKExceptionEventDefBase;
class WKJobExceptionEvent;

// What the exception generators of sub-flows ("flow_except") and of flow
// arrays ("flowarray_except") share: both watch activities as a whole, by
// the NEW and END events of the dependency generator whose filter they are,
// by the calendar times an activity waits for under "And", by one-shot
// timers armed at its NEW, and by the Misschedule of the link nodes it
// depends on. They only detect; their handler manager, their one filter,
// acts. Every exception goes out as a WKFlowExceptionEvent. An Overrun or
// Underrun acts once per run of the activity, also across a stop, as the
// base says.
//
// m_mutex guards every table. The filters are asked outside it, except
// while a restored instance is brought up to date; Misschedule events go out
// under it without asking.
class WKActivityExceptionEventGenerator : public WKExceptionEventGeneratorBase,
                                          public virtual WKActivityExceptionWatch {
  public:
    static const WKEventRoutingTable routingTable;

    ~WKActivityExceptionEventGenerator() override;

    std::string getClassName() const override { return m_kind.className; }
    // A flow exception definition ("flow_except") of the text; anything
    // else is WKCommonException 18.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // Overrun and Underrun definitions of this generator's type enter or
    // leave the activity's watch; Misschedule and CannotRun need none.
    // Another generator's definition, or a type outside the four, is
    // WKCommonException 20.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;

    // The watched kind's NEW and END move the activity's watch and may bring
    // an Overrun or Underrun, which the handler manager may use to hold the
    // event back; other events pass unread.
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the activity's calendar dependencies (watched for Misschedule
    // under "And") and the link nodes whose Misschedule it shares.
    void registerActivity(const std::string& activity, const WKEventStateList* dependencies,
                          const std::string& combineType) override;
    // Forgets everything of the activity: its watches, timers and links.
    void unregisterActivity(const std::string& activity) override;

    // A watched calendar time event: its window is its time instance's
    // duration.
    void processTimeEvent(WKCalendarEvent* event);
    // A watched time event came with a window of that many seconds: a
    // dependency time opens a Misschedule window, a timer closes one or
    // checks an Overrun. Every watch ends with its first event.
    void timeEventArrived(const Ref<WKEvent>& timeEvent, long windowSeconds);
    // A linked job was misscheduled: so are the activities that wait for it.
    void processJobException(WKJobExceptionEvent* event);

    // For tests: the activities with a record, the watched time events and
    // the link pairs.
    size_t activityCount();
    size_t watchedTimeEventCount();
    size_t linkCount();

  protected:
    // Where the two generators differ.
    struct Kind {
        const char* className;
        // Its own type, which the definitions it watches carry.
        const char* generatorType;
        // The type of the events whose NEW and END it reads.
        const char* watchedType;
        // An Overrun timer fires a minute after the limit, never before it.
        bool overrunExtraMinute;
        // At an END only the last qualifying exception goes out, and its
        // verdict replaces that on the END itself.
        bool onePending;
    };

    explicit WKActivityExceptionEventGenerator(const Kind& kind);

    // The activity and the event type of an event of the watched kind;
    // false for an event of another class.
    virtual bool readActivityEvent(WKEvent* event, std::string& activity, int& type) const = 0;

    // The NEW or END of the activity at the event's time; the verdict on the
    // event. May be called with m_mutex held.
    bool applyEvent(const Ref<WKEvent>& event, const std::string& activity, int type);

    Ref<WKJobExceptionInfo> timedRecord(const std::string& item) override;
    void forEachTimedRecord(const std::function<void(WKJobExceptionInfo&)>& visit) override;
    Ref<WKEvent> makeException(const Ref<WKEventDef>& definition) const override;

    WKExceptionInfoBook m_activities;

  private:
    // Under m_mutex, every one of them.
    Ref<WKEventDef> setExceptionTimer(const WKDateTime& base, int minutes, const std::string& name,
                                      WKTimeEventRole role);
    void publishMisschedule(const std::string& activity, const WKDateTime& stamp);
    // The Overrun or Underrun definition to watch, or null for the kinds
    // that need no registration.
    const WKExceptionEventDefBase* timedDefinition(const Ref<WKEventDef>& eventDef,
                                                   int severity) const;

    const Kind m_kind;
    WKTimeWatches m_watches;
    // A linked job to the activities that depend on it through a "link",
    // one pair each.
    WKItemLinks m_links;
    // By the text of the linked job's Misschedule definition: the
    // subscription that brings it here.
    std::map<std::string, int> m_linkSubscriptions;
};
