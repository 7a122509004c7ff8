#pragma once

#include <list>
#include <unordered_map>

#include "common/Ref.h"

class WKFlowInstance;

// The instances registered under one flow's name, in the order they were
// registered, each found in one step when it leaves. A walk from the first
// registered to the one leaving, under the flow manager's table lock, cost
// each end a little more for every instance of its flow still registered:
// with 200,000 of one flow waiting it was half of what completing an
// instance took, and every trigger and event of the flow waited for it.
// Guarded by the flow manager's table lock.
class WKRegisteredInstances final {
  public:
    using const_iterator = std::list<Ref<WKFlowInstance>>::const_iterator;

    void push_back(const Ref<WKFlowInstance>& instance);
    // Takes the instance out: its first registration when it is registered,
    // else the first registered instance of its id (another object read
    // for the same instance). Whether one was taken out.
    bool remove(const Ref<WKFlowInstance>& instance);

    bool empty() const { return m_list.empty(); }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }

  private:
    using Place = std::list<Ref<WKFlowInstance>>::iterator;
    // Takes the registration at the place out of the list and the index.
    void erase(Place place);

    std::list<Ref<WKFlowInstance>> m_list;
    // The first place of each registered instance.
    std::unordered_map<const WKFlowInstance*, Place> m_first;
    // Registrations of an instance registered already (none is known to
    // happen): while there are any, a removal looks for the next one.
    size_t m_repeated = 0;
};
