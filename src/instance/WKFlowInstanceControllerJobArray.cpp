// Job arrays: their element records and index lists, and running them whole,
// by element or for their exited elements.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayExceptionWatch.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKMetadataInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {

// An element run again leaves the array's status code: the array ends with
// the codes of the runs that make its end, not with those they replaced.
void forgetElementCode(WKJobArrayInstanceInfo* record, WKJobArrayElementInfo& element) {
    record->m_statusCode =
        record->m_statusCode >= element.m_exitCode ? record->m_statusCode - element.m_exitCode : 0;
    element.m_exitCode = 0;
}

const char* const kSource = "WKFlowInstanceController";

std::string rangeText(int first, int last, int step) {
    char text[64];
    std::snprintf(text, sizeof text, "[%d-%d:%d]", first, last, step);
    return text;
}

void writeJobRecord(const std::string& user, const std::string& key, const std::string& action,
                    const std::string& data) {
    if (!WKHistoryLogBase::exists()) {
        return;
    }
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::JOB, user, key, action, data));
}

// The other job arrays this one follows element by element, by name in
// ascending order, each with the text before and after its element reference.
std::map<std::string, ElementDependencyText> elementDependencies(
    const Ref<WKFlow>& flow, const WKEventsDefListType& events) {
    std::list<ElementDependencyText> texts;
    if (flow != nullptr) {
        flow->getJobArrayElementDependency(events, texts);
    }
    std::map<std::string, ElementDependencyText> byName;
    for (const ElementDependencyText& text : texts) {
        byName.emplace(text.arrayName, text);
    }
    return byName;
}

}  // namespace

// ---- Running job arrays. ----

WKJobArrayEventGenerator* WKFlowInstanceController::jobArrayEventGenerator(const char* operation,
                                                                           int line) {
    // The registry keeps the generator as long as the daemon runs.
    return WKGeneratorLookup::require<WKJobArrayEventGenerator>(WKKinds::kJobArray, operation, line)
        .get();
}

bool WKFlowInstanceController::startJobArrayElements(WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::startJobArrayElements";
    logMessage(kSource, 8, "%s Entered...", kFn);
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return false;
    }
    if (!fillJobArrayInstanceInfoList(record)) {
        return false;
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    array->setStartTime(WKDateTime::now());
    Ref<WKFlowInstance> instance = holdOwner();
    try {
        const std::vector<int> chosen = array->getUserSpecifiedJobArrayIndex();
        logMessage(kSource, 9, "%s: rerun <%s>, run exited elements <%s>, user indexes empty <%s>",
                   kFn, rerunSet() ? "true" : "false",
                   array->getRunExitedElements() ? "true" : "false",
                   chosen.empty() ? "true" : "false");
        (void)subscribeJobArrayEvents(array->getName());
        const std::vector<int> defined = array->getUserSpecifiedIndexesFromDefinition();
        if (array->getRunExitedElements() || array->isRunExitedElementsSet()) {
            std::list<int> unstarted;
            if (m_resumingRun) {
                unstartedElements(*record, unstarted);
            }
            if (!unstarted.empty()) {
                logMessage(kSource, 7, "%s: <%s> runs again the exited elements it had not started",
                           kFn, array->getName().c_str());
                buildAndSubmitElements(record, instance, unstarted, false);
            } else {
                buildAndSubmitExitedElements(record, instance, false);
            }
        } else if (!chosen.empty()) {
            buildAndSubmitElements(record, instance, std::list<int>(chosen.begin(), chosen.end()),
                                   false);
        } else if (!defined.empty()) {
            buildAndSubmitElements(record, instance, std::list<int>(defined.begin(), defined.end()),
                                   false);
        } else {
            for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                submitToExecAgent(submission->getName(), submission);
            }
        }
    } catch (WKException& e) {
        // The array counts as handled; it is not marked submitted.
        e << array->getName();
        e.log();
        return true;
    }
    record->m_submitted = true;
    return true;
}

void WKFlowInstanceController::evaluateJobArray(const WKJobArrayInstanceInfo& record, bool isNew,
                                                const char* operation, int line) {
    WKJobArrayState state;
    const bool known = record.readState(state);
    jobArrayEventGenerator(operation, line)->evaluate(known ? &state : nullptr, isNew);
}

void WKFlowInstanceController::unstartedElements(const WKJobArrayInstanceInfo& record,
                                                 std::list<int>& indexes) {
    // State 0: taken back by the choice of this run, or never run.
    for (const auto& element : record.m_mElements) {
        if (element.second.m_state == 0) {
            indexes.push_back(element.first);
        }
    }
}

void WKFlowInstanceController::collectExitedElements(WKJobArrayInstanceInfo* record,
                                                     std::list<int>& indexes, bool reset) {
    for (auto& element : record->m_mElements) {
        if (element.second.m_state == WKJobState::Exit) {
            indexes.push_back(element.first);
            if (reset) {
                element.second.m_state = 0;
                forgetElementCode(record, element.second);
            }
        }
    }
}

void WKFlowInstanceController::buildAndSubmitExitedElements(WKJobArrayInstanceInfo* record,
                                                            const Ref<WKFlowInstance>& root,
                                                            bool manual) {
    std::list<int> exited;
    collectExitedElements(record, exited, true);
    buildAndSubmitElements(record, root, exited, manual);
}

void WKFlowInstanceController::buildAndSubmitElements(WKJobArrayInstanceInfo* record,
                                                      const Ref<WKFlowInstance>& root,
                                                      std::list<int> indexes, bool manual) {
    static const char* const kFn = "WKFlowInstanceController::buildAndSubmitElements";
    if (!indexes.empty()) {
        selectUserSpecifiedElements(record, indexes);
    }
    if (indexes.empty()) {
        logMessage(kSource, 7, "%s: Finished ... element list is empty", kFn);
        throw WKEngineException(2073, 3);
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    const Ref<WKJob> job = array->getJob();
    Ref<WKFlowInstance> instance = holdOwner();
    const std::string prefix = std::to_string(instance != nullptr ? instance->getId() : 0) + ":" +
                               (job != nullptr ? job->getName() : std::string());
    const std::string user = WKFlowUtils::getJobUserName(array->getName(), array->getOwner());
    int n = 0;
    for (const std::string& list : buildIndexLists(indexes)) {
        Ref<WKJobInstance> submission = new WKJobInstance(job, prefix + "%" + std::to_string(++n));
        submission->setRun(array->getRun());
        submission->setOwner(array->getOwner());
        submission->setIndexList(list);
        (void)subscribeJobArrayEvents(array->getName());
        const int id = subscribeJobEvents(submission->getName(), submission);
        if (manual) {
            // Known by its file as the run by hand's: a start after a crash
            // that took it from the agent's queue hands it over again.
            submission->setRunByHand(true);
            m_jobControl.m_subscriptionId = id;
            m_jobControl.m_rootFlowInstance = root;
            // The run by hand's submission takes the place of the one of the
            // same name that the run before left: its events (a new batch
            // job) are looked up there, and its history is of this run.
            auto same = std::find_if(
                record->m_rangeJobInstances.begin(), record->m_rangeJobInstances.end(),
                [&submission](const Ref<WKJobInstance>& earlier) {
                    return earlier != nullptr && earlier->getName() == submission->getName();
                });
            if (same != record->m_rangeJobInstances.end()) {
                // Its batch jobs are of the runs before: neither their events
                // nor the look-up of a submission taken before a crash are
                // this run's.
                std::vector<int> former = (*same)->getFormerJobIds();
                if ((*same)->getJobId() > 0) {
                    former.push_back((*same)->getJobId());
                }
                if (former.size() > WKJobInstance::kMostFormerJobIds) {
                    former.erase(former.begin(),
                                 former.end() -
                                     static_cast<std::ptrdiff_t>(WKJobInstance::kMostFormerJobIds));
                }
                submission->setFormerJobIds(former);
                *same = submission;
            } else {
                record->m_rangeJobInstances.push_back(submission);
            }
        }
        writeJobRecord(user, array->getName(), "Run specific elements for job array",
                       "Index=" + list);
        submitToExecAgent(submission->getName(), submission);
    }
}

void WKFlowInstanceController::runJobArray(WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::runJobArray";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    if (record == nullptr || record->m_jobInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    if (array->getState() == WKJobState::Killed) {
        return;
    }
    if (array->isOnHold()) {
        logMessage(kSource, 7, "%s: Finished ...<%s> on hold", kFn, array->getName().c_str());
        throw WKEngineException(2031, 3) << array->getName() << array->getName();
    }
    array->reset();
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        if (submission != nullptr) {
            submission->reset();
        }
    }
    for (auto& element : record->m_mElements) {
        element.second.m_state = 0;
    }
    sendJobUpdate(array, array->getName(), "jobarrayelement", 0, "", 0, "", array->getJobId(), 0,
                  0);
    record->m_cpuUsage = 0;
    record->m_memoryUsage = 0;
    record->m_swapUsage = 0;
    record->m_statusCode = 0;
    array->setStartTime(WKDateTime::now());
    sendJobUpdate(array, array->getName(), WKKinds::kJobArray, array->getState(), "", 0, "",
                  array->getJobId(), 0, 0);
    (void)jobArrayEventGenerator(kFn, __LINE__);
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        if (submission != nullptr) {
            submitToExecAgent(submission->getName(), submission);
        }
    }
    record->m_submitted = true;
}

int WKFlowInstanceController::runJobArray(const std::string& name, const Ref<WKFlowInstance>& root,
                                          bool active, bool exitedOnly, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::runJobArray";
    MutexGuard guard(m_lock);
    logMessage(kSource, 7, "%s: Entered ... <%s>", kFn, name.c_str());
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return 0;
    }
    WKJobArrayInstanceInfo* record = getJobArrayInfoByName(name);
    if (record != nullptr && record->m_jobInstance != nullptr) {
        const Ref<WKJobInstance> array = record->m_jobInstance;
        const int state = array->getState();
        const bool waiting = state == WKJobState::Waiting || state == WKJobState::Waiting + 1;
        if (state == WKJobState::Running || state == WKJobState::Running + 1 ||
            (waiting && record->m_submitted)) {
            logMessage(kSource, 7, "%s: Finished ...<%s> already running", kFn, name.c_str());
            throw WKEngineException(2033, 3) << name << name;
        }
        if (array->isOnHold()) {
            logMessage(kSource, 7, "%s: Finished ...<%s> on hold", kFn, name.c_str());
            throw WKEngineException(2031, 3) << name << name;
        }
        if (!fillJobArrayInstanceInfoList(record)) {
            return 0;
        }
        array->reset();
        array->setState(WKJobState::Waiting);
        array->setRunByHand(true);
        record->m_statusCode = 0;
        recordJobAction(array, "User action: Run job", user);
        sendJobUpdate(array, array->getName(), WKKinds::kJobArray, WKJobState::Waiting, "", 0, "",
                      0, 0, 0);
        if (exitedOnly) {
            sendJobUpdate(array, array->getName(), "jobarrayelement", 0, "", 0, "",
                          array->getJobId(), 0, -1);
            buildAndSubmitExitedElements(record, root, true);
        } else {
            for (auto& element : record->m_mElements) {
                element.second.m_state = 0;
            }
            sendJobUpdate(array, array->getName(), "jobarrayelement", 0, "", 0, "",
                          array->getJobId(), 0, 0);
            if (!active) {
                (void)subscribeJobArrayEvents(array->getName());
            }
            writeJobRecord("", array->getName(), "Run all elements for job array", "");
            for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                submission->reset();
                submission->setState(WKJobState::Waiting);
                submission->setRunByHand(true);
                if (!active) {
                    m_jobControl.m_subscriptionId =
                        subscribeJobEvents(submission->getName(), submission);
                    m_jobControl.m_rootFlowInstance = root;
                }
                submitToExecAgent(submission->getName(), submission);
            }
        }
        record->m_submitted = true;
        logMessage(kSource, 7, "%s: Finished ...<%s>", kFn, name.c_str());
        if (active) {
            return 1;
        }
        instance->setManualRun(true);
        return m_jobControl.m_subscriptionId;
    }
    logMessage(kSource, 10, "%s: could not find pointer for <%s>", kFn, name.c_str());
    int found = 0;
    instance->forEachRecord(
        WKWorkItemInfo::Kind::kSubFlow, [&](const std::string& key, WKWorkItemInfo* record) {
            if (record == nullptr || !record->hasItem()) {
                logMessage(kSource, 7, "%s: Finished ... , CORRUPT_DATA_EXCEPTION <%s>", kFn,
                           key.c_str());
                throw WKEngineException(2002, 3) << key;
            }
            found = static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance->runJobArray(
                name, root, active, exitedOnly, user);
            return found <= 0;
        });
    if (found > 0) {
        logMessage(kSource, 7, "%s: Finished ...<%s>", kFn, name.c_str());
        if (active) {
            return 1;
        }
        m_jobControl.m_subscriptionId = found;
        m_jobControl.m_rootFlowInstance = root;
        logMessage(kSource, 10, "%s: successfully submitted job with subscribtion id <%d>", kFn,
                   found);
        return found;
    }
    logMessage(kSource, 7, "%s: Finished ...<%s> not found", kFn, name.c_str());
    return 0;
}

void WKFlowInstanceController::carryOverRunAlone() {
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || m_jobControl.m_subscriptionId.load() != 0) {
        return;
    }
    WKFlowInstance* top = getMainFlowInstance();
    m_jobControl.m_subscriptionId = WKJobControlInfo::kCarriedOver;
    m_jobControl.m_rootFlowInstance = top != nullptr ? Ref<WKFlowInstance>(top) : instance;
    logMessage(kSource, 7, "%s: the run alone of an item of <%s> is followed on",
               "WKFlowInstanceController::carryOverRunAlone", instance->getName().c_str());
}

void WKFlowInstanceController::letGoOfRunAlone() {
    MutexGuard guard(m_lock);
    if (m_jobControl.m_subscriptionId.load() > 0) {
        m_jobControl.m_subscriptionId = 0;
        m_jobControl.m_rootFlowInstance = nullptr;
    }
}

void WKFlowInstanceController::recordElementProvenance(WKJobArrayInstanceInfo* record) {
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        if (submission == nullptr) {
            continue;
        }
        submission->captureDataProvenance();
        int first = 0;
        int last = 0;
        int step = 0;
        (void)std::sscanf(submission->getIndexList().c_str(), "[%d-%d:%d]", &first, &last, &step);
        // A step that cannot be read would never reach the end.
        if (step < 1) {
            continue;
        }
        for (int64_t index = first; index <= last; index += step) {
            auto element = record->m_mElements.find(index);
            if (element == record->m_mElements.end()) {
                continue;
            }
            WKJobStatusInfo status;
            status.state = WKJobInstance::getStateName(element->second.m_state);
            status.exitCode = std::to_string(element->second.m_exitCode);
            status.startTime = std::to_string(element->second.m_startTime.getTime());
            status.finishTime = std::to_string(element->second.m_finishTime.getTime());
            submission->setJobStatusInfo(index, status);
            submission->writeExtendedAttributes();
        }
    }
}

// ---- Element records and index lists. ----

void WKFlowInstanceController::fillJobArrayInstanceInfoList_(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::fillJobArrayInstanceInfoList_";
    logMessage(kSource, 8, "%s: entered", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    WKJobArrayInstanceInfo* record = getJobArrayInfoByName(name);
    if (record == nullptr || record->m_jobInstance == nullptr) {
        WKI18NMsg message(26139, 3);
        message << name;
        logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
        return;
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    const std::string arrayName = array->getName();
    Ref<WKFlow> flow = instance->getFlow();
    Ref<WKJob> job;
    std::string indexList;
    WKEventsDefListType events;
    if (flow != nullptr) {
        flow->getJobArray(name, job, indexList, events);
    }
    if (job == nullptr) {
        job = array->getJob();
    }
    const std::string user = WKFlowUtils::getJobUserName(arrayName, array->getOwner());

    std::string resolved;
    substIndexListVars(arrayName, indexList, resolved, user);
    if (!record->m_indexText.empty() && record->m_indexText != resolved) {
        // Another list: the old submissions and elements go.
        for (int id : record->m_subscriptionIds) {
            (void)WKEventService::getEventService()->unsubscribe(id);
        }
        record->m_mElements.clear();
        record->m_rangeJobInstances.clear();
        record->m_subscriptionIds.clear();
    }
    record->m_indexText = resolved;
    std::vector<WKIndexRange> ranges;
    parseIndexList(resolved, ranges);

    // Element by element: each range pairs with the other array's
    // submission of the same position, and holds as many elements.
    const std::map<std::string, ElementDependencyText> dependencies =
        elementDependencies(flow, events);
    std::vector<std::string> expressions(ranges.size());
    for (const auto& entry : dependencies) {
        WKJobArrayInstanceInfo* other = getJobArrayInfoByName(entry.first);
        bool same = other != nullptr && other->m_rangeJobInstances.size() == ranges.size();
        std::vector<std::string> quoted;
        if (same) {
            auto submission = other->m_rangeJobInstances.begin();
            for (const WKIndexRange& range : ranges) {
                const int count = (range.end - range.start) / range.step + 1;
                if (*submission == nullptr || (*submission)->getElementCount() != count) {
                    same = false;
                    break;
                }
                quoted.push_back("\"" + (*submission)->getName() + "[*]\"");
                ++submission;
            }
        }
        if (!same) {
            writeJobRecord(user, arrayName, "Job array element to element dependency check",
                           "Cannot trigger job array " + name + ": job arrays " + entry.first +
                               " and " + name + " do not have the same number of array elements.");
            throw WKEngineException(2068, 3) << entry.first << name;
        }
        for (size_t n = 0; n < ranges.size(); ++n) {
            std::string& expression = expressions[n];
            expression += (expression.empty() ? "" : "&&") + entry.second.condition + quoted[n] +
                          entry.second.closing;
        }
    }

    for (size_t n = 0; n < ranges.size(); ++n) {
        const WKIndexRange& range = ranges[n];
        logMessage(kSource, 9, "%s: creating jobInstance %d-%d:%d", kFn, range.start, range.end,
                   range.step);
        bool existed = false;
        for (int64_t index = range.start; index <= range.end; index += range.step) {
            existed =
                !record->m_mElements.emplace(index, WKJobArrayElementInfo()).second || existed;
        }
        if (existed) {
            // Built before from the same list: nothing more to make.
            break;
        }
        const std::string submissionName = arrayName + "%" + std::to_string(n + 1);
        if (!expressions[n].empty()) {
            logMessage(kSource, 9,
                       "%s: creating jobInstance, job name is %s, element dependency expression "
                       "is %s",
                       kFn, submissionName.c_str(), expressions[n].c_str());
        }
        // A submission of the array's run: a submission of the same name
        // that an earlier run left behind is of a run before.
        Ref<WKJobInstance> submission = new WKJobInstance(job, submissionName);
        submission->setRun(array->getRun());
        submission->setOwner(user);
        submission->setIndexList(rangeText(range.start, range.end, range.step));
        submission->setElementDependency(expressions[n]);
        submission->setEncodedArmCorrelator(array->getEncodedArmCorrelator());
        record->m_rangeJobInstances.push_back(submission);
        record->m_subscriptionIds.push_back(subscribeJobEvents(submissionName, submission));
    }
    logMessage(kSource, 8, "%s: finished", kFn);
}

bool WKFlowInstanceController::fillJobArrayInstanceInfoList(WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::fillJobArrayInstanceInfoList";
    if (record == nullptr || record->m_jobInstance == nullptr) {
        logMessage(kSource, 7, "%s: a job array record without its instance", kFn);
        return false;
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    logMessage(kSource, 9, "%s: %s", kFn, array->getName().c_str());
    const Ref<WKJob> job = array->getJob();
    const std::string name = job != nullptr ? job->getName() : std::string();
    try {
        fillJobArrayInstanceInfoList_(name);
        return true;
    } catch (const WKException& e) {
        e.log();
    }
    // The elements cannot be made: the array ends here, and the instance
    // learns of it.
    array->setStartTime(WKDateTime::now());
    WKJobArrayEventGenerator* arrays = jobArrayEventGenerator(kFn, __LINE__);
    WKJobArrayInstanceInfo* found = getJobArrayInfoByName(name);
    if (found == nullptr) {
        WKI18NMsg message(26139, 3);
        message << name;
        logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
        return false;
    }
    Ref<WKEventGeneratorBase> except;
    try {
        except = WKEventGeneratorBase::getEventGenerator(WKKinds::kJobArrayExcept);
    } catch (const WKCommonException&) {
        except = nullptr;
    }
    auto* exceptions = dynamic_cast<WKJobArrayExceptionWatch*>(except.get());
    if (exceptions != nullptr) {
        exceptions->generateStartfailCannotrunEvent(found, 128);
    }
    found->m_statusCode = 128;
    arrays->generateEndExitEvents(array->getName());
    found->m_submitted = true;
    evaluateFlow(kFn, __LINE__);
    return false;
}

void WKFlowInstanceController::substIndexListVars(const std::string& scope, const std::string& text,
                                                  std::string& output, const std::string& user) {
    static const char* const kFn = "WKFlowInstanceController::substIndexListVars";
    Ref<WKFlowInstance> instance = holdOwner();
    const bool recovering = instance != nullptr && instance->isRecovering();
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    if (variables->substituteVariables(scope, text, output, missing, text, false, false, false) ==
        WKVariableMgr::kResolved) {
        if (output != text && !recovering) {
            writeJobRecord(user, scope, "Variable substitution",
                           "Replaced " + text + " with " + output);
        }
        return;
    }
    logMessage(kSource, 7, "%s: Unable to substitute at least one variable", kFn);
    std::string names;
    for (const std::string& name : missing) {
        logMessage(kSource, 7, "%s: Missing variable is |%s|", kFn, name.c_str());
        names += (names.empty() ? "#{" : ",#{") + name + "}";
    }
    if (!recovering) {
        writeJobRecord(user, scope, "Variable substitution",
                       "Unable to replace " + names + " in job array index list");
    }
    if (!variables->isDefaultValueEmpty()) {
        throw WKEngineException(2030, 3) << output;
    }
    logMessage(kSource, 7,
               "%s: After replace non-substitutable variables with empty value, the finally "
               "substituted string is %s.",
               kFn, output.c_str());
}

std::list<std::string> WKFlowInstanceController::buildIndexLists(const std::list<int>& indexes) {
    std::list<std::string> lists;
    if (indexes.size() == 1) {
        lists.push_back(rangeText(indexes.front(), indexes.front(), 1));
        return lists;
    }
    const std::vector<int> all(indexes.begin(), indexes.end());
    // Each range runs from its first index on with the step between its
    // first two, as long as that step holds.
    size_t at = 0;
    while (at < all.size()) {
        const int first = all[at];
        size_t next = at + 1;
        // Repeated indexes add nothing.
        while (next < all.size() && all[next] == first) {
            ++next;
        }
        if (next == all.size()) {
            lists.push_back(rangeText(first, first, 1));
            break;
        }
        const int step = all[next] - first;
        int last = all[next];
        size_t end = next + 1;
        while (end < all.size() && all[end] - last == step) {
            last = all[end];
            ++end;
        }
        lists.push_back(rangeText(first, last, step));
        at = end;
    }
    return lists;
}

bool WKFlowInstanceController::isInIndexList(const Ref<WKJobInstance>& job,
                                             const std::list<int>& indexes) {
    if (job == nullptr) {
        return false;
    }
    std::vector<WKIndexRange> ranges;
    parseIndexList(job->getIndexList(), ranges);
    for (const WKIndexRange& range : ranges) {
        if (range.step < 1) {
            return false;
        }
    }
    for (int index : indexes) {
        bool found = false;
        for (const WKIndexRange& range : ranges) {
            if (index >= range.start && index <= range.end &&
                (index - range.start) % range.step == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void WKFlowInstanceController::selectUserSpecifiedElements(WKJobArrayInstanceInfo* record,
                                                           std::list<int>& indexes) {
    std::list<int> user;
    user.swap(indexes);
    if (record != nullptr) {
        const std::set<int> wanted(user.begin(), user.end());
        for (auto& element : record->m_mElements) {
            if (wanted.count(element.first) != 0) {
                logMessage(kSource, 8, "Found = %d", element.first);
                element.second.m_state = 0;
                forgetElementCode(record, element.second);
                indexes.push_back(element.first);
            }
        }
    }
    auto listed = [](const std::list<int>& list) {
        std::string text;
        for (int index : list) {
            text += std::to_string(index) + " ";
        }
        return text;
    };
    if (user.empty()) {
        logMessage(kSource, 7, "User specified list of elements is empty.");
        return;
    }
    logMessage(kSource, 7, "User specified list of elements are : %s", listed(user).c_str());
    if (indexes.empty()) {
        logMessage(kSource, 7, "No valid index found in user specified list of elements %s",
                   listed(user).c_str());
    } else {
        logMessage(kSource, 7,
                   "Valid element out of the user-specified element list, and which will be "
                   "re-run are : %s",
                   listed(indexes).c_str());
    }
}
