#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlowVersion.h"

class WKFlow;

// What a list of flow definitions shows of one definition: its name, hold or
// release state, publish flag, version and trigger conditions. A copy taken
// from the definition; the event definitions are shared with it, not cloned.
// Lists hold records by value.
class WKPseudoFlowDef {
  public:
    // Empty texts, flags false, no events, the default version.
    WKPseudoFlowDef() = default;
    // The record of the flow; an empty reference gives the empty record.
    explicit WKPseudoFlowDef(const Ref<WKFlow>& flow);
    virtual ~WKPseudoFlowDef() = default;
    WKPseudoFlowDef(const WKPseudoFlowDef&) = default;
    WKPseudoFlowDef& operator=(const WKPseudoFlowDef&) = default;

    const std::string& getName() const { return m_name; }
    const std::string& getCombinationType() const { return m_combinationType; }
    bool isReleased() const { return m_released; }
    bool isPublished() const { return m_published; }
    const std::list<Ref<WKEventDef>>& getTriggeringEvents() const { return m_triggeringEvents; }
    const WKFlowVersion& getVersion() const { return m_version; }

  private:
    std::string m_name;
    std::string m_combinationType;
    bool m_released = false;
    bool m_published = false;
    std::list<Ref<WKEventDef>> m_triggeringEvents;
    WKFlowVersion m_version;
};
