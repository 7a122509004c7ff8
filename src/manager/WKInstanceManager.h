#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "manager/WKInstanceCache.h"
#include "manager/WKInstanceManagerPolicy.h"
#include "storage/WKPseudoFlowInstance.h"

class WKFlow;
class WKEventDef;
class WKFlowInstance;
class WKPolicyInfo;
class WKUser;

// Flow instances as the clients see them: one instance's information and
// control, listings of summary records through a filter, one element of a
// flow array, the finished-instance cache that the flow manager fills with
// every ended instance, and the removal of old finished instances by the
// active policy on a periodic task. Active instances belong to the flow
// manager: this manager checks the caller's rights and the instance's life
// stage and hands the work on. It has no lock of its own; the cache and the
// flow manager guard what they hold.
class WKInstanceManager final {
  public:
    // Recovery step 3: creates the manager, loads the policy (an unknown one
    // throws WKInstanceManagerException 8007), builds the cache, and
    // registers the removal task.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKInstanceManager* getInstanceManager();
    static bool exists();
    // Recovery step 8: the flow-pointer cache and the variable log keep only
    // stored instances.
    static void recover();
    static void cleanup();

    ~WKInstanceManager();
    WKInstanceManager(const WKInstanceManager&) = delete;
    WKInstanceManager& operator=(const WKInstanceManager&) = delete;

    // The active instance, else the stored one. 8004 when there is none,
    // WKCommonException 7 when the user may not see it.
    void getInstanceInfo(const WKUser& user, long id, Ref<WKFlowInstance>& instance);
    // 8005 for a finished instance; otherwise the flow manager's operation.
    void killInstance(const WKUser& user, long id);
    void suspendInstance(const WKUser& user, long id);
    void resumeInstance(const WKUser& user, long id);
    // Always refused: 8005 for a finished instance, 8007 for any other.
    void signalInstance(const WKUser& user, long id, int signal);
    // Type and life of the active policy; the record stays as it is without one.
    void getPolicyInfo(WKPolicyInfo& info);
    // One element of a flow array named by its full name (beginning with the
    // instance id and ":"); 8004 when the path leads nowhere.
    void getFlowArrayInstanceInfo(const WKUser& user, const std::string& arrayName, int index,
                                  Ref<WKFlowInstance>& instance);
    // The cached, then the active instances that pass the filter and that
    // the user may see. 8001 for an invalid expression, 8004 for an empty list.
    void getPseudoInstances(const WKUser& user, const std::string& filter,
                            std::list<WKPseudoFlowInstance>& instances);
    // Reruns and rerun start points: handed unchanged to the flow manager,
    // which checks the caller's rights and the instance's state. A rerun
    // without the cache is refused with WKCommonException 2.
    void rerunInstance(const WKUser& user, long id, const std::string& variables,
                       bool startPointsOnly);
    void rerunInstanceWithNewDef(const WKUser& user, const std::string& document, long id,
                                 const std::string& variables, bool startPointsOnly, int refresh);
    // Has the instance's controller treat one dependency of a work item as
    // met. WKCommonException 2 without a definition or an active instance,
    // 7 when the user may not.
    void completeDependency(const WKUser& user, long id, const std::string& item,
                            const Ref<WKEventDef>& definition);
    void clearStartingPoint(const WKUser& user, long id);
    void unsetJobAsRerunStartPoint(const WKUser& user, long id, const std::string& job,
                                   bool jobArray);
    void setJobAsRerunStartPoint(const WKUser& user, long id, const std::string& job, bool jobArray,
                                 bool runExitedElements, const std::vector<int>& indexes,
                                 const std::list<std::string>& elements);
    // The user variables of an instance (its own scope) or of one of its
    // sub-flows or flow arrays (an array's scope and every element's). Each
    // first checks: 8004 unknown instance, WKCommonException 7 when the user
    // may not, 8009 for a Done or Killed instance. Then 51 when the variable
    // manager refuses to set, 50 when it refuses to remove or the item is
    // neither a sub-flow nor a flow array (a submission form's items are
    // set without a look-up). What was changed before a failure stays.
    void setVariables(const WKUser& user, long id, const std::string& list);
    void setItemVariables(const WKUser& user, long id, const std::string& item,
                          const std::string& list, bool submissionForm);
    void removeVariables(const WKUser& user, long id, const std::string& list);
    void removeVariables(const WKUser& user, long id, const std::string& item,
                         const std::string& list);
    // The periodic task's body, and the first step of recover: the variable
    // log is rewritten without the scopes of removed instances (while
    // recovering, of every instance that is not stored).
    void cleanupVariables_();

    // Called by the flow manager for every ended instance.
    bool addToCache(const Ref<WKFlowInstance>& instance);
    // Called by the flow manager before an instance runs again.
    bool removeFromCache(long id);
    // Called by the scheduler after it removed a definition.
    void markFlowDefinitionRemoved(const WKUser& user, const std::string& flowName);

    // The removal task's body.
    void applyPolicy_();
    void removeFlowDef(const Ref<WKFlow>& flow);

    WKInstanceCache* getCache() const { return m_cache.get(); }
    WKInstanceManagerPolicy* getPolicy() const { return m_policy.get(); }
    bool isRemoveDefinitions() const { return m_removeDefinitions; }
    // The ids the removal task removed whose variables are still to be erased.
    std::set<std::string> getCleanupSet() const { return m_cleanupSet; }

    // The period of the removal task in seconds (QN_IM_POLICY_CHECKING_INTERVAL
    // minutes, 12 when not valid), in 64 bits.
    static long policyCheckingInterval();

  private:
    WKInstanceManager() = default;

    void loadPolicy_();
    void unloadPolicy_();
    void initCache_();
    void cleanupFlowDefs_();
    // Enters in the cache every finished instance whose file the cache lacks
    // and that is not active again: a stop between a run by hand and the
    // pass that hands the instance back would leave it unlisted for good.
    void recoverUncachedFinished_();
    // 26175 and WKCommonException 2 without a cache; 8005 for a cached id.
    void _refuseFinished(const WKUser& user, long id, const char* label);
    // WKCommonException 7 when the user may not make the request on an
    // instance of that owner.
    static void _checkAccess(const WKUser& user, const std::string& owner, int code);
    static bool _mayAccess(const WKUser& user, const std::string& owner, int code);
    // The instance whose variables the user would change, after the checks.
    Ref<WKFlowInstance> _instanceForVariables(const WKUser& user, long id);

    std::unique_ptr<WKInstanceManagerPolicy> m_policy;
    std::unique_ptr<WKInstanceCache> m_cache;
    bool m_removeDefinitions = false;
    bool m_recovering = true;
    std::set<std::string> m_cleanupSet;
};
