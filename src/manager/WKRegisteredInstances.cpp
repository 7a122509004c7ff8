/*
 * Keeps a list in registration order together with an index from each object to its first place in
 * it. push_back() fills both, and remove() uses the index, walking the list by id only when the
 * object itself is not indexed. List places stay valid while others come and go, which lets the
 * index store them.
 */
#include "manager/WKRegisteredInstances.h"

#include <iterator>

#include "instance/WKFlowInstance.h"

void WKRegisteredInstances::push_back(const Ref<WKFlowInstance>& instance) {
    m_list.push_back(instance);
    if (instance == nullptr) {
        return;
    }
    if (!m_first.emplace(instance.get(), std::prev(m_list.end())).second) {
        ++m_repeated;
    }
}

bool WKRegisteredInstances::remove(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return false;
    }
    const auto found = m_first.find(instance.get());
    if (found != m_first.end()) {
        erase(found->second);
        return true;
    }
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (*it != nullptr && (*it)->getId() == instance->getId()) {
            erase(it);
            return true;
        }
    }
    return false;
}

// The index is mended before the list node goes, as the search onward starts from `place`. For A,
// B, A, taking out the first A points the index at the third node and brings m_repeated from 1 to
// 0.
void WKRegisteredInstances::erase(Place place) {
    const WKFlowInstance* instance = place->get();
    const auto first = instance != nullptr ? m_first.find(instance) : m_first.end();
    if (first != m_first.end() && first->second == place) {
        m_first.erase(first);
        // A later registration of the same instance becomes its first.
        for (auto later = std::next(place); m_repeated > 0 && later != m_list.end(); ++later) {
            if (later->get() == instance) {
                m_first.emplace(instance, later);
                --m_repeated;
                break;
            }
        }
    } else if (instance != nullptr && first != m_first.end()) {
        // A repeated registration goes before its first one is.
        --m_repeated;
    }
    m_list.erase(place);
}
