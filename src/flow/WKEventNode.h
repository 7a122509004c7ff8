#pragma once

#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"
#include "flow/WKEventDef.h"

// One registration with a dependency generator: the registered definition,
// shared with the party that registered it, and whether its condition has
// been published since the item it watches was last submitted (job arrays)
// or last seen finished (flows). The generator's registration lock guards
// the flag.
class WKEventNode final : public Referable {
  public:
    explicit WKEventNode(const Ref<WKEventDef>& eventDef) : m_eventDef(eventDef) {}
    virtual ~WKEventNode() = default;
    WKEventNode(const WKEventNode&) = delete;
    WKEventNode& operator=(const WKEventNode&) = delete;

    Ref<WKEventDef> m_eventDef;
    bool m_published = false;
    // Kept by the generator's registrations (WKEventRegistrations): the
    // registration's place in registration order, and the item name it is
    // filed under, its definition's when it was registered.
    uint64_t m_order = 0;
    std::string m_filedUnder;
};
