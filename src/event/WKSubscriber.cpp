/*
 * Delivers an event to the one member function that takes its class. __inform starts at the table
 * the virtual getRoutingTable returns and follows m_parent until a match or a null table; the root
 * table here has no entries and no parent, so a chain that reaches it ends there.
 */
#include "event/WKSubscriber.h"

#include "common/logMessage.h"
#include "flow/WKEvent.h"

namespace {
// The null pair is the end mark __inform stops at; a table without one would be read past its end.
const WKEventRoutingEntry g_noEntries[] = {{nullptr, nullptr}};
}  // namespace

const WKEventRoutingTable WKSubscriber::routingTable = {nullptr, g_noEntries};

const WKEventRoutingTable* WKSubscriber::getRoutingTable() const {
    return &routingTable;
}

void WKSubscriber::__inform(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKSubscriber::__inform";
    logMessage(__FILE__, 7, "%s: Entered...", kFn);
    if (event == nullptr) {
        logMessage(__FILE__, 7, "%s: Finished", kFn);
        return;
    }
    logMessage(__FILE__, LOG_DEBUG3, "%s: START of while loop", kFn);
    const WKRuntimeClass* eventClass = event->getRuntimeClass();
    for (const WKEventRoutingTable* table = getRoutingTable(); table != nullptr;
         table = table->m_parent) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: START of for loop for event type %s", kFn,
                   eventClass->m_className);
        for (const WKEventRoutingEntry* entry = table->m_entries;
             entry != nullptr && entry->m_eventClass != nullptr; ++entry) {
            // Records are compared by address, so an event class derived from a listed one does
            // not match and needs its own entry.
            if (entry->m_eventClass == eventClass) {
                entry->m_router->route(this, event);
                logMessage(__FILE__, LOG_DEBUG3, "%s: return", kFn);
                return;
            }
        }
        logMessage(__FILE__, LOG_DEBUG3, "%s: END of for loop", kFn);
    }
    logMessage(__FILE__, LOG_DEBUG3, "%s: END of while loop", kFn);
    logMessage(__FILE__, 7, "%s: Finished", kFn);
}

std::string WKSubscriber::getClassName() const {
    return "Unknown";
}

int64_t WKSubscriber::getSubscriptionKey() const {
    return 0;
}
