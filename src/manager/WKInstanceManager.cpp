/*
 * Answers requests about flow instances from two sources: finished ones from the cache and the
 * instance storage, active ones from WKFlowManager. init creates the single manager, fills its
 * cache and registers two periodic tasks before publishing the pointer that getInstanceManager and
 * exists read; recover needs that pointer, and cleanup withdraws it before destroying the object.
 * Kill, suspend, resume and signal requests are first checked against the cache, which marks an
 * instance as finished. Views and listings are filtered by an access check on the instance's
 * owner.
 */
#include "manager/WKInstanceManager.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "common/Mutex.h"
#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowInstanceFilterFactory.h"
#include "manager/WKFlowManager.h"
#include "security/WKAccessMask.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKInstanceManager";
const char* const kPolicyTask = "WKInstanceManager::applyPolicy_";
const char* const kVariableTask = "WKInstanceManager::cleanupVariables_";

// Serialises creation and destruction through g_instance, the owner. Lookups read only the atomic
// g_current and so never wait for this lock, which init holds during the whole cache load.
Mutex g_lifeLock;
std::unique_ptr<WKInstanceManager> g_instance;
std::atomic<WKInstanceManager*> g_current{nullptr};

// The caller passes its own line, so the exception points at the place that missed the instance
// and not at this helper.
[[noreturn]] void throwNotFound(int line, const std::string& what) {
    throw WKInstanceManagerException(8004, 5, line, __FILE__) << what;
}

// The catalogue text of a message whose only parameter is a source line.
std::string lineText(int code, int line) {
    WKI18NMsg msg(code, 3);
    msg << line;
    return msg.getText();
}
}  // namespace

void WKInstanceManager::init() {
    MutexGuard guard(g_lifeLock);
    // A further call keeps the existing object but runs the loading and registration steps below
    // again.
    if (g_instance == nullptr) {
        g_instance.reset(new WKInstanceManager());
    }
    WKInstanceManager* manager = g_instance.get();
    manager->loadPolicy_();
    manager->initCache_();
    long period = policyCheckingInterval();
    // Both tasks are bound to the bare manager pointer, which is why the destructor unregisters
    // them before it takes anything down.
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        kPolicyTask, makeThreadInfo(manager, &WKInstanceManager::applyPolicy_), period);
    // Hours are turned into the unit of the policy interval: a period of 24 is registered as
    // 86400, just as 12 minutes there become 720.
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        kVariableTask, makeThreadInfo(manager, &WKInstanceManager::cleanupVariables_),
        static_cast<long>(WKVariableMgr::getVariableCleanupPeriod()) * 3600L);
    // Published last: on a first init, exists() stays false until the cache is filled and the
    // tasks are registered, and also when one of those steps throws. Code called from those steps
    // therefore can't go through getInstanceManager.
    g_current.store(manager);
}

// Raises an error when no manager is published; code that can do without one asks exists() first.
WKInstanceManager* WKInstanceManager::getInstanceManager() {
    WKInstanceManager* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKInstanceManager::getInstanceManager", __LINE__);
    }
    return manager;
}

bool WKInstanceManager::exists() {
    return g_current.load() != nullptr;
}

void WKInstanceManager::recover() {
    WKInstanceManager* manager = getInstanceManager();
    manager->cleanupVariables_();
    manager->recoverUncachedFinished_();
    manager->cleanupFlowDefs_();
    // Reached only when all three steps have returned; an exception from one of them leaves the
    // flag as it was.
    manager->m_recovering = false;
}

void WKInstanceManager::cleanup() {
    MutexGuard guard(g_lifeLock);
    // Withdrawn before the object is destroyed, so a new lookup fails instead of getting a manager
    // that is being torn down. A pointer fetched earlier must no longer be in use by now.
    g_current.store(nullptr);
    g_instance.reset();
}

WKInstanceManager::~WKInstanceManager() {
    try {
        // The tasks go first because they run on this object and its members.
        WKPeriodicManager::getPeriodicManager()->unregisterMethod(kPolicyTask);
        WKPeriodicManager::getPeriodicManager()->unregisterMethod(kVariableTask);
    } catch (const WKException&) {
        // No periodic manager: nothing was registered.
    }
    // The policy is unloaded while the cache still exists, since removal policies read finished
    // instances through the cache.
    unloadPolicy_();
    m_cache.reset();
    m_cleanupSet.clear();
}

// The setting counts minutes and the result seconds: 5 gives 300, while an unreadable, zero or
// negative setting falls back to 12 and gives 720. The result is thus not zero for any input, as a
// task period needs.
long WKInstanceManager::policyCheckingInterval() {
    int minutes = 0;
    if (!WKSettings::QN_IM_POLICY_CHECKING_INTERVAL.read(minutes) || minutes <= 0) {
        logMessage(kSource, 7,
                   "WKInstanceManager::policyCheckingInterval(): QN_IM_CHECKING_INTERVAL is "
                   "invalid; default (12) used");
        minutes = 12;
    }
    return static_cast<long>(minutes) * 60L;
}

void WKInstanceManager::initCache_() {
    const char* label = "WKInstanceManager::initCache_()";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered", label);
    if (m_cache == nullptr) {
        m_cache = std::make_unique<WKInstanceCache>();
    }
    // The rebuild runs only after recover has returned false, which leaves the cache empty, and it
    // loads each finished instance from storage. An exception from storage is not caught here and
    // ends init, unlike in recoverUncachedFinished_, which skips the instance.
    if (!m_cache->recover()) {
        WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
        std::vector<int> ids;
        storage->getAllFinishedInstanceIds(ids);
        long added = 0;
        for (int id : ids) {
            Ref<WKFlowInstance> instance;
            storage->getFlowInstance(id, instance);
            if (instance == nullptr) {
                continue;
            }
            // Null was ruled out above, so false can only mean that the id is cached already: the
            // storage listed it twice.
            if (!m_cache->add(instance)) {
                throw WKInstanceManagerException(8006, 3, __LINE__, __FILE__);
            }
            if (++added % 100 == 0) {
                logMessage(kSource, 6, "%s: Recovered %ld of %ld flow instances to cache.", label,
                           added, static_cast<long>(ids.size()));
            }
        }
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Finished", label);
}

void WKInstanceManager::cleanupFlowDefs_() {
    const char* label = "WKInstanceManager::cleanupFlowDefs_()";
    logMessage(kSource, 6, "%s: Entered", label);
    std::vector<int> ids;
    // Takes the ids of all stored instances, not just the finished ones, so that those of
    // unfinished instances are in the set handed over too.
    WKFlowInstanceStorageBase::getFlowInstanceStorage()->getAllInstanceIds(ids);
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->cleanupFlowIds(
        std::set<int>(ids.begin(), ids.end()));
    logMessage(kSource, 6, "%s: Finished", label);
}

// Compares the storage's finished instances with the cache and lists those it lacks. If storage
// has 4, 8 and 9, the cache holds 4 and the flow manager still has 8, only 9 is loaded and added.
void WKInstanceManager::recoverUncachedFinished_() {
    const char* label = "WKInstanceManager::recoverUncachedFinished_()";
    if (m_cache == nullptr) {
        return;
    }
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    // Null when there is no flow manager; the test in the loop then relies on the cache alone.
    WKFlowManager* flows = WKFlowManager::exists() ? WKFlowManager::getTaskweaveManager() : nullptr;
    std::vector<int> ids;
    storage->getAllFinishedInstanceIds(ids);
    for (int id : ids) {
        WKCachedInstance record;
        // An instance the flow manager holds is not added even if storage calls it finished, as it
        // would then be listed both as finished and as active.
        if (m_cache->getCachedInstance(id, record) ||
            (flows != nullptr && flows->findInstance(id) != nullptr)) {
            continue;
        }
        Ref<WKFlowInstance> instance;
        try {
            storage->getFlowInstance(id, instance);
        } catch (const WKStorageException& e) {
            // One instance that can't be read is logged and passed over, so the rest are still
            // recovered.
            e.log();
            continue;
        }
        if (instance == nullptr) {
            continue;
        }
        logMessage(kSource, 5,
                   "%s: the finished flow instance %s was missing from the finished-instance "
                   "cache; it is listed again",
                   label, instance->getName().c_str());
        // Goes through addToCache and not straight to m_cache, so that the instance's flow is
        // registered under its id as well.
        if (!addToCache(instance)) {
            logMessage(kSource, 3, "%s: the finished flow instance %s could not be cached", label,
                       instance->getName().c_str());
        }
    }
}

// Builds a descriptor that carries nothing but the owner, so the decision rests on owner, user and
// request code. accessCheck answers 0 for permitted. Listings use this form to leave an instance
// out, while _checkAccess turns a refusal into an exception.
bool WKInstanceManager::_mayAccess(const WKUser& user, const std::string& owner, int code) {
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(owner));
    return WKSecurityManager::accessCheck(descriptor, user, code) == 0;
}

void WKInstanceManager::_checkAccess(const WKUser& user, const std::string& owner, int code) {
    if (!_mayAccess(user, owner, code)) {
        throw WKCommonException(7, 3);
    }
}

void WKInstanceManager::getInstanceInfo(const WKUser& user, long id,
                                        Ref<WKFlowInstance>& instance) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::getInstanceInfo(): Entered");
    // What is asked of an instance here only reads it: a finished one is
    // the storage's copy for readers.
    instance = WKFlowManager::getTaskweaveManager()->queryFlowInstance(user, id);
    if (instance == nullptr) {
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->readFlowInstance(static_cast<int>(id),
                                                                              instance);
    }
    if (instance == nullptr) {
        throwNotFound(__LINE__, std::to_string(id));
    }
    // Has to follow the lookup, because the owner is read from the instance; an unknown id
    // therefore ends as not found before access is considered.
    _checkAccess(user, instance->getOwner(), ACCESS_VIEW);
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::getInstanceInfo(): Finished");
}

// Returns normally only for an id that is not cached. That includes ids that do not exist at all,
// which are left to the flow manager's own call.
void WKInstanceManager::_refuseFinished(const WKUser&, long id, const char* label) {
    // Without a cache a finished instance can't be told from an active one, so the request is
    // refused.
    if (m_cache == nullptr) {
        logMessage(kSource, 3, "%s: %s", label, lineText(26175, __LINE__).c_str());
        throw WKCommonException(2, 3);
    }
    WKCachedInstance record;
    if (m_cache->getCachedInstance(id, record)) {
        throw WKInstanceManagerException(8005, 3, __LINE__, __FILE__);
    }
}

void WKInstanceManager::killInstance(const WKUser& user, long id) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::killInstance(): Entered");
    _refuseFinished(user, id, "WKInstanceManager::killInstance()");
    WKFlowManager::getTaskweaveManager()->killFlowInstance(user, id);
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::killInstance(): Finished");
}

void WKInstanceManager::suspendInstance(const WKUser& user, long id) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::suspendInstance(): Entered");
    _refuseFinished(user, id, "WKInstanceManager::suspendInstance()");
    WKFlowManager::getTaskweaveManager()->suspendFlowInstance(user, id);
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::suspendInstance(): Finished");
}

void WKInstanceManager::resumeInstance(const WKUser& user, long id) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::resumeInstance(): Entered");
    _refuseFinished(user, id, "WKInstanceManager::resumeInstance()");
    WKFlowManager::getTaskweaveManager()->resumeFlowInstance(user, id);
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::resumeInstance(): Finished");
}

// No signal ever reaches an instance; the code is not used.
void WKInstanceManager::signalInstance(const WKUser& user, long id, int) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManager::signalInstance(): Entered");
    _refuseFinished(user, id, "WKInstanceManager::signalInstance ()");
    // Reached for an id that is not cached and ends in 8007; a finished one has already ended in
    // 8005 above.
    throw WKInstanceManagerException(8007, 3, __LINE__, __FILE__);
}

// Walks from the top instance down to the array, one path segment a turn. For "12:F:S:A" the id is
// 12 and the target "F:S:A": from base "F" the first turn takes prefix "F:S" and enters that
// subflow, the second reaches the full target, looks up the array and returns its element at
// index.
void WKInstanceManager::getFlowArrayInstanceInfo(const WKUser& user, const std::string& arrayName,
                                                 int index, Ref<WKFlowInstance>& instance) {
    const char* label = "WKInstanceManger::getFlowArrayInstanceInfo";
    logMessage(kSource, LOG_DEBUG3, "%s: Entered", label);
    // Emptied first, so the caller holds no instance when one of the throws below is taken.
    instance = Ref<WKFlowInstance>();
    size_t colon = arrayName.find(':');
    long id = colon == std::string::npos
                  ? 0
                  : static_cast<long>(WKUtils::readInstanceId(arrayName.substr(0, colon)));
    if (id <= 0) {
        throwNotFound(__LINE__, arrayName);
    }
    Ref<WKFlowInstance> current;
    // Throws for an unknown id or a refused user, so the walk starts from an instance the user may
    // view.
    getInstanceInfo(user, id, current);
    const std::string target = arrayName.substr(colon + 1);
    Ref<WKFlowInstance> result;
    while (current != nullptr) {
        std::string name = current->getName();
        size_t first = name.find(':');
        std::string base = first == std::string::npos ? std::string() : name.substr(first + 1);
        size_t d = base.size();
        // Looks for the colon that ends the next segment, starting past the one after base. When
        // base already covers the target, the size test avoids a start beyond the end, and the
        // prefix becomes the whole target.
        size_t next = d + 1 <= target.size() ? target.find(':', d + 1) : std::string::npos;
        if (next == std::string::npos) {
            next = target.size() + 1;
        }
        std::string prefix = target.substr(0, std::min(next, target.size()));
        std::string segment = d + 1 <= target.size()
                                  ? target.substr(d + 1, std::min(next, target.size()) - d - 1)
                                  : std::string();
        logMessage(kSource, LOG_DEBUG3, "%s: base=%s, name=%s, segment=%s", label, base.c_str(),
                   prefix.c_str(), segment.c_str());
        // The last segment names the array itself. The search ends here with or without a result;
        // an array without elements counts as not found.
        if (prefix == target) {
            Ref<WKFlowArrayInstance> array = current->findFlowArrayByGeneralName(prefix);
            if (array != nullptr && array->hasElements()) {
                result = array->getElement(index);
            }
            break;
        }
        // A segment such as "S(3)" steps into an element of an array, a plain "S" into a subflow.
        // Zero stands for no index and takes the subflow branch; a subflow that is not found makes
        // current null and ends the loop.
        int elementIndex = segment.find('(') == std::string::npos
                               ? 0
                               : WKFlowArrayInstance::getIndexFromName(segment);
        if (elementIndex <= 0) {
            current = current->findSubFlowByGeneralName(prefix);
            continue;
        }
        // The index is cut off for the lookup: base "F" and segment "S(3)" give "F:S", whose
        // element 3 becomes the next current.
        std::string array = base + ":" + segment.substr(0, segment.find('('));
        Ref<WKFlowArrayInstance> found = current->findFlowArrayByGeneralName(array);
        if (found == nullptr || !found->hasElements()) {
            break;
        }
        current = found->getElement(elementIndex);
    }
    if (result == nullptr) {
        logMessage(kSource, LOG_DEBUG3, "%s: exited, array not found in flow", label);
        // The element asked for is the instance not found: named as an
        // element is named in a path, so the index is not lost.
        throwNotFound(__LINE__, arrayName + "(" + std::to_string(index) + ")");
    }
    instance = result;
    logMessage(kSource, LOG_DEBUG3, "%s: Finished", label);
}

// Appends the finished instances, then the active ones, each group tested first against the filter
// and then for view access. An instance that fails either test is logged and left out without
// ending the listing.
void WKInstanceManager::getPseudoInstances(const WKUser& user, const std::string& filterText,
                                           std::list<WKPseudoFlowInstance>& instances) {
    const char* label = "WKInstanceManager::getPseudoInstances()";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered", label);
    std::unique_ptr<WKFlowInstanceFilter> filter =
        WKFlowInstanceFilterFactory(user).makeFilter(filterText);
    // No filter could be made from the text, so the request fails before any instance is looked
    // at.
    if (filter == nullptr) {
        WKInstanceManagerException error(8001, 3, __LINE__, __FILE__);
        error << filterText;
        error.log();
        throw error;
    }
    if (m_cache != nullptr) {
        std::list<long> ids;
        (void)m_cache->getInstanceIds("", ids);
        for (long id : ids) {
            WKCachedInstance record;
            // The ids were copied under a lock that is free again, so a record may have been
            // removed since; such an id is skipped.
            if (!m_cache->getCachedInstance(id, record)) {
                continue;
            }
            if (!filter->match(record)) {
                logMessage(kSource, 9, "%s:Instance Name: <%s> did not satisfy the filter", label,
                           record.instanceName.c_str());
                continue;
            }
            if (!_mayAccess(user, record.owner, ACCESS_VIEW)) {
                logMessage(kSource, 9, "%s:Instance Name: <%s> is not permitted to %s", label,
                           record.instanceName.c_str(), user.getName().c_str());
                continue;
            }
            instances.emplace_back(record);
        }
    }
    WKFlowManager* flows = WKFlowManager::getTaskweaveManager();
    std::list<long> running;
    flows->getAllRunningInstanceIds(user, running);
    for (long id : running) {
        Ref<WKFlowInstance> instance = flows->queryFlowInstance(user, id);
        // An instance may have left the flow manager since its id was listed.
        if (instance == nullptr) {
            continue;
        }
        if (!filter->match(instance)) {
            logMessage(kSource, 9, "%s:Instance Name: <%s> did not satisfy the filter", label,
                       instance->getName().c_str());
            continue;
        }
        if (!_mayAccess(user, instance->getOwner(), ACCESS_VIEW)) {
            logMessage(kSource, 9, "%s:Instance Name: <%s> is not permitted to %s", label,
                       instance->getName().c_str(), user.getName().c_str());
            continue;
        }
        instances.emplace_back(instance);
    }
    // An empty result is reported as not found and not as an empty list. Entries the caller
    // already had in the list count too.
    if (instances.empty()) {
        throw WKInstanceManagerException(8004, 5, __LINE__, __FILE__);
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Finished", label);
}

// Returns false for a null instance, a missing cache or an id that is already cached. The flow is
// registered under the instance's id only after the record was added, so a refused add leaves the
// flow cache alone. A failed cache write passes through as an exception.
bool WKInstanceManager::addToCache(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr || m_cache == nullptr) {
        return false;
    }
    if (!m_cache->add(instance)) {
        logMessage(kSource, 9, "%s: failed to add flow instance <%d> to cache",
                   "WKFlowInstanceManager::addToCache", instance->getId());
        return false;
    }
    Ref<WKFlow> flow = instance->getFlow();
    if (flow != nullptr) {
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->addFlowId(instance->getId(), flow);
    }
    return true;
}

bool WKInstanceManager::removeFromCache(long id) {
    return m_cache != nullptr && m_cache->remove(id);
}

// Marks both the cached records and the active instances of the named definition.
void WKInstanceManager::markFlowDefinitionRemoved(const WKUser& user, const std::string& flowName) {
    if (m_cache != nullptr) {
        std::list<long> ids;
        (void)m_cache->getInstanceIds("", ids);
        std::list<long> marked;
        for (long id : ids) {
            WKCachedInstance record;
            if (m_cache->getCachedInstance(id, record) && record.flowName == flowName) {
                marked.push_back(id);
            }
        }
        // Marked in a second pass, each call taking the cache's lock anew. An id that was removed
        // in the meantime is ignored by markDefinitionRemoved.
        for (long id : marked) {
            m_cache->markDefinitionRemoved(id);
        }
    }
    WKFlowManager* flows = WKFlowManager::getTaskweaveManager();
    std::list<long> running;
    flows->getAllRunningInstanceIds(user, running);
    for (long id : running) {
        Ref<WKFlowInstance> instance = flows->queryFlowInstance(user, id);
        if (instance == nullptr) {
            continue;
        }
        Ref<WKFlow> flow = instance->getFlow();
        // An active instance is matched by the name of its own flow and marked on the object
        // itself; one without a flow is passed over.
        if (flow != nullptr && flow->getName() == flowName) {
            instance->setDefRemoved(true);
        }
    }
}
