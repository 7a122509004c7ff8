#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "common/WKPersistent.h"
#include "common/WKUpdateMsg.h"
#include "event/WKSubscriber.h"
#include "flow/WKExceptionHandlerList.h"
#include "instance/WKEventState.h"
#include "instance/WKJobControlInfo.h"
#include "instance/WKWorkItemIndex.h"
#include "instance/WKWorkItemInfo.h"

class WKEvent;
class WKEventDef;
class WKFlow;
class WKFlowArrayEvent;
class WKFlowArrayEventGenerator;
class WKFlowArrayInstance;
class WKFlowArrayInstanceInfo;
class WKFlowEvent;
class WKFlowEventGenerator;
class WKFlowExceptionWatch;
class WKFlowInstance;
class WKJobArrayEvent;
class WKJobArrayEventGenerator;
class WKJobArrayInstanceInfo;
class WKJobBranchInfo;
class WKJobEvent;
class WKJobInstance;
class WKJobInstanceInfo;
class WKSubFlowInstanceInfo;
class WKUser;
struct ProxyDependant;

// The engine of one flow instance (a top-level instance, a sub-flow or a flow
// array element). It receives the events its work items wait for from the
// switchboard, applies them to the instance's records, starts the items whose
// dependencies are met, and carries out what users and other components ask
// of the instance.
//
// Every operation on the work items runs under the controller's recursive
// lock (the "instance lock" of the log lines); operations call each other
// with it held. Lock order: managers, then a parent's controller, a flow
// array's lock, its elements' and sub-flows' controllers, then the generator,
// handler-manager and switchboard locks, then the job-instance, definition
// and instance-data locks (LockRank). The rerun flag has a small lock of its
// own, taken last and alone.
//
// The controller holds its instance by a plain pointer: the instance owns the
// controller, never the other way round. The pointer is cleared when the
// instance goes (releaseOwner) or is cleaned up, and every operation that
// finds it cleared logs "Finished flow instance no longer exists..." and does
// nothing.
//
// The implementation is split by area over the WKFlowInstanceController*.cpp
// files, one per area; the sections below follow them.
class WKFlowInstanceController : public WKSubscriber, public WKPersistent {
  public:
    // Named "WKFlowInstanceController"; no factory: a controller is never
    // written to an archive.
    static const WKRuntimeClass runtimeClass;
    // Job, flow, job array and flow array events to their handlers.
    static const WKEventRoutingTable routingTable;

    // Topics of the update messages.
    static const char* const kFlowInstancesTopic;
    static const char* const kFlowInstanceIntsTopic;
    static const char* const kManualJobsTopic;
    static const char* const kAlarmsTopic;

    // Per kind of work item: batch job id to that job's variables.
    using VarsTable = std::map<int, std::map<std::string, std::string>>;
    // One update message and its topic; no topic: nothing to send.
    using Update = std::pair<std::string, WKUpdateMsg>;

    // Made by the instance it serves; nothing is locked or subscribed.
    explicit WKFlowInstanceController(WKFlowInstance* owner);
    ~WKFlowInstanceController() override;
    WKFlowInstanceController(const WKFlowInstanceController&) = delete;
    WKFlowInstanceController& operator=(const WKFlowInstanceController&) = delete;

    // ---- The object, its lock and its life (WKFlowInstanceController.cpp). ----

    const WKEventRoutingTable* getRoutingTable() const override;
    // The switchboard's delivery: __inform(event, true).
    void __inform(const Ref<WKEvent>& event) override;
    // Routes the event to its handler and informs every work item of it;
    // with submit false no item is started.
    void __inform(const Ref<WKEvent>& event, bool submit);
    // The instance's name; its id, or 0 once it is gone.
    std::string getClassName() const override;
    int64_t getSubscriptionKey() const override;
    const WKRuntimeClass* getRuntimeClass() const override;

    // The controller lock; recursive.
    void lock();
    void unlock();
    // What the counts of its locks come to (see Mutex::uses).
    uint32_t lockUses() const { return m_lock.uses() + m_rerunLock.uses() + m_ownerLock.uses(); }
    // Ranks the lock by how deep the instance lies in its tree, so that the
    // lock order check sees parents locked before children. Only before the
    // instance is shared.
    void setNestingDepth(int depth);
    // The instance the controller serves; none once it is gone.
    WKFlowInstance* getFlowInstance() const { return m_flowInstance.load(); }
    // Called by the instance as it goes: afterwards every operation finds it
    // gone.
    void releaseOwner();

    bool rerunSet();
    void setRerun(bool rerun);
    // Clears the rerun flag and, for a finished instance, tells its end: the
    // rerun that held it back will not come.
    void releaseHeldEnd();

    // Starts the instance: a Waiting one becomes Running and announces it;
    // then the ready work items start.
    void start();
    // Registers and subscribes every event the instance and its items need.
    void registerEvents(bool registerFlowHandlers);

    // Done, Killed or Exit.
    static bool isJobStateFinished(int state);
    // The text after the first ":"; empty when there is none.
    static std::string getShortName(const std::string& name);

    // ---- Work items by name, and their variables (Lookup.cpp). ----

    // In this instance's own map of the kind only; none when absent. The
    // typed look-ups are this with the kind's record type.
    WKWorkItemInfo* getInfoByName(WKWorkItemInfo::Kind kind, const std::string& name);
    WKJobInstanceInfo* getJobInfoByName(const std::string& name);
    WKJobArrayInstanceInfo* getJobArrayInfoByName(const std::string& name);
    WKSubFlowInstanceInfo* getSubFlowInfoByName(const std::string& name);
    WKFlowArrayInstanceInfo* getFlowArrayInfoByName(const std::string& name);
    Ref<WKJobInstance> getJobPtrByName(const std::string& name);
    // The item name of the definition after its first ":".
    std::string getDepWorkItemShortName(const Ref<WKEventDef>& definition);
    // The variables of the job (job array) of that name here, else in the
    // first sub-flow or flow array element that has it; false when none has.
    bool getJobVarsInfo(const std::string& name, VarsTable& user, VarsTable& environment,
                        VarsTable& global);
    bool getJobArrayVarsInfo(const std::string& name, VarsTable& user, VarsTable& environment,
                             VarsTable& global, bool stripIndexes);
    // Records the top-level instance of the tree and hands it to every
    // sub-flow and flow array below.
    void setMainFlowInstance(WKFlowInstance* mainInstance);
    WKFlowInstance* getMainFlowInstance() const;
    // The rerun count of every flow exception handler of the definition.
    void updateHandlerInfo(const Ref<WKEventDef>& definition, int count);
    // Replaces the flow exception handlers by copies of the given ones.
    void updateExceptionHandlers(const WKExceptionHandlerList& handlers);
    // Gives the arrived event's definition the attributes it lacks.
    void copyMissingAttributes(const Ref<WKEvent>& event, const Ref<WKEventDef>& awaited);

    // By qualified name (the instance id, ":" and the path) through the whole
    // tree: the instance of that name, and the records of the instance that
    // owns the item. None when there is no such item.
    Ref<WKFlowInstance> findSubFlowByNameRecursive(const std::string& name);
    WKJobInstanceInfo* findJobInfoByNameRecursive(const std::string& name);
    WKJobArrayInstanceInfo* findJobArrayInfoByNameRecursive(const std::string& name);
    WKSubFlowInstanceInfo* findSubFlowInfoByName(const std::string& name);
    WKFlowArrayInstanceInfo* findFlowArrayInfoByName(const std::string& name);
    // Whether the running instance's definition holds a proxy event for the
    // location; false once the instance has finished.
    bool hasProxyFor(const std::string& location, std::string& found);
    void getProxyDependants(std::list<ProxyDependant>& dependants, const std::string& location);

    // ---- History records and update messages (Records.cpp). ----

    // "Finished flow" of the controller's own instance.
    void recordFinishedFlow(const Ref<WKFlowInstance>& instance);
    // A FLOW record of the action; an empty user stands for the owner.
    static void recordFlowAction(const std::string& action, const Ref<WKFlowInstance>& instance,
                                 const WKUser& user);
    // A JOB record of the action; an empty user stands for the job's user.
    // An action the batch system reported (a requeue) carries the time it
    // did, by which a report read again is known.
    static void recordJobAction(const Ref<WKJobInstance>& job, const std::string& action,
                                const WKUser& user, const WKDateTime& step = WKDateTime());
    // "Execute job" of the start the batch system made at that time (unset:
    // now); a start read again is known by it, a requeued run's next start
    // is another.
    static void recordExecuteJob(const Ref<WKJobInstance>& job,
                                 const WKDateTime& started = WKDateTime());
    // The same of a run the job no longer holds: its batch job and host are
    // the start's, not the job's.
    static void recordExecuteJob(const Ref<WKJobInstance>& job, int jobId, const std::string& host,
                                 const WKDateTime& started);
    // How a run of a job ended, for its record: as the job shows it, or as
    // a run ended that the job no longer shows.
    struct RunEnd {
        int state = 0;
        int statusCode = 0;
        WKDateTime started;
        WKDateTime finished;
        double cpuUsage = 0;
        static RunEnd of(const WKJobInstance& job);
    };
    // "Finished job", known by the job's finish time from its run's others.
    static void recordFinishedJob(const Ref<WKJobInstance>& job, const std::string& jobIds,
                                  const std::string& indexes);
    static void recordFinishedJob(const Ref<WKJobInstance>& job, const std::string& jobIds,
                                  const std::string& indexes, const RunEnd& end);
    static void recordFinishedJob(const Ref<WKJobInstance>& job);
    // "Finished job" of a run a rerun ended or took over and replaced: its
    // end comes after the job has gone back to waiting, from the event and
    // the run's start (unset: not known); a run a user killed ends Killed.
    static void recordReplacedRunEnd(const Ref<WKJobInstance>& job, const WKJobEvent& event,
                                     bool done, const WKDateTime& started = WKDateTime(),
                                     bool killed = false);
    // The job array's: the ids and index lists of all its submissions.
    static void recordFinishedJob(const Ref<WKJobInstance>& job,
                                  const std::list<Ref<WKJobInstance>>& submissions);
    static void recordFinishedJob(const Ref<WKJobInstance>& job,
                                  const std::list<Ref<WKJobInstance>>& submissions,
                                  const RunEnd& end);
    // "Finished job" of the array's run whose end an exception handler took
    // over: as its elements ended, the array left waiting for its rerun.
    void recordJobArrayRunEnd(WKJobArrayInstanceInfo* record);
    // What a mainframe job's status code means.
    static std::string getConditionText(int statusCode);

    void sendFlowStateUpdate();
    void sendSubFlowStateUpdate(const Ref<WKFlowInstance>& instance);
    void sendJobUpdate(const Ref<WKJobInstance>& job, const std::string& objectName,
                       const std::string& type, int state, const std::string& startTime,
                       double cpuUsage, const std::string& finishTime, int jobId, int exitCode,
                       int index);
    void sendEventTriggerUpdate(const std::string& destination, const std::string& destinationType,
                                const Ref<WKEvent>& event);
    // The messages the send operations hand to the update manager.
    Update makeFlowStateUpdate();
    Update makeSubFlowStateUpdate(const Ref<WKFlowInstance>& instance);
    Update makeJobUpdate(const std::string& objectName, const std::string& type, int state,
                         const std::string& startTime, double cpuUsage,
                         const std::string& finishTime, int jobId, int exitCode, int index);
    // The second message of a manual or alarm job; none for other types.
    Update makeJobFollowUpUpdate(const Ref<WKJobInstance>& job, const std::string& type, int state);
    Update makeEventTriggerUpdate(const std::string& destination,
                                  const std::string& destinationType, const Ref<WKEvent>& event);

    // ---- Cleanup (Cleanup.cpp). ----

    // Lets go of every registration and subscription of the instance and
    // its items, and of the instance itself; the flag also drops the
    // instance's own flow exception bookkeeping.
    void cleanup(bool removeAll);
    // Takes the subscriptions of the controllers of the instances (completed
    // ones, about to be cleaned up) in one exclusive hold of the switchboard;
    // their clean-ups then find none left to take.
    static void leaveSwitchboard(const std::vector<Ref<WKFlowInstance>>& instances);
    // The one clean-up of every kind of item: the kill first when asked,
    // then its awaited events, its kind's own bookkeeping, and its item's
    // registered definitions when asked.
    void cleanupItem(WKWorkItemInfo::Kind kind, WKWorkItemInfo* record, bool kill, bool unregister);
    // Cleans up, kills and drops the records of the kind that a new
    // definition no longer has (the key of each); kFn names the update in
    // the log.
    void removeItems(WKWorkItemInfo::Kind kind, WKFlowInstance& instance,
                     const std::vector<std::string>& removed, const char* kFn);

    // ---- Event registration (Registration.cpp). ----

    // Every item's events in one walk: what its kind registers (an
    // ItemRegistration), then its awaited events.
    void registerItemEvents();
    void registerManualJobs();
    // Follows one job (or one submission of a job array) through the
    // generator of its execution type; the subscription id.
    int subscribeJobEvents(const std::string& name, const Ref<WKJobInstance>& job);
    int subscribeJobArrayEvents(const std::string& name);
    void subscribeFlowEvents(const std::string& name);
    void subscribeFlowArrayEvents(const std::string& name);
    // Subscribes one awaited event and registers it with its generator.
    void registerAndsubscribeEvent(WKEventState& state);
    // Every awaited event of the list, except received repeatable ones.
    void subscribeDependencyEvents(WKEventStateList* events);
    void unregisterAndUnsubscribeEvent(const Ref<WKEventDef>& definition, int subscriptionId);
    // Unregisters the item's registered definitions from their generators.
    void unregisterWorkItem(const std::string& name);
    void unregisterEvents(WKEventStateList* events);
    // Fresh states (not received, not subscribed) for the same definitions.
    static WKEventStateListPtr buildEventList(const WKEventStateList* events);
    static void deleteEventList(WKEventStateListPtr events);
    // The generator that publishes the events of jobs of the execution type:
    // the batch system's ("vyr") for the types it runs, else the type itself.
    static std::string jobEventGeneratorType(const std::string& executionType);

    // ---- Informing work items of events (Readiness.cpp). ----

    // Offers the event to the work items its index says can wait for it,
    // in the order of a walk over all items; to every item when the index
    // cannot narrow the event down.
    void informItems(const Ref<WKEvent>& event, bool submit);
    // Every item of one kind, whatever the event.
    void informKind(WKWorkItemInfo::Kind kind, const Ref<WKEvent>& event, bool submit);
    // Whether the awaited events let the item start: "Or" one of them, "And"
    // (or no combination given) all of them. None to wait for is ready.
    bool isReadyToSubmit(WKEventStateList* events, const std::string& combineType);
    void clearReceivedFlags(WKEventStateList* events);
    // One work item and one event; an empty event is the manual completion of
    // the dependency the definition names (instance then the instance to
    // store). A missing record is refused.
    void informItem(const Ref<WKEvent>& event, const Ref<WKEventDef>& definition,
                    WKWorkItemInfo* record, const Ref<WKFlowInstance>& instance, bool submit);
    // Marks the index of awaited events stale: the records or their awaited
    // events have changed.
    void invalidateItemIndex() { m_itemIndex.invalidate(); }
    // The instances one level down: every sub-flow's instance in key order,
    // then the elements of every flow array that has them, in index order,
    // until ask answers true; whether one did. A missing record throws
    // WKEngineException 2002 (with its key when namesKey); so does a record
    // without its sub-flow or flow array unless skipsMissingItem, and a
    // missing element when requiresElements (else it is passed over).
    // afterSubFlows runs between the sub-flows and the flow arrays.
    struct NestedWalk {
        bool skipsMissingItem = false;
        bool requiresElements = true;
        bool namesKey = false;
        std::function<void()> afterSubFlows;
    };
    using NestedAsk = std::function<bool(WKFlowInstance&)>;
    static bool askNested(WKFlowInstance& instance, const NestedAsk& ask, const NestedWalk& how);
    // The record of the kind under the key; none when there is no such.
    static WKWorkItemInfo* recordOf(WKFlowInstance& instance, WKWorkItemInfo::Kind kind,
                                    const std::string& key);
    // Every record of the instance in walk order: jobs, job arrays,
    // sub-flows, flow arrays, each by key; visit(kind, record), the record
    // possibly null.
    using ItemVisit = std::function<void(WKWorkItemInfo::Kind, WKWorkItemInfo*)>;
    static void walkItems(WKFlowInstance& instance, const ItemVisit& visit);
    // The same, with begin(kind) before the records of each kind, every kind
    // in turn even when it has none: where a kind's own preparation (its
    // generators, what the previous kind gathered) comes in the walk.
    // The visit is told each record's key too.
    using KindBegin = std::function<void(WKWorkItemInfo::Kind)>;
    using KeyedVisit =
        std::function<void(WKWorkItemInfo::Kind, const std::string&, WKWorkItemInfo*)>;
    static void walkItems(WKFlowInstance& instance, const KeyedVisit& visit,
                          const KindBegin& begin);
    // The records in walk order until found(kind, record) holds; whether it
    // held for one.
    using ItemFind = std::function<bool(WKWorkItemInfo::Kind, WKWorkItemInfo*)>;
    static bool findItem(WKFlowInstance& instance, const ItemFind& found);

    // ---- Dependency matching (Matching.cpp). ----

    // Marks every state that waits for the event; matched: one waits for it,
    // updated: one was newly marked. Neither is cleared here.
    void updateDependency(WKEventStateList* events, const Ref<WKEvent>& event, bool& matched,
                          bool& updated);
    // The hand-made event of the first state the definition matches; throws
    // WKEngineException 2036 when none does.
    Ref<WKEvent> createEventManually(WKEventStateList* events, const Ref<WKEventDef>& definition);
    // Gives up the subscription of a repeatable event the item no longer needs.
    void dropRepeatableEvent(const Ref<WKEventDef>& definition, WKEventStateList* events);

    // ---- Running jobs (RunJob.cpp). ----

    // Takes the controller lock only when it is free at once; whether it was
    // taken (then unlock it). For look-ups against the lock order.
    [[nodiscard]] bool tryLock();
    // Hands the job to the agent of its execution type; failures by
    // exception (the job then stays unsubmitted). The name serves the trace.
    void submitToExecAgent(const std::string& name, const Ref<WKJobInstance>& job);
    // The same for the job of the record, marked submitted once handed
    // over; a failure is logged with the job's name and leaves it waiting.
    void handOver(WKJobInstanceInfo& record);
    // The same for the submissions of the array's run by hand that wait
    // unsubmitted; the array is marked submitted once one was handed over.
    void handOver(WKJobArrayInstanceInfo& record);
    // After a new definition: submits the jobs now ready, puts back the
    // submitted ones that are not. With leaveDone, a job that ended Done is
    // left as it ended.
    void submitReadyJobs(bool leaveDone = false);
    int runJob(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
               const WKUser& user);
    void runJob(const Ref<WKJobInstance>& job);
    // At a start: hands over again the runs by hand of the instance's jobs
    // and job arrays, and of its nested instances', that wait still
    // unsubmitted, which a crash took from the agent's queue before the
    // submission was made.
    void submitRunsByHand();
    // An exception handler's rerun has claimed the job: it waits in the state
    // (Waiting, or suspended while waiting) without a batch job and with the
    // rerun-pending mark, under this lock, so that a job event of the claimed
    // run applied before is overridden and one applied after is refused. A
    // run that may still go on is killed first; one whose end raised the
    // exception (runEnded) has nothing left to kill.
    void waitForRerun(const Ref<WKJobInstance>& job, int state, bool runEnded);

    // ---- Job arrays and their elements (JobArray.cpp). ----

    // Builds the array's records and submits them whole, its exited elements
    // or the elements chosen; true when the array was handled. At the start
    // of an instance read back from its file, an array to run its exited
    // elements whose choice this run had made before the stop (the chosen
    // elements were taken back to state 0) runs the chosen ones that had
    // not started.
    bool startJobArrayElements(WKJobArrayInstanceInfo* record);
    // Has the job array generator publish what the element states now say
    // (the array's end once every element has ended). Without the generator
    // catalogue message 26130 under the operation and line.
    void evaluateJobArray(const WKJobArrayInstanceInfo& record, bool isNew, const char* operation,
                          int line);
    void collectExitedElements(WKJobArrayInstanceInfo* record, std::list<int>& indexes, bool reset);
    // The indexes of the elements in state 0, ascending.
    static void unstartedElements(const WKJobArrayInstanceInfo& record, std::list<int>& indexes);
    // New submissions for the chosen indexes, one per range; 2073 when none
    // of them has an element.
    void buildAndSubmitElements(WKJobArrayInstanceInfo* record, const Ref<WKFlowInstance>& root,
                                std::list<int> indexes, bool manual);
    void buildAndSubmitExitedElements(WKJobArrayInstanceInfo* record,
                                      const Ref<WKFlowInstance>& root, bool manual);
    // The elements' states and times in the submissions' provenance.
    void recordElementProvenance(WKJobArrayInstanceInfo* record);
    void runJobArray(WKJobArrayInstanceInfo* record);
    int runJobArray(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
                    bool exitedOnly, const WKUser& user);
    // Whether a job or job array that a user runs alone is followed from
    // here: stored with the instance, so that a start after a stop follows
    // the run on (carryOverRunAlone, with the instance's own subscriptions)
    // and ends it as the run would have ended without the stop.
    bool followsRunAlone() const { return m_jobControl.m_subscriptionId.load() > 0; }
    void carryOverRunAlone();
    void letGoOfRunAlone();
    // Resolves the array's index list, makes an element record per index
    // and a submission per range, each joined to the same submission of the
    // arrays it follows element by element. A list built before is kept;
    // another list starts afresh. WKEngineException 2068 when an array
    // followed element by element has other ranges (or is missing), 2030
    // for an unresolved variable; the index list's own refusals pass on.
    void fillJobArrayInstanceInfoList_(const std::string& name);
    // The same; a failure ends the array (StartFailed, CannotRun, its end
    // events, status 128) and has the instance evaluated: false then.
    bool fillJobArrayInstanceInfoList(WKJobArrayInstanceInfo* record);
    // The index list with its variables substituted in the scope, into
    // output; recorded in the history for the user.
    void substIndexListVars(const std::string& scope, const std::string& text, std::string& output,
                            const std::string& user);
    // Ascending indexes as index-list texts "[first-last:step]".
    static std::list<std::string> buildIndexLists(const std::list<int>& indexes);
    // Every index lies in one range of the job's index list.
    static bool isInIndexList(const Ref<WKJobInstance>& job, const std::list<int>& indexes);
    // Keeps of the indexes those with an element record, ascending, and
    // sets those records to state 0.
    void selectUserSpecifiedElements(WKJobArrayInstanceInfo* record, std::list<int>& indexes);

    // ---- Sub-flows and flow arrays (SubFlows.cpp), submission forms
    // (Form.cpp). ----

    // Starts the ready items of one kind: a Waiting job or job array that
    // is ready, has no dependencies or was found ready while the instance
    // recovered; every sub-flow (flow array) that has no dependencies or
    // whose dependencies are met, except one suspended while waiting or a
    // Waiting one of an instance that has ended with all its work done. A
    // recovering instance starts only those without dependencies.
    void startItems(WKWorkItemInfo::Kind kind) { startReadyItems(&kind); }
    // Starts the ready items of an instance that has not finished.
    void startForRefresh();
    // Submits the portal form of a sub-flow that is one, for its owner: 1
    // when it went out; 0 when it did not, and the sub-flow has then ended.
    int prepareVarsForFlowBasedForm(int instanceId);
    // Ends the form sub-flow in Exit with status 127; under the caller's lock.
    void setFlowBasedSubmissionFormExit();

    // ---- Job events (JobEvents.cpp); job array, flow and flow array events
    // (ItemEvents.cpp). ----

    // Applies the event to its job or job array of this instance, writes the
    // job's records and update, and lets the dependency generators react.
    void processJobEvent(WKJobEvent* event);
    // The element of the event's index: its state, times and the array's
    // totals.
    void setJobIndxState(WKJobEvent* event, WKJobArrayInstanceInfo* record);
    // A step of the run an exception handler took from the job: the run's
    // record, the job left as it waits for its rerun.
    void recordTakenRunStep(const Ref<WKJobInstance>& job, int type, const WKJobEvent& event);
    // A run whose end comes after the job has moved on to another: its start,
    // and whether a user's kill (not the rerun) ended it.
    struct ReplacedRun {
        WKDateTime started;
        bool killed = false;
    };
    // Keeps the start of the job's run as a rerun kills it, for the record of
    // its end; the run once that end has come.
    void noteReplacedRun(const Ref<WKJobInstance>& job, bool killed = false);
    ReplacedRun takeReplacedRun(int run);
    // Before a job killed by a user goes back to waiting for a new run: while
    // its batch job has not told of its end, that end is of the killed run.
    void setKilledRunApart(const Ref<WKJobInstance>& job);
    // The batch submission of the array named like the event's item; none
    // when there is no such submission.
    Ref<WKJobInstance> getJobInstanceFromArrayInfo(WKJobEvent* event,
                                                   WKJobArrayInstanceInfo* record);
    // The job of the event's item in this instance's job map; none when
    // absent.
    Ref<WKJobInstance> getJobPtr(WKJobEvent* event);
    void processJobArrayEvent(WKJobArrayEvent* event);
    void processFlowEvent(WKFlowEvent* event);
    void processFlowArrayEvent(WKFlowArrayEvent* event);
    // A Done, Exit or End of a sub-flow or flow array: has the instance
    // evaluated for its end unless the instance's end behaviour says
    // otherwise.
    void evaluateOnItemEnd(const Ref<WKFlowInstance>& instance, int type);

    // ---- Manual completion (Manual.cpp). ----

    // Makes the job of the path Done as if it had run, without evaluating
    // the flow; the path's part from the position on lies below this
    // instance (sub-flows and flow array elements are passed through).
    void setJobComplete(const std::string& path, int position, const WKUser& user);
    // Marks the item's awaited event of the definition received by hand.
    // WKEngineException 2038 in an instance that is not running, 2034 for an
    // unknown item.
    void completeDependency(const std::string& name, const Ref<WKEventDef>& definition,
                            const WKUser& user);

    // ---- A new definition for a running instance (Update.cpp). ----

    // Merges the structure of an instance built from the new definition into
    // this one; whether any work item was added or taken away, here or in
    // the sub-flows and flow array elements below. False for no instance.
    // The definition the instance ran on before is left to the caller, who
    // knows when the instance keeps the new one.
    bool updateDefinition(const Ref<WKFlow>& flow, const Ref<WKFlowInstance>& instance);
    // The one merge of every kind: the running records take what their
    // counterparts say, those without one go, and the new tree's items the
    // instance lacks are entered; what differs by kind is an ItemMerge.
    // Whether one was added or taken away; false also at a record without its item
    // (message 26128), where the merge of that kind stops.
    bool updateItems(WKWorkItemInfo::Kind kind, const Ref<WKFlowInstance>& fresh);
    // Keeps the awaited events both lists have (with what was received),
    // unregisters the ones only the running list has and adds copies,
    // subscribed, of the ones only the new list has.
    void updateEventList(WKEventStateListPtr& running, const WKEventStateList* fresh);

    // ---- Completion (Completion.cpp). ----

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
    // Whether a waiting item's awaited events can no longer let it start: a
    // condition on the end of a job, job array, sub-flow or flow array of
    // this instance is decided once that item's run is over, and "And" fails
    // with one condition decided against it, "Or" with all of them.
    bool cannotStartAnyMore(const WKEventStateList* events, const std::string& combineType);
    // An item that waits for nothing but such events holds nothing up: it
    // cannot run in this run (a rerun resets it with what it waits for).
    bool waitsInVain(const WKWorkItemInfo& record);

    // ---- Mail (Mail.cpp). ----

    // Composes the mail "FlowStateMailWhen" asks for in the instance's state
    // into the text; false, the text unchanged, when none is wanted. forStart:
    // the mail of the instance's start, which an instance that has already
    // ended does not get (its end sends the end's mail).
    bool getMailContent(std::string& text, int limit, bool forStart = false);
    // The failed work items of the instance, through its sub-flows and flow
    // arrays; nothing once the text is longer than the limit (in bytes).
    void appendFailedItems(std::string& text, int limit);

    // ---- Hold and release (Hold.cpp). ----

    // By the item's name without the instance id, here or in the sub-flow or
    // flow array element that has it (every element when the name gives the
    // array no index): 1 when held (released), 0 when the item was not in a
    // state for it. WKEngineException 2025 for an unknown item, 2054 for a
    // type that cannot be held, 2055 (2056) naming the elements that refused.
    int releaseJob(const std::string& name, const WKUser& user);
    int holdJob(const std::string& name, const WKUser& user);
    int releaseJobArray(const std::string& name, const WKUser& user);
    int holdJobArray(const std::string& name, const WKUser& user);

    // ---- Kill (Kill.cpp). ----

    // Jobs by the name of their execution agent, the names ascending and
    // each agent's jobs in the order they were added.
    using AgentJobList = std::map<std::string, std::list<Ref<WKJobInstance>>>;

    void kill(const WKUser& user, bool internal);
    // Every item of the instance in one walk: the killable jobs by agent,
    // each job array, and the sub-flows and flow arrays not Waiting in their
    // own instances.
    void killItems(const WKUser& user, bool internal);
    // The kill of the item of the kind by its name on a user's word: this
    // instance's own item, else the first sub-flow or flow array element
    // (searched in key and index order) that kills it; whether one did.
    bool killByName(WKWorkItemInfo::Kind kind, const std::string& name, const WKUser& user);
    // The kill of one item of any kind on a user's word (an ItemKill): a job
    // that is neither Waiting nor finished, a job array that is neither
    // finished nor held nor Waiting unsubmitted, a sub-flow or flow array
    // unless it is Waiting or Killed; whether it was killed.
    bool killItem(WKWorkItemInfo* record, const WKUser& user);
    void killJobInstance(const Ref<WKJobInstance>& job, WKJobArrayInstanceInfo* record);
    // At the start of an instance read back from its file: a job array
    // killed before the stop whose elements have not all reported their
    // ends is killed again, since the stop may have come before its agent
    // passed the kill on; it ends once none of them runs any more.
    void resumeKilledJobArrays();
    // Hands the jobs to their agent's kill and marks them Killed; with flag
    // false the walk stops at the first job that is Waiting or finished. An
    // agent that is not registered is reported and its jobs are left alone.
    void killJobHelper(const std::string& agentName, const std::list<Ref<WKJobInstance>>& jobs,
                       bool flag);
    static void addToAgentJobList(const Ref<WKJobInstance>& job, AgentJobList& list);
    // A FLOW record of the action on the flow array; an empty user stands
    // for the array's owner.
    static void recordFlowArrayAction(const std::string& action,
                                      const Ref<WKFlowArrayInstance>& array, const WKUser& user);

    // ---- Suspend and resume (Suspend.cpp). ----

    // Running becomes Suspended and Waiting WaitSuspended; its jobs are
    // suspended through their agents, its sub-flows and flow arrays in their
    // own controllers. A suspended or finished instance is left as it is.
    void suspend(const WKUser& user);
    // The way back; throws WKEngineException 2038 once the instance is gone.
    void resume(const WKUser& user);
    // Which way the steps change states: defined with them.
    struct SuspendDirection;

    // ---- Rerun and reset (Rerun.cpp); flowing branches, overlap paths and
    // the rerun permission (Branches.cpp). ----

    // The whole instance again from the beginning; a Killed one stays as it
    // is. The rerun flag is clear afterwards, whatever happened.
    void rerun();
    // Every record thrown away and built again from the definition.
    void reset();
    void resetEverything();
    // Every item back to Waiting in place, keeping the records.
    void resetForRerun();
    // Resets the rerun points (start points, and with startPointsOnly false
    // the exited and killed items) with everything downstream of them;
    // whether anything was reset.
    bool resetExitElements(bool startPointsOnly);
    // The rerun of an instance the flow manager holds as active. Throws
    // WKEngineException 2058 (an overlap), 2059 or 2060 (nothing to rerun).
    void rerunActiveFlowInstance(const std::string& variables, bool startPointsOnly);
    // Whether no rerun point has a running or submitted item downstream; the
    // blocking item's name goes into the text.
    bool canRerun(bool startPointsOnly, std::string& blocking);
    bool anyRerunSet();
    void setRerunRecursively(bool rerun);
    bool jobHasExecHost(const std::string& name);
    // The index list ("[first-last:step]") of the job array range that goes
    // to the batch system as one batch array under the name ("<array>%<n>");
    // empty when no job array of this instance has such a range.
    std::string getRangeIndexList(const std::string& name);
    // The job array's submission of that name ("<array>%<n>"), or none.
    Ref<WKJobInstance> findArraySubmission(const std::string& name);
    // The indexes of the elements of the submission's array that have
    // started (they run or have ended) in this run of the array.
    std::set<int> startedElements(const std::string& submissionName);

    // Node name to the dependents already handled from it; one per reset.
    using ResetRegistry = std::map<std::string, std::set<std::string>>;
    // Resets everything downstream of the item, dependents first; false
    // when the item was walked before or names nothing. WKEngineException
    // 2002 for an empty branch or a dependent the instance lacks.
    bool resetFlowingBranch(const Ref<WKJobBranchInfo>& branch, ResetRegistry& registry);
    // Whether an item downstream is running or submitted; its name goes into
    // the text.
    bool hasOverlapPath(const Ref<WKJobBranchInfo>& branch, std::set<std::string>& visited,
                        std::string& blocking);

    // ---- Rerun start points (StartPoints.cpp). ----

    // The element list: "ALL", "FAILED" (elements in Exit) or indexes as
    // decimal texts, for the innermost flow array of the path.
    void setJobAsRerunStartPoint(const std::string& path, int position, const WKUser& user,
                                 const std::list<std::string>& elements);
    void unsetJobAsRerunStartPoint(const std::string& path, int position, const WKUser& user);
    void setJobArrayAsRerunStartPoint(const std::string& path, int position, const WKUser& user,
                                      bool runExitedElements, const std::vector<int>& indexes,
                                      const std::list<std::string>& elements);
    void unsetJobArrayAsRerunStartPoint(const std::string& path, int position, const WKUser& user);
    // Clears every mark of the instance and of all instances inside it.
    void unsetJobArrayAsRerunStartPoint(const WKUser& user);

    enum class StartPointOp { kSetJob, kUnsetJob, kSetJobArray, kUnsetJobArray };

  private:
    // What differs by kind in the merge of a new definition, in the clean-up
    // and in the registration of an item (visitors over the kinds).
    class ItemMerge;
    class ItemRelease;
    class ItemRegistration;
    class ItemKill;
    class ItemExitReset;

    // Starts an item whose events are met (or marks it to start while the
    // instance recovers).
    void startItem(WKWorkItemInfo& record, WKFlowInstance& owner);
    void submitJobArrayRanges(WKJobArrayInstanceInfo& record);
    void startPointOperation(StartPointOp op, const std::string& path, int position,
                             const WKUser& user, bool runExited, const std::vector<int>& indexes,
                             const std::list<std::string>& elements);
    void markInFlowArrayElements(StartPointOp op, WKFlowArrayInstance& array,
                                 const std::string& path, size_t p, const WKUser& user,
                                 bool runExited, const std::vector<int>& indexes,
                                 const std::list<std::string>& elements);
    void clearInFlowArrayElements(StartPointOp op, WKFlowInstance& instance,
                                  WKFlowArrayInstance& array, const std::string& path, size_t start,
                                  size_t p, const WKUser& user);
    void markItem(StartPointOp op, WKFlowInstance& instance, const std::string& path,
                  const WKUser& user, bool runExited, const std::vector<int>& indexes);
    // The reset of one selected job array of resetExitElements; whether it
    // was reset.
    bool resetExitedJobArray(WKJobArrayInstanceInfo& record, ResetRegistry& registry);
    // The steps shared by reset (false) and resetEverything (true).
    void rebuild(bool everything);
    // The sub-flow instances, copied under the controller lock.
    std::vector<Ref<WKFlowInstance>> subFlowsCopy();
    // The reset of a dependent met on a flowing branch.
    void resetDependent(const Ref<WKJobBranchInfo>& dependent, const WKEventState& matched);

  private:
    // completeDependency's names as a client may give them: whether an item
    // of any kind has the name here or below; the run-time name of the item
    // that the name given names; and the definition bound as the awaited
    // ones of that item were bound.
    bool hasItemNamed(const std::string& name);
    std::string itemOfThisRun(WKFlowInstance& instance, const std::string& name);
    void bindToThisRun(WKFlowInstance& instance, const std::string& item,
                       const Ref<WKEventDef>& definition);
    // setJobComplete of a job in the sub-flow or flow array element that the
    // path names up to the colon.
    void completeBelow(const std::string& path, size_t start, size_t colon, const WKUser& user,
                       WKFlowInstance& instance);
    // Hold and release: the frame that finds the item here or below, and
    // the release of a held item (whether it may be submitted now).
    using ItemForwarder = int (WKFlowInstance::*)(const std::string&, const WKUser&);
    using ItemHere = std::function<int(WKFlowInstance& instance, bool& here)>;
    enum Release : int { kNotHeld = 0, kReleasedOnly = 1, kReleasedToSubmit = 2 };
    int actOnItem(const char* operation, const std::string& name, const WKUser& user,
                  ItemForwarder forward, int elementsFailed, const ItemHere& here);
    int releaseHeld(const char* operation, const std::string& name, const Ref<WKJobInstance>& job,
                    WKFlowInstance& instance, const WKUser& user);

    // The steps of suspend and resume, given their direction: every item in
    // one walk (an ItemSuspension), and one agent's jobs: the agent is
    // asked, then the jobs change state. An agent that is not registered is
    // logged (26352) and its jobs stay.
    class ItemSuspension;
    void changeItems(const SuspendDirection& direction, const WKUser& user);
    void changeJobsByAgent(const SuspendDirection& direction, const std::string& agent,
                           const std::list<Ref<WKJobInstance>>& jobs, const WKUser& user);
    // The batch system has told of a job that was suspended before it knew
    // the job: its agent stops the batch job, so that the job runs no more
    // than its instance does. The agent carried out that suspend itself
    // unless the daemon stopped in between; a second stop is a no-op.
    void suspendArrivedJob(const Ref<WKJobInstance>& job);

    // A counted reference to the instance while it lives, for the length of
    // an operation; none once it is gone or going. Under the controller lock.
    Ref<WKFlowInstance> holdOwner() const;
    // Clears both instance pointers; under the controller lock.
    void forgetOwner();
    // The generator registered as "flow_except" when it is the flow exception
    // event generator; otherwise none, said in the operation's log line.
    static Ref<WKFlowExceptionWatch> flowExceptionGenerator(const char* operation);
    // Has the flow event generator decide whether the instance has ended.
    // Without a generator registered as "flow": catalogue message 26130 under
    // the operation and WKCommonException 2.
    void evaluateFlow(const char* operation, int line);
    // The same, asked by an event's handler: while __inform holds the end
    // (it routes the event before it tells the waiting items of it), the
    // evaluation is only noted and __inform runs it once the items are told.
    void evaluateFlowOnEvent(const char* operation, int line);
    // Routes the event with the end held; whether the handler asked for the
    // end to be evaluated.
    bool routeHoldingEnd(const Ref<WKEvent>& event);
    // Names the item that keeps the tree from finishing in the main
    // instance (the stored one when the link to it is not set).
    void markPending(const std::string& itemName, const char* kind);
    // The composition shared by the state messages.
    static void setStateChangeHeader(WKUpdateMsg& message, const std::string& type,
                                     const WKFlowInstance& instance);
    static void setOperationHeader(WKUpdateMsg& message, const std::string& operation,
                                   const WKFlowInstance& instance);
    // Hands a message over unless it has no topic.
    static void post(const Update& update);
    // The generator registered as "jobarray"; without it catalogue message
    // 26130 under the operation and line, and WKCommonException 2.
    static WKJobArrayEventGenerator* jobArrayEventGenerator(const char* operation, int line);
    // The generator registered as "flow"; without it catalogue message
    // 26130 under the operation and line, and WKCommonException 2.
    static WKFlowEventGenerator* flowEventGenerator(const char* operation, int line);
    // The data provenance of a job array that has ended.
    void captureArrayProvenance(WKJobArrayInstanceInfo& record);
    // The start of every ready item of the kind (of every kind when none is
    // named) in one walk; what each kind does with one of its records is an
    // ItemStart.
    class ItemStart;
    void startReadyItems(const WKWorkItemInfo::Kind* only);
    // Unregisters one registered definition from its generator; a missing
    // generator or a failing one is logged and the caller goes on.
    static void releaseDefinition(const Ref<WKEventDef>& definition, const char* operation);
    // The same for every definition of an awaited-event list, and for every
    // registered definition of the instance that names the item.
    static void releaseEvents(WKEventStateList* events, const char* operation);
    void releaseWorkItem(const std::string& name, const char* operation);
    // A copy of the instance's effective user; empty once it is gone.
    WKUser effectiveUser() const;

    // Running jobs: the job's host from the job it depends on for its host;
    // the Exit and End events of a job no agent takes, published from a pool
    // thread, then WKCommonException 2; an instance stored after a manual
    // completion.
    void resolveHostDependency(const Ref<WKJobInstance>& job);
    [[noreturn]] void failForMissingAgent(const Ref<WKJobInstance>& job,
                                          const std::string& agentName);
    static void storeInstance(const Ref<WKFlowInstance>& instance);

    // Submissions of a job array that their agents took while a later one of
    // the same start failed: another attempt does not hand them over twice.
    std::map<const WKJobInstance*, Ref<WKJobInstance>> m_acceptedSubmissions;
    // The runs a rerun killed while they ran, or that a user's kill had not
    // yet ended when the job was reset, by batch job id, until their ends
    // come: the job has moved on by then.
    std::map<int, ReplacedRun> m_replacedRuns;
    WKJobControlInfo m_jobControl;
    // Which items can wait for an event; see WKWorkItemIndex.
    WKWorkItemIndex m_itemIndex;
    bool m_rerun = false;
    // Under the controller lock: __inform holds the end of the instance
    // while it routes an event, and whether the handler asked for it.
    bool m_endHeld = false;
    bool m_endWanted = false;
    // Under the controller lock: start() walks the items of an instance
    // read back from its file at a start, resuming the run it stored.
    bool m_resumingRun = false;
    // The rerun flag's own lock: taken last and alone.
    Mutex m_rerunLock{LockRank::kInstanceData};
    Mutex m_lock{LockRank::controller(0)};
    // Guards the two instance pointers for those who ask from under locks
    // that come after the controller lock (the switchboard asks for the
    // subscription key and the name).
    mutable Mutex m_ownerLock{LockRank::kInstanceData};
    std::atomic<WKFlowInstance*> m_flowInstance;
    std::atomic<WKFlowInstance*> m_mainFlowInstance{nullptr};
    // Its subscriptions were taken with others' (leaveSwitchboard).
    std::atomic<bool> m_leftSwitchboard{false};
};
