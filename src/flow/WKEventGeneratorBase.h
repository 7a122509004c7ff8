#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "flow/WKEventRegistrations.h"

class WKEvent;
class WKEventDef;
class WKEventFilter;

// The base of every source of events, and the process-wide registry that finds
// a generator by the generator type name of a definition.
//
// The registry is filled on the start-up thread before recovery and only read
// afterwards, so it has no lock. It holds a reference to every generator it
// was given, also to one whose name was later given to another object, so
// that recoverAll and startupAll never reach a deleted generator.
//
// The generators that keep registrations keep them here, filed by item name
// (WKEventRegistrations), so that an event finds the few it concerns instead
// of a walk over those of every active instance.
//
// The last-event book of the generators with proxy events ("lastevent.dat" in
// their storage directory: proxy key to the time of its last event) is kept
// here as static operations over the caller's map; the caller guards both.
class WKEventGeneratorBase : public virtual Referable {
  public:
    using LastEventMap = std::map<std::string, std::string>;

    WKEventGeneratorBase() = default;
    virtual ~WKEventGeneratorBase() = default;
    WKEventGeneratorBase(const WKEventGeneratorBase&) = delete;
    WKEventGeneratorBase& operator=(const WKEventGeneratorBase&) = delete;

    // The class name, as the subclasses write it in their log lines.
    virtual std::string getClassName() const = 0;
    // The generator keeps the filter, unowned, for its whole life.
    virtual void addEventFilter(WKEventFilter* filter);
    // True when every filter lets the event pass; stops at the first refusal.
    virtual bool passedFilters(const Ref<WKEvent>& event);
    virtual void recover() = 0;
    virtual void startup() = 0;
    virtual void cleanup() = 0;
    // A definition of this generator from its text form.
    virtual Ref<WKEventDef> parseEvent(const std::string& text) = 0;
    virtual void registerEvent(const Ref<WKEventDef>& eventDef) = 0;
    // The full registration of the generators with proxy events; here the
    // two extra arguments are ignored. A subclass that overrides one of the
    // two brings the other into scope with a using declaration.
    virtual void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long notBefore);
    virtual void unregisterEvent(const Ref<WKEventDef>& eventDef) = 0;
    virtual void registerProxyEvent(const Ref<WKEventDef>& eventDef) = 0;
    virtual void unregisterProxyEvent(const Ref<WKEventDef>& eventDef) = 0;

    // Stores the generator under the name (replacing an earlier one there).
    static void registerEventGenerator(const std::string& typeName,
                                       const Ref<WKEventGeneratorBase>& generator);
    // The generator under exactly that name. An unknown name logs catalogue
    // message 26130 and throws WKCommonException 2.
    static Ref<WKEventGeneratorBase> getEventGenerator(const std::string& typeName);
    // Whether a generator stands under exactly that name; asks without a log line.
    static bool hasEventGenerator(const std::string& typeName);
    // recover, or startup, of every distinct generator once, however many
    // names it stands under; in no particular order among generators.
    static void recoverAll();
    static void startupAll();
    // Lets go of every generator; the names stay without one.
    static void cleanupAll();

    // Adds the entries of the directory's book to the map (present keys keep
    // their values). A missing or damaged file is logged at level 7 only.
    static void loadLastEvent(const std::string& directory, LastEventMap& book);
    // A new key gets the empty time and the book is rewritten; a known key
    // changes nothing.
    static void addLastEvent(const std::string& directory, const std::string& key,
                             LastEventMap& book);
    // Sets the time text to now in seconds; a known key takes it and the book
    // is rewritten, an unknown key is not added.
    static void updateLastEvent(const std::string& directory, const std::string& key,
                                std::string& timeText, LastEventMap& book);
    // The key's time text; empty when absent or never stamped.
    static std::string getLastEvent(const std::string& key, const LastEventMap& book);

    // Names the producer of a dependency event: the event's property
    // "Source", which its subscribers read, and the attribute "Source" of its
    // definition, which may be a registration shared with them (set under
    // the definition's own lock).
    static void setEventSource(const Ref<WKEvent>& event, const std::string& source);

  protected:
    // The registered definitions; m_nodesLock guards them and their nodes'
    // flags. The lock is recursive and comes before the generator's proxy
    // lock and the switchboard's.
    WKEventRegistrations m_eventNodes;
    Mutex m_nodesLock{LockRank::kGenerator};

  private:
    std::list<WKEventFilter*> m_filters;
};
