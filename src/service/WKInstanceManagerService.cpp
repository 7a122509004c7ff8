#include "service/WKInstanceManagerService.h"

#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"
#include "daemon/WKSnapshotService.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKInstanceManager.h"
#include "security/WKUser.h"
#include "service/WKGetFlowArrayInstanceInfoMethod.h"
#include "service/WKGetInstanceInfoMethod.h"
#include "service/WKGetPolicyInfoMethod.h"
#include "service/WKGetPseudoInstancesMethod.h"
#include "service/WKKillInstanceMethod.h"
#include "service/WKResumeInstanceMethod.h"
#include "service/WKSignalInstanceMethod.h"
#include "service/WKSuspendInstanceMethod.h"

namespace {
const char* const kSource = "WKInstanceManagerService";
}  // namespace

WKInstanceManagerService::WKInstanceManagerService() = default;

// The methods go before the dispatcher that points at them.
WKInstanceManagerService::~WKInstanceManagerService() {
    m_dispatcher.reset();
    m_methods.clear();
}

WKServiceBase* WKInstanceManagerService::create() {
    auto* service = new WKInstanceManagerService();
    (void)service->initialize_();
    return service;
}

bool WKInstanceManagerService::initialize_() {
    logMessage(kSource, 8, "WKInstanceManagerService::initialize_ ():Entered");
    m_dispatcher = std::make_unique<WKServiceDispatcher>();
    m_dispatcher->setRefusalTexts(WKRefusalTexts({
        {8004, 8004, {"id|arrayName"}, ""},
        {8004, 27037, {"filter"}, "WK_GetPseudoInstances"},
        {2041, 2041, {"id"}, ""},
        {2015, 2015, {"id"}, ""},
        {2016, 2016, {"id"}, ""},
        {2025, 27020, {"id", "jobname|workItemName"}, ""},
        {2069, 2069, {"id"}, ""},
        {8001, 8001, {"filter"}, ""},
        {8007, 27021, {"id"}, ""},
    }));
    // In the order clients know them; the rerun and dependency requests join
    // with the rerun operations.
    m_methods.push_back(std::make_unique<WKGetPseudoInstancesMethod>(this));
    m_methods.push_back(std::make_unique<WKGetInstanceInfoMethod>(this));
    m_methods.push_back(std::make_unique<WKKillInstanceMethod>(this));
    m_methods.push_back(std::make_unique<WKSuspendInstanceMethod>(this));
    m_methods.push_back(std::make_unique<WKResumeInstanceMethod>(this));
    m_methods.push_back(std::make_unique<WKSignalInstanceMethod>(this));
    m_methods.push_back(std::make_unique<WKGetFlowArrayInstanceInfoMethod>(this));
    m_methods.push_back(std::make_unique<WKGetPolicyInfoMethod>(this));
    addRerunMethods_();
    addNewDefMethods_();
    for (const auto& method : m_methods) {
        m_dispatcher->registerMethod(method.get());
    }
    logMessage(kSource, 8, "WKInstanceManagerService::initialize_ ():Finished");
    return true;
}

void WKInstanceManagerService::processRequest(Ref<WKRequestImpl> request,
                                              Ref<WKResponseImpl> response) {
    if (m_dispatcher == nullptr) {
        WKI18NMsg msg(26064, 3);
        msg << __LINE__;
        logMessage(kSource, 3, "%s: %s", "WKInstanceManagerService::processRequest",
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    if (WKSnapshotService::isSnapshotInProgress()) {
        setSOAPError(22, request, response);
        return;
    }
    m_dispatcher->invoke(request, response);
}

void WKInstanceManagerService::getPseudoInstances_(const WKUser& user, const std::string& filter,
                                                   std::list<WKPseudoFlowInstance>& instances) {
    logMessage(kSource, 8,
               "WKInstanceManagerService::getPseudoInstances_ ():Entered ..., Filter: <%s>",
               filter.c_str());
    WKInstanceManager::getInstanceManager()->getPseudoInstances(user, filter, instances);
    logMessage(kSource, 10, "WKInstanceManagerService::getPseudoInstances_ ():(%d);",
               static_cast<int>(instances.size()));
    logMessage(kSource, 8,
               "WKInstanceManagerService::getPseudoInstances_ ():Finished ..., Filter: <%s>",
               filter.c_str());
}

void WKInstanceManagerService::getInstanceInfo_(const WKUser& user, long id,
                                                Ref<WKFlowInstance>& instance) {
    logMessage(kSource, 8, "WKInstanceManagerService::getInstanceInfo_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::getInstanceInfo_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->getInstanceInfo(user, id, instance);
    if (instance != nullptr) {
        logMessage(kSource, 10, "WKInstanceManagerService::getInstances_ ():(%ld);(%s);(%s);(%d);",
                   id, instance->getName().c_str(), instance->getOwner().c_str(),
                   instance->getState());
    }
    logMessage(kSource, 8, "WKInstanceManagerService::getInstanceInfo_ ():Finished");
}

void WKInstanceManagerService::getFlowArrayInstanceInfo_(const WKUser& user,
                                                         const std::string& arrayName, int index,
                                                         Ref<WKFlowInstance>& instance) {
    const char* label = "WKInstanceManagerService::getFlowArrayInstanceInfo_";
    logMessage(kSource, 8, "%s: entered, array=\"%s\", index=%d", label, arrayName.c_str(), index);
    WKInstanceManager::getInstanceManager()->getFlowArrayInstanceInfo(user, arrayName, index,
                                                                      instance);
    if (instance != nullptr) {
        logMessage(kSource, 10, "%s: finished, instance name=\"%s\", state=%d", label,
                   instance->getName().c_str(), instance->getState());
    }
}

void WKInstanceManagerService::getPolicy_(WKPolicyInfo& info) {
    logMessage(kSource, 8, "WKInstanceManagerService::getPolicy_():Entered");
    WKInstanceManager::getInstanceManager()->getPolicyInfo(info);
    logMessage(kSource, 8, "WKInstanceManagerService::getPolicy_():Finished");
}

void WKInstanceManagerService::killInstance_(const WKUser& user, long id) {
    logMessage(kSource, 8, "WKInstanceManagerService::killInstance_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::killInstance_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->killInstance(user, id);
    logMessage(kSource, 8, "WKInstanceManagerService::killInstance_ ():Finished");
}

void WKInstanceManagerService::suspendInstance_(const WKUser& user, long id) {
    logMessage(kSource, 8, "WKInstanceManagerService::suspendInstance_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::suspendInstance_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->suspendInstance(user, id);
    logMessage(kSource, 8, "WKInstanceManagerService::suspendInstance_ ():Finished");
}

void WKInstanceManagerService::resumeInstance_(const WKUser& user, long id) {
    logMessage(kSource, 8, "WKInstanceManagerService::resumeInstance_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::resumeInstance_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->resumeInstance(user, id);
    logMessage(kSource, 8, "WKInstanceManagerService::resumeInstance_ ():Finished");
}

void WKInstanceManagerService::signalInstance_(const WKUser& user, long id, int signal) {
    logMessage(kSource, 8, "WKInstanceManagerService::signalInstance_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::signalInstance_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->signalInstance(user, id, signal);
}
