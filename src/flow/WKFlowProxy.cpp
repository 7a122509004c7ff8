// Proxy events: the dependencies of a definition on the items of other
// users' flows. They are found, listed and registered here, and their user
// parts are brought into one form.
#include "common/WKKinds.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"
#include "security/WKUser.h"

namespace {

// An item name that is the source or lies under it.
bool namesSourceOrBelow(const std::string& item, const std::string& source) {
    // The added ":" keeps the match on whole name parts: source "bob:night" matches
    // "bob:night:load" but not "bob:nightly". An item shorter than the source simply compares
    // unequal.
    return item == source || item.compare(0, source.size() + 1, source + ":") == 0;
}

// Every proxy definition of a record's dependency list, in order.
template <class Visit>
void forEachProxy(const WKEventsDefListPtr& events, Visit visit) {
    // A record may have no dependency list; it then has no proxies to visit.
    if (events == nullptr) {
        return;
    }
    for (const Ref<WKEventDef>& definition : events->m_eventDefs) {
        if (definition != nullptr && definition->isProxy()) {
            visit(definition);
        }
    }
}

// The dependency lists of the jobs, job arrays, sub-flows and flow arrays
// this definition holds.
template <class Maps, class Visit>
void forEachItemList(const Maps& maps, Visit visit) {
    // Covers the records of this one definition. The list that a sub-flow or flow array itself
    // waits on is visited, but the items inside it are not.
    auto walk = [&visit](const auto& map) {
        for (const auto& entry : map) {
            if (entry.second != nullptr && entry.second->events != nullptr) {
                visit(*entry.second->events);
            }
        }
    };
    walk(maps.getJobEventsMap());
    walk(maps.getJobArrayEventsMap());
    walk(maps.getSubFlowEventsMap());
    walk(maps.getFlowArrayEventsMap());
}

// Returns the result as a value, so that a normalized name can be passed straight to a setter.
std::string normalized(const std::string& name) {
    std::string out;
    WKFlow::normalizeProxyEventUserName(name, out);
    return out;
}

}  // namespace

// Searches depth first and stops at the first hit: triggering events, then jobs, job arrays,
// sub-flows and flow arrays. The name in matched means something only when the result is true,
// since each tested definition overwrites it on the way.
bool WKFlow::hasProxyFor(const std::string& source, std::string& matched) const {
    static const char* const kFn = "WKFlow::hasProxyFor";
    auto test = [&](const Ref<WKEventDef>& definition) {
        matched = definition->getItemName();
        if (namesSourceOrBelow(matched, source)) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: matched", kFn);
            return true;
        }
        return false;
    };
    auto anyProxy = [&](const WKEventsDefListPtr& events) {
        bool found = false;
        forEachProxy(events,
                     [&](const Ref<WKEventDef>& definition) { found = found || test(definition); });
        return found;
    };
    logMessage(__FILE__, LOG_DEBUG3, "%s: checking triggering events", kFn);
    // Triggering events are compared by item name alone, without the isProxy filter that the lists
    // of the records go through.
    for (const Ref<WKEventDef>& definition : m_triggeringEvents) {
        if (definition != nullptr && test(definition)) {
            return true;
        }
    }
    // Each kind of item in turn; the definitions below a sub-flow or flow
    // array are searched after its own list.
    auto anyItem = [&](const auto& map, const char* kinds, const char* kind, auto below) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s", kFn, kinds);
        for (const auto& [name, record] : map) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s %s", kFn, kind, name.c_str());
            // The record's own list comes first; below is asked only if that list has no match.
            if (record != nullptr && (anyProxy(record->events) || below(*record))) {
                return true;
            }
        }
        return false;
    };
    auto none = [](const auto&) { return false; };
    // The child writes to the same matched, so a hit at any depth reaches the outermost caller
    // with its name.
    auto inChild = [&](const auto& record) {
        return record.flow != nullptr && record.flow->hasProxyFor(source, matched);
    };
    if (anyItem(m_mJobEvents, "jobs", "job", none) ||
        anyItem(m_mJobArrayEvents, "job arrays", "job array", none) ||
        anyItem(m_mSubFlowEvents, "subflows", "subflow", inChild) ||
        anyItem(m_mFlowArrayEvents, "flow arrays", "flow array", inChild)) {
        return true;
    }
    logMessage(__FILE__, LOG_DEBUG2, "%s: not found", kFn);
    return false;
}

// Appends one pair for each proxy found: the item it names and the flow whose record holds it. The
// list is not cleared first and repeated names are kept, so the caller decides what to do with
// both. Triggering events are not looked at.
void WKFlow::collectProxyLocations(std::list<ProxyLocation>& locations) const {
    static const char* const kFn = "WKFlow::collectProxyLocations";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered ... ", kFn);
    auto collect = [&](const WKEventsDefListPtr& events) {
        forEachProxy(events, [&](const Ref<WKEventDef>& definition) {
            locations.emplace_back(definition->getItemName(), m_name);
        });
    };
    auto items = [&](const auto& map, const char* kinds, const char* kind) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s", kFn, kinds);
        for (const auto& [name, record] : map) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s %s", kFn, kind, name.c_str());
            if (record != nullptr) {
                collect(record->events);
            }
        }
    };
    auto children = [&](const auto& map, const char* kinds, const char* kind) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s", kFn, kinds);
        for (const auto& [name, record] : map) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s %s", kFn, kind, name.c_str());
            if (record == nullptr) {
                continue;
            }
            // Proxies inside the child are recorded under the child's name, because its own call
            // uses its own m_name. The proxies the child as a whole waits on belong to a record of
            // this flow and get this flow's name in the collect call after it.
            if (record->flow != nullptr) {
                record->flow->collectProxyLocations(locations);
            }
            collect(record->events);
        }
    };
    items(m_mJobEvents, "jobs", "job");
    items(m_mJobArrayEvents, "job arrays", "job array");
    children(m_mSubFlowEvents, "subflows", "subflow");
    children(m_mFlowArrayEvents, "flow arrays", "flow array");
    logMessage(__FILE__, LOG_DEBUG2, "%s: finished ... ", kFn);
}

void WKFlow::collectProxyDependants(std::list<ProxyDependant>& dependants,
                                    const std::string& source, int64_t instanceId,
                                    const Ref<WKEventDef>& link) const {
    // The set of links being followed starts empty for each search and is shared by all nested
    // calls of it.
    std::set<std::string> followedLinks;
    _collectProxyDependants(dependants, source, instanceId, link, followedLinks);
}

// Runs in two modes. With a null link it looks for proxies that name the source. With a link set,
// the source is the name of a link job and any definition naming it counts, while link carries the
// proxy that started the chain. Example: link job L waits on proxy P and job J waits on L; the
// first pass finds P at L, the nested pass finds J, and the entry added is J with P. L itself is
// not added.
void WKFlow::_collectProxyDependants(std::list<ProxyDependant>& dependants,
                                     const std::string& source, int64_t instanceId,
                                     const Ref<WKEventDef>& link,
                                     std::set<std::string>& followedLinks) const {
    static const char* const kFn = "WKFlow::collectProxyDependants";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered ... ", kFn);
    const bool throughLink = link != nullptr;
    // Every definition of a list that names the source: a proxy, or any one
    // behind a link.
    auto naming = [&](const WKEventsDefListPtr& events, auto visit) {
        if (events == nullptr) {
            return;
        }
        for (const Ref<WKEventDef>& definition : events->m_eventDefs) {
            if (definition != nullptr && (definition->isProxy() || throughLink) &&
                definition->getItemName() == source) {
                logMessage(__FILE__, LOG_DEBUG3, "%s: matched", kFn);
                // Behind a link the dependant is reported with the original proxy, not with its
                // local dependency on the link.
                visit(throughLink ? link : definition);
            }
        }
    };
    logMessage(__FILE__, LOG_DEBUG3, "%s: checking triggering events", kFn);
    for (const Ref<WKEventDef>& definition : m_triggeringEvents) {
        if (definition != nullptr && definition->getItemName() == source) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: matched", kFn);
            // The dependant is the flow itself, so the entry has the flow's name and not that of
            // an item.
            dependants.push_back(ProxyDependant{instanceId, m_name, definition});
        }
    }
    logMessage(__FILE__, LOG_DEBUG3, "%s: checking jobs", kFn);
    for (const auto& [name, record] : m_mJobEvents) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking job %s", kFn, name.c_str());
        if (record == nullptr || record->job == nullptr) {
            continue;
        }
        const bool isLink = WKKinds::has(record->job->getExecutionType(), WKKinds::kLinkJob);
        // Called for each matching definition, so a job that names the source twice is added
        // twice.
        naming(record->events, [&](const Ref<WKEventDef>& passed) {
            if (!isLink) {
                dependants.push_back(ProxyDependant{instanceId, name, passed});
                return;
            }
            // Links that depend on each other must not send the walk round
            // for ever: a link is not followed again behind itself.
            const std::string& linkName = record->job->getName();
            if (followedLinks.insert(linkName).second) {
                _collectProxyDependants(dependants, linkName, instanceId, passed, followedLinks);
                // The set holds the links on the current path, not all links ever seen. When L1
                // and L2 both lead to L3, L3 is followed once behind each, and the jobs after it
                // are added with either proxy; when L1 leads to L2 and back to L1, the walk ends
                // there. Without the erase the second route to L3 would be lost.
                followedLinks.erase(linkName);
            }
        });
    }
    logMessage(__FILE__, LOG_DEBUG3, "%s: checking job arrays", kFn);
    for (const auto& [name, record] : m_mJobArrayEvents) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking job array %s", kFn, name.c_str());
        if (record != nullptr) {
            naming(record->events, [&](const Ref<WKEventDef>& passed) {
                dependants.push_back(ProxyDependant{instanceId, name, passed});
            });
        }
    }
    auto children = [&](const auto& map, const char* kinds, const char* kind) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s", kFn, kinds);
        for (const auto& [name, record] : map) {
            logMessage(__FILE__, LOG_DEBUG3, "%s: checking %s %s", kFn, kind, name.c_str());
            if (record == nullptr) {
                continue;
            }
            // Children are entered only while looking for the proxy itself. What waits on a link
            // is looked for in the flow that holds the link. The child starts with a null link,
            // and the set is empty again by now, since each link was erased after its walk.
            if (!throughLink && record->flow != nullptr) {
                record->flow->_collectProxyDependants(dependants, source, instanceId,
                                                      Ref<WKEventDef>(), followedLinks);
            }
            // Unlike the search inside the child, this runs behind a link too: a sub-flow or flow
            // array as a whole can wait on a link job of this flow.
            naming(record->events, [&](const Ref<WKEventDef>& passed) {
                dependants.push_back(ProxyDependant{instanceId, name, passed});
            });
        }
    };
    children(m_mSubFlowEvents, "subflows", "subflow");
    children(m_mFlowArrayEvents, "flow arrays", "flow array");
    logMessage(__FILE__, LOG_DEBUG2, "%s: finished ... ", kFn);
}

void WKFlow::registerProxies() const {
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::registerProxies() Started.");
    // This method only picks the lists; each list registers its own proxies. The triggering events
    // are not part of this walk.
    forEachItemList(*this, [](WKEventsDefListType& events) { events.registerProxies(); });
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::registerProxies() Finished.");
}

void WKFlow::unregisterProxies() const {
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::unregisterProxies() Started.");
    // Walks the same maps as registerProxies, so both reach the same lists as long as no record is
    // added or dropped in between.
    forEachItemList(*this, [](WKEventsDefListType& events) { events.unregisterProxies(); });
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::unregisterProxies() Finished.");
}

// Replaces the part before the first ":" by the name WKUser gives for it. Pass two separate
// strings: name is still read for the log after out has been written.
void WKFlow::normalizeProxyEventUserName(const std::string& name, std::string& out) {
    // There is no user part to look up; out is cleared so that it does not keep an earlier value.
    if (name.empty()) {
        out.clear();
        return;
    }
    WKStringTokenizer tokens(name, ":");
    const std::string token = tokens.nextToken();
    const std::string user = WKUser(token, false, false).getName();
    // The user part already has its final form, so the name is handed back exactly as it came and
    // nothing is logged.
    if (user == token) {
        out = name;
        return;
    }
    out = user + ":" + tokens.rest();
    logMessage(__FILE__, LOG_DEBUG1,
               "WKFlow::normalizeProxyEventUserName -  Proxy event name changed from %s to %s",
               name.c_str(), out.c_str());
}

// Changes the proxy definitions in place and leaves the others alone. The searches above compare
// item names as plain text, so a user part written in another form would not be found by them.
void WKFlow::normalizeProxyEvents() {
    WKDefinitionRevision::Change change;
    auto normalize = [](const Ref<WKEventDef>& definition) {
        // The item name and the two attributes are normalized separately, each from its own text,
        // as they need not be equal.
        definition->setItemName(normalized(definition->getItemName()));
        // Written back even when empty: the keys are present afterwards.
        definition->setAttribute("Name", normalized(definition->getAttribute("Name")));
        definition->setAttribute("Destination",
                                 normalized(definition->getAttribute("Destination")));
    };
    // Handled apart from the rest because forEachItemList reaches only the lists of the records.
    for (const Ref<WKEventDef>& definition : m_triggeringEvents) {
        if (definition != nullptr && definition->isProxy()) {
            normalize(definition);
        }
    }
    forEachItemList(*this, [&normalize](WKEventsDefListType& events) {
        for (const Ref<WKEventDef>& definition : events.m_eventDefs) {
            if (definition != nullptr && definition->isProxy()) {
                normalize(definition);
            }
        }
    });
}
