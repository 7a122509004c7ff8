#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Ref.h"
#include "event/WKJobArrayState.h"
#include "event/WKProxyStorage.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKJobArrayEventDef;

// The generator of job array dependencies, registered as "jobarray" with the
// job array exception generator ("jobarray_except") as its filter.
//
// Flow instances and published flows register the job array conditions they
// wait for (Done(A), Numexit(A,>=,1), ...). The controller of an instance
// reports every job event of one of its arrays; the generator counts the
// array's elements from its record (nothing is kept per array), and publishes
// in one list the array's own events (New, Done, Exit, End) and one event for
// each registered condition that now holds, each condition once per
// submission of the array. A registration that names the array without an
// instance prefix gets a copy of every event of its type about the array of
// any instance, with "Source" naming that instance's array.
//
// Proxy registrations of published flows, with their latch files and book in
// QN_WORK_DIR "/proxy_storage/job_array", give a flow released later the
// occurrence it missed within its "TimeDuration" (a latch event).
//
// Locks: the registration lock, then the proxy lock, then the switchboard's;
// publication happens after the registration lock is released, except for a
// latch event, published under both. No controller lock is taken here.
class WKJobArrayEventGenerator final : public WKEventGeneratorBase {
  public:
    // Reads QN_WORK_DIR and makes its "system" and "proxy_storage/job_array"
    // folders. Throws WKCommonException 3 (after message 26126) without it.
    WKJobArrayEventGenerator();
    ~WKJobArrayEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKJobArrayEventGenerator"; }
    // The latch files, then the last-event book.
    void recover() override;
    // Proxy registrations count from here on.
    void startup() override;
    void cleanup() override {}
    // TYPE "(" NAME ")" or TYPE "(" NAME "," OPERATOR "," VALUE ")", TYPE one
    // of the job array condition words in any case (no blanks before it),
    // OPERATOR one of the six comparisons. Anything else throws
    // WKCommonException 18, severity 3.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // With the latch check, notBefore 0.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    // A definition of another generator or class throws WKCommonException 20.
    // A proxy registered with checkLatch gets a latch event when its array's
    // last occurrence came after notBefore and lies within its window.
    void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long notBefore) override;
    // Removes the first registration equal to the definition, of its type;
    // WKCommonException 20 for a foreign definition, 21 when none is equal.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    // Ignored before startup and for a definition that is no proxy.
    void registerProxyEvent(const Ref<WKEventDef>& eventDef) override;
    // Drops the first listed proxy equal to the definition, and its file.
    void unregisterProxyEvent(const Ref<WKEventDef>& eventDef) override;

    // A job event of the array's job: isNew for its JobNew event (the batch
    // system took the array anew), which also clears the conditions' marks.
    // None: the flow knows no job of the array (logged, nothing published).
    void evaluate(const WKJobArrayState* array, bool isNew);
    // The array's records could not be filled: its Fail, Exit and End, and
    // its Exit conditions that hold for exit code 1.
    void generateEndExitEvents(const std::string& arrayName);

    const std::string& getProxyDir() const { return m_proxies.getDirectory(); }
    long getProxyIdCounter() const { return m_proxies.getProxyIdCounter(); }
    // The job instance name of an index range ("A%2") names its array ("A").
    static std::string cutAtLastPercent(const std::string& name);

  private:
    // The element counts of one evaluation.
    struct Counts {
        int start = 0;
        int done = 0;
        int exit = 0;
        int total = 0;
    };
    using EventList = std::list<Ref<WKEvent>>;
    // Definition text of a published condition to its registration.
    using PublishedMap = std::map<std::string, Ref<WKEventNode>>;

    Counts updateCounters(const std::string& name, const WKJobArrayState& array, bool isNew);
    // The run names the array's run on its New (WKJobArrayEvent::kRunProperty).
    void publishEvents(const std::string& name, const Counts& counts, int exitCode, bool isNew,
                       const std::string& run);
    // Whether the registered condition holds for the counts.
    static bool holds(const WKJobArrayEventDef& eventDef, const Counts& counts, int exitCode,
                      bool isNew);
    // The array's own event of the type; a New carries the run's name when
    // it is given.
    static Ref<WKEvent> arrayEvent(const std::string& name, int type, const std::string& run);
    // The array's own event of the type (a New naming the run), at the back
    // of the list for End and at the front otherwise; false when a filter
    // refuses it.
    bool createCompleteEvent(const std::string& name, int type, EventList& events,
                             const std::string& run = std::string());
    // A registered condition's event at the front of the list, with its
    // copies; false when a filter refuses it.
    bool addConditionEvent(const Ref<WKEventNode>& node, const std::string& name, EventList& events,
                           PublishedMap& published);
    // Appends a copy of the event for every registration of its type on the
    // array without instance prefix, the event's own registration excepted.
    void checkProxyEvent(EventList& events, const Ref<WKEvent>& event);
    // Books the occurrence of the definition, when it happened, and stamps
    // the proxies it satisfies. Without counts (the array's own events) only
    // the Done and End proxies of its type can be stamped.
    void updateProxyEvents(WKJobArrayEventDef& eventDef, const Counts* counts, int exitCode,
                           bool occurred);
    // Shows the list to the flow exception handlers, publishes it and marks
    // the conditions in it published. Without the handler manager nothing is
    // published (WKCommonException 2); the flag says whether that is logged.
    void publish(const EventList& events, const PublishedMap& published, const char* function,
                 const char* format, bool logMissingManager);
    WKProxyStorage m_proxies;
};
