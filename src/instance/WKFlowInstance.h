#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKItemStates.h"
#include "instance/WKEventState.h"
#include "instance/WKJobStateTally.h"
#include "instance/WKMetadataInfo.h"
#include "instance/WKWorkItemInfo.h"
#include "security/WKUser.h"

class WKArchive;
class WKEventsDefListType;
class WKFlow;
class WKFlowArrayInstance;
class WKFlowArrayInstanceInfo;
class WKFlowCompletionCriteria;
class WKFlowInstanceController;
class WKJob;
class WKJobArrayInstanceInfo;
class WKJobInstance;
class WKJobInstanceInfo;
class WKSubFlowInstanceInfo;
struct ProxyDependant;

// One run of a flow definition: a top-level instance, a sub-flow of one, or
// an element of a flow array, each with the same id as the top of its tree.
// It holds the definition, its identity, owner and user, its state and
// times, one record per work item in four maps keyed by the item's name, the
// events that triggered it, its flow-level exception handlers, its completion
// criteria and the controller that drives it.
//
// The instance is the passive half: its controller changes the records,
// states and flags under the controller's lock. The texts and times that the
// execution agents, the flow manager and the services read from their own
// threads are guarded by the instance's data lock and leave it as copies; the
// few marks of the flow manager and the cached criteria and terminal job have
// small locks of their own.
class WKItemStateTally;

class WKFlowInstance : public Referable {
  public:
    template <class Record>
    using RecordMap = std::map<std::string, std::unique_ptr<Record>>;
    using JobMap = RecordMap<WKJobInstanceInfo>;
    using JobArrayMap = RecordMap<WKJobArrayInstanceInfo>;
    using SubFlowMap = RecordMap<WKSubFlowInstanceInfo>;
    using FlowArrayMap = RecordMap<WKFlowArrayInstanceInfo>;

    // Kinds of instance.
    enum Kind : int { kMain = 0, kSubFlow = 1, kFlowArrayElement = 2 };

    static constexpr int kArmCorrelatorSize = 512;

    // Holds an instance's controller lock for a scope; nothing for an
    // instance without a controller. Walks into nested instances hold each
    // one inside its parent's: top-down, as the lock order has it.
    class ControllerHold final {
      public:
        explicit ControllerHold(const WKFlowInstance& instance);
        ~ControllerHold();
        ControllerHold(const ControllerHold&) = delete;
        ControllerHold& operator=(const ControllerHold&) = delete;

      private:
        Ref<WKFlowInstanceController> m_controller;
    };

    // An empty instance of the definition: Waiting, id 0, a top-level
    // instance, no work items yet, and its controller. QN_CHANGE_FLOW_OWNER
    // decides whether its jobs will run as its owner.
    explicit WKFlowInstance(const Ref<WKFlow>& flow);
    // The same, counted; none for no definition. Instances are made here, on
    // the instance side, so that definitions need not know their instances.
    static Ref<WKFlowInstance> create(const Ref<WKFlow>& flow);
    virtual ~WKFlowInstance();
    WKFlowInstance(const WKFlowInstance&) = delete;
    WKFlowInstance& operator=(const WKFlowInstance&) = delete;

    // Identity.
    Ref<WKFlow> getFlow() const;
    void setFlow(const Ref<WKFlow>& flow);
    std::string getFlowTag() const;
    void setFlowTag(const std::string& tag);
    int getId() const { return m_id.load(); }
    void setId(int id) {
        m_id.store(id);
        m_dataLock.noteChange();
    }
    std::string getName() const;
    void setName(const std::string& name);
    // The name as the instance holds it, for the definitions that name the
    // instance to share; a later setName does not change it. None while the
    // name is empty.
    std::shared_ptr<const std::string> getSharedName() const;
    std::string getOwner() const;
    void setOwner(const std::string& owner);
    WKUser getUser() const;
    void setUser(const WKUser& user);
    // Whether a user was given to the instance.
    bool hasUser() const;
    // The instance's user, else the definition's.
    WKUser getEffectiveUser() const;
    bool isChangeFlowOwner() const { return m_changeFlowOwner; }

    // Kind and nesting.
    int getKind() const { return m_kind.load(); }
    void setKind(int kind) {
        m_kind.store(kind);
        m_dataLock.noteChange();
    }
    bool isMainFlow() const { return getKind() == kMain; }
    bool isSubFlow() const { return getKind() == kSubFlow; }
    bool isFlowArrayElement() const { return getKind() == kFlowArrayElement; }
    int getArrayIndex() const { return m_arrayIndex.load(); }
    // How many instances lie above this one in its tree: the rank of its
    // controller's lock. Set before the instance is shared; setting it sets
    // the depths of every sub-flow and flow array element below as well.
    int getNestingDepth() const { return m_nestingDepth; }
    void setNestingDepth(int depth);
    std::string getTypeName() const { return "flow"; }

    // State and times.
    int getState() const;
    void setState(int state);
    // From now on the tally learns of every move of the instance into or out
    // of a failed end (Exit or Killed); none stops it.
    void followState(std::shared_ptr<WKItemStateTally> tally);
    // Stops the tally, unless another one has taken over meanwhile.
    void unfollowState(const WKItemStateTally* tally);
    // Done, Exit or Killed.
    bool isFinished() const;
    // Suspended or suspended while waiting.
    bool isSuspended() const;
    int getStatusCode() const { return m_statusCode.load(); }
    void setStatusCode(int statusCode) {
        m_statusCode.store(statusCode);
        m_dataLock.noteChange();
    }
    WKDateTime getStartTime() const;
    void setStartTime(const WKDateTime& time);
    // Where the instance's current run began in the daemon's order
    // (WKRunOrder): an item's event marked before it is of an earlier run.
    // Taken when the instance is made and when a rerun begins; 0 when a
    // file of an earlier release did not hold it.
    int64_t getRunBegan() const { return m_runBegan.load(); }
    void setRunBegan(int64_t mark) {
        m_runBegan.store(mark);
        m_dataLock.noteChange();
    }
    void beginRun();
    WKDateTime getFinishTime() const;
    void setFinishTime(const WKDateTime& time);
    WKDateTime getLastUpdateTime() const;
    void setLastUpdateTime(const WKDateTime& time);

    // Marks of the flow manager and the controller.
    bool getCompleteFlag() const { return m_complete.load(); }
    void setCompleteFlag(bool complete) {
        m_complete.store(complete);
        m_dataLock.noteChange();
    }
    bool isManualRun() const { return m_manualRun.load(); }
    void setManualRun(bool manualRun) {
        m_manualRun.store(manualRun);
        m_dataLock.noteChange();
    }
    // Read from the stored instance: a run alone was followed from its
    // controller, which recover takes up again.
    void setRunAloneCarried(bool carried) {
        m_runAloneCarried.store(carried);
        m_dataLock.noteChange();
    }
    // The run by hand is over: the flag goes, and so does the following of
    // the run in this instance's controller and in its sub-flows'.
    void endRunAlone();
    bool isRecovering() const { return m_recovering.load(); }
    void setRecovering(bool recovering) {
        m_recovering.store(recovering);
        m_dataLock.noteChange();
    }
    bool isEndMailSent() const;
    void setEndMailSent(bool sent);
    bool isStartMailSent() const;
    void setStartMailSent(bool sent);
    std::string getUnfinishedItem() const;
    void setUnfinishedItem(const std::string& item);
    bool isDefRemoved() const { return m_defRemoved.load(); }
    void setDefRemoved(bool removed) {
        m_defRemoved.store(removed);
        m_dataLock.noteChange();
    }
    bool isDraft() const { return m_draft.load(); }
    void setDraft(bool draft) {
        m_draft.store(draft);
        m_dataLock.noteChange();
    }
    bool isDefinitionUpdated() const { return m_definitionUpdated.load(); }
    void setDefinitionUpdated(bool updated) {
        m_definitionUpdated.store(updated);
        m_dataLock.noteChange();
    }
    // Whether a new definition merged into this ended instance submits again
    // its ready jobs that did not end Done, in every sub-flow and element: a
    // refresh does; a rerun, which may still be refused, does not.
    bool resumesOnMerge() const { return m_resumesOnMerge.load(); }
    void setResumesOnMerge(bool resumes) {
        m_resumesOnMerge.store(resumes);
        m_dataLock.noteChange();
    }
    int getIterationCounter() const { return m_iterationCounter.load(); }
    void setIterationCounter(int counter) {
        m_iterationCounter.store(counter);
        m_dataLock.noteChange();
    }
    // The kill or rerun that an exception handler has recorded for the
    // instance and that waits for its manager's next pass: "kill" or
    // "rerun", and the text of the exception definition whose handler
    // recorded it; both empty for none. It is stored with the instance, so
    // that a start after a stop takes it up again instead of forgetting it.
    struct PendingHandler {
        std::string m_action;
        std::string m_definition;
    };
    PendingHandler getPendingHandler() const;
    void setPendingHandler(const PendingHandler& pending);

    // Texts of the run.
    std::string getFlowWorkDir() const;
    void setFlowWorkDir(const std::string& directory);
    std::string getInputData() const;
    void setInputData(const std::string& data);
    std::string getOutputData() const;
    void setOutputData(const std::string& data);
    std::string getUserVariables() const;
    void setUserVariables(const std::string& variables);

    // Terminal node and completion.
    bool hasTerminalNode() const { return m_hasTerminalNode.load(); }
    // Stores the mark and works the ignore-waiting switch out again.
    void setHasTerminalNode(bool hasTerminalNode);
    // Without a terminal node, the definition's
    // "ExitConditionIgnoreWaitingActivities" "Yes" sets the switch.
    void updateExitCondition();
    bool isIgnoreWaitingActivities() const { return m_exitConditionIgnoreWaitingActivities.load(); }
    // The criteria, made on first use; the same object until they are reset.
    Ref<WKFlowCompletionCriteria> getCompletionCriteria();
    // New criteria of the kind the terminal-node mark now selects.
    void resetCompletionCriteria();
    // A terminal node here or in a sub-flow at any depth. Throws
    // WKEngineException 2002 for a sub-flow record without its instance.
    bool hasAnyTerminalNode() const;

    // Data provenance.
    void captureDataProvenance();

    // ARM.
    int64_t getArmHandle() const { return m_armHandle.load(); }
    void setArmHandle(int64_t handle) {
        m_armHandle.store(handle);
        m_dataLock.noteChange();
    }
    // Keeps the 512-byte correlator and gives its Base64 text to the job
    // instances; false when its length cannot be read or it cannot be encoded.
    [[nodiscard]] bool setArmCurrentCorrelator(const unsigned char* correlator);
    std::string getArmCorrelator() const;

    // Handlers, triggers and registrations; changed while the instance is
    // built and under the controller's lock.
    WKExceptionHandlerList& getExceptionHandlers() { return m_exceptionHandlers; }
    std::list<Ref<WKEvent>>& getTriggerEventList() { return m_triggerEvents; }
    std::list<Ref<WKEventDef>>& getRegisteredEvents() { return m_registeredEvents; }

    // The work-item records, keyed by item name; read and changed under the
    // controller's lock.
    JobMap& getJobMap() { return m_mJobs; }
    // The tally the jobs of the job map count their states in; read and
    // replaced under the controller's lock (WKFlowEventGenerator's counts).
    const Ref<WKJobStateTally>& getJobTally() const { return m_jobTally; }
    void setJobTally(const Ref<WKJobStateTally>& tally) { m_jobTally = tally; }
    const JobMap& getJobMap() const { return m_mJobs; }
    JobArrayMap& getJobArrayMap() { return m_mJobArrays; }
    const JobArrayMap& getJobArrayMap() const { return m_mJobArrays; }
    SubFlowMap& getSubFlowMap() { return m_mSubFlows; }
    const SubFlowMap& getSubFlowMap() const { return m_mSubFlows; }
    FlowArrayMap& getFlowArrayMap() { return m_mFlowArrays; }
    const FlowArrayMap& getFlowArrayMap() const { return m_mFlowArrays; }
    // The records of one kind through their common base, so that what is
    // the same for every kind is written once: each record with its key in
    // name order until the visit answers false (whether none did); the
    // record of a key, or none; a record entered under its own kind (one of
    // the key there before is replaced); a record taken out of its map.
    using RecordVisit = std::function<bool(const std::string& key, WKWorkItemInfo* record)>;
    bool forEachRecord(WKWorkItemInfo::Kind kind, const RecordVisit& visit);
    WKWorkItemInfo* findRecord(WKWorkItemInfo::Kind kind, const std::string& key);
    void putRecord(const std::string& key, std::unique_ptr<WKWorkItemInfo> record);
    std::unique_ptr<WKWorkItemInfo> takeRecord(WKWorkItemInfo::Kind kind, const std::string& key);
    // The kind of a record type.
    template <class Record>
    static constexpr WKWorkItemInfo::Kind kindOf() {
        if constexpr (std::is_same_v<Record, WKJobInstanceInfo>) {
            return WKWorkItemInfo::Kind::kJob;
        } else if constexpr (std::is_same_v<Record, WKJobArrayInstanceInfo>) {
            return WKWorkItemInfo::Kind::kJobArray;
        } else if constexpr (std::is_same_v<Record, WKSubFlowInstanceInfo>) {
            return WKWorkItemInfo::Kind::kSubFlow;
        } else {
            return WKWorkItemInfo::Kind::kFlowArray;
        }
    }
    // The same walks typed and inline, for those that run for every event
    // and may pay no call per record: each record of the given type (of
    // every type, in walk order: jobs, job arrays, sub-flows, flow arrays),
    // each with its key in name order, until found(key, record) holds;
    // whether it held for one. The record types are complete where they
    // are used.
    template <class Record, class Found>
    bool findRecordOf(Found&& found) {
        return findIn(recordMap<Record>(), found);
    }
    template <class Found>
    bool findAnyRecord(Found&& found) {
        return findIn(m_mJobs, found) || findIn(m_mJobArrays, found) ||
               findIn(m_mSubFlows, found) || findIn(m_mFlowArrays, found);
    }
    // Deletes every record, releasing the definitions and events of its
    // awaited events first; the maps are left empty.
    void deleteMaps();

    // The controller; none after the instance was cleaned up.
    Ref<WKFlowInstanceController> getController() const;
    // What the counts of the instance's locks, its controller's and its
    // jobs' come to (never 0), for a writer that holds the instance's tree
    // as a quiet reader; false for an instance with nested flows or job
    // arrays, whose every write reads it whole.
    bool changeMark(uint64_t& mark) const;
    // Whether the instance holds sub-flows, flow arrays or job arrays, whose
    // trees hold instances (and definitions) of their own.
    bool holdsNestedItems() const {
        return !m_mJobArrays.empty() || !m_mSubFlows.empty() || !m_mFlowArrays.empty();
    }
    // The change mark of the state its file holds, as its last write found
    // it; 0 when unknown.
    uint64_t storedMark() const { return m_storedMark.load(); }
    void setStoredMark(uint64_t mark) { m_storedMark.store(mark); }
    void setController(const Ref<WKFlowInstanceController>& controller);

    // ---- Construction: the work items built from the definition. ----

    // Builds a record, with its awaited events bound to this instance, for
    // every job, job array, sub-flow (its whole tree) and flow array of the
    // definition, and the completion criteria. The creator has set the
    // identity first. reload also copies the flow-level exception handlers
    // anew; mainForVariables keeps input variables that are set already.
    // Throws WKEngineException 2040, 2032 or 2065 for a job that cannot be
    // built and WKCommonException 2 for a record without its item; what was
    // built before stays until deleteMaps.
    void initialize(bool reload, bool mainForVariables, const std::string& text);
    void setupJobInstance();
    void setupJobArrayInstance();
    void setupSubFlowInstance(bool reload);
    void setupFlowArrayInstance();
    // Binds an event definition to this instance: its instance id, and its
    // item name rewritten into the run-time name of the item here (proxies
    // get this instance as their "Destination" instead). Nothing while the
    // instance is recovering.
    void modifyEventName(const Ref<WKEventDef>& definition);
    // Throws WKEngineException 2065 when the instance's user may not run the
    // job under its owner's account. The owners already granted in the same
    // setup are not checked again: each check looks the account up in the
    // password database, which for thousands of jobs of one owner is most
    // of the cost of a trigger.
    void checkJobOwnerAccess(const Ref<WKJobInstance>& job, std::set<std::string>& granted);
    // Makes this new instance of a changed definition take the place of the
    // replaced one: its owner, id and name, its variables, and all its work
    // items built afresh; a draft from now on.
    void adoptIdentity(const WKFlowInstance& replaced);
    // Builds a replacement instance from the new definition and hands both to
    // the controller; its answer.
    bool replaceDefinition(const Ref<WKFlow>& flow);

    // ---- The instance's variables, in the scope of its name. ----

    // Stores the assignments ("name=value;...") in the scope; the variable
    // manager's answer (false: an assignment it refused, and the rest).
    bool setupUserVariables(const std::string& assignments);
    // QN_FLOW_ID and QN_FLOW_NAME.
    void setupBuiltinVariables();
    // QN_FLOW_FULL_NAME: the name without a flow array index at its end.
    void setFullNameVariable();
    // QN_FLOW_SHORT_NAME: the last part of the name, without an index.
    void setShortNameVariable();
    // Both names again for an instance read back, stored only where the
    // scope does not already hold them as they are: a start finds them in
    // the variable log it has replayed and appends nothing to it.
    void restoreNameVariables();
    // Reads QN_ITERATION_COUNTER from the scope, storing "0" when not set.
    void initIterationCounter();
    // The variables of the trigger events, numbered from 1.
    void setupEventVariables();
    // The input variables "FlowEnvVars" declares, each with its value in the
    // scope or else its default.
    std::map<std::string, std::string> getInputVariables() const;
    // The same for the flow's "FlowEnvVars" in any scope: what a flow array
    // reports for one of its elements.
    static std::map<std::string, std::string> getInputVariables(const Ref<WKFlow>& flow,
                                                                const std::string& scope);
    std::map<std::string, std::string> getVariables() const;
    // QN_FLOW_DESCRIPTION, or empty.
    std::string getFlowDescription() const;

    // ---- Archive and recovery. ----

    // Makes an instance read from storage live again: its criteria, its job
    // arrays' elements, its events registered again (with partial, only its
    // manual jobs), its place in the flow exception generator and its
    // variables.
    void recover(bool partial);
    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowInstance>& instance);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKFlowInstance>& instance);

    // ---- Operations on a built instance. ----

    // "Waiting" ... "Suspended" for both suspended states; "Unknown" else.
    static std::string stateToString(int state);
    // The state's text from the message catalogue.
    static std::string getStateMessage(int state);
    std::string getIdString() const;

    // The body of the instance's start, run on a pool thread or directly: a
    // Waiting sub-flow that is a submission form first prepares its form.
    void start();
    // Starts the ready items of an instance that has not finished.
    void startForRefresh();
    void registerEvents(bool registerFlowHandlers);
    // False at once while a user runs one of its items alone.
    bool isAllCompleted(bool reevaluate);
    bool jobHasExecHost(const std::string& name);
    // The index list of the job array range of that name; empty when none
    // (and for an instance without a controller, which waits for nothing).
    std::string getRangeIndexList(const std::string& name);
    // The job array's submission of that name, or none; and the started
    // elements of its array (both empty for an instance without a controller).
    Ref<WKJobInstance> findArraySubmission(const std::string& name);
    std::set<int> startedElements(const std::string& submissionName);
    // Makes the instance the element of that index of a flow array.
    void setArrayElement(unsigned int index);
    // Inserts "(index)" before the last ":" of the name in an element instance.
    void insertIndexIntoName(std::string& name) const;
    // Rebases an item name onto this instance's name: as many leading ":"
    // parts as this name has are replaced by it; a shorter name stays.
    void modifyActivityName(std::string& name) const;

    // Work items by general name (without the instance id); none when none.
    Ref<WKJobInstance> findJobByGeneralName(const std::string& name) const;
    // Appends the indexes of the failed elements of an array in Exit or
    // Killed to the text.
    Ref<WKJobInstance> findJobArrayByGeneralName(const std::string& name,
                                                 std::string& failedElements) const;
    Ref<WKFlowInstance> findSubFlowByGeneralName(const std::string& name) const;
    Ref<WKFlowArrayInstance> findFlowArrayByGeneralName(const std::string& name) const;
    // The first failed item of a kind, in key order.
    Ref<WKJobInstance> findFailedJob() const;
    Ref<WKJobInstance> findFailedJobArray(std::string& failedElements) const;
    Ref<WKFlowInstance> findFailedSubFlow() const;
    Ref<WKFlowArrayInstance> findFailedFlowArray() const;
    // The job instance of the job array of that full name, under the
    // controller's lock; the execution agents ask it.
    Ref<WKJobInstance> findJob(const std::string& name);

    // The "link" job with an "ExitCodeValue" (the last such in key order);
    // none without a terminal node.
    Ref<WKJobInstance> getTerminalJobInstance();
    // Forgets the cached terminal job: the instance is built anew.
    void resetTerminalJobInstance();
    // Hands the text to every job and job array here and in every sub-flow.
    void setEncodedArmCorrelator(const std::string& correlator);
    bool hasStartingPoint() const;
    // The instance's owner owns the definition as well.
    bool isFromOwnFlowDefinition() const;
    void getTriggerEvents(std::list<Ref<WKEvent>>& events) const;
    void addTriggerEvents(const std::list<Ref<WKEvent>>& events);
    // Pieces of the notification mail.
    void appendStateText(std::string& text) const;
    void appendMailSubject(std::string& text) const;
    void appendTriggerText(std::string& text) const;
    // Lets go of the definitions and events of every state of the list.
    static void releaseEventStates(WKEventStateList* events);
    void writeExtendedAttributes();
    std::string generateMetadataHistoryLog() const;

    // Handed to the controller. Each fails like a missing singleton (catalogue
    // message 26001, WKCommonException 2) on an instance without one.
    void setMainFlowInstance(WKFlowInstance* mainInstance);
    // Whether a kill of this instance waits for its controller: what holds
    // the controller meanwhile (the start of a large flow array's elements)
    // stops early, so that the kill acts at once.
    bool killWaiting() const { return m_killsWaiting.load() > 0; }
    void rerunActiveFlowInstance(const std::string& variables, bool startPointsOnly);
    bool canRerun(bool startPointsOnly, std::string& blocking);
    bool updateDefinition(const Ref<WKFlow>& flow, const Ref<WKFlowInstance>& instance);
    int releaseJobArray(const std::string& name, const WKUser& user);
    int holdJobArray(const std::string& name, const WKUser& user);
    int releaseJob(const std::string& name, const WKUser& user);
    int holdJob(const std::string& name, const WKUser& user);
    // Per batch job id the job's user, environment and global variables;
    // 1 when the item was found here or below, 0 when not.
    using VarsTable = std::map<int, std::map<std::string, std::string>>;
    int getJobArrayVarsInfo(const std::string& path, VarsTable& user, VarsTable& environment,
                            VarsTable& global);
    int getJobVarsInfo(const std::string& path, VarsTable& user, VarsTable& environment,
                       VarsTable& global);
    void unsetAllRerunStartPoints(const WKUser& user);
    void unsetJobArrayAsRerunStartPoint(const std::string& name, int position, const WKUser& user);
    void setJobArrayAsRerunStartPoint(const std::string& name, int position, const WKUser& user,
                                      bool runExitedElements, const std::vector<int>& indexes,
                                      const std::list<std::string>& elements);
    void unsetJobAsRerunStartPoint(const std::string& name, int position, const WKUser& user);
    // The element list: "ALL", "FAILED" or indexes as decimal texts.
    void setJobAsRerunStartPoint(const std::string& name, int position, const WKUser& user,
                                 const std::list<std::string>& elements);
    // The controller locks of the whole tree, this instance's first and each
    // nested one inside its parent's; released in the reverse order. What
    // the flow manager holds while its snapshot writes the instance.
    void lockController();
    void unlockController();
    void updateHandlerInfo(const Ref<WKEventDef>& definition, int count);
    void setFlowComplete(bool reevaluate);
    Ref<WKFlowInstance> findSubFlowByNameRecursive(const std::string& name);
    WKFlowArrayInstanceInfo* findFlowArrayInfoByName(const std::string& name);
    WKSubFlowInstanceInfo* findSubFlowInfoByName(const std::string& name);
    WKJobArrayInstanceInfo* findJobArrayInfoByNameRecursive(const std::string& name);
    WKJobInstanceInfo* findJobInfoByNameRecursive(const std::string& name);
    void completeDependency(const std::string& name, const Ref<WKEventDef>& definition,
                            const WKUser& user);
    bool hasProxyFor(const std::string& location, std::string& found);
    void collectProxyDependants(std::list<ProxyDependant>& dependants, const std::string& location);
    void appendFailedItems(std::string& text, int limit);
    bool getMailContent(std::string& text, int limit, bool forStart = false);
    void evaluateSubFlows();
    void setJobComplete(const std::string& name, int exitCode, const WKUser& user);
    void rerun();
    bool isAllOnHold();
    bool anyRerunSet();
    bool rerunSet();
    void setRerunRecursively(bool rerun);
    void setRerun();
    // A finished instance whose end its rerun flag held back, for a rerun
    // that will not come: the flag goes and the end is told.
    void releaseHeldEnd();
    void runJobArray(WKJobArrayInstanceInfo* record);
    int runJobArray(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
                    bool exitedOnly, const WKUser& user);
    int runJob(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
               const WKUser& user);
    void runJob(const Ref<WKJobInstance>& job);
    // An exception handler's rerun has claimed the job: see the controller.
    void waitForRerun(const Ref<WKJobInstance>& job, int state, bool runEnded);
    // An exception handler's rerun took the end of the array's run over.
    void recordJobArrayRunEnd(WKJobArrayInstanceInfo* record);
    bool killJob(const std::string& name, const WKUser& user);
    bool killSubflow(const std::string& name, const WKUser& user);
    bool killFlowArray(const std::string& name, const WKUser& user);
    bool killJobArray(const std::string& name, const WKUser& user);
    void killJobInstance(const Ref<WKJobInstance>& job, WKJobArrayInstanceInfo* record);
    void reset();
    void resetEverything();
    void resetForRerun();
    bool resetExitElements(bool startPointsOnly);
    void registerManualJobs();
    void resume(const WKUser& user);
    void suspend(const WKUser& user);
    void kill(const WKUser& user, bool internal);
    // Lets go of the instance's registrations and subscriptions; afterwards
    // its controller finds it gone.
    void cleanup(bool removeAll);

  private:
    // The definitions of this instance's records that name it (read back from
    // its file, each with a text of its own) share its name instead.
    void shareNameWithDefinitions();
    // The awaited events of one work item: a clone of every definition of
    // the item's dependency list, bound to this instance; none for an empty
    // list. Message 26135 and WKCommonException 2 for a definition that
    // cannot be cloned.
    WKEventStateListPtr buildEventStates(const WKEventsDefListType& events, const char* operation);
    // The owner a job instance runs as: the instance's owner when
    // QN_CHANGE_FLOW_OWNER is set, else the job's "UserName".
    std::string jobOwner(const Ref<WKJob>& job) const;
    // A job's start-point mark for tests, taken from the shared definition,
    // which afterwards says "Ignore".
    static void takeStartPointForTest(const Ref<WKJob>& job, const Ref<WKJobInstance>& instance);
    // The name of an item built here: "id:" and the item's name, the element
    // index inserted, rebased onto this instance's name.
    std::string itemName(const std::string& item) const;
    // Stores one assignment in the scope of the instance's name.
    void storeVariable(const std::string& assignment);
    // Stores the variable unless the scope already holds it with that value.
    void storeVariableIfChanged(const std::string& name, const std::string& value);

    // The controller, or message 26001 and WKCommonException 2 under the
    // operation's name when there is none.
    Ref<WKFlowInstanceController> requireController(const char* operation, int line) const;
    // Logs "Entered ... <name>" at level 7.
    static void traceEntered(const char* operation, const std::string& name);

    // A copy of a member, or its assignment, under the data lock.
    template <class T>
    T dataCopy(const T& member) const {
        return copyUnder(m_dataLock, member);
    }
    template <class T, class V>
    void dataAssign(T& member, const V& value) {
        assignUnder(m_dataLock, member, value);
    }

    std::atomic<bool> m_manualRun{false};
    std::atomic<bool> m_runAloneCarried{false};
    std::atomic<int> m_killsWaiting{0};
    std::string m_flowTag;
    bool m_changeFlowOwner = false;
    Ref<WKFlow> m_flow;
    std::atomic<int> m_state{WKFlowState::Waiting};
    std::string m_owner;
    WKUser m_user;
    std::atomic<int> m_statusCode{0};
    std::atomic<int> m_id{0};
    // Replaced whole, never changed in place (see getSharedName).
    std::shared_ptr<const std::string> m_name;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
    std::atomic<int64_t> m_runBegan{0};
    WKDateTime m_lastUpdateTime{static_cast<time_t>(0)};
    Ref<WKFlowInstanceController> m_pFlowInstanceCtrl;
    std::list<Ref<WKEvent>> m_triggerEvents;
    std::list<Ref<WKEventDef>> m_registeredEvents;
    std::atomic<bool> m_recovering{false};
    std::atomic<bool> m_hasTerminalNode{false};
    std::atomic<bool> m_exitConditionIgnoreWaitingActivities{false};
    bool m_endMailSent = false;
    bool m_startMailSent = false;
    std::atomic<bool> m_complete{false};
    WKExceptionHandlerList m_exceptionHandlers;
    Ref<WKJobInstance> m_terminalJobInstance;
    mutable Mutex m_terminalJobLock{LockRank::kInstanceData};
    mutable Mutex m_mailLock{LockRank::kInstanceData};
    mutable Mutex m_criteriaLock{LockRank::kInstanceData};
    // Counted, so that a controller still judging by the old criteria keeps
    // them while a reset puts new ones in place.
    Ref<WKFlowCompletionCriteria> m_pCompletionCriteria;
    std::atomic<int> m_arrayIndex{0};
    std::atomic<int> m_kind{kMain};
    WKMetadataInfo m_metadataInfo{WKMetadataInfo::kFlow};
    std::atomic<int> m_iterationCounter{0};
    std::atomic<int64_t> m_armHandle{0};
    // The transaction's correlator, kArmCorrelatorSize bytes once one was
    // set; none (all zero to a reader) before, as for most instances.
    std::unique_ptr<unsigned char[]> m_armCorrelator;
    template <class Record>
    RecordMap<Record>& recordMap() {
        if constexpr (std::is_same_v<Record, WKJobInstanceInfo>) {
            return m_mJobs;
        } else if constexpr (std::is_same_v<Record, WKJobArrayInstanceInfo>) {
            return m_mJobArrays;
        } else if constexpr (std::is_same_v<Record, WKSubFlowInstanceInfo>) {
            return m_mSubFlows;
        } else {
            static_assert(std::is_same_v<Record, WKFlowArrayInstanceInfo>, "a work-item record");
            return m_mFlowArrays;
        }
    }
    template <class Map, class Found>
    static bool findIn(Map& map, Found& found) {
        for (auto& entry : map) {
            if (found(entry.first, entry.second.get())) {
                return true;
            }
        }
        return false;
    }

    JobArrayMap m_mJobArrays;
    Ref<WKJobStateTally> m_jobTally;
    JobMap m_mJobs;
    SubFlowMap m_mSubFlows;
    FlowArrayMap m_mFlowArrays;
    mutable Mutex m_unfinishedItemLock{LockRank::kInstanceData};
    std::string m_unfinishedItem;
    std::string m_flowWorkDir;
    std::string m_inputData;
    std::string m_outputData;
    std::string m_userVariables;
    std::atomic<bool> m_defRemoved{false};
    std::atomic<bool> m_draft{false};
    std::atomic<bool> m_definitionUpdated{false};
    std::atomic<bool> m_resumesOnMerge{false};
    PendingHandler m_pendingHandler;
    int m_nestingDepth = 0;
    // The nested controllers each lockController took, innermost last; only
    // touched while this instance's own controller lock is held.
    std::vector<std::vector<Ref<WKFlowInstanceController>>> m_heldTrees;
    // Guards the texts, times, user, definition and controller reference.
    mutable Mutex m_dataLock{LockRank::kInstanceData};
    std::atomic<uint64_t> m_storedMark{0};
    // The parent's tally of failed ends; under the data lock.
    std::shared_ptr<WKItemStateTally> m_stateTally;
};

using WKFlowInstancePtr = Ref<WKFlowInstance>;

// The whole instance between "<WKFlowInstance>" and "</WKFlowInstance>",
// with its records and the sub-flow instances inside them, naming its
// definition by the flow name and cache tag. Reading makes a new instance of
// the stored definition, fills it across the format versions and binds it to
// the handle; it throws WKStorageException 6034 or 6035 for a broken record
// and 6110 when the definition is not in the flow cache. The work items come
// from the archive, not from the definition.
WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowInstance>& instance);
WKArchive& operator>>(WKArchive& ar, Ref<WKFlowInstance>& instance);
