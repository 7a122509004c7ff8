#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "event/WKFlowArrayListener.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;

// The generator of flow array dependencies, registered as "flowarray" with
// the flow array exception generator ("flowarray_except") as its filter.
//
// Flow instances register the conditions they wait for on a flow array
// (DONE(A), NUMEXIT(A)>=1, ...), by the array's name or, across instances, by
// the name of the flow its elements run. The generator listens to every flow
// array it is given to: a started array brings its NEW event; an array that
// could not set up its elements brings END; an array that has ended brings
// DONE or EXIT, then END, then the copies of both for the registrations on
// the flow's name, then the registered conditions that now hold, counted
// from the states of its elements. An unfinished array brings nothing.
//
// Locks: the array's locks (the caller's), then the registration lock, then
// the switchboard's; events are handed to the switchboard under the
// registration lock.
class WKFlowArrayEventGenerator final : public WKEventGeneratorBase, public WKFlowArrayListener {
  public:
    WKFlowArrayEventGenerator() = default;
    ~WKFlowArrayEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKFlowArrayEventGenerator"; }
    // Nothing to rebuild: instances register their conditions again.
    void recover() override;
    void startup() override {}
    void cleanup() override {}
    // TYPE "(" NAME ")" PARAM: DONE, END and FAIL without PARAM; EXIT,
    // NUMDONE, NUMEXIT, NUMSTART and NUMEND with an operator (up to the last
    // of "<", ">", "=") and a value. WKCommonException 18 for another form.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // Adds a registration, also of a definition registered before.
    // WKCommonException 20 for another generator's definition.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    using WKEventGeneratorBase::registerEvent;
    // Removes the first registration equal to the definition; none equal
    // removes nothing. WKCommonException 20 for another generator's
    // definition, 2 for one of another class.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    // Flow arrays keep no proxies: logged only.
    void registerProxyEvent(const Ref<WKEventDef>& eventDef) override;
    void unregisterProxyEvent(const Ref<WKEventDef>& eventDef) override;

    // WKFlowArrayListener, on the thread that changed the array.
    void arrayStarted(const WKFlowArraySubject& array) override;
    void arraySetupFailed(const WKFlowArraySubject& array) override;
    void arrayStateChanged(const WKFlowArraySubject& array) override;

  private:
    using EventList = std::list<Ref<WKEvent>>;
    struct Counts {
        int started = 0;
        int done = 0;
        int exited = 0;
    };

    // The elements of the range that started, are Done and are in Exit.
    static Counts count(const WKFlowArraySubject& array);
    // END for the array and its copies, and, unless the terminal type is END
    // itself, the terminal event in front and its copies at the back. False
    // when a filter refuses END: then nothing is added. A refused terminal
    // event leaves END to go out without it.
    bool createTerminalEvent(const WKFlowArraySubject& array, int terminalType, EventList& events);
    // Appends a copy of the array's event of the type for every
    // registration of that type on the name of the flow the array runs,
    // each with the array as its source.
    void checkProxyEvent(const WKFlowArraySubject& array, int type, EventList& events);
};
