// The flowing branch of a work item (everything that depends on it, followed
// through the definition's dependencies): its reset before a rerun, the
// search for a live item on it, the permission to rerun built on that
// search, and whether a job has an execution host.
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobBranchInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// The name a walk knows an item by: its job instance's, its sub-flow's or
// its flow array's.
std::string nodeName(const WKJobBranchInfo& branch) {
    switch (branch.getType()) {
        case WKJobBranchInfo::kJob:
        case WKJobBranchInfo::kJobArray: {
            Ref<WKJobInstance> job = branch.getJobInstance();
            return job != nullptr ? job->getName() : std::string();
        }
        case WKJobBranchInfo::kSubFlow: {
            Ref<WKFlowInstance> flow = branch.getFlowInstance();
            return flow != nullptr ? flow->getName() : std::string();
        }
        case WKJobBranchInfo::kFlowArray: {
            Ref<WKFlowArrayInstance> array = branch.getFlowArrayInstance();
            return array != nullptr ? array->getName() : std::string();
        }
        default:
            break;
    }
    return std::string();
}

// True when the branch holds no instance of any kind. Both walks test this before asking for a
// name, because nodeName would give them an empty string, and every such branch would then share
// one entry in their bookkeeping.
bool namesNothing(const WKJobBranchInfo& branch) {
    return branch.getJobInstance() == nullptr && branch.getFlowInstance() == nullptr &&
           branch.getFlowArrayInstance() == nullptr;
}

// Serves log text alone. It takes an int because the reset walk passes a branch type while
// hasOverlapPath passes a WKWorkItemInfo kind cast to int, so the words are right only while both
// enumerations number the kinds alike. A value with no case of its own reads as "job".
const char* kindWord(int kind) {
    switch (kind) {
        case WKJobBranchInfo::kJobArray:
            return "jobArray";
        case WKJobBranchInfo::kSubFlow:
            return "subFlow";
        case WKJobBranchInfo::kFlowArray:
            return "flowArray";
        default:
            break;
    }
    return "job";
}

// The record of a name in a map, as a branch; an absent or empty record
// throws 2002.
template <class Map>
Ref<WKJobBranchInfo> branchOf(Map& map, const std::string& name) {
    auto found = map.find(name);
    if (found == map.end() || found->second == nullptr) {
        throw WKEngineException(2002, 3);
    }
    return Ref<WKJobBranchInfo>(new WKJobBranchInfo(found->second.get()));
}

// The job instance of a job or job array record.
const Ref<WKJobInstance>& jobOf(WKWorkItemInfo& record) {
    if (record.kind() == WKWorkItemInfo::Kind::kJob) {
        return static_cast<WKJobInstanceInfo&>(record).m_jobInstance;
    }
    // Whatever is not a plain job is cast to a job array record, so a caller must rule out
    // sub-flows and flow arrays first, as the switch in canRerun does. The reference points into
    // the record and is valid only as long as the record is.
    return static_cast<WKJobArrayInstanceInfo&>(record).m_jobInstance;
}

// What a rerun upstream of the item must not overlap: "running" while it
// runs (a job also while suspended running), "submitted" while a job or
// job array is with its agent and has not started; none otherwise.
const char* liveness(const WKWorkItemInfo& record) {
    const int state = record.itemState();
    if (!record.isJobLike()) {
        return state == WKFlowState::Running ? "running" : nullptr;
    }
    if (state == WKJobState::Running || state == WKJobState::RunSuspended) {
        return "running";
    }
    // Waiting alone does not count: a job that is waiting and has not been handed over yields
    // null, and the overlap search goes on past it to its own dependents.
    if (record.handedOver() && state == WKJobState::Waiting) {
        return "submitted";
    }
    return nullptr;
}

// The list of events the item waits for, which may be null. The record keeps ownership, so when
// the reset walk clears m_received through this pointer the change lands in the record itself.
WKEventStateList* eventsOf(const WKJobBranchInfo& branch) {
    switch (branch.getType()) {
        case WKJobBranchInfo::kJob:
            return branch.getJobInfo()->m_pEvents.get();
        case WKJobBranchInfo::kJobArray:
            return branch.getJobArrayInfo()->m_pEvents.get();
        case WKJobBranchInfo::kSubFlow:
            return branch.getSubFlowInfo()->m_pEvents.get();
        default:
            break;
    }
    return branch.getFlowArrayInfo()->m_pEvents.get();
}
}  // namespace

// Resets what lies downstream of the item, not the item itself, depth first: with A -> B -> C, a
// call for A walks B, which resets C, and only then resets B. Returns true once the item's
// dependents have been gone through, even if it has none, and false if nothing was walked: no
// instance, no owning flow, or an item already in the registry. The registry maps each walked item
// to the dependents handled from it, and must be the same object throughout one walk.
bool WKFlowInstanceController::resetFlowingBranch(const Ref<WKJobBranchInfo>& branch,
                                                  ResetRegistry& registry) {
    static const char* const kFn = "WKFlowInstanceController::resetFlowingBranch";
    if (branch == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (namesNothing(*branch)) {
        logMessage(kSource, 8, "%s: job is NULL", kFn);
        return false;
    }
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return false;
    }
    const std::string node = nodeName(*branch);
    if (registry.count(node) != 0) {
        logMessage(kSource, 6, "%s: %s is already reset", kFn, node.c_str());
        return false;
    }
    // Creates the item's empty entry before any dependent is followed. A path that comes back to
    // this item, by a diamond or a loop, then stops at the check above instead of recursing again.
    registry[node];
    const std::string shortName = getShortName(node);
    // Two names are kept from here on. shortName may still carry a flow array index and is what
    // the dependents' events are compared with; lookUp has the index stripped, since the
    // definition is asked for dependents by a name without one.
    std::string lookUp = stripFlowArrayIndex(shortName);
    if (branch->getType() == WKJobBranchInfo::kJob ||
        branch->getType() == WKJobBranchInfo::kJobArray) {
        // For jobs and job arrays the name in the definition replaces the one derived from the
        // instance, as the two can differ, for instance after variable substitution. Without a
        // definition the instance's name stands.
        Ref<WKJob> definition = branch->getJobInstance()->getJob();
        if (definition != nullptr) {
            lookUp = stripFlowArrayIndex(definition->getName());
        }
    }
    logMessage(kSource, 8, "%s: itemAname is %s, type is %d, stripedIndexItemAname is %s", kFn,
               node.c_str(), branch->getType(), lookUp.c_str());
    Ref<WKFlow> flow = instance->getFlow();
    std::list<DependedItemValueType> successors;
    if (flow == nullptr || !flow->getDependedItems(lookUp, successors)) {
        // Nothing depends on the item, so it is the end of a path. This still counts as walked,
        // which lets the caller go on to reset the item.
        return true;
    }
    for (const DependedItemValueType& successor : successors) {
        // A copy, because the name from the definition may be rewritten below to the one the
        // instance's maps are keyed by.
        std::string dependentName = successor.first;
        const std::string& tag = successor.second;
        logMessage(kSource, 10, "%s: itemBname is %s", kFn, dependentName.c_str());
        Ref<WKJobBranchInfo> dependent;
        if (tag == "Job") {
            if (WKUtils::containsHash(dependentName)) {
                // A job name with a hash is still in its unsubstituted form, so the map cannot be
                // searched with it directly. The job records are scanned for one whose definition
                // has that name, and the first match supplies the substituted name. With no match
                // the name stays as it is and goes to branchOf unchanged.
                instance->forEachRecord(WKWorkItemInfo::Kind::kJob, [&](const std::string&,
                                                                        WKWorkItemInfo* record) {
                    if (record == nullptr || !record->hasItem()) {
                        return true;
                    }
                    const Ref<WKJobInstance>& item =
                        static_cast<WKJobInstanceInfo*>(record)->m_jobInstance;
                    Ref<WKJob> job = item->getJob();
                    if (job == nullptr || job->getName() != dependentName) {
                        return true;
                    }
                    dependentName = WKTerminalNodeCompletionCriteria::stripPrefix(item->getName());
                    logMessage(kSource, 10, "%s: initially variable-substituted itemBname is %s, ",
                               kFn, dependentName.c_str());
                    return false;
                });
            } else if (node.find('(') != std::string::npos &&
                       dependentName.find(':') != std::string::npos) {
                // Inside a flow array element the dependent carries the
                // element's index.
                std::string flowPart = dependentName.substr(0, dependentName.rfind(':'));
                std::string own = getShortName(instance->getName());
                logMessage(kSource, 10,
                           "%s: itemBname is %s, flowNameTmp is %s, flowInstanceName is %s", kFn,
                           dependentName.c_str(), flowPart.c_str(), own.c_str());
                // Everything before the last colon is swapped for this flow's own short name. With
                // dependentName "A:J1" and own "A(2)", flowPart is "A" and the result is
                // "A(2):J1". The replacement applies to each occurrence of flowPart, not just the
                // leading one.
                WKUtils::replaceAll(dependentName, flowPart, own);
                logMessage(kSource, 10, "%s: itemBname is %s", kFn, dependentName.c_str());
            }
            dependent = branchOf(instance->getJobMap(), dependentName);
        } else if (tag == "JobArray") {
            dependent = branchOf(instance->getJobArrayMap(), dependentName);
        } else if (tag == "SubFlow" || tag == "FlowArray") {
            // Inside a flow array element the sub-flow names carry the element's index, while the
            // definition lists them without it, so it is put in before the lookup.
            if (instance->isFlowArrayElement()) {
                instance->insertIndexIntoName(dependentName);
            }
            dependent = branchOf(instance->getSubFlowMap(), dependentName);
        } else if (tag == "DynamicSubflow" || tag == "DynamciFlowArray") {
            dependent = branchOf(instance->getFlowArrayMap(), dependentName);
        } else {
            // A dependent with any other tag has no record map here and is passed over.
            continue;
        }
        const std::string dependentNode = nodeName(*dependent);
        WKEventStateList* events = eventsOf(*dependent);
        WKEventState* matched = nullptr;
        if (events != nullptr) {
            // Finds the one event by which the dependent waits for this item. It is needed twice:
            // to be marked as not received, and to give resetDependent the generator type for its
            // updates.
            for (WKEventState& state : *events) {
                if (state.m_eventDef != nullptr &&
                    getDepWorkItemShortName(state.m_eventDef) == shortName) {
                    matched = &state;
                    break;
                }
            }
        }
        // The definition lists the dependency, but the live item waits for no event from this one,
        // so neither it nor its own branch is touched on this path.
        if (matched == nullptr) {
            continue;
        }
        logMessage(kSource, 8,
                   "%s: %s depends on %s, process the jobs which depends                     on "
                   "job %s firstly",
                   kFn, dependentNode.c_str(), node.c_str(), dependentNode.c_str());
        // The definition can list the same dependent more than once; the pair is handled the first
        // time only.
        if (registry[node].count(dependentNode) != 0) {
            logMessage(kSource, 8, "%s: branch workitem <%s> ---> %s <%s>, already reseted", kFn,
                       node.c_str(), kindWord(dependent->getType()), dependentNode.c_str());
            continue;
        }
        // Goes down before the dependent itself is reset, so items further along are back in their
        // initial state first. In a diamond where D depends on B and C, the path through B resets
        // D; the path through C gets false here and only clears D's event from C.
        bool walked = resetFlowingBranch(dependent, registry);
        registry[node].insert(dependentNode);
        if (!walked) {
            logMessage(kSource, 7, "%s: resetFlowingBranch() Failed.", kFn);
            // Reset already from another item it depends on: it must still
            // wait for this one to run again, or it would start before the
            // rerun of this branch has reached it.
            matched->m_received = false;
            continue;
        }
        // Cleared before the reset, so that the dependent does not come back to waiting with this
        // dependency still counted as met.
        matched->m_received = false;
        resetDependent(dependent, *matched);
    }
    return true;
}

// Puts one dependent back to its state before the run, by kind. The caller has already walked
// everything beyond it and cleared the matched event. That event must have a definition, which the
// match guarantees.
void WKFlowInstanceController::resetDependent(const Ref<WKJobBranchInfo>& dependent,
                                              const WKEventState& matched) {
    // The log lines here carry the name of the walk that calls this, so both read as one operation
    // in the log.
    static const char* const kFn = "WKFlowInstanceController::resetFlowingBranch";
    const std::string type = matched.m_eventDef->getGeneratorType();
    switch (dependent->getType()) {
        case WKJobBranchInfo::kJob: {
            WKJobInstanceInfo* record = dependent->getJobInfo();
            const Ref<WKJobInstance>& job = record->m_jobInstance;
            logMessage(kSource, 8, "%s: reset job %s", kFn, job->getName().c_str());
            // Has to come before reset(), while the job still holds what its last run left behind.
            setKilledRunApart(job);
            job->reset();
            // Both flags go back to false along with the state; a job left marked as submitted
            // would count as handed over although it is waiting again.
            record->m_submitted = false;
            record->m_toRun = false;
            // Sent last, so the state it reports is the one after the reset.
            sendJobUpdate(job, job->getName(), type, job->getState(), "", 0, "", 0, 0, 0);
            return;
        }
        case WKJobBranchInfo::kJobArray: {
            WKJobArrayInstanceInfo* record = dependent->getJobArrayInfo();
            const Ref<WKJobInstance>& job = record->m_jobInstance;
            logMessage(kSource, 8, "%s: reset job %s", kFn, job->getName().c_str());
            job->reset();
            record->m_submitted = false;
            record->m_toSubmit = false;
            // The elements keep their entries and only their states are cleared. The
            // "jobarrayelement" update that follows reports this, ahead of the update for the
            // array as a whole.
            for (auto& element : record->m_mElements) {
                element.second.m_state = 0;
            }
            sendJobUpdate(job, job->getName(), "jobarrayelement", 0, "", 0, "", 0, 0, 0);
            record->m_cpuUsage = 0;
            record->m_memoryUsage = 0;
            record->m_swapUsage = 0;
            // An array can have been submitted as several job instances, each with a state of its
            // own, so resetting the main instance is not enough. Empty slots are skipped.
            for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                if (submission != nullptr) {
                    submission->reset();
                }
            }
            sendJobUpdate(job, job->getName(), type, job->getState(), "", 0, "", 0, 0, 0);
            return;
        }
        case WKJobBranchInfo::kSubFlow: {
            Ref<WKFlowInstance> sub = dependent->getFlowInstance();
            logMessage(kSource, 8, "%s: reset sub flow %s", kFn, sub->getName().c_str());
            // A sub-flow that is still waiting has not run, so there is nothing in it to reset.
            if (sub->getState() != WKFlowState::Waiting) {
                sub->resetForRerun();
            }
            return;
        }
        default:
            break;
    }
    Ref<WKFlowArrayInstance> array = dependent->getFlowArrayInstance();
    logMessage(kSource, 8, "%s: reset flow array %s", kFn, array->getName().c_str());
    // The array goes back to waiting only if resetAllElements reports success; otherwise it keeps
    // its present state. An array already waiting is left alone.
    if (array->getState() != WKFlowState::Waiting && array->resetAllElements()) {
        array->setState(WKFlowState::Waiting);
    }
}

// Searches downstream of the item for one that is live, and puts its name in blocking. The item
// itself is not tested, only what depends on it. Unlike the reset, it finds dependents by scanning
// the flow's records for awaited events that name the node. If A and B are done and C, which waits
// for B, is running, a call for A passes B, recurses, finds C and returns true with blocking set
// to "C".
bool WKFlowInstanceController::hasOverlapPath(const Ref<WKJobBranchInfo>& branch,
                                              std::set<std::string>& visited,
                                              std::string& blocking) {
    static const char* const kFn = "WKFlowInstanceController::hasOverlapPath";
    if (branch == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (namesNothing(*branch)) {
        logMessage(kSource, 7, "%s: job is NULL", kFn);
        // With no instance to check, the answer is the cautious one: an overlap is reported and
        // the rerun refused. blocking is left untouched in this case.
        return true;
    }
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return false;
    }
    const std::string node = nodeName(*branch);
    // False is right for an item seen before: a live item found under it would have ended the
    // whole search, so it is either clear or still being checked further up the call chain. This
    // also ends loops.
    if (!visited.insert(node).second) {
        logMessage(kSource, 7, "%s: %s has already checked.", kFn, node.c_str());
        return false;
    }
    const std::string shortName = getShortName(node);
    logMessage(kSource, 7, "%s: Checking overlap path for node %s", kFn, node.c_str());
    // Whether one of the item's awaited events names the node.
    auto dependsOnNode = [&](WKEventStateList* events) {
        if (events == nullptr) {
            return false;
        }
        for (const WKEventState& state : *events) {
            if (state.m_eventDef != nullptr &&
                getDepWorkItemShortName(state.m_eventDef) == shortName) {
                return true;
            }
        }
        return false;
    };
    const bool overlaps =
        findItem(*instance, [&](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
            if (record == nullptr || !record->hasItem()) {
                throw WKEngineException(2002, 3);
            }
            const std::string name = record->itemName();
            // The item is not taken as its own dependent, and records that do not wait for it are
            // passed over.
            if (name == node || !dependsOnNode(record->m_pEvents.get())) {
                return false;
            }
            if (const char* live = liveness(*record)) {
                logMessage(kSource, 7, "%s %s is %s", kindWord(static_cast<int>(kind)),
                           name.c_str(), live);
                blocking = name;
                return true;
            }
            // The dependent is not live itself, but something beyond it may be, so the search
            // continues from there with the same visited set. A true result ends the scan at each
            // level.
            return hasOverlapPath(WKJobBranchInfo::of(record), visited, blocking);
        });
    if (overlaps) {
        return true;
    }
    logMessage(kSource, 7, "%s: Check node %s done, no overlap", kFn, node.c_str());
    return false;
}

// Checks every item a rerun would start from and refuses if anything downstream of one is live.
// Sub-flows and flow array elements are asked the same question for their own contents first. On
// refusal blocking holds the live item's name where the search found one; it stays as passed in if
// the owning flow is gone.
bool WKFlowInstanceController::canRerun(bool startPointsOnly, std::string& blocking) {
    static const char* const kFn = "WKFlowInstanceController::canRerun";
    // Held for the whole check, so the hasOverlapPath calls below run under it as well.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    logMessage(kSource, 8, "%s: Entered...", kFn);
    // Starting points count in either mode. With startPointsOnly false, jobs that exited or were
    // killed count too; with it true, an exited job that is no starting point is ignored.
    auto isRerunPoint = [startPointsOnly](const Ref<WKJobInstance>& job) {
        int state = job->getState();
        return job->isStartingPoint() ||
               (!startPointsOnly && (state == WKJobState::Exit || state == WKJobState::Killed));
    };
    // What each kind says when a rerun from it would overlap.
    static const char* const kOverlaps[WKWorkItemInfo::kKinds] = {
        "%s: Job %s has overlappath.", "%s: Job array %s has overlap path.",
        "%s: Sub flow %s has overlap path.", "%s: Flow array %s has overlap path"};
    // The callback answers "does this item forbid the rerun", so true stops the search and
    // canRerun returns the opposite.
    const bool blocked = findItem(*instance, [&](WKWorkItemInfo::Kind kind,
                                                 WKWorkItemInfo* record) {
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        const std::string name = record->itemName();
        // Whether the rerun starts at the item, so that what lies downstream
        // of it must not be live.
        bool startsHere = false;
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob:
            case WKWorkItemInfo::Kind::kJobArray:
                if (!isRerunPoint(jobOf(*record))) {
                    return false;
                }
                logMessage(kSource, 7, "%s: Checking for %s %s as a rerun point", kFn,
                           kind == WKWorkItemInfo::Kind::kJob ? "job" : "job array", name.c_str());
                startsHere = true;
                break;
            case WKWorkItemInfo::Kind::kSubFlow: {
                const Ref<WKFlowInstance>& sub =
                    static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance;
                logMessage(kSource, 7, "%s: Checking subflow <%s>, state: <%d>", kFn, name.c_str(),
                           sub->getState());
                // Looks inside the sub-flow only. What depends on the sub-flow in this flow is a
                // separate question, answered below through startsHere. blocking is passed on, so
                // a live item found inside is reported by its own name.
                if (!sub->canRerun(startPointsOnly, blocking)) {
                    logMessage(kSource, 7, "%s: Cannot rerun in subflow %s", kFn, name.c_str());
                    return true;
                }
                // A sub-flow with a starting point inside will run again, so its dependents in
                // this flow must not be live.
                startsHere = sub->hasStartingPoint();
                break;
            }
            case WKWorkItemInfo::Kind::kFlowArray: {
                WKFlowArrayInstance& array =
                    *static_cast<WKFlowArrayInstanceInfo*>(record)->m_flowArrayInstance;
                logMessage(kSource, 7, "%s: Checking flow array <%s>, state: <%d>", kFn,
                           name.c_str(), array.getState());
                if (array.hasElements()) {
                    for (int64_t i = array.getFirstIndex(); i >= 1 && i <= array.getLastIndex();
                         ++i) {
                        Ref<WKFlowInstance> element = array.getElement(i);
                        // Elements that do not exist are skipped; the first one that cannot rerun
                        // decides for the whole array.
                        if (element != nullptr && !element->canRerun(startPointsOnly, blocking)) {
                            logMessage(kSource, 7, "%s: Cannot rerun in element [%d]", kFn,
                                       static_cast<int>(i));
                            return true;
                        }
                    }
                }
                startsHere = array.hasStartingPoint();
                break;
            }
        }
        if (!startsHere) {
            return false;
        }
        // Starts empty for each starting item, so a dependent shared by two of them is checked
        // again from each.
        std::set<std::string> visited;
        if (hasOverlapPath(WKJobBranchInfo::of(record), visited, blocking)) {
            // The message is picked by the kind's number, so kOverlaps has to list its texts in
            // the order of WKWorkItemInfo::Kind.
            logMessage(kSource, 7, kOverlaps[static_cast<int>(kind)], kFn, name.c_str());
            return true;
        }
        return false;
    });
    if (blocked) {
        return false;
    }
    logMessage(kSource, 7, "flow can rerun");
    return true;
}

// False covers three cases a caller cannot tell apart: the flow instance is gone, no job has this
// name, or the job has no execution host recorded.
bool WKFlowInstanceController::jobHasExecHost(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::jobHasExecHost";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    Ref<WKJobInstance> job = getJobPtrByName(name);
    if (job == nullptr) {
        // The batch follower asks with the job's full batch name (instance
        // id first), which no job map holds as a key: look it up as the
        // batch events do, through the sub-flow that owns it.
        WKJobInstanceInfo* info = findJobInfoByNameRecursive(name);
        job = info != nullptr ? info->m_jobInstance : Ref<WKJobInstance>();
    }
    return job != nullptr && !job->getExecHost().empty();
}
