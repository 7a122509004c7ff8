#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Ref.h"
#include "flow/WKEventNode.h"

class WKEventDef;

// The definitions registered with one event generator, filed by the item
// name they wait for, so that an event finds the registrations it concerns
// without a walk over those of every other item: a daemon with thousands of
// active instances holds thousands of registrations, and an event concerns
// the few of its own item and of the item's name without instance prefix.
//
// Every registration keeps its place in registration order, so that a look
// under two names still meets them in the order they were made. Looks hand
// out copies of the nodes: a filter asked during the walk may register and
// unregister on the same thread without disturbing it.
//
// Registrations are filed under the item name their definition had when it
// was registered: definitions do not change their names once shared.
//
// Not locked: the generator guards it with its registration lock.
class WKEventRegistrations final {
  public:
    using Nodes = std::vector<Ref<WKEventNode>>;
    // Whether a registration is the one to take back.
    using Test = std::function<bool(const WKEventNode&)>;

    WKEventRegistrations() = default;
    WKEventRegistrations(const WKEventRegistrations&) = delete;
    WKEventRegistrations& operator=(const WKEventRegistrations&) = delete;

    // The new registration, last in registration order. The same definition
    // registered twice is registered twice.
    Ref<WKEventNode> add(const Ref<WKEventDef>& eventDef);
    // Takes back the first of the candidates (a look's result), in their
    // order, that passes the test; none when none passes.
    Ref<WKEventNode> removeFirst(const Nodes& candidates, const Test& test);
    // Takes back that registration; false when it is not registered (any more).
    bool remove(const Ref<WKEventNode>& node);

    // The registrations under exactly the name, in registration order.
    Nodes named(const std::string& name) const;
    // Those under either name, in registration order, each once.
    Nodes namedEither(const std::string& first, const std::string& second) const;
    // The registrations an event of the item may concern: under its name
    // and under its name after the first ":" (those that name the item
    // without instance prefix), in registration order.
    Nodes concerning(const std::string& itemName) const;
    // Every registration, in registration order: a walk over all of them,
    // for what cannot be found by name.
    Nodes all() const;
    // The number of registrations under the name.
    size_t count(const std::string& name) const;
    bool contains(const std::string& name) const { return m_byName.count(name) > 0; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The number of names that have registrations, and the names, in no
    // particular order.
    size_t nameCount() const { return m_byName.size(); }
    std::vector<std::string> names() const;

  private:
    std::unordered_map<std::string, Nodes> m_byName;
    uint64_t m_nextOrder = 1;
    size_t m_size = 0;
};
