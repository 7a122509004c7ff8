#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "flow/WKEventDef.h"

class WKArchive;

// The event definitions one work item waits for, with the text that says how
// they combine ("And", "Or" or empty). A flow definition owns one such list for
// every item that depends on something.
class WKEventsDefListType {
  public:
    WKEventsDefListType() = default;
    explicit WKEventsDefListType(const std::string& combineType) : m_CombineType(combineType) {}
    // A copy with a new clone of every definition.
    WKEventsDefListType(const WKEventsDefListType& other);
    WKEventsDefListType& operator=(const WKEventsDefListType&) = delete;
    virtual ~WKEventsDefListType() = default;

    // A new list made by the copy above; the caller owns it.
    static WKEventsDefListType* create(const WKEventsDefListType& other);

    // Hands every proxy definition to (or takes it from) the generator of its
    // type; an unregistered type stops the walk with the registry's exception.
    void registerProxies();
    void unregisterProxies();
    // Dynamic-flow definitions give way to the static definitions they stand for.
    void replaceDynamicFlowEvents();

    // Whether events combined so need every one of them: "Or" needs one, and
    // "And" all; so does a list without a combination text (the document
    // leaves the attribute optional), or an item with conditions would run
    // without waiting for them.
    static bool needsAll(const std::string& combineType) { return combineType != "Or"; }

    std::list<Ref<WKEventDef>> m_eventDefs;
    std::string m_CombineType;
};

WKArchive& operator<<(WKArchive& ar, WKEventsDefListType* const& list);
// A list without definitions reads as none (null), whatever combination text it
// carried. Throws WKStorageException 6060 or 6061 for a broken record.
WKArchive& operator>>(WKArchive& ar, WKEventsDefListType*& list);
