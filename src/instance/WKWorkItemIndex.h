#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "instance/WKWorkItemInfo.h"

class WKEventDef;
class WKFlowInstance;

// Which work items of one instance can be waiting for an event: from the key
// of an awaited event (its generator type and the item it names) to the
// items that await it. An arrived job, job array, flow or flow array event
// equals an awaited one only when both name the same item and come from the
// same generator (a job run locally stands for the same job in the batch
// system), so the items under its keys are all that the event can change.
// Awaited events that match by other rules (files, variables, calendars,
// an empty item name) and repeatable ones, whose lapse a look at the item
// re-arms, put their item on a list that every event reaches.
//
// The index is rebuilt from the instance's records the first time it is asked
// after a change: every registration, unregistration, rerun, update and
// recovery marks it stale, and a change in the number of records does too.
// Items are named by kind and record key, never by address, and come back in
// the order a walk over all records would reach them. Used under the
// controller's lock.
class WKWorkItemIndex final {
  public:
    using Item = std::pair<WKWorkItemInfo::Kind, std::string>;

    void invalidate() { m_valid = false; }
    // The items the arrived event can reach, in walk order; false when the
    // event is of a kind the index cannot narrow down (then every item is to
    // be offered the event).
    bool itemsFor(WKFlowInstance& instance, const WKEventDef* arrived, std::vector<Item>& items);
    // The key of an awaited definition; false when it matches by other rules.
    static bool awaitedKey(const WKEventDef& awaited, std::string& key);

  private:
    void rebuild(WKFlowInstance& instance);
    bool stale(WKFlowInstance& instance) const;
    void add(WKWorkItemInfo::Kind kind, const std::string& key, const WKWorkItemInfo& record);
    void append(const std::string& key, std::vector<Item>& items) const;

    std::unordered_map<std::string, std::vector<Item>> m_byKey;
    std::vector<Item> m_everyEvent;
    std::array<size_t, WKWorkItemInfo::kKinds> m_sizes{};
    bool m_valid = false;
};
