#pragma once

#include <list>

#include "common/Ref.h"
#include "flow/WKEventDef.h"

class WKFlow;

// One trigger condition the scheduler listens to on behalf of the flow
// definitions that use it: the definition that was subscribed, the id the
// switchboard answered, and the definitions waiting for it, each once.
struct WKTriggerSubscription {
    Ref<WKEventDef> eventDef;
    int subscriptionId = 0;
    std::list<Ref<WKFlow>> flows;
};
