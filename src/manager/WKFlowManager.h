#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/ThreadPool.h"
#include "common/WKDiskSpace.h"
#include "common/WKPersistent.h"
#include "common/WKPersistentCounter.h"
#include "daemon/WKSnapshotable.h"
#include "event/WKSubscriber.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKWorkItemInfo.h"
#include "manager/WKRegisteredInstances.h"
#include "security/WKUser.h"

class WKFlowEvent;

// The daemon's owner of the flow instances that run or wait to run. The
// scheduler hands it every new instance; it gives the instance its id, name,
// variables, storage file and working directory, announces it, and starts it
// on the general pool or queues it behind the active instance of an
// exclusive flow. Flow END events put instances among the ended ones, which a
// periodic pass completes and hands to the instance manager's cache. It
// restores the active instances at start-up, rewrites them at snapshots, and
// carries out the clients' control of instances and their work items.
//
// Locks, outermost first: the table lock, the ended-flows lock, the
// exclusive-queue lock; all three are recursive and rank as manager locks,
// so any controller lock may be taken inside them and none outside.
class WKFlowManager final : public WKSubscriber,
                            public WKPersistent,
                            public WKSnapshotable,
                            public WKInstanceDirectory {
  public:
    // Writes a started instance, unless its file already holds it.
    void storeStart(const Ref<WKFlowInstance>& instance);
    // Takes in the ends of an instance whose END came: its end mail, when
    // one is wanted (its mark stored first), then its place among the ended
    // instances; then those of the ENDs of it that came meanwhile, in turn.
    // `order` is the END's mark (0: of no END, an end found at a start).
    void takeInEnds(Ref<WKFlowInstance> instance, int64_t order);
    // Whether the end of an instance whose END came is still being taken in.
    bool isTakingInEnds();
    static const WKEventRoutingTable routingTable;
    static const WKRuntimeClass runtimeClass;

    // How many ids a submission draws before it gives up when every id it
    // draws already has a stored instance (a counter file that was lost).
    static constexpr int kIdDrawLimit = 1000;

    // ---- The singleton. ----

    // Creates the manager when none exists; a second call does nothing. The
    // switchboard and the periodic manager must exist.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKFlowManager* getTaskweaveManager();
    // Whether init has made the manager and cleanup has not yet released it.
    static bool exists();
    // Recovery: the active instances read back from storage; nothing starts.
    static void recover();
    // After recovery: the restored instances start.
    static void startup();
    // Subscriptions removed, the start pool stopped, the manager released.
    static void cleanup();

    ~WKFlowManager() override;

    // ---- The subscriber and snapshot participant. ----

    const WKEventRoutingTable* getRoutingTable() const override;
    std::string getClassName() const override;
    int64_t getSubscriptionKey() const override;
    const WKRuntimeClass* getRuntimeClass() const override;
    std::string getName() const override;
    // Rewrites every active instance's storage file, each under its
    // controller locks.
    void doPrepare() override;
    void doCommit() override;
    void doAbort() override;

    // ---- Submission and exclusive flows. ----

    // The id that now stands for this trigger: the id of a registered
    // instance whose trigger events are all the same (nothing else happens),
    // else the new instance's id.
    long submitFlowInstance(const Ref<WKFlowInstance>& instance, const WKUser& user,
                            const std::string& variables);
    // Gives the instance its id, variables, storage file and working
    // directory, announces it, and starts or queues it. Throws
    // WKEngineException 2095 when no id without a stored instance was found.
    long submit(const Ref<WKFlowInstance>& instance, const WKUser& user,
                const std::string& variables);
    // The last instance id drawn (0 before the first): no instance has had a
    // higher one.
    long getLastInstanceId() { return static_cast<long>(m_idCounter()); }
    // 0 when the instance was registered under its flow's name, else the id
    // of the registered instance it duplicates.
    long addToFlowList(const Ref<WKFlowInstance>& instance);
    // Whether an instance of the same flow is active; the first one found is
    // appended to the list. An instance handed to a pool whose start has not
    // run yet counts as active, whatever its state.
    bool activeInstancesOf(const Ref<WKFlowInstance>& instance,
                           std::list<Ref<WKFlowInstance>>& active);
    bool hasActiveInstance(const Ref<WKFlowInstance>& instance);
    // Starts the first Waiting instance queued behind the flow's instance
    // when none of the flow's instances is active any more.
    void startExclusiveInstance(const Ref<WKFlowInstance>& instance);
    void startArmTransaction(const Ref<WKFlowInstance>& instance);
    void stopArmTransaction(const Ref<WKFlowInstance>& instance);

    // ---- The table. ----

    // Enters an active instance; false when the id is already there.
    bool addToList(long id, const Ref<WKFlowInstance>& instance);
    // Whether the id was there.
    bool removeFromList(long id);
    // Whether an instance of that id was registered under its flow's name.
    bool removeFromFlowList(const Ref<WKFlowInstance>& instance);
    // The active instance, or none.
    Ref<WKFlowInstance> findInstance(long id);
    Ref<WKFlowInstance> findActiveInstance(long id) override { return findInstance(id); }
    // The active instance, else the stored one, else none. Exceptions of the
    // storage reach the caller.
    Ref<WKFlowInstance> getInstance(long id) override;
    // The active instance, or none; the user is not consulted.
    Ref<WKFlowInstance> queryFlowInstance(const WKUser& user, long id);
    // The active instance, else the stored one, else WKEngineException 2015.
    Ref<WKFlowInstance> getFlowInstancePtr(long id);
    // Every active id in ascending order.
    void getAllRunningInstanceIds(const WKUser& user, std::list<long>& ids);
    bool hasNoActiveInstances() override;

    // ---- Flow events and the completion of ended instances. ----

    void processFlowEvent(WKFlowEvent* event);
    bool addToEndedFlows(const Ref<WKFlowInstance>& instance);
    // The periodic pass: completes the ended instances whose work is over,
    // and goes on at once, for a short while, with those that ended meanwhile.
    void processEndedFlows();

    // ---- Control of instances and their work items. ----

    // Result codes of the work-item operations. An item the instance does
    // not have is refused as any other (kItemNotFound is a kItemRefused),
    // and told apart only so that the client reads why.
    enum ItemResult : int {
        kItemDone = 1,
        kItemRefused = 2,
        kItemAccessDenied = 3,
        kItemNotFound = 4
    };
    // The numbers of the refusals of an item name without an instance id
    // and of an item of another kind than the request is for.
    static constexpr int kNoInstanceIdRefusal = 26483;
    static constexpr int kOtherKindRefusal = 26484;

    void resumeFlowInstance(const WKUser& user, long id);
    void suspendFlowInstance(const WKUser& user, long id);
    void killFlowInstance(const WKUser& user, long id);
    void clearStartingPoint(const WKUser& user, long id);
    void unsetJobAsRerunStartPoint(const WKUser& user, long id, const std::string& item,
                                   bool jobArray);
    void setJobAsRerunStartPoint(const WKUser& user, long id, const std::string& item,
                                 bool jobArray, bool runExitedElements,
                                 const std::vector<int>& indexes,
                                 const std::list<std::string>& elements);
    int releaseJobArray(const WKUser& user, const std::string& item);
    int holdJobArray(const WKUser& user, const std::string& item);
    int releaseJob(const WKUser& user, const std::string& item);
    int holdJob(const WKUser& user, const std::string& item);
    int killJobInstance(const WKUser& user, const std::string& item);
    int killJobArrayInstance(const WKUser& user, const std::string& item);
    int killSubflowInstance(const WKUser& user, const std::string& item);
    int killFlowArrayInstance(const WKUser& user, const std::string& item);
    // 1 when the instance filled the tables, else 2; 3 (kItemAccessDenied)
    // when the caller may not see the instance.
    int getJobVarsInfo(const WKUser& caller, const std::string& item,
                       WKFlowInstance::VarsTable& user, WKFlowInstance::VarsTable& environment,
                       WKFlowInstance::VarsTable& global);
    int getJobArrayVarsInfo(const WKUser& caller, const std::string& item,
                            WKFlowInstance::VarsTable& user, WKFlowInstance::VarsTable& environment,
                            WKFlowInstance::VarsTable& global);
    // Marks a job of a finished (Exit or Killed) stored instance complete.
    void setJobComplete(const WKUser& user, long id, const std::string& job);

    // ---- Reruns and manual runs. ----

    // Runs an ended instance again: an active one in place through its
    // controller, a completed one back from the finished instances, started
    // or queued behind the active instance of its exclusive flow. With
    // startPointsOnly only the marked start points run again.
    void rerunFlowInstance(const WKUser& user, long id, const std::string& variables,
                           bool startPointsOnly);
    void rerunActiveFlowInstance(const WKUser& user, long id, const std::string& variables,
                                 bool startPointsOnly);
    // Runs an instance again with a new definition, which takes the place of
    // the old one; with refresh the definition is only put in place, without
    // beginning a new run. WKEngineException 2069 when the document gives no
    // definition or instance, 2074 when a refresh changed an instance that
    // had completed.
    void rerunFlowInstanceWithNewDef(const WKUser& user, const std::string& document, long id,
                                     const std::string& variables, bool startPointsOnly,
                                     bool refresh);
    // The definition of the document, prepared as a draft for the user and
    // with its dynamic items expanded; empty when the expansion failed.
    static Ref<WKFlow> parseNewDefinition(const WKUser& user, const std::string& document);
    // Runs one job, or a job array, of an instance by hand; a completed
    // instance comes back among the ended ones until the item has run.
    // 1 done, 2 refused by the instance, 3 the caller may not.
    int runJobInstance(const WKUser& user, const std::string& item);
    int runJobArrayInstance(const WKUser& user, const std::string& item, bool runExitedElements);

    // The id before the first ":" of "id:flow:item"; the name keeps what
    // follows that ":". A name without ":" gives 0 and stays as it is.
    static long splitInstanceId(std::string& name);
    // As splitInstanceId, for the item name a request gives: a name without
    // ":" names no instance, refused naming it (kNoInstanceIdRefusal).
    static long requestedInstanceId(std::string& name);
    // The access check of an instance's owner against the user: the rights
    // are those on an object the owner owns.
    static bool allowed(const Ref<WKFlowInstance>& instance, const WKUser& user, int code);

  private:
    using InstanceList = std::list<Ref<WKFlowInstance>>;
    using InstanceQueue = std::deque<Ref<WKFlowInstance>>;

    // A task of a pool that starts one instance and keeps it alive meanwhile.
    class StartTask;

    WKFlowManager();

    // The END and NEW subscriptions and the periodic pass; made once a
    // reference holds the manager.
    void subscribe();
    void _recover();
    void _startup();
    // Restored instances that had ended before this start wait among the
    // ended ones again.
    void takeBackEnded();
    void _cleanup();
    // Lets go of every instance the tables hold, several at once.
    void releaseInstances();

    // Draws ids until one has no stored instance.
    long drawInstanceId();
    void setupWorkingDirectory(const Ref<WKFlowInstance>& instance);
    void sendTriggerUpdate(const Ref<WKFlowInstance>& instance);
    // "Starting flow" with the work item the active instance waits for.
    void logCannotRun(const Ref<WKFlowInstance>& instance, const Ref<WKFlowInstance>& active);
    // Hands the instance's start to the general pool, or to the start pool,
    // counting it active until its start has run.
    void startOnPool(const Ref<WKFlowInstance>& instance, ThreadPool* pool);
    void startFinished(long id);
    void endReplayedHistory();
    // The completion steps of one ended instance.
    void completeInstance(const Ref<WKFlowInstance>& instance);
    // An ended instance whose finished form could not be stored: it stays
    // active and ended, for the next pass to store; said when tell is set.
    void keepUntilStored(const Ref<WKFlowInstance>& instance, bool tell);
    // One round of the pass: how many instances it completed; `more` set
    // when it left complete ones for the next round.
    size_t completeEndedFlows(bool& more);
    void sendMail(const Ref<WKFlowInstance>& instance, bool end);
    // One end of takeInEnds.
    void takeInEnd(const Ref<WKFlowInstance>& instance, int64_t order);
    // Before an active instance that ended begins its next run: the end
    // mail of the run that ended, when its END has not been taken in yet.
    // The take-in, which comes later, finds the END of a run before the
    // instance's current one and tells nothing; under load a rerun came
    // before it, and the end went unmailed. Composed now, from the state
    // the run ended in. Each holds the instance's controller lock, so that
    // one of the two mails the end, once.
    void tellEndBeforeItsRerun(const Ref<WKFlowInstance>& instance);

    static std::string flowNameOf(const Ref<WKFlowInstance>& instance);
    // The flow's "Exclusive" is exactly "Yes".
    static bool isExclusive(const Ref<WKFlowInstance>& instance);
    // A catalogue message with one parameter, logged at its severity as
    // "operation: text".
    static void logCatalogue(int number, int severity, const char* operation,
                             const std::string& parameter);
    static void logCatalogue(int number, int severity, const char* operation, long parameter);
    // A FLOW record about the instance; an empty user stands for its owner.
    static void logFlowHistory(const Ref<WKFlowInstance>& instance, const std::string& action,
                               const std::string& data, const WKUser& user);
    // The active or stored instance of an id, else WKEngineException 2015.
    Ref<WKFlowInstance> activeOrStored(long id, const char* operation);
    // Resume, suspend and kill share their frame.
    void controlInstance(const WKUser& user, long id, int operation);
    // The kind of the instance's work item of that full name (with the
    // instance id), at any level; none when it has no such item.
    static std::optional<WKWorkItemInfo::Kind> kindOfItem(WKFlowInstance& instance,
                                                          const std::string& item);
    // A request for one kind of item that names an item of another kind is
    // refused naming both (kOtherKindRefusal): "not found" or "not in
    // a state that allows this" would send the user looking for the wrong
    // fault.
    static void requireKind(WKFlowInstance& instance, const std::string& item,
                            WKWorkItemInfo::Kind wanted);
    // What an item operation on the kind that the instance did not do
    // answers.
    static int refusedItem(WKFlowInstance& instance, const std::string& item,
                           WKWorkItemInfo::Kind wanted);
    // Hold, release and kill of work items share their frame.
    int controlItem(const WKUser& user, const std::string& item, int operation);
    int itemVars(const WKUser& caller, const std::string& item, WKFlowInstance::VarsTable& user,
                 WKFlowInstance::VarsTable& environment, WKFlowInstance::VarsTable& global,
                 bool jobArray);
    // Reruns and manual runs: a completed instance back in the tables.
    void takeBackCompleted(const Ref<WKFlowInstance>& instance, const char* operation);
    // Takes the table lock once no completion of the instance is under way,
    // and returns holding it: the completion judges its instances under the
    // same lock, so a rerun or manual run finds the instance either running
    // (in the table, no complete flag) or completed (out of the table).
    void lockTableSettled(long id, const char* operation);
    void leaveFinishedCache(long id, const char* operation);
    // A completed instance taken back for a run that was refused goes back
    // to the finished ones as it was (under the table lock).
    void giveBackTaken(const Ref<WKFlowInstance>& instance);
    [[nodiscard]] bool queueBehindExclusive(const Ref<WKFlowInstance>& instance,
                                            const char* operation);
    int runItem(const WKUser& user, const std::string& item, bool jobArray, bool runExitedElements);
    // A job or job array that ended its instance in Exit or Killed, run by
    // hand, reruns the instance from it; false (nothing done) for any other.
    bool goOnFromFailedItem(const WKUser& user, long id, const std::string& full,
                            const std::string& name, bool jobArray, bool runExitedElements,
                            int& answer);
    // The start-point operations share their frame.
    void startPointOperation(const WKUser& user, long id, const std::string& item, int operation,
                             bool jobArray, bool runExitedElements, const std::vector<int>& indexes,
                             const std::list<std::string>& elements);

    Mutex m_tableLock{LockRank::kManager};
    int m_endSubscriptionId = 0;
    int m_newSubscriptionId = 0;
    WKPersistentCounter m_idCounter;
    std::map<long, Ref<WKFlowInstance>> m_activeInstances;
    std::map<std::string, WKRegisteredInstances> m_instancesByFlow;
    // Ids handed to a pool whose start has not yet run: they count as active,
    // so two quick triggers of an exclusive flow never both start.
    std::set<long> m_starting;
    // The instances restored at start-up whose restart has not yet run: the
    // history recognises what they record again until the last has.
    std::set<long> m_restarting;
    std::map<long, Ref<WKFlowInstance>> m_endedFlows;
    Mutex m_endedLock{LockRank::kManager};
    // Counts every instance put among the ended ones, so that the pass sees
    // whether more came while it ran.
    uint64_t m_endedArrivals = 0;
    // The instances whose end is being taken in, each with the ENDs of it
    // that came meanwhile, to be taken in after it one at a time: an END of
    // a rerun is an end of its own, with its own mail.
    std::map<long, std::deque<std::pair<Ref<WKFlowInstance>, int64_t>>> m_endsTakenIn;
    // The ended instances whose finished forms could not be stored (a full
    // disk): each pass tries them again, and says so once a minute for each.
    // Only the completion pass uses it.
    std::map<long, WKRepeatedFailure> m_unstored;
    std::map<std::string, InstanceQueue> m_exclusiveQueue;
    Mutex m_exclusiveLock{LockRank::kManager};
    std::unique_ptr<ThreadPool> m_startPool;
    // Takes in the ends of instances, side by side.
    std::unique_ptr<ThreadPool> m_endPool;
    // The stores of starts under way on the general pool, which outlives the
    // instance storage at shutdown: the cleanup lets none begin any more and
    // waits for those begun.
    std::mutex m_storesLock;
    std::condition_variable m_storesDone;
    int m_stores = 0;
    bool m_storesClosed = false;
};
