// The read-only side of the scheduler: one definition with its held events,
// the names and summaries of the definitions a filter and the caller's
// rights let through, version histories, and the proxy relations.
#include <memory>
#include <set>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "manager/WKFlowFilterFactory.h"
#include "manager/WKFlowManager.h"
#include "manager/WKScheduler.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKScheduler";
constexpr int kViewRequest = 0;
constexpr int kQueryRequest = 1;

std::string canonical(const std::string& name) {
    std::string out;
    if (WKUtils::replaceUserNameInFlowName(out, name) && !out.empty()) {
        return out;
    }
    return name;
}
}  // namespace

namespace {
// Shared by both queries: the definition, with its triggered events as the
// scheduler holds them for the name, if the caller may see it.
// The caller gets a copy of its own: the shared definition's list is left to
// nobody else's writer, and no later query changes what this one answered.
int answerQuery(const char* label, Ref<WKFlow>& flow, const std::list<Ref<WKEvent>>* held,
                const WKUser& user) {
    Ref<WKFlow> copy = WKFlow::clone(*flow);
    if (flow->isReleased() && held != nullptr) {
        copy->setTriggeredEvents(*held);
    }
    const bool refused =
        WKSecurityManager::accessCheck(flow->getSecurityDescriptor(), user, kQueryRequest) != 0;
    flow = copy;
    if (refused) {
        logMessage(kSource, 8, "WKScheduler::%s: Finished...,ERR_PERMISSION_DENIED", label);
        return 7;
    }
    logMessage(kSource, 8, "WKScheduler::%s: Finished...", label);
    return 0;
}
}  // namespace

int WKScheduler::queryFlow(WKUser& user, const std::string& givenName, Ref<WKFlow>& flow) {
    const std::string name = canonical(givenName);
    MutexGuard guard(m_schedulerLock);
    logMessage(kSource, 8, "WKScheduler::queryFlow: Entered...");
    flow = findFlow(name, kEffective, "");
    if (flow == nullptr) {
        logMessage(kSource, 8, "WKScheduler::queryFlow: Finished...,ERR_FLOW_NOT_FOUND <%s>",
                   name.c_str());
        return 1;
    }
    auto entry = m_triggeredEvents.find(name);
    return answerQuery("queryFlow", flow,
                       entry == m_triggeredEvents.end() ? nullptr : entry->second.get(), user);
}

int WKScheduler::queryFlowByVersion(WKUser& user, const std::string& givenName,
                                    const std::string& version, Ref<WKFlow>& flow) {
    const std::string name = canonical(givenName);
    MutexGuard guard(m_schedulerLock);
    logMessage(kSource, 8, "WKScheduler::queryFlowByVersion: Entered...");
    flow = findFlow(name, kByVersion, version);
    if (flow == nullptr) {
        logMessage(kSource, 8,
                   "WKScheduler::queryFlowByVersion: Finished...,ERR_FLOW_NOT_FOUND <%s>",
                   name.c_str());
        return 21;
    }
    auto entry = m_triggeredEvents.find(name);
    return answerQuery("queryFlowByVersion", flow,
                       entry == m_triggeredEvents.end() ? nullptr : entry->second.get(), user);
}

int WKScheduler::getFlows(WKUser& user, std::list<std::string>& names) {
    return getFlows(user, "", names);
}

int WKScheduler::getFlows(WKUser& user, const std::string& expression,
                          std::list<std::string>& names) {
    logMessage(kSource, 8, "WKScheduler::getFlows invoked");
    std::unique_ptr<WKFlowFilter> filter;
    try {
        WKFlowFilterFactory factory(user);
        filter.reset(factory.makeFilter(expression));
    } catch (const WKException& e) {
        e.log();
        return 3;
    }
    if (filter == nullptr) {
        return 3;
    }
    std::set<std::string> passed;
    {
        MutexGuard guard(m_schedulerLock);
        for (const auto& entry : m_triggeredEvents) {
            Ref<WKFlow> flow = findFlow(entry.first, kEffective, "");
            if (flow != nullptr && filter->match(flow) &&
                WKSecurityManager::accessCheck(flow->getSecurityDescriptor(), user, kViewRequest) ==
                    0) {
                passed.insert(flow->getName());
            }
        }
    }
    names.insert(names.end(), passed.begin(), passed.end());
    logMessage(kSource, 8, "WKScheduler::getFlows finished");
    return 0;
}

int WKScheduler::getPseudoFlows(WKUser& user, std::list<WKPseudoFlowDef>& flows,
                                const std::string& expression) {
    std::list<std::string> names;
    (void)getFlows(user, expression, names);
    for (const std::string& name : names) {
        Ref<WKFlow> flow;
        {
            MutexGuard guard(m_schedulerLock);
            flow = findFlow(name, kEffective, "");
        }
        if (flow != nullptr) {
            flows.emplace_back(flow);
        }
    }
    return 0;
}

int WKScheduler::getFlowVersionHistory(WKUser& user, const std::string& name,
                                       std::list<WKFlowVersion>& versions) {
    // The name leads to a history file: one that could lead elsewhere has none.
    if (!isSafeFlowName(name)) {
        return 0;
    }
    // Who submitted which version when is the flow's own: it is read by
    // those who may see the flow. A name without a stored flow is asked of
    // the owner it names, so that the answer does not tell which exist.
    WKSecurityDescriptor descriptor;
    {
        MutexGuard guard(m_schedulerLock);
        const Ref<WKFlow> flow = findFlow(canonical(name), kEffective, "");
        if (flow != nullptr) {
            descriptor = flow->getSecurityDescriptor();
            descriptor.setPublished(flow->getSecurityDescriptor().isPublished());
        } else {
            descriptor.setOwner(WKUser(name.substr(0, name.find(':'))));
        }
    }
    if (WKSecurityManager::accessCheck(descriptor, user, kViewRequest) != 0) {
        logMessage(kSource, 8,
                   "WKScheduler::getFlowVersionHistory: Finished...,"
                   "ERR_PERMISSION_DENIED");
        return 7;
    }
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlowVersionHistory(name, versions);
    return 0;
}

void WKScheduler::getProxyLocations(WKUser&, std::list<ProxyLocation>& locations) {
    MutexGuard guard(m_schedulerLock);
    for (const auto& entry : m_triggeredEvents) {
        Ref<WKFlow> flow = findFlow(entry.first, kEffective, "");
        if (flow != nullptr) {
            flow->collectProxyLocations(locations);
        }
    }
}

void WKScheduler::getProxyDependants(WKUser& user, std::list<ProxyDependant>& dependants,
                                     const std::string& source) {
    const char* operation = "WKScheduler::getProxyDependants";
    logMessage(kSource, 8, "%s:Entered ... %s", operation, source.c_str());
    {
        MutexGuard guard(m_schedulerLock);
        for (const auto& entry : m_triggeredEvents) {
            Ref<WKFlow> flow = findFlow(entry.first, kEffective, "");
            if (flow != nullptr) {
                flow->collectProxyDependants(dependants, source, 0, Ref<WKEventDef>());
            }
        }
    }
    WKFlowManager* manager = WKFlowManager::getTaskweaveManager();
    std::list<long> ids;
    manager->getAllRunningInstanceIds(user, ids);
    for (long id : ids) {
        Ref<WKFlowInstance> instance = manager->queryFlowInstance(user, id);
        if (instance != nullptr) {
            instance->collectProxyDependants(dependants, source);
        }
    }
    logMessage(kSource, 8, "%s:Finished ...", operation);
}

bool WKScheduler::hasProxyFor(WKUser& user, const std::string& name, std::string& found) {
    const char* operation = "WKScheduler::hasProxyFor";
    logMessage(kSource, 8, "%s:Entered ... %s", operation, name.c_str());
    {
        MutexGuard guard(m_schedulerLock);
        for (const auto& entry : m_triggeredEvents) {
            Ref<WKFlow> flow = findFlow(entry.first, kEffective, "");
            if (flow != nullptr && flow->hasProxyFor(name, found)) {
                return true;
            }
        }
    }
    WKFlowManager* manager = WKFlowManager::getTaskweaveManager();
    std::list<long> ids;
    manager->getAllRunningInstanceIds(user, ids);
    for (long id : ids) {
        Ref<WKFlowInstance> instance = manager->queryFlowInstance(user, id);
        if (instance != nullptr && instance->hasProxyFor(name, found)) {
            return true;
        }
    }
    logMessage(kSource, 8, "%s:Finished ... Not found", operation);
    return false;
}
