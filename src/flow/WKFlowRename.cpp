// Renaming a flow definition: every full name inside the tree that begins
// with the old name takes the new one.
#include <syslog.h>

#include <algorithm>
#include <utility>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"

namespace {

const char* const kFn = "WKFlow::resetName";

// The one rewriting rule for item names: a leading occurrence of the old name
// is replaced, whatever follows it (no ":" is looked for after it).
std::string replacePrefix(const std::string& text, const std::string& from, const std::string& to) {
    if (text.compare(0, from.size(), from) != 0) {
        return text;
    }
    return to + text.substr(from.size());
}

// A host dependency names an item by its full name (user, flow, item): its
// user and flow part become those of the new flow name.
std::string rewriteHostDependency(const std::string& value, const std::string& newName) {
    size_t nameColon = newName.find(':');
    if (nameColon == std::string::npos) {
        return value;
    }
    size_t nameSecond = newName.find(':', nameColon + 1);
    std::string userAndFlow =
        nameSecond == std::string::npos ? newName : newName.substr(0, nameSecond);
    size_t first = value.find(':');
    if (first == std::string::npos) {
        return value;
    }
    size_t second = value.find(':', first + 1);
    if (second == std::string::npos) {
        return userAndFlow;
    }
    return userAndFlow + value.substr(second);
}

void logMissing(int message, const std::string& key, int line) {
    WKI18NMsg msg(message, 3);
    msg << key;
    logMessage(__FILE__, 3, "%s: Line: %d %s", "WKFlow::resetName()", line, msg.getText().c_str());
}

// Rebuilds one item map under the rewritten keys. An entry without its item
// is logged with the message and left out; rename gets each record with its
// new key.
template <class Record, class Member, class Rename>
void renameItems(std::map<std::string, std::unique_ptr<Record>>& map, Member member, int message,
                 const std::string& oldName, const std::string& newName, Rename rename) {
    std::map<std::string, std::unique_ptr<Record>> renamed;
    for (auto& [key, record] : map) {
        if (record == nullptr || (*record).*member == nullptr) {
            logMissing(message, key, __LINE__);
            continue;
        }
        std::string newKey = replacePrefix(key, oldName, newName);
        rename(key, newKey, *record);
        WKFlow::renameEventReferences(record->events.get(), oldName, newName);
        renamed.emplace(newKey, std::move(record));
    }
    map.swap(renamed);
}

}  // namespace

namespace {

// Steps 1 and 3 of both forms: proxies get the canonical user part, the
// others the name the form gives them.
template <class Rename>
void renameEachReference(WKEventsDefListType* events, Rename rename) {
    if (events == nullptr) {
        return;
    }
    for (const Ref<WKEventDef>& definition : events->m_eventDefs) {
        if (definition == nullptr) {
            continue;
        }
        std::string item = definition->getItemName();
        if (definition->isProxy()) {
            // Another user's item: only its user part is put in canonical form.
            WKUtils::normalizeFlowOwner(item);
        } else {
            item = rename(item);
        }
        definition->setItemName(item);
    }
}

}  // namespace

void WKFlow::renameEventReferences(WKEventsDefListType* events, const std::string& oldPrefix,
                                   const std::string& newPrefix) {
    WKDefinitionRevision::Change change;
    renameEachReference(
        events, [&](const std::string& item) { return replacePrefix(item, oldPrefix, newPrefix); });
}

void WKFlow::renameEventReferences(WKEventsDefListType* events, const std::string& newPrefix) {
    WKDefinitionRevision::Change change;
    // The separators of the new text after its first character: the item's
    // separator after that many more ends the part it replaces.
    const size_t parts =
        newPrefix.empty() ? 0 : std::count(newPrefix.begin() + 1, newPrefix.end(), ':');
    renameEachReference(events, [&](const std::string& item) {
        size_t at = std::string::npos;
        for (size_t seen = 0; seen <= parts; ++seen) {
            at = item.find(':', at == std::string::npos ? 0 : at + 1);
            if (at == std::string::npos) {
                return item;
            }
        }
        return newPrefix + item.substr(at);
    });
}

void WKFlow::resetName(const std::string& newName) {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG, "WKFlow::resetName: name=%s", newName.c_str());
    const std::string oldName = m_name;
    m_name = newName;
    for (WKExceptionHandlerPair& handler : m_exceptionHandlers) {
        if (handler.first != nullptr) {
            handler.first->setItemName(
                replacePrefix(handler.first->getItemName(), oldName, newName));
        }
    }

    renameItems(
        m_mJobEvents, &JobEvents::job, 26122, oldName, newName,
        [&](const std::string& key, const std::string& newKey, JobEvents& record) {
            logMessage(__FILE__, LOG_DEBUG, "%s: m_mJobEvents name %s", kFn, key.c_str());
            logMessage(__FILE__, LOG_DEBUG, "%s: replace m_mJobEvents name with %s", kFn,
                       newKey.c_str());
            WKJob& job = *record.job;
            job.setName(newKey);
            job.setExceptionItemName(newKey);
            const std::string host = job.getAttribute("HostDependent");
            if (!host.empty()) {
                logMessage(__FILE__, LOG_DEBUG, "%s: HostDependent name with %s", kFn,
                           host.c_str());
                std::string rewritten = rewriteHostDependency(host, newName);
                if (rewritten.find(':') != std::string::npos) {
                    WKUtils::normalizeFlowOwner(rewritten);
                    logMessage(__FILE__, LOG_DEBUG2, "%s: replace HostDependent name with %s", kFn,
                               rewritten.c_str());
                }
                job.setAttribute("HostDependent", rewritten);
            }
            const std::string exitCodes = job.getAttribute("ExitCodeValue");
            if (!exitCodes.empty()) {
                logMessage(__FILE__, LOG_DEBUG, "%s: ExitCodeValue attribute found <%s>", kFn,
                           exitCodes.c_str());
                std::string rewritten;
                WKStringTokenizer tokens(exitCodes, ",");
                for (std::string token = tokens.nextToken(); !token.empty();
                     token = tokens.nextToken()) {
                    logMessage(__FILE__, LOG_DEBUG3, "%s: replacing <%s>", kFn, token.c_str());
                    if (!rewritten.empty()) {
                        rewritten += ",";
                    }
                    rewritten += replacePrefix(token, oldName, newName);
                }
                logMessage(__FILE__, LOG_DEBUG, "%s: New ExitCodeValue <%s>", kFn,
                           rewritten.c_str());
                job.setAttribute("ExitCodeValue", rewritten);
            }
        });

    renameItems(m_mJobArrayEvents, &JobArrayEvents::job, 26123, oldName, newName,
                [&](const std::string&, const std::string& newKey, JobArrayEvents& record) {
                    logMessage(__FILE__, LOG_DEBUG3, "%s: replace m_mJobArrayEvents name with %s",
                               kFn, newKey.c_str());
                    WKJob& job = *record.job;
                    job.setName(newKey);
                    job.setExceptionItemName(newKey);
                    const std::string host = job.getAttribute("HostDependent");
                    if (!host.empty()) {
                        job.setAttribute("HostDependent", rewriteHostDependency(host, newName));
                    }
                });
    logMessage(__FILE__, LOG_DEBUG3, "%s: m_mJobArrayEvents.size=%d", kFn,
               static_cast<int>(m_mJobArrayEvents.size()));

    auto renameChild = [](const std::string&, const std::string& newKey, auto& record) {
        record.flow->resetName(newKey);
    };
    renameItems(m_mSubFlowEvents, &SubFlowEvents::flow, 26124, oldName, newName, renameChild);
    renameItems(m_mFlowArrayEvents, &FlowArrayEvents::flow, 26124, oldName, newName, renameChild);
    auto renameDynamic = [](const std::string&, const std::string& newKey, auto& record) {
        record.dynamicFlow->setName(newKey);
    };
    renameItems(m_mDynamicSubFlowEvents, &DynamicSubFlowEvents::dynamicFlow, 26124, oldName,
                newName, renameDynamic);
    renameItems(m_mDynamicFlowArrayEvents, &DynamicFlowArrayEvents::dynamicFlow, 26124, oldName,
                newName, renameDynamic);

    DependedItemMap depended;
    depended.swap(m_mDependedItems);
    for (auto& [key, dependants] : depended) {
        for (DependedItemValueType& dependant : dependants) {
            dependant.first = replacePrefix(dependant.first, oldName, newName);
        }
        m_mDependedItems.emplace(replacePrefix(key, oldName, newName), std::move(dependants));
    }

    for (const Ref<WKEventDef>& definition : m_triggeringEvents) {
        if (definition != nullptr && definition->isProxy()) {
            definition->setAttribute("Destination", m_name);
        }
    }
}
