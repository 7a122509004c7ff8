/*
 * Narrows an arrived event down to the work items that may be waiting for it. rebuild walks the
 * instance's four record maps and files each item either under the keys of its awaited events or
 * on the list that every event reaches. itemsFor rebuilds a stale index first, then joins the
 * items under the event's keys with that list. awaitedKey and itemsFor must build keys the same
 * way through keyOf, or waiting items would be missed.
 */
#include "instance/WKWorkItemIndex.h"

#include <algorithm>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "event/WKJobEventDef.h"
#include "flow/WKConditionEventDef.h"
#include "flow/WKEventDef.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

// Job, job array, flow and flow array definitions: they equal another only
// when the awaited one names no item or the same item.
bool matchesByItemName(const WKEventDef& definition) {
    return dynamic_cast<const WKJobEventDef*>(&definition) != nullptr ||
           dynamic_cast<const WKConditionEventDef*>(&definition) != nullptr;
}

std::string keyOf(const std::string& generatorType, const std::string& itemName) {
    std::string key;
    key.reserve(generatorType.size() + 1 + itemName.size());
    key += generatorType;
    // The line break keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise both
    // give "abc".
    key += '\n';
    key += itemName;
    return key;
}

template <class Map>
size_t sizeOf(const Map& map) {
    return map.size();
}

}  // namespace

bool WKWorkItemIndex::awaitedKey(const WKEventDef& awaited, std::string& key) {
    // On false the caller's key is left as it was.
    if (!matchesByItemName(awaited) || awaited.isRepeatable()) {
        return false;
    }
    std::string item = awaited.getItemName();
    if (item.empty()) {
        return false;
    }
    key = keyOf(awaited.getGeneratorType(), item);
    return true;
}

bool WKWorkItemIndex::stale(WKFlowInstance& instance) const {
    // The sizes reveal records added or removed without a call to invalidate. One added and one
    // removed leave the size equal, and so does a change inside a record, so those rely on
    // invalidate.
    return !m_valid || m_sizes[0] != sizeOf(instance.getJobMap()) ||
           m_sizes[1] != sizeOf(instance.getJobArrayMap()) ||
           m_sizes[2] != sizeOf(instance.getSubFlowMap()) ||
           m_sizes[3] != sizeOf(instance.getFlowArrayMap());
}

void WKWorkItemIndex::add(WKWorkItemInfo::Kind kind, const std::string& key,
                          const WKWorkItemInfo& record) {
    if (record.m_pEvents == nullptr || record.m_pEvents->empty()) {
        // Nothing to wait for: no event changes the item.
        return;
    }
    bool everyEvent = false;
    std::vector<std::string> keys;
    for (const WKEventState& state : *record.m_pEvents) {
        std::string awaited;
        // A state without a definition gives no key. If none of the item's states has one, the
        // item is filed nowhere.
        if (state.m_eventDef == nullptr) {
            continue;
        }
        if (!awaitedKey(*state.m_eventDef, awaited)) {
            // One event without a key is enough: the keys gathered so far are dropped, since the
            // list for every event already covers them.
            everyEvent = true;
            break;
        }
        // Two awaited events with the same key file the item once under it.
        if (std::find(keys.begin(), keys.end(), awaited) == keys.end()) {
            keys.push_back(std::move(awaited));
        }
    }
    if (everyEvent) {
        m_everyEvent.emplace_back(kind, key);
        return;
    }
    for (const std::string& awaited : keys) {
        m_byKey[awaited].emplace_back(kind, key);
    }
}

void WKWorkItemIndex::rebuild(WKFlowInstance& instance) {
    m_byKey.clear();
    m_everyEvent.clear();
    auto walk = [this](WKWorkItemInfo::Kind kind, auto& map) {
        for (auto& entry : map) {
            if (entry.second == nullptr) {
                // A broken record is left to the walk over all records, which
                // reports it.
                m_everyEvent.emplace_back(kind, entry.first);
                continue;
            }
            add(kind, entry.first, *entry.second);
        }
    };
    walk(WKWorkItemInfo::Kind::kJob, instance.getJobMap());
    walk(WKWorkItemInfo::Kind::kJobArray, instance.getJobArrayMap());
    walk(WKWorkItemInfo::Kind::kSubFlow, instance.getSubFlowMap());
    walk(WKWorkItemInfo::Kind::kFlowArray, instance.getFlowArrayMap());
    // Taken from the same maps just walked, so that stale compares against what the index really
    // holds.
    m_sizes = {sizeOf(instance.getJobMap()), sizeOf(instance.getJobArrayMap()),
               sizeOf(instance.getSubFlowMap()), sizeOf(instance.getFlowArrayMap())};
    m_valid = true;
}

void WKWorkItemIndex::append(const std::string& key, std::vector<Item>& items) const {
    auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        items.insert(items.end(), found->second.begin(), found->second.end());
    }
}

bool WKWorkItemIndex::itemsFor(WKFlowInstance& instance, const WKEventDef* arrived,
                               std::vector<Item>& items) {
    items.clear();
    // Here items is empty and false means "offer the event to every item"; true with an empty list
    // means that no item can be waiting for it.
    if (arrived == nullptr || !matchesByItemName(*arrived)) {
        return false;
    }
    if (stale(instance)) {
        rebuild(instance);
    }
    const std::string type = arrived->getGeneratorType();
    const std::string item = arrived->getItemName();
    // The key of an arrived event is built even when its item name is empty. It finds nothing
    // then, as awaitedKey files no empty names, and just the list for every event remains.
    append(keyOf(type, item), items);
    if (WKKinds::has(type, WKKinds::kLocalJob)) {
        // Awaited as the batch system's job, run locally.
        append(keyOf(WKKinds::kVyr, item), items);
    }
    items.insert(items.end(), m_everyEvent.begin(), m_everyEvent.end());
    // The walk's order: kinds in turn, each by record key.
    std::sort(items.begin(), items.end());
    // An item that awaits both the local job and the batch system's job of one name was added
    // twice. unique drops only neighbours, so it needs the sort before it.
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return true;
}
