// Suspending and resuming the instance and its work items. Both walk the
// items as the kill does (jobs, job arrays, sub-flows, flow arrays) and hand
// the jobs to their execution agents grouped by agent, one call per agent;
// they differ only in the direction of every state change, so each step is
// written once and given the direction.
#include <list>
#include <map>
#include <string>

#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
// Carries one request through the instance and its items. suspend and resume take the lock, record
// the action, run changeItems with kSuspend or kResume, then set the instance's own state and send
// the update. changeItems drives the ItemSuspension visitor, which collects plain jobs by agent
// and sends them through changeJobsByAgent when the walk reaches the job arrays, while each array
// makes its own calls. changeJobsByAgent asks the agent first and changes the jobs' states after
// the answer. suspendArrivedJob stands apart: it asks the agent about one job and sets no state.
const char* const kSource = "WKFlowInstanceController";

using JobList = std::list<Ref<WKJobInstance>>;
}  // namespace

// One direction of the change. Suspend: Waiting 3 to 4, Running 5 to 6;
// resume the other way.
struct WKFlowInstanceController::SuspendDirection {
    const char* name;
    // The text passed to recordJobAction for each job changed in this direction.
    const char* jobAction;
    int waiting;
    int waitingAfter;
    int running;
    int runningAfter;
    bool suspending;

    // The state a job (or an element record) takes; others stay.
    int next(int state) const {
        // With kSuspend, 3 gives 4 and 5 gives 6, while 4 and 6 come back as they are, so applying
        // the same direction twice changes nothing more.
        if (state == waiting) {
            return waitingAfter;
        }
        if (state == running) {
            return runningAfter;
        }
        return state;
    }
};

namespace {
using Direction = WKFlowInstanceController::SuspendDirection;

// The values are matched to the fields by position, so a field added to or moved within
// SuspendDirection must be followed in both tables.
const Direction kSuspend = {"suspend",
                            "Suspend job",
                            WKJobState::Waiting,
                            WKJobState::WaitSuspended,
                            WKJobState::Running,
                            WKJobState::RunSuspended,
                            true};
const Direction kResume = {"resume",
                           "Resume job",
                           WKJobState::WaitSuspended,
                           WKJobState::Waiting,
                           WKJobState::RunSuspended,
                           WKJobState::Running,
                           false};

// Builds the operation name for the log: "suspend" and "Jobs" give
// "WKFlowInstanceController::suspendJobs".
std::string qualified(const Direction& direction, const char* step) {
    return std::string("WKFlowInstanceController::") + direction.name + step;
}

// A job without a definition yields an empty type instead of a null dereference.
std::string executionType(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

[[noreturn]] void throwMissingRecord() {
    throw WKEngineException(2002, 3);
}

// A record without its job instance (or a job array without an element job).
[[noreturn]] void throwMissingJob(const std::string& operation, int line) {
    // The catalogue text is logged before the throw because the exception carries a different
    // number, 2005, and not the line or the operation.
    WKI18NMsg message(26181, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation.c_str(), line, message.getText().c_str());
    throw WKEngineException(2005, 3);
}

[[noreturn]] void throwMissingFlow(const std::string& operation, int line) {
    WKI18NMsg message(26179, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation.c_str(), line, message.getText().c_str());
    throw WKEngineException(2007, 3);
}

// A sub-flow or a flow array: the item changes in its own controller.
template <class Item>
void changeFlowItem(const Direction& direction, const Ref<Item>& item, const WKUser& user) {
    // Nothing of the item's state is looked at here; what suspending or resuming means for it is
    // left to the item.
    if (direction.suspending) {
        item->suspend(user);
    } else {
        item->resume(user);
    }
}

bool isFlowFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}
}  // namespace

// ---- The instance. ----

void WKFlowInstanceController::suspend(const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::suspend";
    // Held until the update has been sent, so the state read below and the state set at the end
    // belong to one step for other users of this lock.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    // Read before the items change and used again after them: the instance's new state follows
    // from what it was when the request came in. resume reads it after the items instead.
    int state = instance->getState();
    // A repeated suspend ends here, before any history entry is written or any agent is called.
    if (state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: flow already suspended, exit");
        return;
    }
    if (isFlowFinished(state)) {
        logMessage(kSource, 9,
                   "WKFlowInstanceController::suspend: tried to suspend a finished instance, exit");
        return;
    }
    // Recorded before the walk, so the flow's entry comes ahead of the entries of its jobs.
    recordFlowAction("Suspend flow", instance, user);
    changeItems(kSuspend, user);
    if (state == WKFlowState::Waiting) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: state change to WaitSuspended");
        instance->setState(WKFlowState::WaitSuspended);
    } else if (state == WKFlowState::Running) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: state change to Suspended");
        instance->setState(WKFlowState::Suspended);
    } else {
        // Reached by a state that is neither waiting, running, suspended nor finished: the items
        // have been changed, but the instance keeps its state.
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: no state change");
    }
    sendFlowStateUpdate();
}

void WKFlowInstanceController::resume(const WKUser& user) {
    static const char* const kFinished =
        "WKFlowInstanceController::resume: tried to resume a finished instance, exit";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    // Unlike suspend, which logs and returns, resume reports a vanished instance to its caller
    // with an exception.
    if (instance == nullptr) {
        logMessage(kSource, 7, kFinished);
        throw WKEngineException(2038, 3);
    }
    if (instance->isFinished()) {
        logMessage(kSource, 9, kFinished);
        return;
    }
    recordFlowAction("Resume flow", instance, user);
    // Runs for an instance that is not suspended as well, so jobs suspended one by one in a
    // running flow are resumed too, and the instance's state then stays as it is.
    changeItems(kResume, user);
    int state = instance->getState();
    if (state == WKFlowState::Suspended) {
        instance->setState(WKFlowState::Running);
    } else if (state == WKFlowState::WaitSuspended) {
        instance->setState(WKFlowState::Waiting);
    }
    sendFlowStateUpdate();
}

// ---- The work items. ----

// What suspend and resume do with an item of each kind: a job waits in the
// gathering by agent (unless its mark alone changes), a job array's elements
// go to their agents in calls of their own, and sub-flows and flow arrays
// change in their own controllers.
class WKFlowInstanceController::ItemSuspension final : public WKWorkItemVisitor {
  public:
    ItemSuspension(WKFlowInstanceController& controller, const SuspendDirection& direction,
                   const WKUser& user)
        : m_controller(controller), m_direction(direction), m_user(user) {}

    // Ends in one of four ways: the job is skipped, its refusal is recorded, its mark is changed
    // on the spot, or it is gathered for its agent. In the last case its state does not change
    // until changeJobsByAgent has the agent's answer.
    void visit(WKJobInstanceInfo& record) override {
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        if (job == nullptr) {
            throwMissingJob(qualified(m_direction, "Jobs"), __LINE__);
        }
        int state = job->getState();
        // A job on hold is passed over in both directions, so neither suspend nor resume disturbs
        // the hold.
        if (isJobStateFinished(state) || job->isOnHold()) {
            return;
        }
        std::string type = executionType(job);
        // A local job that is still Waiting is suspended despite "DisableSuspend", since nothing
        // of it runs yet; the attribute matters for the other states.
        if (m_direction.suspending && WKKinds::has(type, WKKinds::kLocalJob) &&
            state != WKJobState::Waiting &&
            job->getJob()->getAttribute("DisableSuspend") == "Yes") {
            // The job runs on; the history says why under the caller's name.
            recordJobAction(job, m_direction.jobAction, WKUser());
            WKHistoryLogBase::getHistoryLog()->logHistory(WKHistoryRecord(
                WKHistoryRecord::JOB, m_user.toString(), job->getName(), "Unable to suspend job",
                "Reason: Disable suspension for this job selected in the Job Definition."));
            return;
        }
        // Both tests are needed: a job can still read Waiting after it was submitted, and then its
        // agent has to be told. On suspend, an unsubmitted job in state 3 goes to 4 here without
        // an agent call.
        if (state == m_direction.waiting && !record.m_submitted) {
            // Never handed to its agent: only its mark changes.
            recordJobAction(job, m_direction.jobAction, m_user);
            job->setState(m_direction.waitingAfter);
            m_controller.sendJobUpdate(job, job->getName(), type, m_direction.waitingAfter, "",
                                       job->getCPUUsage(), job->getFinishTime().toString(),
                                       job->getJobId(), job->getStatusCode(), 0);
            return;
        }
        addToAgentJobList(job, m_jobs);
    }

    // The instance's jobs, gathered by agent: one call per agent.
    void changeGatheredJobs() {
        for (const auto& agent : m_jobs) {
            m_controller.changeJobsByAgent(m_direction, agent.first, agent.second, m_user);
        }
        // Emptied so that a second call would not hand the same jobs to their agents again.
        m_jobs.clear();
    }

    void visit(WKJobArrayInstanceInfo& record) override {
        const Ref<WKJobInstance>& array = record.m_jobInstance;
        if (array == nullptr) {
            throwMissingJob(qualified(m_direction, "JobArrays"), __LINE__);
        }
        int state = array->getState();
        if (isJobStateFinished(state) || array->isOnHold()) {
            return;
        }
        // Only the array itself changes here; its element jobs and element records are not
        // touched.
        if (state == m_direction.waiting && !record.m_submitted) {
            recordJobAction(array, m_direction.jobAction, m_user);
            array->setState(m_direction.waitingAfter);
            m_controller.sendJobUpdate(array, array->getName(), WKKinds::kJobArray,
                                       m_direction.waitingAfter, "", array->getCPUUsage(),
                                       array->getFinishTime().toString(), array->getJobId(),
                                       array->getStatusCode(), 0);
            return;
        }
        // Each array's element jobs go to their agents in calls of their own.
        AgentJobList agents;
        // All elements are gathered before the first change, so a missing element throws while the
        // array, its records and its agents are still as they were.
        for (const Ref<WKJobInstance>& element : record.m_rangeJobInstances) {
            if (element == nullptr) {
                throwMissingJob(qualified(m_direction, "JobArrays"), __LINE__);
            }
            addToAgentJobList(element, agents);
        }
        // The element records are moved by their own states and do not wait for the agents'
        // answers. On suspend, elements in states 3, 5 and 6 become 4, 6 and 6.
        for (auto& element : record.m_mElements) {
            element.second.m_state = m_direction.next(element.second.m_state);
        }
        for (const auto& agent : agents) {
            m_controller.changeJobsByAgent(m_direction, agent.first, agent.second, m_user);
        }
        // The state is read again after the agent calls instead of reusing the value from the top,
        // so a change made in between is not overwritten with an outdated one.
        int after = m_direction.next(array->getState());
        array->setState(after);
        m_controller.sendJobUpdate(array, array->getName(), WKKinds::kJobArray, after, "",
                                   array->getCPUUsage(), array->getFinishTime().toString(),
                                   array->getJobId(), array->getStatusCode(), 0);
    }

    void visit(WKSubFlowInstanceInfo& record) override {
        if (!record.hasItem()) {
            throwMissingFlow(qualified(m_direction, "SubFlows"), __LINE__);
        }
        // The explicit Ref gives changeFlowItem the exact type from which it deduces its Item.
        changeFlowItem(m_direction, Ref<WKFlowInstance>(record.m_flowInstance), m_user);
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        if (!record.hasItem()) {
            throwMissingFlow(qualified(m_direction, "FlowArrays"), __LINE__);
        }
        changeFlowItem(m_direction, Ref<WKFlowArrayInstance>(record.m_flowArrayInstance), m_user);
    }

  private:
    WKFlowInstanceController& m_controller;
    const SuspendDirection& m_direction;
    const WKUser& m_user;
    // Jobs wait here between their visit and changeGatheredJobs; a walk that never made that call
    // would leave them unsuspended or unresumed.
    AgentJobList m_jobs;
};

// Takes no lock itself; suspend and resume call it with m_lock held.
void WKFlowInstanceController::changeItems(const SuspendDirection& direction, const WKUser& user) {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    // The jobs gathered by agent go once every job record has been looked at
    // and before the job arrays.
    ItemSuspension change(*this, direction, user);
    walkItems(
        *instance,
        [&](WKWorkItemInfo::Kind, const std::string&, WKWorkItemInfo* record) {
            // A missing record ends the walk. Met among the jobs, it does so before any gathered
            // job has gone to an agent.
            if (record == nullptr) {
                throwMissingRecord();
            }
            record->accept(change);
        },
        [&](WKWorkItemInfo::Kind kind) {
            // This is the one place where the gathered jobs are sent, so walkItems has to announce
            // the job array kind even for an instance that has no job arrays.
            if (kind == WKWorkItemInfo::Kind::kJobArray) {
                change.changeGatheredJobs();
            }
        });
}

// ---- The agents. ----

void WKFlowInstanceController::changeJobsByAgent(const SuspendDirection& direction,
                                                 const std::string& agentName, const JobList& jobs,
                                                 const WKUser& user) {
    const std::string operation = qualified(direction, "JobHelper");
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(agentName);
    if (agent == nullptr) {
        // Those jobs keep their states; the other agents are still called.
        WKI18NMsg message(26352, 3);
        message << agentName;
        logMessage(kSource, 3, "%s: %s.", operation.c_str(), message.getText().c_str());
        return;
    }
    // Codes 1 and 2 throw before any job of this agent has changed state; jobs of agents called
    // earlier keep their new states. Other nonzero codes are logged, and the jobs are changed as
    // if the agent had answered 0.
    int code = direction.suspending ? agent->suspendJobs(jobs) : agent->resumeJobs(jobs);
    if (code == 1) {
        throw WKCommonException(1, 3);
    }
    if (code == 2) {
        throw WKEngineException(2004, 3) << agentName;
    }
    if (code != 0) {
        logMessage(kSource, 7, "%s: Exec Agent <%s>, Return code <%d>, not handling, ignoring",
                   operation.c_str(), agentName.c_str(), code);
    }
    for (const Ref<WKJobInstance>& job : jobs) {
        // An index list marks an element job of an array. Its record is found by the name of its
        // definition, that of a plain job by its short name.
        bool ofArray = job->hasIndexList();
        bool submitted = false;
        if (ofArray) {
            WKJobArrayInstanceInfo* record = getJobArrayInfoByName(job->getJob()->getName());
            if (record == nullptr) {
                throwMissingRecord();
            }
            submitted = record->m_submitted;
        } else {
            WKJobInstanceInfo* record = getJobInfoByName(getShortName(job->getName()));
            if (record == nullptr) {
                throwMissingRecord();
            }
            submitted = record->m_submitted;
        }
        std::string type = executionType(job);
        // On suspend, a submitted job of a monitored kind gets no history entry, no new state and
        // no update from here, although its agent has been called. On resume such jobs go through
        // the steps below.
        if (direction.suspending && submitted && WKKinds::has(type, WKKinds::kMonitored)) {
            continue;
        }
        recordJobAction(job, direction.jobAction, user);
        int after = direction.next(job->getState());
        job->setState(after);
        std::string objectName = job->getName();
        // An array's name is sent without its last two characters. The size test matters because
        // size() is unsigned: for a name of one character the subtraction would wrap round to a
        // huge length.
        if (ofArray && objectName.size() >= 2) {
            objectName.resize(objectName.size() - 2);
        }
        sendJobUpdate(job, objectName, ofArray ? WKKinds::kJobArray : agentName, after, "",
                      job->getCPUUsage(), job->getFinishTime().toString(), job->getJobId(),
                      job->getStatusCode(), 0);
    }
}

// For a job whose suspension was already recorded before its batch job number was known. It leaves
// the job's state and history alone, and it logs each nonzero code, 1 and 2 included, where
// changeJobsByAgent would throw.
void WKFlowInstanceController::suspendArrivedJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::suspendArrivedJob";
    Ref<WKJob> definition = job->getJob();
    // Without a definition the agent name is empty, and the lookup is made with that empty name.
    const std::string agentName = definition != nullptr ? definition->getAgentName() : "";
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(agentName);
    if (agent == nullptr) {
        WKI18NMsg message(26352, 3);
        message << agentName;
        logMessage(kSource, 3, "%s: %s.", kFn, message.getText().c_str());
        return;
    }
    logMessage(kSource, 7, "%s: <%s> was suspended before batch job %d of it was known", kFn,
               job->getName().c_str(), job->getJobId());
    const int code = agent->suspendJobs({job});
    if (code != 0) {
        logMessage(kSource, 7, "%s: Exec Agent <%s>, Return code <%d>, not handling, ignoring", kFn,
                   agentName.c_str(), code);
    }
}
