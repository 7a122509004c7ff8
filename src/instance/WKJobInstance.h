#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKItemStates.h"
#include "instance/WKMetadataInfo.h"

class WKArchive;
class WKJob;
class WKJobStateTally;

// The run-time record of one job of a flow instance, of a job array as a
// whole, or of one index range of a job array that goes to the batch system
// as one batch array (its name ends in "%" and a number, its index list reads
// "[first-last:step]"). The record is shared: the flow instance's controller,
// the execution agents, the exception handler managers and the dependency
// generators hold it and change it from their own threads. Every accessor
// therefore takes the instance's own recursive lock, and texts, maps and lists
// leave it only as copies.
//
// Lock order: the instance's lock comes before the locks of the variable
// manager, the event definitions and anything else its operations call.
class WKItemStateTally;

class WKJobInstance : public Referable {
  public:
    using VariableMap = std::map<std::string, std::string>;

    // The count of its lock (see Mutex::uses): every change of a job is made
    // under it.
    uint32_t lockUses() const { return m_lock.uses(); }

    // The job definition's name is taken over; the definition's exception
    // handlers are copied with their event definitions cloned; "OnHold" "Yes"
    // holds the instance; an "IndexList" makes the provenance record one of a
    // job array.
    WKJobInstance(const Ref<WKJob>& job, const std::string& name);
    virtual ~WKJobInstance();
    WKJobInstance(const WKJobInstance&) = delete;
    WKJobInstance& operator=(const WKJobInstance&) = delete;

    // "Unknown", "Initilizing", "Suspended", "Waiting", "Running", "Done",
    // "Killed", "Exit"; any other code reads "Unknown".
    static std::string getStateName(int state);
    // The state's text from the message catalogue, for reports.
    static std::string getLocalizedStateName(int state);

    // Reads "[first-last:step]" as the batch system's range texts are
    // written: how many of the three numbers were read. Numbers beyond the
    // 32-bit range are held at its ends, so arithmetic on them cannot overflow.
    static int readIndexRange(const std::string& text, int64_t& first, int64_t& last,
                              int64_t& step);

    std::string getName() const;
    std::string getJobName() const;
    Ref<WKJob> getJob() const;
    void setJob(const Ref<WKJob>& job);

    int getState() const;
    void setState(int state);
    // From now on the tally learns of every move of the instance into or out
    // of a failed end (Exit or Killed); none stops it. The tally is not
    // copied with the instance.
    void followState(std::shared_ptr<WKItemStateTally> tally);
    // Stops the tally, unless another one has taken over meanwhile.
    void unfollowState(const WKItemStateTally* tally);
    // Counts the job's state in the tally from now on, as a member that is
    // counted or not (a "link" job), after leaving the tally it was in.
    void joinTally(const Ref<WKJobStateTally>& tally, bool counted);
    // Leaves its tally, if any.
    void leaveTally();
    bool inTally(const WKJobStateTally* tally) const;
    int getJobId() const;
    void setJobId(int jobId);
    // The run of the job this instance is in: 0 for its first, one more with
    // each reset for another run. What a run leaves behind (a submission's
    // mark) names it, so that a later run is never taken for it. A job
    // array's submission made for a run starts at the array's run.
    int getRun() const;
    void setRun(int run);
    // Where the job's current run began in the daemon's order (WKRunOrder):
    // an event marked before it is of an earlier run. Taken when the
    // instance is made and at each reset; 0 when a file of an earlier
    // release did not hold it.
    int64_t getRunBegan() const;
    void setRunBegan(int64_t mark);
    // The current run was asked for by a user's run by hand. Stored with the
    // instance: the agent's queue is not, so a start after a crash that
    // finds the run still waiting, never submitted, submits it (a run by
    // hand answered to its user must not be lost). A reset, for any other
    // run, clears it.
    bool isRunByHand() const;
    void setRunByHand(bool byHand);
    // Where the run's end stands in that order (the mark of the event that
    // ended it), 0 before it ended: the last of several ends in one second.
    int64_t getEndOrder() const;
    void setEndOrder(int64_t mark);
    // The batch jobs of the runs a reset replaced, the latest last (a few):
    // what still comes of them, read again at a start, is of those runs.
    std::vector<int> getFormerJobIds() const;
    void setFormerJobIds(const std::vector<int>& ids);
    bool isFormerJobId(int jobId) const;
    static constexpr size_t kMostFormerJobIds = 8;
    int getStatusCode() const;
    void setStatusCode(int statusCode);
    WKDateTime getStartTime() const;
    void setStartTime(const WKDateTime& time);
    WKDateTime getFinishTime() const;
    void setFinishTime(const WKDateTime& time);
    double getCPUUsage() const;
    void setCPUUsage(double usage);
    double getUserCPUUsage() const;
    void setUserCPUUsage(double usage);
    double getMemoryUsage() const;
    void setMemoryUsage(double usage);
    double getSwapUsage() const;
    void setSwapUsage(double usage);

    int getSubmissionPid() const;
    void setSubmissionPid(int pid);
    void clearSubmissionPid();

    bool isOnHold() const;
    void hold();
    void release();
    void setOnHold(bool onHold);
    bool isRerunPending() const;
    void setRerunPending(bool pending);
    bool isStartingPoint() const;
    void setStartingPoint();
    // Clears the start point and the exclusion from start points.
    void unsetStartingPoint();
    void setNotStartingPoint();
    bool isNotStartingPoint() const;
    bool getRunExitedElements() const;
    // Makes the job a start point that reruns only the given kind of elements.
    void setRunExitedElements(bool runExited);
    void unsetRunExitedElements();
    std::vector<int> getUserSpecifiedJobArrayIndex() const;
    void setUserSpecifiedJobArrayIndex(const std::vector<int>& indexes);
    void unsetStartingPointIndexes();
    bool isInAllElements() const;
    bool isPending() const;
    void setPending(bool pending);
    bool isKilledForRerun() const;
    void setKilledForRerun(bool killed);
    bool isLimitRequeued() const;
    void setLimitRequeued(bool requeued);

    std::string getIndexList() const;
    void setIndexList(const std::string& indexList);
    bool hasIndexList() const;
    std::string getElementDependency() const;
    void setElementDependency(const std::string& dependency);
    std::string getSubmissionCmd() const;
    void setSubmissionCmd(const std::string& command);
    std::string getJobWorkDir() const;
    void setJobWorkDir(const std::string& directory);
    std::string getInputData() const;
    void setInputData(const std::string& data);
    std::string getOutputData() const;
    void setOutputData(const std::string& data);
    std::string getExecHost() const;
    void setExecHost(const std::string& host);
    std::string getVqsubErrorToEmail() const;
    void setVqsubErrorToEmail(const std::string& text);
    std::string getOwner() const;
    void setOwner(const std::string& owner);
    std::string getCompletionDescription() const;
    void setCompletionDescription(const std::string& description);
    std::string getDetail() const;
    void setDetail(const std::string& detail);
    std::string getEncodedArmCorrelator() const;
    void setEncodedArmCorrelator(const std::string& correlator);

    // The instance's own option text when it has one, else the definition's
    // attribute of the same name.
    std::string getOtherOption() const;
    void setOtherOption(const std::string& option);
    std::string getDependentJob() const;
    void setDependentJob(const std::string& dependentJob);
    std::string getPreSubmitJob() const;
    void setPreSubmitJob(const std::string& preSubmitJob);

    // What a report of the job shows, read in one hold of the lock: a
    // report of many thousand jobs takes each job's lock once, not once a
    // field, and its fields are of one moment. The options are the
    // effective ones (getOtherOption and the like).
    struct ReportFields {
        Ref<WKJob> job;
        std::string name;
        std::string owner;
        std::string detail;
        std::string completionDescription;
        std::string otherOption;
        std::string dependentJob;
        std::string preSubmitJob;
        std::string inputData;
        std::string outputData;
        WKDateTime startTime;
        WKDateTime finishTime;
        double cpuUsage = 0;
        double userCpuUsage = 0;
        double memoryUsage = 0;
        double swapUsage = 0;
        int jobId = 0;
        int state = 0;
        int statusCode = 0;
        int submissionPid = 0;
        bool pending = false;
        bool startingPoint = false;
        bool inAllElements = false;
        bool onHold = false;
    };
    // Overwrites every field; a caller reading many jobs may hand in the
    // same one each time.
    void readReportFields(ReportFields& fields) const;

    VariableMap getUserVariables() const;
    VariableMap getEnvVariables() const;
    VariableMap getGlobalVariables() const;

    // Done or Exit, or Killed without a batch job id or with the batch
    // system's report of its end.
    bool isCompleted() const;
    // A killed job takes the batch system's report of its end: it stays
    // Killed, its status code is what the batch system says (128 and the
    // signal for a job ended by one), its completion description says how it
    // ended, and from then on it has completed.
    void endKilled(int exitStatus);
    // The definition's execution type is "vyr" or "script".
    bool isBatchOrScriptJob() const;
    bool isRunExitedElementsSet() const;
    bool isStartPointForTest() const;
    // The definition's "userSpecifiedJobArrayIndex", split at ","; a piece
    // that is no number reads 0.
    std::vector<int> getUserSpecifiedIndexesFromDefinition() const;
    // The number of indexes of the index list; 0 for none, for a list whose
    // step is 0 or negative and for one whose end lies before its start. A
    // list without a step counts in steps of 1.
    int getElementCount() const;

    WKExceptionHandlerList getExceptionHandlers() const;
    // Replaces the handlers by copies with cloned event definitions.
    void setExceptionHandlers(const WKExceptionHandlerList& handlers);
    // Sets the firing count of every handler whose definition equals the given one.
    void updateHandlerInfo(const Ref<WKEventDef>& definition, int count);

    void captureDataProvenance();
    void writeExtendedAttributes();
    // Rebuilds the provenance record's environment list and returns it.
    VariableMap getMetadataVariables();
    void setJobStatusInfo(int index, const WKJobStatusInfo& status);
    std::string getMetadataHistoryText();

    // Back to Waiting without a batch job id, for another run (counted).
    void reset();

    // Records the user, environment and daemon-wide variables the job sees,
    // each map afresh. Called by the execution agent as it writes the job's
    // script.
    void recordVariables();
    // Resolves the references in the "-w" option of "OtherOption" (moved to
    // the end of the options) and in "PreSubmitJob", and keeps the results
    // as the instance's own texts.
    void substitutePreSubmitOptions();
    // Appends the description of a failed job, or of the named failed
    // elements of a job array, to a mail text.
    void appendReport(std::string& text, const std::string& elements);
    void appendReport(std::string& text);

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKJobInstance>& job);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKJobInstance>& job);

  private:
    // A copy of a member, or its assignment, under the instance's lock.
    template <class T>
    T locked(const T& member) const {
        return copyUnder(m_lock, member);
    }
    template <class T, class V>
    void assignLocked(T& member, const V& value) {
        assignUnder(m_lock, member, value);
    }

    // The scopes of the job's variables.
    std::string flowScope() const;
    void gatherUserVariables(VariableMap& into) const;
    std::string substituteInJobScope(const std::string& text, bool keepUnresolved) const;
    std::string environmentText() const;

    // Assigns the state under the lock and tells the tally, if any.
    void changeStateLocked(int state);

    // What a job instance holds only once it has been given it: the texts of
    // its submission and run, its times and usage, its variables and its
    // provenance record. Most jobs of a large instance wait with none of
    // them, so the block is made on the first write and a job without it
    // answers the initial values.
    struct Extras {
        explicit Extras(int metadataKind) : m_metadataInfo(metadataKind) {}

        std::string m_execHost;
        std::string m_vqsubErrorToEmail;
        std::string m_detail;
        std::string m_completionDescription;
        std::string m_indexList;
        std::string m_encodedArmCorrelator;
        std::string m_otherOption;
        std::string m_dependentJob;
        std::string m_preSubmitJob;
        std::string m_elementDependency;
        std::string m_submissionCmd;
        std::string m_jobWorkDir;
        std::string m_inputData;
        std::string m_outputData;
        WKDateTime m_startTime;
        WKDateTime m_finishTime;
        double m_cpuUsage = 0;
        double m_userCpuUsage = 0;
        double m_memoryUsage = 0;
        double m_swapUsage = 0;
        std::vector<int> m_userSpecifiedJobArrayIndex;
        VariableMap m_envVariables;
        VariableMap m_userVariables;
        VariableMap m_globalVariables;
        WKMetadataInfo m_metadataInfo;
        // Where the run's end stands in the daemon's order, and the batch
        // jobs of the runs a reset replaced: a job gets them only once it
        // ends or runs again.
        int64_t m_endOrder = 0;
        std::vector<int> m_formerJobIds;

        // Whether every field holds its initial value (the provenance record
        // aside, which a job makes when it is asked for): a job can then do
        // without the block.
        bool holdsNothing() const;
    };
    // The block, made if need be; under the lock.
    Extras& extrasLocked();
    // The block, or one of initial values for a job without it; under the lock.
    const Extras& extrasOrInitial() const;
    // A field of the block under the lock, the initial value without one.
    template <class T>
    T extra(T Extras::*field) const {
        MutexGuard guard(m_lock);
        return extrasOrInitial().*field;
    }
    // Sets a field; the initial value on a job without the block makes none.
    template <class T, class V>
    void setExtra(T Extras::*field, const V& value) {
        MutexGuard guard(m_lock);
        if (m_extras == nullptr && isInitial(value)) {
            return;
        }
        extrasLocked().*field = value;
    }
    static bool isInitial(const std::string& value) { return value.empty(); }
    static bool isInitial(double value) { return value == 0; }
    static bool isInitial(int64_t value) { return value == 0; }
    static bool isInitial(const std::vector<int>& value) { return value.empty(); }
    template <class V>
    static bool isInitial(const V&) {
        return false;
    }

    std::shared_ptr<WKItemStateTally> m_stateTally;
    std::string m_jobName;
    Ref<WKJob> m_job;
    std::string m_name;
    std::string m_owner;
    // Where the state is counted (WKFlowEventGenerator's job counts).
    Ref<WKJobStateTally> m_tally;
    WKExceptionHandlerList m_exceptionHandlers;
    std::unique_ptr<Extras> m_extras;
    int m_jobId = 0;
    int m_run = 0;
    int64_t m_runBegan = 0;
    int m_submissionPid = -1;
    int m_state = WKJobState::Waiting;
    int m_statusCode = 0;
    bool m_tallyCounted = false;
    bool m_rerunPending = false;
    bool m_limitRequeued = false;
    bool m_startingPoint = false;
    bool m_notStartingPoint = false;
    bool m_runExitedElements = false;
    bool m_inAllElements = false;
    bool m_pending = true;
    bool m_onHold = false;
    bool m_killedForRerun = false;
    bool m_runByHand = false;
    // The provenance record is one of a job array ("IndexList" set on the
    // definition the instance was made of).
    bool m_arrayMetadata = false;
    mutable Mutex m_lock{LockRank::kJobInstance};
};

using WKJobInstancePtr = Ref<WKJobInstance>;

// The job instance between "<WKJobInstance>" and "</WKJobInstance>", naming
// its definition by the cache tag of its flow and its name. Reading binds a
// new instance to the handle; it throws WKStorageException 6046 or 6047 for a
// broken record, 6110 when no stored flow has the tag and 6116 when that flow
// has no such job. Fields that an older archive does not hold keep their
// initial values.
WKArchive& operator<<(WKArchive& ar, const Ref<WKJobInstance>& job);
WKArchive& operator>>(WKArchive& ar, Ref<WKJobInstance>& job);
