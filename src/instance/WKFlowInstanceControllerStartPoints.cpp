// Marking jobs and job arrays as start points of a rerun, and clearing the
// marks: the item is named by a path through sub-flows and flow array
// elements, each of which has its own controller and gets the same request
// for the rest of the path.
#include <cstdlib>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
// Logged when holdOwner() gives null. The request then ends with a plain return, so the caller
// sees no exception although no mark was changed.
const char* const kGone = "%s: Finished flow instance no longer exists...";
// These two texts go to recordJobAction together with the user. The unset text serves both the
// clearing of one named item and the flow-wide clearing at the end of the file.
const char* const kSetAction = "Set as starting point to rerun flow -";
const char* const kUnsetAction = "Unset as starting point to rerun flow -";

using Op = WKFlowInstanceController::StartPointOp;

// Together with isJobArray this splits the four operations two ways, set against unset and job
// array against job, so that the shared code below can branch on one question at a time.
bool isSet(Op op) {
    return op == Op::kSetJob || op == Op::kSetJobArray;
}

bool isJobArray(Op op) {
    return op == Op::kSetJobArray || op == Op::kUnsetJobArray;
}

// Gives the name of the public method a request came in through. The shared helpers log under that
// name, so the lines of one request carry the same prefix at every level of nesting.
const char* operationName(Op op) {
    switch (op) {
        case Op::kSetJob:
            return "WKFlowInstanceController::setJobAsRerunStartPoint";
        case Op::kUnsetJob:
            return "WKFlowInstanceController::unsetJobAsRerunStartPoint";
        case Op::kSetJobArray:
            return "WKFlowInstanceController::setJobArrayAsRerunStartPoint";
        case Op::kUnsetJobArray:
            // The last operation leaves the switch and takes the return below, so the function has
            // a value to return on every path.
            break;
    }
    return "WKFlowInstanceController::unsetJobArrayAsRerunStartPoint";
}

// The same request for the rest of the path, in the controller of a nested
// instance.
void forward(WKFlowInstance& target, Op op, const std::string& path, int position,
             const WKUser& user, bool runExited, const std::vector<int>& indexes,
             const std::list<std::string>& elements) {
    // Goes back through the public methods of the nested instance, so the next level starts again
    // in startPointOperation with its own lock and owner check. The unset calls take neither run
    // options nor an element list, so those arguments are dropped for them.
    switch (op) {
        case Op::kSetJob:
            target.setJobAsRerunStartPoint(path, position, user, elements);
            return;
        case Op::kUnsetJob:
            target.unsetJobAsRerunStartPoint(path, position, user);
            return;
        case Op::kSetJobArray:
            target.setJobArrayAsRerunStartPoint(path, position, user, runExited, indexes, elements);
            return;
        case Op::kUnsetJobArray:
            target.unsetJobArrayAsRerunStartPoint(path, position, user);
            return;
    }
}

// Builds the exception but leaves the throw to the caller. The fields go in a fixed order: the
// full path, the id of the instance that was searched, and the part of the path that was not found
// there.
WKEngineException notFound(const std::string& path, const WKFlowInstance& instance,
                           const std::string& part) {
    WKEngineException error(2025, 3);
    error << path << std::to_string(instance.getId()) << part;
    return error;
}

// A job without a definition yields an empty type instead of a null dereference; markItem then
// puts that empty type through the same WKKinds checks as any other.
std::string executionType(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

// Whether every index lies in the array's index list; an empty request
// always does, an unreadable list never.
bool indexesFit(const Ref<WKJobInstance>& job, const std::vector<int>& indexes) {
    if (indexes.empty()) {
        return true;
    }
    // The exception stops here, so an unreadable list reaches markItem as a plain false and is
    // reported with the same error as an index outside the list.
    try {
        return WKFlowInstanceController::isInIndexList(
            job, std::list<int>(indexes.begin(), indexes.end()));
    } catch (const WKCommonException&) {
        return false;
    }
}

// The texts the element loop of a flow array logs, by kind of item.
struct ElementTexts {
    const char* done;
    const char* failure;
    const char* unset;
    const char* failedUnset;
};

const ElementTexts& elementTexts(Op op) {
    // Both tables are static, so the reference handed back stays valid after the return.
    static const ElementTexts kJob = {
        "%s: Set staring point for job \"%s\" in element %d, Finished...",
        "%s: Failed to set starting point for job \"%s\" ",
        "%s: unset starting point for job \"%s\" ",
        "%s: failed to unset starting point for job \"%s\" "};
    static const ElementTexts kJobArray = {
        "%s: Set staring point for job array \"%s\" in element %d, Finished...",
        "%s: Failed to set starting point for job array \"%s\" ",
        "%s: unset starting point for job array \"%s\" ",
        "%s: failed to unset starting point for job array \"%s\" "};
    return isJobArray(op) ? kJobArray : kJob;
}

const char* subFlowDoneText(Op op) {
    switch (op) {
        case Op::kSetJob:
            return "%s: Set staring point for job \"%s\", Finished...";
        case Op::kSetJobArray:
            return "%s: Set staring point for job array \"%s\", Finished...";
        case Op::kUnsetJob:
            return "%s: Unset staring point for job \"%s\", Finished...";
        case Op::kUnsetJobArray:
            break;
    }
    return "%s: Unset staring point for job array \"%s\", Finished...";
}
}  // namespace

void WKFlowInstanceController::setJobAsRerunStartPoint(const std::string& path, int position,
                                                       const WKUser& user,
                                                       const std::list<std::string>& elements) {
    // Run options exist for job arrays only, so false and an empty index list stand in for them.
    // The element list matters once the path reaches a flow array.
    startPointOperation(StartPointOp::kSetJob, path, position, user, false, {}, elements);
}

void WKFlowInstanceController::unsetJobAsRerunStartPoint(const std::string& path, int position,
                                                         const WKUser& user) {
    startPointOperation(StartPointOp::kUnsetJob, path, position, user, false, {}, {});
}

void WKFlowInstanceController::setJobArrayAsRerunStartPoint(
    const std::string& path, int position, const WKUser& user, bool runExitedElements,
    const std::vector<int>& indexes, const std::list<std::string>& elements) {
    startPointOperation(StartPointOp::kSetJobArray, path, position, user, runExitedElements,
                        indexes, elements);
}

void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const std::string& path, int position,
                                                              const WKUser& user) {
    startPointOperation(StartPointOp::kUnsetJobArray, path, position, user, false, {}, {});
}

void WKFlowInstanceController::startPointOperation(StartPointOp op, const std::string& path,
                                                   int position, const WKUser& user, bool runExited,
                                                   const std::vector<int>& indexes,
                                                   const std::list<std::string>& elements) {
    // Common body of the four public methods. It handles one level of the path: either the item
    // sits in this instance and markItem deals with it, or the request goes on to a sub-flow or to
    // elements of a flow array.
    const char* kFn = operationName(op);
    // Held until the method returns, so also while nested instances work on the rest of the path.
    // Locks are therefore taken from the outer flow inwards, and the helpers called below run with
    // this one held.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    logMessage(kSource, 8, "%s: Entering...", kFn);
    // position is where this level's part of the path begins. A negative value counts as 0, and
    // one past the end finds no colon, so the path is then treated as naming an item of this
    // instance.
    size_t start = position < 0 ? 0 : static_cast<size_t>(position);
    size_t p = start <= path.size() ? path.find(':', start) : std::string::npos;
    if (p == std::string::npos) {
        markItem(op, *instance, path, user, runExited, indexes);
        logMessage(kSource, 8, "%s: Finished...", kFn);
        return;
    }
    // The path is passed on whole and only the position moves. For "outer:inner:job1" at position
    // 0, p is 5 and next is 6; the sub-flow then finds p at 11 and passes on 12, where no colon is
    // left and markItem looks up the full path.
    const int next = static_cast<int>(p) + 1;
    // The key is everything from the start of the path up to p, not just the part at this level:
    // in the example above the second level looks up "outer:inner".
    std::string name = stripFlowArrayIndex(path.substr(0, p));
    // Keeps two cases apart: a missing key gives null, so the search can go on under another name
    // or in the flow arrays, while a record without an instance is an error and throws.
    auto subFlow = [&](const std::string& key) -> Ref<WKFlowInstance> {
        auto found = instance->getSubFlowMap().find(key);
        if (found == instance->getSubFlowMap().end()) {
            return Ref<WKFlowInstance>();
        }
        if (found->second == nullptr || found->second->m_flowInstance == nullptr) {
            throw WKEngineException(2002, 3);
        }
        return found->second->m_flowInstance;
    };
    Ref<WKFlowInstance> sub = subFlow(name);
    // Inside a flow array element a sub-flow may be listed under a name that carries the element's
    // index, so a failed lookup is repeated with the index put in. The copy keeps the plain name
    // for the flow array search below.
    if (sub == nullptr && instance->isFlowArrayElement()) {
        std::string indexed = name;
        instance->insertIndexIntoName(indexed);
        sub = subFlow(indexed);
    }
    if (sub != nullptr) {
        forward(*sub, op, path, next, user, runExited, indexes, elements);
        logMessage(kSource, 8, subFlowDoneText(op), kFn, path.c_str());
        logMessage(kSource, 8, "%s: Finished...", kFn);
        return;
    }
    logMessage(kSource, 10, "%s: searching for flow array \"%s\"", kFn, name.c_str());
    auto found = instance->getFlowArrayMap().find(name);
    if (found == instance->getFlowArrayMap().end()) {
        logMessage(kSource, 7, "%s: failed to find subflow <%s> in <%s>", kFn, name.c_str(),
                   path.c_str());
        // Reports just the part that failed at this level. With start 6 and p 11 in
        // "outer:inner:job1" that is "inner".
        throw notFound(path, *instance, path.substr(start, p - start));
    }
    if (found->second == nullptr || found->second->m_flowArrayInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    Ref<WKFlowArrayInstance> array = found->second->m_flowArrayInstance;
    // Setting honours the caller's choice of elements and takes marks back on failure. Clearing
    // has no such choice, and first checks that the item exists.
    if (isSet(op)) {
        markInFlowArrayElements(op, *array, path, p, user, runExited, indexes, elements);
    } else {
        clearInFlowArrayElements(op, *instance, *array, path, start, p, user);
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

void WKFlowInstanceController::markInFlowArrayElements(StartPointOp op, WKFlowArrayInstance& array,
                                                       const std::string& path, size_t p,
                                                       const WKUser& user, bool runExited,
                                                       const std::vector<int>& indexes,
                                                       const std::list<std::string>& elements) {
    const char* kFn = operationName(op);
    const ElementTexts& texts = elementTexts(op);
    // Starts with the colon at p, so it can be appended directly to the short name of any element.
    const std::string rest = path.substr(p);
    if (elements.empty() || rest.find('(') != std::string::npos || !array.hasElements()) {
        // The path names the element itself (or there is nothing to choose
        // from): the list belongs to a deeper array, if to any.
        int index = WKFlowArrayInstance::getIndexFromName(path.substr(0, p));
        logMessage(kSource, 10, "%s: searching for index %d", kFn, index);
        Ref<WKFlowInstance> element = array.getElement(index);
        // An index with no element behind it ends the request quietly: nothing is marked and
        // nothing is thrown.
        if (element != nullptr) {
            forward(*element, op, path, static_cast<int>(p) + 1, user, runExited, indexes,
                    elements);
            logMessage(kSource, 8, texts.done, kFn, path.c_str(), index);
        }
        return;
    }
    const std::string& first = elements.front();
    // The first entry decides how the list is read. "ALL" and "FAILED" count only in front;
    // otherwise each entry is read as a number. atoi turns text that is not a number into 0, which
    // matches no element because the loop below starts at 1 or higher.
    auto selected = [&](int index, const WKFlowInstance& element) {
        if (first == "ALL") {
            return true;
        }
        if (first == "FAILED") {
            return element.getState() == WKFlowState::Exit;
        }
        for (const std::string& entry : elements) {
            if (atoi(entry.c_str()) == index) {
                return true;
            }
        }
        return false;
    };
    const int firstIndex = array.getFirstIndex();
    const int lastIndex = array.getLastIndex();
    // The counter is wider than the int bounds, so stepping past a last index at the top of the
    // int range cannot overflow. A first index below 1 means that the loop does not run at all.
    for (int64_t i = firstIndex; i >= 1 && i <= lastIndex; ++i) {
        Ref<WKFlowInstance> element = array.getElement(i);
        if (element == nullptr || !selected(i, *element)) {
            continue;
        }
        // The path is rebuilt for each element. If the short name is "fa(2)" and rest is ":job",
        // the element receives "fa(2):job" with position 6, the first character after the colon.
        // The element list goes along, so a flow array further down applies the same choice.
        std::string shortName = getShortName(element->getName());
        try {
            forward(*element, op, shortName + rest, static_cast<int>(shortName.size()) + 1, user,
                    runExited, indexes, elements);
            logMessage(kSource, 8, texts.done, kFn, path.c_str(), static_cast<int>(i));
        } catch (const WKEngineException&) {
            logMessage(kSource, 8, texts.failure, kFn, path.c_str());
            // Every earlier element, chosen or not, loses the mark again.
            Op clear = isJobArray(op) ? Op::kUnsetJobArray : Op::kUnsetJob;
            // Marking is meant to hold for all chosen elements or none. If the range starts at 1
            // and element 3 fails, elements 1 and 2 are cleared. The failing element is left out,
            // since markItem makes its checks before it sets a mark.
            for (int j = firstIndex; j < i; ++j) {
                Ref<WKFlowInstance> earlier = array.getElement(j);
                if (earlier == nullptr) {
                    continue;
                }
                std::string earlierName = getShortName(earlier->getName());
                std::string earlierPath = earlierName + rest;
                try {
                    forward(*earlier, clear, earlierPath, static_cast<int>(earlierName.size()) + 1,
                            user, false, {}, {});
                    logMessage(kSource, 8, texts.unset, kFn, earlierPath.c_str());
                } catch (const WKEngineException&) {
                    logMessage(kSource, 8, texts.failedUnset, kFn, earlierPath.c_str());
                }
            }
            // The inner handlers are finished by now, so this passes on the exception that stopped
            // the marking.
            throw;
        }
    }
}

void WKFlowInstanceController::clearInFlowArrayElements(StartPointOp op, WKFlowInstance& instance,
                                                        WKFlowArrayInstance& array,
                                                        const std::string& path, size_t start,
                                                        size_t p, const WKUser& user) {
    const char* kFn = operationName(op);
    const ElementTexts& texts = elementTexts(StartPointOp::kSetJob);
    // The search by name wants the instance id in front: id 12 and path "fa:job" give "12:fa:job".
    std::string qualified = std::to_string(instance.getId()) + ":" + path;
    bool exists = isJobArray(op) ? findJobArrayInfoByNameRecursive(qualified) != nullptr
                                 : findJobInfoByNameRecursive(qualified) != nullptr;
    // Checked before any element is touched, so an unknown name changes nothing. Unlike the lookup
    // in startPointOperation, the error reports everything from start to the end of the path.
    if (!exists) {
        logMessage(kSource, 7, "%s: could not find job <%s>", kFn, path.c_str());
        throw notFound(path, instance, path.substr(start));
    }
    const std::string rest = path.substr(p);
    // An index further down the path ties the request to one element, whose own index is read from
    // the part before p. Otherwise the loop below sends it to every element present.
    if (rest.find('(') != std::string::npos) {
        int index = WKFlowArrayInstance::getIndexFromName(path.substr(0, p));
        logMessage(kSource, 10, "%s: searching for index %d", kFn, index);
        Ref<WKFlowInstance> element = array.getElement(index);
        if (element != nullptr) {
            forward(*element, op, path, static_cast<int>(p) + 1, user, false, {}, {});
            logMessage(kSource, 8, texts.done, kFn, path.c_str(), index);
        }
        return;
    }
    for (int64_t i = array.getFirstIndex(); i >= 1 && i <= array.getLastIndex(); ++i) {
        Ref<WKFlowInstance> element = array.getElement(i);
        if (element == nullptr) {
            continue;
        }
        std::string shortName = getShortName(element->getName());
        // There is no undo here: if an element throws, the loop ends and the elements before it
        // stay cleared.
        forward(*element, op, shortName + rest, static_cast<int>(shortName.size()) + 1, user, false,
                {}, {});
        logMessage(kSource, 8, texts.done, kFn, path.c_str(), static_cast<int>(i));
    }
}

// Last step of every request. It finds the item, runs all checks and only then changes the job, so
// a request refused by a check leaves the marks and run options as they were.
void WKFlowInstanceController::markItem(StartPointOp op, WKFlowInstance& instance,
                                        const std::string& path, const WKUser& user, bool runExited,
                                        const std::vector<int>& indexes) {
    const char* kFn = operationName(op);
    const bool array = isJobArray(op);
    const bool set = isSet(op);
    const char* kind = array ? "job array" : "job";
    Ref<WKJobInstance> job;
    if (array) {
        // Job arrays are looked up under the path after stripFlowArrayIndex, jobs under the path
        // exactly as given. Both maps tell a missing key (not found) from a record without a job
        // instance (2002).
        auto found = instance.getJobArrayMap().find(stripFlowArrayIndex(path));
        if (found == instance.getJobArrayMap().end()) {
            logMessage(kSource, 7, "%s: could not find job array <%s>", kFn, path.c_str());
            throw notFound(path, instance, path);
        }
        if (found->second == nullptr || found->second->m_jobInstance == nullptr) {
            throw WKEngineException(2002, 3);
        }
        job = found->second->m_jobInstance;
    } else {
        auto found = instance.getJobMap().find(path);
        if (found == instance.getJobMap().end()) {
            logMessage(kSource, 7, "%s: could not find job <%s>", kFn, path.c_str());
            throw notFound(path, instance, path);
        }
        if (found->second == nullptr || found->second->m_jobInstance == nullptr) {
            throw WKEngineException(2002, 3);
        }
        job = found->second->m_jobInstance;
    }
    const long id = instance.getId();
    // Only logged, and the clearing goes on. This matters for the undo in markInFlowArrayElements,
    // which also sends the unset request to elements that were never chosen.
    if (!set && !job->isStartingPoint()) {
        logMessage(kSource, 7, "%s: job <%s> in flow <%ld> is not a start point <%s>", kFn,
                   path.c_str(), id, path.c_str());
    }
    const std::string type = executionType(job);
    // The execution type decides, and for job arrays setting and clearing ask for different kinds,
    // so a type may permit one and not the other. An array also needs an index list in both cases.
    bool allowed;
    if (!array) {
        allowed = WKKinds::has(type, WKKinds::kStartPoint);
    } else if (set) {
        allowed = job->hasIndexList() && WKKinds::has(type, WKKinds::kArrayStartPoint);
    } else {
        allowed = job->hasIndexList() && WKKinds::has(type, WKKinds::kArrayStartPointCleared);
    }
    if (!allowed) {
        logMessage(kSource, 7,
                   set ? "%s: %s <%s> in flow <%ld> can not be marked as starting point <%s>"
                       : "%s: %s <%s> in flow <%ld> can not be unset as starting point <%s>",
                   kFn, kind, path.c_str(), id, type.c_str());
        throw WKEngineException(2046, 3) << path << std::to_string(id) << type;
    }
    const int state = job->getState();
    // These states bar clearing as well as setting, as does the hold check that follows. The state
    // goes into the error as a number.
    if (state == 0 || state == 1 || state == 2) {
        logMessage(kSource, 7,
                   set ? "%s: Cannot set as starting point, %s <%s> state <%d> in flow <%ld>."
                       : "%s: Cannot unset starting point, %s <%s> state <%d> in flow <%ld>.",
                   kFn, kind, path.c_str(), state, id);
        throw WKEngineException(2048, 3) << path << std::to_string(id) << std::to_string(state);
    }
    if (job->isOnHold()) {
        logMessage(kSource, 9, "%s: job is on hold", kFn);
        throw WKEngineException(2031, 3) << path << path;
    }
    // These conditions concern only the options of a set request. Running just the exited elements
    // requires the array itself to be in the Exit state, and the chosen indexes must fit its index
    // list.
    if (op == StartPointOp::kSetJobArray) {
        if (runExited && state != WKJobState::Exit) {
            logMessage(kSource, 7, "%s: job array <%s> in flow <%ld> is not exit", kFn,
                       path.c_str(), id);
            throw WKEngineException(2073, 3) << path << std::to_string(id);
        }
        if (!indexesFit(job, indexes)) {
            logMessage(kSource, 7, "%s: job array <%s> in flow <%ld> is not exit", kFn,
                       path.c_str(), id);
            throw WKEngineException(2075, 3) << path << std::to_string(id);
        }
    }
    switch (op) {
        case StartPointOp::kSetJob:
            job->setStartingPoint();
            break;
        case StartPointOp::kUnsetJob:
            job->unsetStartingPoint();
            break;
        case StartPointOp::kSetJobArray:
            // The run options are stored along with the mark, even when they are false or empty,
            // so marking an array again passes in the new choice. Unsetting takes back all three.
            job->setStartingPoint();
            job->setRunExitedElements(runExited);
            job->setUserSpecifiedJobArrayIndex(indexes);
            break;
        case StartPointOp::kUnsetJobArray:
            job->unsetStartingPoint();
            job->unsetRunExitedElements();
            job->unsetStartingPointIndexes();
            break;
    }
    // Reached only after the change has been made, so a refused request records no action.
    recordJobAction(job, set ? kSetAction : kUnsetAction, user);
}

// Clears every mark in this instance and the ones below without a path. The type, state and hold
// checks of markItem do not apply here.
void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::unsetJobArrayAsRerunStartPoint";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    logMessage(kSource, 8, "%s: Entering...", kFn);
    // The marks of the jobs and job arrays here, then those of the
    // instances below.
    walkItems(*instance, [&user](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
        if (kind != WKWorkItemInfo::Kind::kJob && kind != WKWorkItemInfo::Kind::kJobArray) {
            return;
        }
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        const Ref<WKJobInstance>& job =
            kind == WKWorkItemInfo::Kind::kJob
                ? static_cast<WKJobInstanceInfo*>(record)->m_jobInstance
                : static_cast<WKJobArrayInstanceInfo*>(record)->m_jobInstance;
        // Items without a mark are left alone, so an action is recorded only for those that really
        // lose one.
        if (job->isStartingPoint()) {
            job->unsetStartingPoint();
            if (kind == WKWorkItemInfo::Kind::kJobArray) {
                job->unsetRunExitedElements();
                job->unsetStartingPointIndexes();
            }
            recordJobAction(job, kUnsetAction, user);
        }
    });
    NestedWalk how;
    how.requiresElements = false;
    // Each nested instance visited clears its own marks under the same user. This controller's
    // lock is still held meanwhile, as it is for requests that name a path.
    askNested(
        *instance,
        [&user](WKFlowInstance& nested) {
            nested.unsetAllRerunStartPoints(user);
            return false;
        },
        how);
    logMessage(kSource, 8, "%s: Finished...", kFn);
}
