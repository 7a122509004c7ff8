/*
 * Keeps registrations in one list per item name and answers looks with copied lists. A counter
 * numbers the registrations as they are added, and looks that span several names use those numbers
 * to restore registration order. Adding and removing keep the lists, the numbering and the total
 * size in step.
 */
#include "flow/WKEventRegistrations.h"

#include <algorithm>
#include <iterator>

#include "common/WKUtils.h"
#include "flow/WKEventDef.h"

namespace {

bool earlier(const Ref<WKEventNode>& a, const Ref<WKEventNode>& b) {
    return a->m_order < b->m_order;
}

}  // namespace

Ref<WKEventNode> WKEventRegistrations::add(const Ref<WKEventDef>& eventDef) {
    Ref<WKEventNode> node = new WKEventNode(eventDef);
    // Numbers only grow and nodes are appended, so each list stays sorted by order, which the
    // merge in namedEither relies on.
    node->m_order = m_nextOrder++;
    node->m_filedUnder = eventDef->getItemName();
    m_byName[node->m_filedUnder].push_back(node);
    ++m_size;
    return node;
}

Ref<WKEventNode> WKEventRegistrations::removeFirst(const Nodes& candidates, const Test& test) {
    for (const Ref<WKEventNode>& node : candidates) {
        // Candidates are a copy and may be stale: a node that passes the test but is no longer
        // filed makes remove return false, and the search goes on.
        if (test(*node) && remove(node)) {
            return node;
        }
    }
    return Ref<WKEventNode>();
}

bool WKEventRegistrations::remove(const Ref<WKEventNode>& node) {
    if (node == nullptr) {
        return false;
    }
    // Uses the name stored at registration, not the definition's current one, to find the right
    // list.
    auto filed = m_byName.find(node->m_filedUnder);
    if (filed == m_byName.end()) {
        return false;
    }
    Nodes& nodes = filed->second;
    auto at = std::find(nodes.begin(), nodes.end(), node);
    if (at == nodes.end()) {
        return false;
    }
    nodes.erase(at);
    // An emptied list is dropped with its name, so contains and nameCount see only names that have
    // registrations.
    if (nodes.empty()) {
        m_byName.erase(filed);
    }
    --m_size;
    return true;
}

WKEventRegistrations::Nodes WKEventRegistrations::named(const std::string& name) const {
    auto filed = m_byName.find(name);
    return filed == m_byName.end() ? Nodes() : filed->second;
}

WKEventRegistrations::Nodes WKEventRegistrations::namedEither(const std::string& first,
                                                              const std::string& second) const {
    // Merging a list with itself would return each registration twice.
    if (first == second) {
        return named(first);
    }
    auto a = m_byName.find(first);
    auto b = m_byName.find(second);
    if (a == m_byName.end()) {
        return named(second);
    }
    if (b == m_byName.end()) {
        return a->second;
    }
    Nodes merged;
    merged.reserve(a->second.size() + b->second.size());
    // Both lists are already sorted, so orders 1, 4 and 2, 3 merge to 1, 2, 3, 4 without a sort.
    std::merge(a->second.begin(), a->second.end(), b->second.begin(), b->second.end(),
               std::back_inserter(merged), earlier);
    return merged;
}

WKEventRegistrations::Nodes WKEventRegistrations::concerning(const std::string& itemName) const {
    // For 12:build this looks under 12:build and build.
    return namedEither(itemName, WKUtils::afterFirstColon(itemName));
}

WKEventRegistrations::Nodes WKEventRegistrations::all() const {
    Nodes every;
    every.reserve(m_size);
    for (const auto& entry : m_byName) {
        every.insert(every.end(), entry.second.begin(), entry.second.end());
    }
    // The hash map yields names in no useful order, so the joined lists need a full sort.
    std::sort(every.begin(), every.end(), earlier);
    return every;
}

size_t WKEventRegistrations::count(const std::string& name) const {
    auto filed = m_byName.find(name);
    return filed == m_byName.end() ? 0 : filed->second.size();
}

std::vector<std::string> WKEventRegistrations::names() const {
    std::vector<std::string> all;
    all.reserve(m_byName.size());
    for (const auto& entry : m_byName) {
        all.push_back(entry.first);
    }
    return all;
}
