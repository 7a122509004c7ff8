// Dynamic sub-flows and dynamic flow arrays: items that stand for another,
// separately submitted definition, resolved through the flow cache by
// version, tag or update type, and inserted into a private copy before the
// flow runs.
#include <syslog.h>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowFailure.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "security/WKAdminMgr.h"

namespace {

// Every dynamic sub-flow, then every dynamic flow array, that is there.
template <class DynamicSubFlows, class DynamicFlowArrays, class Visit>
void forEachDynamic(const DynamicSubFlows& subFlows, const DynamicFlowArrays& flowArrays,
                    Visit visit) {
    for (const auto& entry : subFlows) {
        if (entry.second != nullptr && entry.second->dynamicFlow != nullptr) {
            visit(entry.second->dynamicFlow);
        }
    }
    for (const auto& entry : flowArrays) {
        if (entry.second != nullptr && entry.second->dynamicFlow != nullptr) {
            visit(entry.second->dynamicFlow);
        }
    }
}

WKFlowPtrCacheManager* flowCache() {
    return WKFlowPtrCacheManager::getFlowPtrCacheManager();
}

// A copy of a dynamic item's dependency list, or none.
WKEventsDefListPtr copiedEvents(const WKEventsDefListPtr& events) {
    if (events == nullptr || events->m_eventDefs.empty()) {
        return nullptr;
    }
    return WKEventsDefListPtr(WKEventsDefListType::create(*events));
}

void logMissingRecord(const char* operation, int line, const std::string& name) {
    WKI18NMsg msg(26124, 3);
    msg << name;
    logMessage(__FILE__, 3, "%s: Line: %d %s", operation, line, msg.getText().c_str());
}

}  // namespace

bool WKFlow::checkDynamicFlows(bool setTargets) {
    WKDefinitionRevision::Change change;
    if (setTargets) {
        setTargetFlowsInfo();
    }
    bool hasDynamic = false;
    verifyDynamicFlows(0, hasDynamic);
    return hasDynamic;
}

void WKFlow::setTargetFlowsInfo() {
    WKDefinitionRevision::Change change;
    forEachDynamic(
        m_mDynamicSubFlowEvents, m_mDynamicFlowArrayEvents, [](const Ref<WKDynamicFlow>& item) {
            const std::string target = item->getAttribute("TargetFlowDefName");
            item->setAttribute("TargetFlowDefTagName", flowCache()->getEffectiveFlowTag(target));
            item->setAttribute("TargetFlowDefVersion", flowCache()->getEffectiveFlowVer(target));
        });
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents,
                     [](WKFlow& child) { child.setTargetFlowsInfo(); });
}

void WKFlow::verifyDynamicFlows(int depth, bool& hasDynamic) {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG3, "%s: Current dynamic flow depths %d",
               "WKFlow::verifyDynamicFlows()", depth);
    if (depth > kMaxDynamicDepth) {
        throw WKEngineException(2051, 3) << m_name;
    }
    forEachDynamic(m_mDynamicSubFlowEvents, m_mDynamicFlowArrayEvents,
                   [&](const Ref<WKDynamicFlow>& item) {
                       Ref<WKFlow> target = locateTargetFlow(item);
                       if (target == nullptr) {
                           throw WKEngineException(2049, 3)
                               << item->getAttribute("TargetFlowDefName") << item->getName();
                       }
                       if (target->getName() == m_name) {
                           throw WKEngineException(2051, 3) << item->getName();
                       }
                       hasDynamic = true;
                       if (!target->isPublished()) {
                           throw WKEngineException(2050, 3) << target->getName() << item->getName();
                       }
                       target->verifyDynamicFlows(depth + 1, hasDynamic);
                   });
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents, [depth, &hasDynamic](WKFlow& child) {
        child.verifyDynamicFlows(depth, hasDynamic);
    });
}

Ref<WKFlow> WKFlow::locateTargetFlow(const Ref<WKDynamicFlow>& item) const {
    static const char* const kFn = "WKFlow::locateTargetFlow()";
    if (item == nullptr) {
        return Ref<WKFlow>();
    }
    const std::string target = item->getAttribute("TargetFlowDefName");
    const std::string tag = item->getAttribute("TargetFlowDefTagName");
    const std::string& type = item->getAttribute("UpdateType");
    if (item->getAttribute("IsSubmissionForm") == "Yes") {
        const std::string version = item->getAttribute("TargetFlowDefVersion");
        logMessage(__FILE__, LOG_DEBUG,
                   "%s: Flow based submission form %s --> Target flow: %s (Version: %s)", kFn,
                   item->getName().c_str(), target.c_str(), version.c_str());
        Ref<WKFlow> flow = version.empty() || version == "default"
                               ? flowCache()->getEffectiveFlow(target)
                               : flowCache()->getFlowByVersion(target, version);
        if (flow == nullptr) {
            logMessage(__FILE__, 3,
                       "%s: Fail to get the target flow: %s (Version: %s) for flow based "
                       "submission form (%s) ",
                       kFn, target.c_str(), version.c_str(), item->getName().c_str());
        }
        return flow;
    }
    const bool autoUpdate =
        !(type == "Manual" || (type == "Default" && getAttribute("UpdateType") == "Manual"));
    logMessage(__FILE__, LOG_DEBUG2, "%s: Dynamic flow %s --> Target flow %s, autoUpdate %d", kFn,
               item->getName().c_str(), target.c_str(), autoUpdate ? 1 : 0);
    return autoUpdate || tag.empty() ? flowCache()->getEffectiveFlow(target)
                                     : flowCache()->getFlow(tag);
}

Ref<WKDynamicFlow> WKFlow::getDynamicFlowByName(const std::string& name) const {
    static const char* const kFn = "WKFlow::getDynamicFlowByName()";
    auto held = [](const Ref<WKDynamicFlow>& flow) {
        if (flow == nullptr) {
            failMissingItem(kFn, __LINE__, 26179, 2007);
        }
        return flow;
    };
    auto subFlow = m_mDynamicSubFlowEvents.find(name);
    if (subFlow != m_mDynamicSubFlowEvents.end()) {
        return held(subFlow->second != nullptr ? subFlow->second->dynamicFlow
                                               : Ref<WKDynamicFlow>());
    }
    auto flowArray = m_mDynamicFlowArrayEvents.find(name);
    if (flowArray != m_mDynamicFlowArrayEvents.end()) {
        return held(flowArray->second != nullptr ? flowArray->second->dynamicFlow
                                                 : Ref<WKDynamicFlow>());
    }
    auto search = [&name](const auto& map) -> Ref<WKDynamicFlow> {
        if (map.count(name) != 0) {
            throw WKEngineException(2052, 3) << name;
        }
        for (const auto& entry : map) {
            if (entry.second == nullptr || entry.second->flow == nullptr) {
                failMissingItem(kFn, __LINE__, 26179, 2007);
            }
            Ref<WKDynamicFlow> found = entry.second->flow->getDynamicFlowByName(name);
            if (found != nullptr) {
                return found;
            }
        }
        return Ref<WKDynamicFlow>();
    };
    Ref<WKDynamicFlow> found = search(m_mSubFlowEvents);
    return found != nullptr ? found : search(m_mFlowArrayEvents);
}

void WKFlow::setFlowUpdateType(const std::string& dynamicName, const std::string& targetName,
                               const std::string& updateType, bool pin) {
    WKDefinitionRevision::Change change;
    Ref<WKDynamicFlow> item = getDynamicFlowByName(dynamicName);
    if (item == nullptr) {
        failMissingItem("WKFlow::setFlowUpdateType()", __LINE__, 26179, 2007);
    }
    std::string previous = item->getAttribute("UpdateType");
    if (previous == "Default") {
        previous = getAttribute("UpdateType");
    }
    item->setAttribute("UpdateType", updateType);
    if ((previous == "Automatic" && updateType == "Manual") || (updateType == "Manual" && pin)) {
        item->setAttribute("TargetFlowDefTagName", flowCache()->getEffectiveFlowTag(targetName));
        item->setAttribute("TargetFlowDefVersion", flowCache()->getEffectiveFlowVer(targetName));
    }
}

void WKFlow::replaceDynamicFlowEvents() {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::replaceDynamicFlowEvents()";
    logMessage(__FILE__, LOG_DEBUG2, "%s: Entered.", kFn);
    auto replace = [](const auto& map) {
        for (const auto& entry : map) {
            if (entry.second != nullptr && entry.second->events != nullptr) {
                entry.second->events->replaceDynamicFlowEvents();
            }
        }
    };
    replace(m_mJobEvents);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Job events processed", kFn);
    replace(m_mJobArrayEvents);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Job array events processed", kFn);
    auto replaceChildren = [&replace](const auto& map) {
        replace(map);
        for (const auto& entry : map) {
            if (entry.second != nullptr && entry.second->flow != nullptr) {
                entry.second->flow->replaceDynamicFlowEvents();
            }
        }
    };
    replaceChildren(m_mSubFlowEvents);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Subflow events processed", kFn);
    replaceChildren(m_mFlowArrayEvents);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Flowarray events processed", kFn);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kFn);
}

void WKFlow::resetJobUserNames(const WKUser& user) {
    WKDefinitionRevision::Change change;
    setOwner(user);
    auto reset = [&user](WKJob& job) {
        if (!WKKinds::has(job.getExecutionType(), WKKinds::kAlarmJob) &&
            WKUser(job.getAttribute("UserName"), false, false) != user) {
            job.setAttribute("UserName", user.toString());
        }
    };
    forEachJob(m_mJobEvents, reset);
    forEachJob(m_mJobArrayEvents, reset);
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents,
                     [&user](WKFlow& child) { child.resetJobUserNames(user); });
}

// Expansion.

void WKFlow::expandDynamicFlows() {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::expandDynamicFlows()";
    logMessage(__FILE__, LOG_DEBUG, "%s: Entered ...", kFn);
    const WKUser user = m_securityDescriptor.getUser();
    expandDynamicFlows(user);
    replaceDynamicFlowEvents();
    logMessage(__FILE__, LOG_DEBUG, "%s: Finished ...", kFn);
}

void WKFlow::expandDynamicFlows(const WKUser& user) {
    WKDefinitionRevision::Change change;
    _expandDynamicFlows(user, 0);
}

template <class DynamicRecord, class Record, class Fill>
void WKFlow::_expandDynamicMap(ItemMap<DynamicRecord>& dynamicMap, ItemMap<Record>& map,
                               const WKUser& user, bool keepOwners, bool subFlows,
                               std::set<std::string>& inserted, Fill fill) {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::expandDynamicFlows()";
    ItemMap<Record> expanded;
    for (auto& [name, record] : dynamicMap) {
        if (record == nullptr || record->dynamicFlow == nullptr) {
            logMissingRecord(kFn, __LINE__, name);
            continue;
        }
        const WKDynamicFlow& item = *record->dynamicFlow;
        Ref<WKFlow> target = locateTargetFlow(record->dynamicFlow);
        if (target == nullptr) {
            throw WKEngineException(2049, 3)
                << item.getAttribute("TargetFlowDefName") << item.getName();
        }
        if (!target->isPublished()) {
            throw WKEngineException(2050, 3) << target->getName() << item.getName();
        }
        const WKUser targetOwner = target->getOwner();
        Ref<WKFlow> copy = clone(*target);
        const bool stdoutInserted = item.getAttribute("FlowUseStdoutFrom") == "InsertedFlow";
        const bool stderrInserted = item.getAttribute("FlowUseStderrFrom") == "InsertedFlow";
        for (const auto& [key, value] : item.getAttributes()) {
            const bool stdoutKey = key == "FlowStdout" || key == "FlowCreateStdout" ||
                                   key == "FlowStdoutDir" || key == "FlowStdoutAutoIndex";
            const bool stderrKey = key == "FlowStderr" || key == "FlowCreateStderr" ||
                                   key == "FlowStderrDir" || key == "FlowStderrAutoIndex";
            if ((stdoutKey && stdoutInserted) || (stderrKey && stderrInserted)) {
                logMessage(__FILE__, subFlows ? LOG_DEBUG2 : LOG_DEBUG3,
                           subFlows ? "%s: Dynamic flow USE_INSERTED, skipping attribute[%s]"
                                    : "%s: Dynamic flow array USE_INSERTED, skipping attribute[%s]",
                           kFn, key.c_str());
                continue;
            }
            copy->setAttribute(key, value);
        }
        const std::string version = copy->getFlowVersion().getVersion();
        const std::string flowVariables = copy->getAttribute("FlowEnvVars");
        const std::string variableList = copy->getAttribute("VariableList");
        if (subFlows) {
            // Both keys are present afterwards, empty when they were absent.
            copy->setAttribute("FlowUseStdoutFrom", copy->getAttribute("FlowUseStdoutFrom"));
            copy->setAttribute("FlowUseStderrFrom", copy->getAttribute("FlowUseStderrFrom"));
        }
        copy->setAttribute("TargetFlowDefVersion", version);
        std::string kept;
        mergeEnvVars(flowVariables, variableList, kept, false);
        copy->setAttribute("FlowEnvVars", kept + variableList);
        copy->removeAttribute("FlowStateMailWhen");
        copy->removeAttribute("MailDestination");
        copy->resetName(name);
        // The exemption of a group administrator holds for the owner of this
        // target only; the next target is judged afresh.
        if (!keepOwners && !WKAdminMgr::getAdminMgr()->isGroupAdminFor(user, targetOwner)) {
            copy->resetJobUserNames(getOwner());
        }
        auto made = std::make_unique<Record>();
        made->flow = copy;
        made->events = copiedEvents(record->events);
        fill(*made, *record);
        expanded.emplace(name, std::move(made));
    }
    dynamicMap.clear();
    for (auto& [name, made] : expanded) {
        if (map.emplace(name, std::move(made)).second) {
            inserted.insert(name);
        }
    }
}

void WKFlow::_expandDynamicFlows(const WKUser& user, int depth) {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::expandDynamicFlows()";
    // Targets resolve to whatever version is in effect now, so a loop that
    // the check at submission did not see can form later: the expansion stops
    // at the nesting limit instead of copying for ever.
    if (depth > kMaxDynamicDepth) {
        throw WKEngineException(2051, 3) << m_name;
    }
    bool impersonateAll = false;
    const bool keepOwners =
        WKAdminMgr::getAdminMgr()->isAdmin(user) ||
        (WKSettings::QN_ALLOW_IMPERSONATE_ALL.read(impersonateAll) && impersonateAll);
    std::set<std::string> inserted;
    _expandDynamicMap(m_mDynamicSubFlowEvents, m_mSubFlowEvents, user, keepOwners, true, inserted,
                      [](SubFlowEvents&, const DynamicSubFlowEvents&) {});
    _expandDynamicMap(m_mDynamicFlowArrayEvents, m_mFlowArrayEvents, user, keepOwners, false,
                      inserted, [](FlowArrayEvents& made, const DynamicFlowArrayEvents& record) {
                          made.firstElement = record.firstElement;
                          made.lastElement = record.lastElement;
                      });
    auto expandChildren = [&](const auto& map) {
        for (const auto& [name, record] : map) {
            if (record == nullptr || record->flow == nullptr) {
                logMissingRecord(kFn, __LINE__, name);
                continue;
            }
            record->flow->_expandDynamicFlows(user, depth + (inserted.count(name) != 0 ? 1 : 0));
        }
    };
    expandChildren(m_mSubFlowEvents);
    expandChildren(m_mFlowArrayEvents);
}
