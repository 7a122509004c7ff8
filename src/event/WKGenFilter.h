#pragma once

#include "common/Ref.h"
#include "event/WKFilter.h"
#include "flow/WKEventDef.h"

// The generic filter: keeps an event whose own definition equals the filter's.
// The definition is shared with the subscriber that made the filter.
class WKGenFilter final : public WKFilter {
  public:
    explicit WKGenFilter(const Ref<WKEventDef>& eventDef);

    // False for no event or an event without a definition; otherwise the
    // event definition's equals with the filter's definition as argument.
    bool match(const Ref<WKEvent>& event) override;
    Ref<WKEventDef> getEventDef() const override;
    // The definition's item name when its equals demands it of events.
    bool getIndexName(std::string& name) const override;

  private:
    Ref<WKEventDef> m_pEventDef;
};
