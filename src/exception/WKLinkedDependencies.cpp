/*
 * Sorts an item's awaited events in one pass: calendar times are collected for the caller, links
 * are entered in its table under the followed job, and the rest is skipped.
 */
#include "exception/WKLinkedDependencies.h"

#include "common/WKKinds.h"
#include "event/WKJobEventDef.h"
#include "exception/WKTimer.h"

std::list<Ref<WKEventDef>> noteLinkedDependencies(
    const WKEventStateList& dependencies, const std::string& item, WKItemLinks& links,
    const std::function<void(const std::string& job)>& linked) {
    std::list<Ref<WKEventDef>> times;
    for (const WKEventState& state : dependencies) {
        const Ref<WKEventDef>& definition = state.m_eventDef;
        if (definition == nullptr) {
            continue;
        }
        const std::string type = definition->getGeneratorType();
        if (type == WKTimer::kTimeEventType) {
            times.push_back(definition);
            continue;
        }
        const auto* link = dynamic_cast<const WKJobEventDef*>(definition.get());
        // Both tests count: the cast alone would let in job events that are no links, and the type
        // alone gives no object to ask for the job's name.
        if (!WKKinds::has(type, WKKinds::kLinkJob) || link == nullptr) {
            continue;
        }
        const std::string job = link->getItemName();
        (void)links.add(job, item);
        if (linked) {
            linked(job);
        }
    }
    return times;
}
