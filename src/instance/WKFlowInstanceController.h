#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKPersistent.h"
#include "event/WKSubscriber.h"
#include "instance/WKEventState.h"

class WKEvent;
class WKEventDef;
class WKFlow;
class WKFlowArrayInstanceInfo;
class WKFlowInstance;
class WKJobArrayInstanceInfo;
class WKJobInstance;
class WKJobInstanceInfo;
class WKSubFlowInstanceInfo;
class WKUser;

// The engine of one flow instance: every operation on its work items runs
// under the controller's recursive lock (the "instance lock").
//
// This is the controller's first stage. It holds the lock, the link to the
// top-level instance of its tree, the start of an instance, the flow's
// completion by its criteria, its rerun mark, and the look-ups of work items
// by their qualified names. Events, running work items, user actions, reruns,
// history, mail and update messages come with the full controller; until then
// each of those operations throws WKEngineException 2090 naming itself, so
// that none of them quietly does nothing.
class WKFlowInstanceController : public WKSubscriber, public WKPersistent {
  public:
    // Named "WKFlowInstanceController"; no factory: a controller is never
    // written to an archive.
    static const WKRuntimeClass runtimeClass;

    // The controller of the instance, which owns it; the controller holds no
    // reference back.
    explicit WKFlowInstanceController(WKFlowInstance* owner);
    ~WKFlowInstanceController() override;
    WKFlowInstanceController(const WKFlowInstanceController&) = delete;
    WKFlowInstanceController& operator=(const WKFlowInstanceController&) = delete;

    // Logs and throws WKEngineException 2090 with the operation's name.
    [[noreturn]] static void notAvailable(const char* operation);

    // WKSubscriber: the instance's name, its id (0 once it is gone).
    std::string getClassName() const override;
    int64_t getSubscriptionKey() const override;
    void __inform(const Ref<WKEvent>& event) override;
    void __inform(const Ref<WKEvent>& event, bool submit);
    // WKPersistent.
    const WKRuntimeClass* getRuntimeClass() const override;

    // The controller lock; recursive.
    void lock();
    void unlock();
    // Ranks the lock by how deep the instance lies in its tree, so that the
    // lock order check sees parents locked before children. Only before the
    // instance is shared.
    void setNestingDepth(int depth);
    // The instance that owns the controller; none once it is gone.
    WKFlowInstance* getFlowInstance() const { return m_flowInstance.load(); }
    // Called by the owning instance as it goes: afterwards every operation
    // finds it gone.
    void releaseOwner();

    // Records the top-level instance of the tree and hands it to every
    // sub-flow below, each under its own controller's lock.
    void setMainFlowInstance(WKFlowInstance* mainInstance);
    WKFlowInstance* getMainFlowInstance() const;

    // Running: a Waiting instance becomes Running with its start time. The
    // instance's work items cannot be started yet.
    void start();
    void cleanup(bool removeAll);
    void registerEvents(bool registerFlowHandlers);
    void registerManualJobs();
    bool updateDefinition(const Ref<WKFlow>& flow, const Ref<WKFlowInstance>& instance);
    bool prepareVarsForFlowBasedForm(int instanceId);

    // Completion.
    // Asks the criteria; Done or Exit ends a Waiting or Running instance with
    // the exit code as its status code and the finish time now.
    void setFlowComplete(bool reevaluate);
    void evaluateSubFlows();
    bool isAllCompleted(bool reevaluate);
    bool isAllOnHold();
    bool isCompleted(bool reevaluate);
    bool isCompleted(const Ref<WKJobInstance>& job, bool reevaluate, bool submitted,
                     bool ignoreWaiting);
    bool isCompleted(WKJobInstanceInfo* record, bool reevaluate, bool ignoreWaiting);
    bool isCompleted(WKJobArrayInstanceInfo* record, bool reevaluate, bool ignoreWaiting);
    bool isCompleted(WKSubFlowInstanceInfo* record, bool reevaluate, bool ignoreWaiting);
    bool isCompleted(WKFlowArrayInstanceInfo* record, bool reevaluate, bool ignoreWaiting);
    // Whether the awaited events let the item start: "And" all of them, "Or"
    // one, any other combination always. None to wait for is ready.
    bool isReadyToSubmit(WKEventStateList* events, const std::string& combineType);
    static bool isJobStateFinished(int state);
    // The text after the first ":"; empty when there is none.
    static std::string getShortName(const std::string& name);

    // Work-item control.
    int runJob(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
               const WKUser& user);
    void runJob(const Ref<WKJobInstance>& job);
    void runJobArray(WKJobArrayInstanceInfo* record);
    int runJobArray(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
                    bool exitedOnly, const WKUser& user);
    int releaseJob(const std::string& name, const WKUser& user);
    int holdJob(const std::string& name, const WKUser& user);
    int releaseJobArray(const std::string& name, const WKUser& user);
    int holdJobArray(const std::string& name, const WKUser& user);
    bool killJob(const std::string& name, const WKUser& user);
    bool killSubflow(const std::string& name, const WKUser& user);
    bool killFlowArray(const std::string& name, const WKUser& user);
    bool searchAndKillJobArray(const std::string& name, const WKUser& user);
    void killJobInstance(const Ref<WKJobInstance>& job, WKJobArrayInstanceInfo* record);
    void kill(const WKUser& user, bool internal);
    void suspend(const WKUser& user);
    void resume(const WKUser& user);
    void setJobComplete(const std::string& name, int exitCode, const WKUser& user);
    void completeDependency(const std::string& name, const Ref<WKEventDef>& definition,
                            const WKUser& user);
    void setJobAsRerunStartPoint(const std::string& path, int position, const WKUser& user,
                                 const std::list<int>& elements);
    void unsetJobAsRerunStartPoint(const std::string& path, int position, const WKUser& user);
    void setJobArrayAsRerunStartPoint(const std::string& path, int position, const WKUser& user,
                                      bool runExitedElements, const std::vector<int>& indexes,
                                      const std::list<int>& elements);
    void unsetJobArrayAsRerunStartPoint(const std::string& path, int position, const WKUser& user);
    void unsetJobArrayAsRerunStartPoint(const WKUser& user);
    bool jobHasExecHost(const std::string& name);

    // Rerun.
    void rerun();
    void reset();
    void resetForRerun();
    bool resetExitElements(bool all);
    void rerunFromExit(const std::string& variables, bool fromPending);
    bool canRerun(int position, std::string& reason);
    bool rerunSet();
    bool anyRerunSet();
    void setRerun(bool rerun);
    void setRerunRecursively(bool rerun);
    void updateHandlerInfo(const Ref<WKEventDef>& definition, int count);

    // Look-ups by qualified name (the instance id, ":" and the item's path):
    // the instance of that name in this tree, and the records of the
    // instance that owns the item. None when there is no such item.
    Ref<WKFlowInstance> findSubFlowByNameRecursive(const std::string& name);
    WKJobInstanceInfo* findJobInfoByNameRecursive(const std::string& name);
    WKJobArrayInstanceInfo* findJobArrayInfoByNameRecursive(const std::string& name);
    WKSubFlowInstanceInfo* findSubFlowInfoByName(const std::string& name);
    WKFlowArrayInstanceInfo* findFlowArrayInfoByName(const std::string& name);
    void fillJobArrayInstanceInfoList_(const std::string& name);
    int getJobVarsInfo(const std::string& path, std::map<std::string, std::string>& user,
                       std::map<std::string, std::string>& environment,
                       std::map<std::string, std::string>& global);
    int getJobArrayVarsInfo(const std::string& path, std::map<std::string, std::string>& user,
                            std::map<std::string, std::string>& environment,
                            std::map<std::string, std::string>& global, bool ownArray);
    bool hasProxyFor(const std::string& location, std::string& found);
    void collectProxyDependants(std::list<std::string>& dependants, const std::string& location);
    bool getMailContent(std::string& text, int limit);
    void appendFailedItems(std::string& text, int limit);

  private:
    // Names the item that keeps the tree from finishing in the main
    // instance (the stored one when the link to it is not set).
    void markPending(const std::string& itemName, const char* kind);

    std::atomic<WKFlowInstance*> m_flowInstance;
    std::atomic<WKFlowInstance*> m_mainFlowInstance{nullptr};
    // The instance is to be rerun: its end is not reported meanwhile.
    std::atomic<bool> m_rerun{false};
    Mutex m_lock{LockRank::controller(0)};
};
