#include "event/WKGenFilter.h"

#include "flow/WKEvent.h"

WKGenFilter::WKGenFilter(const Ref<WKEventDef>& eventDef) : m_pEventDef(eventDef) {}

bool WKGenFilter::match(const Ref<WKEvent>& event) {
    // A filter made on no definition accepts nothing rather than handing a
    // null argument to the definition classes.
    if (event == nullptr || event->getEventDef() == nullptr || m_pEventDef == nullptr) {
        return false;
    }
    return event->getEventDef()->equals(m_pEventDef.get());
}

bool WKGenFilter::getIndexName(std::string& name) const {
    return m_pEventDef != nullptr && m_pEventDef->getMatchName(name);
}

Ref<WKEventDef> WKGenFilter::getEventDef() const {
    return m_pEventDef;
}
