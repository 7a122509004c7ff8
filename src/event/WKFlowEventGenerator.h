#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "event/WKFlowEventSubject.h"
#include "event/WKProxyStorage.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKFlowEventDef;

// The generator of flow events, registered as "flow" with the flow exception
// generator ("flow_except") as its filter. It subscribes to nothing: the
// controller of a flow instance asks it to evaluate the instance after every
// change, and it publishes in one list what the change brought about: for an
// instance that has ended its END with DONE or EXIT, and every registered
// condition on the instance's name or its flow's name that now holds (job
// counts, exit status). A condition met while the instance runs is published
// once; the mark goes when a finished instance of the flow is evaluated.
// Registrations on a flow's name without instance prefix get a copy of every
// event of their condition about any instance of the flow.
//
// The triggers of published flows are also registered as proxies, each with
// a latch file in QN_WORK_DIR "/proxy_storage/flow", and the generator books
// the last occurrence of every condition, so that a flow released later is
// still triggered by an occurrence within its "TimeDuration" (a latch event).
//
// Locks: the registration lock, then the proxy lock, then the switchboard's.
// The instance's controller is asked (completion, rerun mark, job counts)
// before any lock of the generator is taken; the evaluation publishes after
// the registration lock is released, a latch event under both.
class WKFlowEventGenerator final : public WKEventGeneratorBase {
  public:
    // Reads QN_WORK_DIR and makes its "system" and "proxy_storage/flow"
    // folders. Throws WKCommonException 3 (after message 26126) without it.
    WKFlowEventGenerator();
    ~WKFlowEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKFlowEventGenerator"; }
    // The latch files, then the last-event book.
    void recover() override;
    // Proxy registrations count from here on.
    void startup() override;
    void cleanup() override {}
    // TYPE "(" FLOW ")" PARAM, for example NUMDONE(nightly)>=3; see
    // WKConditionEventDef::parseFlowCondition. WKCommonException 18 else.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // With the latch check, since 0.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    // Files the registration under its item name (WKCommonException 20 for
    // another generator's definition). A proxy registered with the latch
    // check gets a latch event when the flow's last occurrence of its
    // condition came after since and lies within its window.
    void registerEvent(const Ref<WKEventDef>& eventDef, bool latchCheck, long since) override;
    // Removes the first registration under its item name equal to it.
    // WKCommonException 20 (another generator), 2 (another class) or 21 (an
    // item name never registered).
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    // Ignored before startup and for a definition that is no proxy.
    void registerProxyEvent(const Ref<WKEventDef>& eventDef) override;
    // Drops the first listed proxy equal to the definition, and its file.
    void unregisterProxyEvent(const Ref<WKEventDef>& eventDef) override;

    // Lets the instance apply its completion criteria, then publishes what
    // its state and job counts bring about. reevaluate is the flag of the
    // sub-flow re-evaluation. Nothing is published for an instance marked
    // for rerun, for a "FlowContinueDelay" flow whose items have not all
    // completed, or when a filter refuses an event of the evaluation.
    void evaluate(WKFlowEventSubject& instance, bool reevaluate);

    const std::string& getProxyDir() const { return m_proxies.getDirectory(); }
    long getProxyIdCounter() const { return m_proxies.getProxyIdCounter(); }

  private:
    using JobCounts = WKFlowEventSubject::JobCounts;
    using EventList = std::list<Ref<WKEvent>>;

    // END at the back of the list, then DONE or EXIT at the front, each with
    // its copies; neither when a filter refuses END of an instance that was
    // not killed.
    void createCompleteEvent(WKFlowEventSubject& instance, int type, EventList& events);
    // The conditions registered under the name that hold; false when a
    // filter refuses one.
    bool evaluateWithName(const std::string& name, WKFlowEventSubject& instance,
                          const JobCounts& counts, EventList& events);
    // Puts at the front of the list a copy of the event for every
    // registration of its condition on the flow's name without instance
    // prefix, the event's own registration excepted.
    void checkProxyEvent(EventList& events, const Ref<WKEvent>& event);
    // Books the occurrence of the definition, when it happened, and stamps
    // the proxies it satisfies. Without counts (the completion events) the
    // job-count proxies are left to the evaluation that knows them.
    void updateProxyEvents(WKFlowEventDef& eventDef, WKFlowEventSubject& instance,
                           const JobCounts* counts, bool occurred);

    WKProxyStorage m_proxies;
    // The base's registrations under the name the flow generator's own
    // steps give them: each item name's nodes, in registration order.
    WKEventRegistrations& m_eventMap = m_eventNodes;
};
