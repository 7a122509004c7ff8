#pragma once

#include <string>

#include "common/Ref.h"
#include "common/Referable.h"

class WKEvent;
class WKEventDef;

// Decides which events of a subscribed class one subscription receives. The
// switchboard asks it for every published event of that class, on the
// publishing thread, so a filter keeps no state that a match would change.
class WKFilter : public Referable {
  public:
    WKFilter() = default;
    virtual ~WKFilter() = default;
    WKFilter(const WKFilter&) = delete;
    WKFilter& operator=(const WKFilter&) = delete;

    // True when the event is to be delivered.
    virtual bool match(const Ref<WKEvent>& event) = 0;
    // "JobDone", whatever the filter accepts: the name only labels the
    // subscription in the log.
    virtual std::string getName() const;
    // The definition the filter compares events with.
    virtual Ref<WKEventDef> getEventDef() const = 0;
    // True, with the name, when match accepts only events whose definition
    // names this item (WKEventDef::getMatchName); the switchboard then offers
    // the filter no event of another item. False, the default, when the
    // filter may accept an event of any item. Read once, when subscribing.
    virtual bool getIndexName(std::string& name) const;
};
