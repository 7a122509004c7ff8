// The instance manager's removal of old finished instances: the policy chosen
// at start-up, the periodic task that removes what it lists, and the removal
// of definitions left without instances.
#include <list>
#include <string>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPolicyInfo.h"
#include "common/WKSettings.h"
#include "common/WKUpdateManager.h"
#include "common/WKUpdateMsg.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"
#include "manager/WKInstanceManagerIBPolicy.h"
#include "manager/WKInstanceManagerTBPolicy.h"
#include "manager/WKScheduler.h"

namespace {
const char* const kSource = "WKInstanceManager";
const int kDefaultInstancesKept = 36;
const int kDefaultLifetimeDays = 5;

// The removal message of one instance; without the update manager (a daemon
// that is shutting down) there is nobody to tell.
void sendRemoveUpdate(const WKCachedInstance& record) {
    WKUpdateMsg message;
    message.setValue("Operation", "Remove");
    message.setValue("Name", record.instanceName);
    message.setValue("FlowDefName", record.flowName);
    message.setValue("UserName", record.descriptor.getOwner().getName());
    message.setValue("Id", record.id);
    try {
        (void)WKUpdateManager::getUpdateManagerService()->sendUpdate("qn_flowinstances", message);
    } catch (const WKException& e) {
        e.log();
    }
}
}  // namespace

void WKInstanceManager::loadPolicy_() {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::loadPolicy_ ():Entered");
    std::string active = WKInstanceManagerIBPolicy::kType;
    (void)WKSettings::QN_IM_ACTIVEPOLICY.read(active);
    logMessage(kSource, 6, "WKInstanceManager::loadPolicy_ (): activePolicy (%s)", active.c_str());
    if (active == WKInstanceManagerIBPolicy::kType) {
        int kept = 0;
        if (!WKSettings::QN_IM_POLICY_NOOFFLOWS.read(kept) || kept < 1) {
            logMessage(kSource, 7,
                       "WKInstanceManager::loadPolicy_ (): QN_IM_POLICY_NOOFFLOWS is invalid; "
                       "default (36) used");
            kept = kDefaultInstancesKept;
        }
        logMessage(kSource, 6, "WKInstanceManager::loadPolicy_ (): noOfInstances (%d)", kept);
        m_policy = std::make_unique<WKInstanceManagerIBPolicy>(kept);
    } else if (active == WKInstanceManagerTBPolicy::kType) {
        int days = 0;
        if (!WKSettings::QN_IM_POLICY_LIFETIME.read(days) || days < 1) {
            logMessage(kSource, 7,
                       "WKInstanceManager::loadPolicy_ (): QN_IM_POLICY_LIFETIME is invalid; "
                       "default (5) used");
            days = kDefaultLifetimeDays;
        }
        logMessage(kSource, 6, "WKInstanceManager::loadPolicy_ (): lifeTime (%d)", days);
        m_policy = std::make_unique<WKInstanceManagerTBPolicy>(days);
        bool remove = false;
        if (!WKSettings::QN_IM_POLICY_REMOVE_FLOWDEF.read(remove)) {
            remove = false;
        }
        m_removeDefinitions = remove;
        logMessage(kSource, 6, "WKInstanceManager::loadPolicy_(): QN_IM_POLICY_REMOVE_FLOWDEF %s",
                   remove ? "true" : "false");
    } else {
        // Start-up logs it when it gives up: the text names the setting, as
        // the text of a removal policy unknown to a signal would not.
        throw WKInstanceManagerException(26480, 3, __LINE__, __FILE__)
            << WKSettings::QN_IM_ACTIVEPOLICY.key() << active
            << std::string(WKInstanceManagerIBPolicy::kType) + " or " +
                   WKInstanceManagerTBPolicy::kType;
    }
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::loadPolicy_ ():Finished");
}

void WKInstanceManager::unloadPolicy_() {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::unloadPolicy_ ():Entered");
    m_policy.reset();
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::unloadPolicy_ ():Finished");
}

void WKInstanceManager::getPolicyInfo(WKPolicyInfo& info) {
    if (m_policy == nullptr) {
        return;
    }
    info.setType(m_policy->getPolicyType());
    info.setLife(m_policy->getPolicyLife());
    logMessage(kSource, 9, "WKInstanceManager::getPolicyInfo(), policy type is %s",
               info.getType().c_str());
    logMessage(kSource, 9, "WKInstanceManager::getPolicyInfo(), policy life is %d",
               static_cast<int>(info.getLife()));
}

void WKInstanceManager::applyPolicy_() {
    const char* label = "WKInstanceManager::applyPolicy_()";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered", label);
    if (m_policy == nullptr || m_cache == nullptr) {
        logMessage(kSource, 7, "%s: Line: %d No Policy Setting Found.", label, __LINE__);
        throw WKCommonException(2, 3);
    }
    std::list<long> ids;
    if (!m_policy->applyPolicy(*m_cache, ids)) {
        throw WKInstanceManagerException(8003, 3, __LINE__, __FILE__);
    }
    WKFlowManager* flows = WKFlowManager::getTaskweaveManager();
    for (long id : ids) {
        WKCachedInstance record;
        if (!m_cache->getCachedInstance(id, record)) {
            continue;
        }
        // An instance that runs again (a rerun took it back) keeps its file:
        // its record goes from the cache when the rerun starts, and it is not
        // for the policy to delete what the flow manager holds.
        if (flows->findInstance(id) != nullptr) {
            logMessage(kSource, 9, "%s: flow instance <%ld> is active, not removed", label, id);
            continue;
        }
        Ref<WKFlow> flow;
        if (m_removeDefinitions) {
            Ref<WKFlowInstance> instance = flows->getInstance(id);
            if (instance == nullptr) {
                logMessage(kSource, 6, "%s: flow instance not found <%ld>", label, id);
            } else if ((flow = instance->getFlow()) == nullptr) {
                logMessage(kSource, 6, "%s: flow definition for <%ld> not found", label, id);
            }
        }
        if (!m_cache->remove(id)) {
            // Someone else took the record meanwhile; the instance is theirs.
            WKI18NMsg msg(26174, 3);
            msg << id;
            logMessage(kSource, 3, "%s: %s", label, msg.getText().c_str());
            continue;
        }
        m_cleanupSet.insert(std::to_string(id));
        logMessage(kSource, 10, "%s: put instance ID <%ld> to the cleanup set for compress", label,
                   id);
        if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->removeFlowInstance(
                static_cast<int>(id))) {
            WKI18NMsg msg(26174, 3);
            msg << id;
            logMessage(kSource, 3, "%s: %s", label, msg.getText().c_str());
        }
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->removeFlowId(static_cast<int>(id));
        if (m_removeDefinitions && flow != nullptr) {
            removeFlowDef(flow);
        }
        sendRemoveUpdate(record);
    }
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::applyPolicy_ ():Finished");
}

void WKInstanceManager::removeFlowDef(const Ref<WKFlow>& flow) {
    const char* label = "WKInstanceManager::removeFlowDef";
    if (flow == nullptr) {
        return;
    }
    std::string name = flow->getName();
    std::list<long> ids;
    if (m_cache != nullptr && m_cache->getInstanceIds(name, ids)) {
        logMessage(kSource, 9, "%s: flow definition <%s> has instances", label, name.c_str());
        return;
    }
    if (!flow->getTriggeredEventList().empty()) {
        logMessage(kSource, 9, "%s: flow definition <%s> has trigger events, not removing", label,
                   name.c_str());
        return;
    }
    logMessage(kSource, 7, "%s: removing flow definition <%s>", label, name.c_str());
    WKUser owner = flow->getOwner();
    (void)WKScheduler::getScheduler()->removeFlow(owner, name, true);
}
