// What the controller reports about its instance and the instance's work
// items: history records of actions and ends, and the update messages for
// clients that follow instances as they change.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKUpdateManager.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEvent.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKAlarmNotifications.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {
// The user variables of a "Start flow" record are cut into data items at
// the first ";" from this position on.
constexpr size_t kUserVariablesPiece = 100;

// printf into a text, for the record data formats: once into a buffer of
// the size nearly every record's data fits, again only for a longer one.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    // The arguments go through C varargs, so callers pass c_str() and cast to the exact type of
    // the conversion, such as long for %ld. The patterns must come from the code, never from data.
    char buffer[256];
    const int size = std::snprintf(buffer, sizeof buffer, pattern, args...);
    // A negative result is an encoding error, answered with an empty text.
    if (size < 0) {
        return std::string();
    }
    // snprintf returns the length without the closing null, so the comparison must be strict: 255
    // characters fit the buffer, 256 do not and take the second pass.
    if (static_cast<size_t>(size) < sizeof buffer) {
        return std::string(buffer, static_cast<size_t>(size));
    }
    // The string is made exactly as long as the first pass reported. The second pass is given one
    // more for the closing null, which lands on the string's own terminator.
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(&text[0], text.size() + 1, pattern, args...);
    return text;
}

// What "%lf" writes (six decimals, the C locale the daemon runs in), without
// printf's floating conversion, the dearest part of a job's end record.
std::string fixedText(double value) {
    // The point and six decimals take 7 of the 64 characters, leaving 57 for the sign and the
    // whole part. 1.5 gives "1.500000"; 1e60 has 61 digits before the point, does not fit, and
    // goes to format instead.
    char text[64];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return end.ec == std::errc() ? std::string(text, end.ptr) : format("%lf", value);
}

std::string executionType(const WKJobInstance& job) {
    // A job may have no definition. The type is then empty, and jobAttribute below answers in the
    // same way.
    Ref<WKJob> definition = job.getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

std::string jobAttribute(const WKJobInstance& job, const std::string& key) {
    Ref<WKJob> definition = job.getJob();
    return definition != nullptr ? definition->getAttribute(key) : std::string();
}

// The user the job runs as.
std::string jobUser(const WKJobInstance& job) {
    return WKFlowUtils::getJobUserName(job.getName(), job.getOwner());
}

// A record of a job's step carries when the step happened (an unset time:
// none), by which the history tells it from the same step made again.
void writeRecord(int category, const std::string& user, const std::string& key,
                 const std::string& action, const std::string& data,
                 const WKDateTime& step = WKDateTime()) {
    WKHistoryRecord record(category, user, key, action, data);
    // Zero or less counts as unset. Flow records pass no step and so carry no step time, while the
    // records of a job's execution and end do when the time is known.
    const time_t seconds = step.getTime();
    if (seconds > 0) {
        record.setStepTime(static_cast<int64_t>(seconds));
    }
    WKHistoryLogBase::getHistoryLog()->logHistory(record);
}

bool isFlowFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

std::string flowDefName(const WKFlowInstance& instance) {
    Ref<WKFlow> flow = instance.getFlow();
    return flow != nullptr ? flow->getName() : std::string();
}

// The state of an instance and its times, as every state message has them.
void setFlowState(WKUpdateMsg& message, const WKFlowInstance& instance) {
    // Read once, so that the State value and the keys chosen by it agree within one message.
    // Running adds the start time, a finished state adds exit code and finish time, and any other
    // state stands alone.
    int state = instance.getState();
    message.setValue("State", state);
    if (state == WKFlowState::Running) {
        message.setValue("StartTime", instance.getStartTime().toString());
    }
    if (isFlowFinished(state)) {
        message.setValue("ExitCode", instance.getStatusCode());
        message.setValue("FinishTime", instance.getFinishTime().toString());
    }
}
}  // namespace

// ---- History records. ----

WKFlowInstanceController::RunEnd WKFlowInstanceController::RunEnd::of(const WKJobInstance& job) {
    // Copies what describes the end of a run, so that the record can be written from these values
    // even if the job has since changed.
    RunEnd end;
    end.state = job.getState();
    end.statusCode = job.getStatusCode();
    end.started = job.getStartTime();
    end.finished = job.getFinishTime();
    end.cpuUsage = job.getCPUUsage();
    return end;
}

void WKFlowInstanceController::recordFinishedFlow(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return;
    }
    int state = instance->getState();
    // For a state other than the three below the value stays empty, but the item itself is still
    // written.
    std::string data = "State=";
    if (state == WKFlowState::Done) {
        data += "Done";
    } else if (state == WKFlowState::Exit) {
        data += "Exit";
    } else if (state == WKFlowState::Killed) {
        data += "Killed";
    }
    long started = static_cast<long>(instance->getStartTime().getTime());
    long finished = static_cast<long>(instance->getFinishTime().getTime());
    // A flow that never started has no start time, and the item is left out instead of showing 0.
    // A finished one reads, for example, "State=Done|Status=0|StartTime=100|FinishTime=160".
    if (started > 0) {
        data += format("|Status=%d|StartTime=%ld|FinishTime=%ld", instance->getStatusCode(),
                       started, finished);
    } else {
        data += format("|Status=%d|FinishTime=%ld", instance->getStatusCode(), finished);
    }
    // Sub-flows and drafts get the plain record. For the others the provenance is captured first,
    // then a flow that ended as Done writes its extended attributes, and the metadata text is
    // generated last and closes the record.
    if (instance->isMainFlow() && !instance->isDraft()) {
        instance->captureDataProvenance();
        if (state == WKFlowState::Done) {
            instance->writeExtendedAttributes();
        }
        data += instance->generateMetadataHistoryLog();
    }
    writeRecord(WKHistoryRecord::FLOW, instance->getOwner(), instance->getName(), "Finished flow",
                data);
}

void WKFlowInstanceController::recordFlowAction(const std::string& action,
                                                const Ref<WKFlowInstance>& instance,
                                                const WKUser& user) {
    if (instance == nullptr) {
        return;
    }
    // An action without a named user is put down to the instance's owner.
    std::string userName = user.getName().empty() ? instance->getOwner() : user.getName();
    std::string data;
    // The action is compared as text, so a caller must pass exactly "Start flow" for the version
    // and the variables to be recorded. Other actions, and sub-flows, leave data empty.
    if (instance->isMainFlow() && action == "Start flow") {
        Ref<WKFlow> flow = instance->getFlow();
        if (flow != nullptr) {
            data = "|Version=" + flow->getFlowVersion().getVersion();
        }
        std::string rest = instance->getUserVariables();
        if (!rest.empty()) {
            data += "|UserVariables=";
            // Long lists become several data items, each ending at a ";".
            while (rest.size() > kUserVariablesPiece) {
                // Take 250 characters with a ";" at positions 120 and 200. The search from 100
                // finds 120, so 121 characters are cut off. In the remaining 129 the second ";"
                // now stands at 79, before the search start, so nothing is found and the rest goes
                // out as one piece.
                size_t end = rest.find(';', kUserVariablesPiece);
                if (end == std::string::npos) {
                    break;
                }
                // The ";" stays with its piece and the added "|" parts it from the next, so a
                // variable's text is never cut in the middle.
                data += rest.substr(0, end + 1) + "|";
                rest.erase(0, end + 1);
            }
            data += rest;
        }
    }
    writeRecord(WKHistoryRecord::FLOW, userName, instance->getName(), action, data);
}

void WKFlowInstanceController::recordJobAction(const Ref<WKJobInstance>& job,
                                               const std::string& action, const WKUser& user,
                                               const WKDateTime& step) {
    if (job == nullptr) {
        return;
    }
    std::string type = executionType(*job);
    // Alarm jobs are left out here only: the records of execution and end below drop link jobs
    // alone.
    if (WKKinds::has(type, WKKinds::kLinkJob | WKKinds::kAlarmJob)) {
        return;
    }
    // Falls back to the user the job runs as, where a flow's action falls back to the instance's
    // owner.
    std::string userName = user.getName().empty() ? jobUser(*job) : user.getName();
    writeRecord(WKHistoryRecord::JOB, userName, job->getName(), action, "", step);
}

void WKFlowInstanceController::recordExecuteJob(const Ref<WKJobInstance>& job,
                                                const WKDateTime& started) {
    if (job == nullptr || WKKinds::has(executionType(*job), WKKinds::kLinkJob)) {
        return;
    }
    // This changes the job itself and not just the record. It has to come before the call below,
    // which reads the host back from the job.
    if (WKKinds::has(executionType(*job), WKKinds::kLocalJob)) {
        job->setExecHost("Localhost");
    }
    recordExecuteJob(job, job->getJobId(), job->getExecHost(), started);
}

void WKFlowInstanceController::recordExecuteJob(const Ref<WKJobInstance>& job, int jobId,
                                                const std::string& host,
                                                const WKDateTime& started) {
    // Tested again because this overload can be called directly, with an id and a host that need
    // not be those the job holds at present.
    if (job == nullptr || WKKinds::has(executionType(*job), WKKinds::kLinkJob)) {
        return;
    }
    writeRecord(WKHistoryRecord::JOB, jobUser(*job), job->getName(), "Execute job",
                format("JobId=%d|Host=%s", jobId, host.c_str()), started);
}

void WKFlowInstanceController::recordFinishedJob(const Ref<WKJobInstance>& job,
                                                 const std::string& jobIds,
                                                 const std::string& indexes) {
    // The check must come before RunEnd::of, which dereferences the job. All overloads end in the
    // one that takes a RunEnd, where the record is composed.
    if (job != nullptr) {
        recordFinishedJob(job, jobIds, indexes, RunEnd::of(*job));
    }
}

void WKFlowInstanceController::recordFinishedJob(const Ref<WKJobInstance>& job,
                                                 const std::string& jobIds,
                                                 const std::string& indexes, const RunEnd& end) {
    if (job == nullptr) {
        return;
    }
    // From here on the job supplies only what does not change with the run, such as type, name and
    // user, along with its metadata. State, status, times and CPU usage come from the given end,
    // never from the job.
    std::string type = executionType(*job);
    if (WKKinds::has(type, WKKinds::kLinkJob)) {
        return;
    }
    int state = end.state;
    // A killed job is named so too: a record without its state tells the
    // reader nothing of how the job ended.
    const char* stateText = state == WKJobState::Done     ? "Done"
                            : state == WKJobState::Exit   ? "Exit"
                            : state == WKJobState::Killed ? "Killed"
                                                          : "";
    int status = end.statusCode;
    long started = static_cast<long>(end.started.getTime());
    long finished = static_cast<long>(end.finished.getTime());
    double cpu = end.cpuUsage;
    std::string data;
    // For a mainframe job with a positive status the meaning of the code follows it as an item
    // without a key: status 237 gives "Status=237|Timeout checking mainframe job
    // status|StartTime=" and so on.
    if (WKKinds::has(type, WKKinds::kMainframeJob) && status > 0) {
        data = format("JobId=%s|State=%s|Status=%d|%s|StartTime=%ld|FinishTime=%ld|CPUUsage=%s sec",
                      jobIds.c_str(), stateText, status, getConditionText(status).c_str(), started,
                      finished, fixedText(cpu).c_str());
    } else {
        data = format("JobId=%s|State=%s|Status=%d|StartTime=%ld|FinishTime=%ld|CPUUsage=%s sec",
                      jobIds.c_str(), stateText, status, started, finished, fixedText(cpu).c_str());
    }
    // The index item goes in front of the job id and the metadata behind the CPU usage, so the
    // items between keep the same order for every type of job.
    if (job->isBatchOrScriptJob()) {
        if (job->hasIndexList()) {
            data = "Index=" + indexes + "|" + data;
        }
        data += job->getMetadataHistoryText();
    }
    // The finish time serves as the step time, by which the history can tell this end from that of
    // another run of the same job.
    writeRecord(WKHistoryRecord::JOB, jobUser(*job), job->getName(), "Finished job", data,
                end.finished);
}

void WKFlowInstanceController::recordReplacedRunEnd(const Ref<WKJobInstance>& job,
                                                    const WKJobEvent& event, bool done,
                                                    const WKDateTime& started, bool killed) {
    // The run described here is no longer the job's own, so id, status, finish time and CPU usage
    // are read from the event. The job gives only its type, name and user.
    if (job == nullptr || WKKinds::has(executionType(*job), WKKinds::kLinkJob)) {
        return;
    }
    // A negative exit status is recorded as 0; positive ones are kept as they are.
    const int status = std::max(event.getExitStatus(), 0);
    const WKDateTime ended = event.getOccurredTime();
    // Killed outranks the done flag: a run with both set is recorded as "Killed".
    const char* state = killed ? "Killed" : done ? "Done" : "Exit";
    std::string data =
        format("JobId=%ld|State=%s|Status=%d|", static_cast<long>(event.getJobId()), state, status);
    // The same items as the end of a run the job kept; a start that is not
    // known (the run began before a restart) is left out, not made up.
    const long start = static_cast<long>(started.getTime());
    if (start > 0) {
        data += format("StartTime=%ld|", start);
    }
    data += format("FinishTime=%ld|CPUUsage=%s sec", static_cast<long>(ended.getTime()),
                   fixedText(event.getCpuTime()).c_str());
    writeRecord(WKHistoryRecord::JOB, jobUser(*job), job->getName(), "Finished job", data, ended);
}

void WKFlowInstanceController::recordFinishedJob(const Ref<WKJobInstance>& job) {
    if (job == nullptr) {
        return;
    }
    // A single submission has no index list to report, so only its own job id is passed on.
    recordFinishedJob(job, std::to_string(job->getJobId()), std::string());
}

void WKFlowInstanceController::recordFinishedJob(const Ref<WKJobInstance>& job,
                                                 const std::list<Ref<WKJobInstance>>& submissions) {
    // The submissions supply ids and indexes only. How the run ended is still read from the job as
    // a whole.
    if (job != nullptr) {
        recordFinishedJob(job, submissions, RunEnd::of(*job));
    }
}

void WKFlowInstanceController::recordFinishedJob(const Ref<WKJobInstance>& job,
                                                 const std::list<Ref<WKJobInstance>>& submissions,
                                                 const RunEnd& end) {
    // Two submissions with ids 12 and 13 and index lists "[1-5]" and "[6-10]" become "12,13" and
    // "[1-5,6-10]". An empty list of submissions gives no ids and "[]".
    std::string ids;
    std::string indexes;
    for (const Ref<WKJobInstance>& submission : submissions) {
        if (submission == nullptr) {
            continue;
        }
        std::string list = submission->getIndexList();
        // Each list loses its own brackets, since the joined text gets one pair around the whole
        // at the end.
        WKUtils::stripChars(list, "[]");
        // The ids decide about both commas. They are never empty after the first submission,
        // whereas an index list may be, so the two texts keep the same number of parts and the nth
        // id still belongs to the nth list.
        if (!ids.empty()) {
            ids += ",";
            indexes += ",";
        }
        ids += std::to_string(submission->getJobId());
        indexes += list;
    }
    recordFinishedJob(job, ids, "[" + indexes + "]", end);
}

std::string WKFlowInstanceController::getConditionText(int statusCode) {
    // The text becomes an item of a history record, where "|" separates the items, so no text here
    // may contain that character.
    switch (statusCode) {
        case 230:
            return "Failed to connect to mainframe via FTP";
        case 231:
            return "Failed to log in to mainframe";
        case 232:
            return "Command site filetype=jes or site filetype=seq failed";
        case 233:
            return "Failed to retrieve job ID. put or get command failed";
        case 234:
            return "Failed to retrieve job output";
        case 235:
            return "Failed to match Dir Header. Dir command failed";
        case 236:
            return "Failed to get job status. Dir command failed";
        case 237:
            return "Timeout checking mainframe job status";
        case 238:
            return "Failed to delete a mainframe job";
        case 239:
            return "Encryption error";
        case 240:
            return "Environment variable not found";
        case 241:
            return "Script error";
        case 242:
            return "Quelm configuration file not found";
        case 243:
            return "FTP configuration file not found";
        case 244:
            return "Incomplete system output file: IEF142I and IEF472I not found";
        case 245:
            return "System output file not found";
        case 246:
            return "vqpost command failed";
        case 247:
            return "vqread command failed";
        case 248:
            return "Failed to get mainframe job ID from vqread output";
        case 249:
            return "Failed to transfer file from Kymos host to VYR host";
        case 250:
            return "Failed to modify job name in BTL file";
        case 254:
            return "Exited with cond code 254 or higher";
        case 255:
            return "Mainframe job has an ABEND status";
        // A code without a text of its own is shown as its number: 4 gives "Exited with cond code
        // 4". recordFinishedJob asks for positive codes only.
        default:
            // 251 to 253 read as any other code.
            return format("Exited with cond code %d", statusCode);
    }
}

// ---- Update messages. ----

void WKFlowInstanceController::setStateChangeHeader(WKUpdateMsg& message, const std::string& type,
                                                    const WKFlowInstance& instance) {
    // Used for sub-flows and jobs, which share one operation name and are told apart by Type. The
    // name and id are those of the flow instance; the item itself is added by the caller as
    // ObjectName.
    message.setValue("Operation", "StateChange");
    message.setValue("Type", type);
    message.setValue("Id", static_cast<long>(instance.getId()));
    message.setValue("Name", instance.getName());
    message.setValue("UserName", instance.getOwner());
    message.setValue("FlowDefName", flowDefName(instance));
}

void WKFlowInstanceController::setOperationHeader(WKUpdateMsg& message,
                                                  const std::string& operation,
                                                  const WKFlowInstance& instance) {
    // The operation is the caller's choice and there is no Type key, as the messages built on this
    // header differ by operation.
    message.setValue("Operation", operation);
    message.setValue("Id", static_cast<long>(instance.getId()));
    message.setValue("Name", instance.getName());
    message.setValue("UserName", instance.getOwner());
    message.setValue("FlowDefName", flowDefName(instance));
}

void WKFlowInstanceController::post(const Update& update) {
    // An empty topic is how the make functions say that there is nothing to send. They can
    // therefore return at any point, even with a message partly filled, as long as the topic is
    // set last.
    if (update.first.empty()) {
        return;
    }
    WKUpdateManager::getUpdateManagerService()->sendUpdate(update.first, update.second);
}

WKFlowInstanceController::Update WKFlowInstanceController::makeFlowStateUpdate() {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return Update();
    }
    // A sub-flow reports as "StateChange" with a type, through the function below; a flow of its
    // own reports as "StatusChange".
    if (instance->isSubFlow()) {
        return makeSubFlowStateUpdate(instance);
    }
    Update update;
    setOperationHeader(update.second, "StatusChange", *instance);
    setFlowState(update.second, *instance);
    // A flow array element carries its index in parentheses.
    update.first = instance->getName().find('(') == std::string::npos ? kFlowInstancesTopic
                                                                      : kFlowInstanceIntsTopic;
    return update;
}

WKFlowInstanceController::Update WKFlowInstanceController::makeSubFlowStateUpdate(
    const Ref<WKFlowInstance>& instance) {
    Update update;
    if (instance == nullptr) {
        return update;
    }
    setStateChangeHeader(update.second, "subflow", *instance);
    setFlowState(update.second, *instance);
    // For an instance that is not a sub-flow the topic stays empty, so post drops the message
    // although its values are set.
    if (instance->isSubFlow()) {
        update.second.setValue("ObjectName", instance->getName());
        update.first = kFlowInstanceIntsTopic;
    }
    return update;
}

WKFlowInstanceController::Update WKFlowInstanceController::makeJobUpdate(
    const std::string& objectName, const std::string& type, int state, const std::string& startTime,
    double cpuUsage, const std::string& finishTime, int jobId, int exitCode, int index) {
    Update update;
    WKFlowInstance* instance = getFlowInstance();
    // Link jobs are not reported to clients, just as they are left out of the history.
    if (instance == nullptr || WKKinds::has(type, WKKinds::kLinkJob)) {
        return update;
    }
    WKUpdateMsg& message = update.second;
    setStateChangeHeader(message, type, *instance);
    message.setValue("State", state);
    message.setValue("ObjectName", objectName);
    // The caller passes all values for every state, but only those that fit the state go into the
    // message: start time and job id while running; finish time, exit code and CPU usage once
    // finished.
    if (state == WKJobState::Running) {
        message.setValue("StartTime", startTime);
        message.setValue("JobId", jobId);
    }
    if (isJobStateFinished(state)) {
        message.setValue("FinishTime", finishTime);
        message.setValue("ExitCode", exitCode);
        message.setValue("CPUUsage", cpuUsage);
    }
    // The index counts only for an element of a job array. For other types the argument is
    // ignored.
    if (type == "jobarrayelement") {
        message.setValue("Index", index);
    }
    update.first = kFlowInstanceIntsTopic;
    return update;
}

WKFlowInstanceController::Update WKFlowInstanceController::makeJobFollowUpUpdate(
    const Ref<WKJobInstance>& job, const std::string& type, int state) {
    Update update;
    WKFlowInstance* instance = getFlowInstance();
    // Without an instance or a job the topic stays empty. So it does for a job that is neither
    // manual nor an alarm, and such a job has no second message.
    if (instance == nullptr || job == nullptr) {
        return update;
    }
    WKUpdateMsg& message = update.second;
    // A manual job is added to the clients' list when it starts running and removed when it is
    // done. The removal carries the header and the job name but no description.
    if (WKKinds::has(type, WKKinds::kManualJob)) {
        // Another state gives a message without keys, sent all the same.
        if (state == WKJobState::Running) {
            setOperationHeader(message, "Add", *instance);
            message.setValue("JobName", job->getName());
            message.setValue("Description", jobAttribute(*job, "Description"));
        } else if (state == WKJobState::Done) {
            setOperationHeader(message, "Remove", *instance);
            message.setValue("JobName", job->getName());
        }
        update.first = kManualJobsTopic;
    } else if (WKKinds::has(type, WKKinds::kAlarmJob)) {
        if (state == WKJobState::Done) {
            std::string alarm = jobAttribute(*job, "AlarmDef");
            // An unknown alarm throws before anything is composed.
            WKAlarmNotifications* alarms = WKAlarmNotifications::get();
            if (alarms == nullptr) {
                throwSingletonMissing("WKAlarmManager", "WKAlarmManager::getAlarmManager",
                                      __LINE__);
            }
            std::string notification = alarms->getNotificationData(alarm);
            setOperationHeader(message, "Add", *instance);
            message.setValue("AlarmName", job->getName());
            message.setValue("Type", alarm);
            message.setValue("FinishTime", job->getFinishTime().toString());
            message.setValue("Notification", notification);
            message.setValue("Description", jobAttribute(*job, "Description"));
        }
        // Set outside the test for Done, so an alarm job in another state also posts a message
        // without keys.
        update.first = kAlarmsTopic;
    }
    return update;
}

WKFlowInstanceController::Update WKFlowInstanceController::makeEventTriggerUpdate(
    const std::string& destination, const std::string& destinationType, const Ref<WKEvent>& event) {
    Update update;
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr || event == nullptr) {
        return update;
    }
    WKUpdateMsg& message = update.second;
    setOperationHeader(message, "EventTrigger", *instance);
    message.setValue("Destination", destination);
    // An event without a definition is still announced, with an empty source type.
    message.setValue("SourceType", event->getEventDef() != nullptr
                                       ? event->getEventDef()->getGeneratorType()
                                       : std::string());
    message.setValue("DestinationType", destinationType);
    message.setValue("Event", event->toString());
    update.first = kFlowInstanceIntsTopic;
    return update;
}

void WKFlowInstanceController::sendFlowStateUpdate() {
    post(makeFlowStateUpdate());
}

void WKFlowInstanceController::sendSubFlowStateUpdate(const Ref<WKFlowInstance>& instance) {
    post(makeSubFlowStateUpdate(instance));
}

void WKFlowInstanceController::sendJobUpdate(const Ref<WKJobInstance>& job,
                                             const std::string& objectName, const std::string& type,
                                             int state, const std::string& startTime,
                                             double cpuUsage, const std::string& finishTime,
                                             int jobId, int exitCode, int index) {
    if (!WKUpdateManager::kReadsMessages) {
        // One for every step of every job, composed only to be dropped
        // unread: the call goes with an empty message, as for the events an
        // item takes in.
        if (getFlowInstance() != nullptr && !WKKinds::has(type, WKKinds::kLinkJob)) {
            post(Update(kFlowInstanceIntsTopic, WKUpdateMsg()));
        }
    } else {
        post(makeJobUpdate(objectName, type, state, startTime, cpuUsage, finishTime, jobId,
                           exitCode, index));
    }
    // Composed in either mode, after the job's own state message. An unknown alarm therefore
    // throws here even when nobody reads the messages.
    post(makeJobFollowUpUpdate(job, type, state));
}

void WKFlowInstanceController::sendEventTriggerUpdate(const std::string& destination,
                                                      const std::string& destinationType,
                                                      const Ref<WKEvent>& event) {
    // The tests inside match those of makeEventTriggerUpdate, so one update goes out per event in
    // both modes. With messages unread, the destination type is not used, which is why informItem
    // may pass an empty one.
    if (!WKUpdateManager::kReadsMessages) {
        // One for every event an item takes in: the message, the event's text
        // among it, would be composed only to be dropped unread.
        if (getFlowInstance() != nullptr && event != nullptr) {
            post(Update(kFlowInstanceIntsTopic, WKUpdateMsg()));
        }
        return;
    }
    post(makeEventTriggerUpdate(destination, destinationType, event));
}
