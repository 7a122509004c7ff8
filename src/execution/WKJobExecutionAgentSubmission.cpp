// What a job goes through before its submission: its texts get their
// variables substituted, its user is checked against the user of its flow
// instance, and a job that cannot run raises CannotRun. Every step leaves a
// history record, so that a user can see why a job did not run.
#include <cstdlib>
#include <list>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/logMessage.h"
#include "execution/WKJobExecutionAgent.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKJobExecutionAgent";

// The access request code of running a job as the descriptor's owner.
constexpr int kRunAsOwner = 2;

// The record's action for a substitution that left references unresolved.
const char* failureAction(int result) {
    switch (result) {
        case WKVariableMgr::kNotFound:
            return "Variable substitution";
        case WKVariableMgr::kGlobalCircular:
            return "Variable circular reference";
        case WKVariableMgr::kSelfAndOthers:
            return "Variable circular reference contains other variables";
        case WKVariableMgr::kTooDeep:
            return "Variable resolution has exceeded maximum recursion depth";
        default:
            return nullptr;
    }
}

bool hasReference(const std::string& text) {
    return text.find("#{") != std::string::npos;
}

// The job whose records this worker holds back, and the records.
thread_local const std::string* t_holding = nullptr;
thread_local std::vector<WKHistoryRecord> t_held;

}  // namespace

WKJobExecutionAgent::RecordHold::RecordHold(const std::string& name, bool hold) {
    if (hold) {
        t_held.clear();
        t_holding = &name;
    }
}

WKJobExecutionAgent::RecordHold::~RecordHold() {
    if (t_holding == nullptr) {
        return;
    }
    t_holding = nullptr;
    std::vector<WKHistoryRecord> left;
    left.swap(t_held);
    try {
        if (!left.empty()) {
            WKHistoryLogBase::getHistoryLog()->logHistoryRecords(left);
        }
    } catch (const WKException& e) {
        e.log();
    }
}

std::vector<WKHistoryRecord> WKJobExecutionAgent::takeHeldRecords() {
    t_holding = nullptr;
    std::vector<WKHistoryRecord> taken;
    taken.swap(t_held);
    return taken;
}

void WKJobExecutionAgent::logJobHistory(const Ref<WKJobInstance>& job, const std::string& user,
                                        const std::string& action, const std::string& data) {
    WKHistoryRecord record(WKHistoryRecord::JOB, user, job->getName(), action, data);
    if (t_holding != nullptr && *t_holding == record.getKey()) {
        t_held.push_back(std::move(record));
        return;
    }
    WKHistoryLogBase::getHistoryLog()->logHistory(record);
}

int WKJobExecutionAgent::substituteVariables(const Ref<WKJobInstance>& job,
                                             const std::string& input, std::string& output,
                                             const std::string& context) {
    static const char* const kFn = "WKJobExecutionAgent::substituteVariables";
    const std::string name = job->getName();
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    output = input;
    const int result =
        variables->substituteVariables(name, input, output, missing, input, false, false, false);
    // The records are by the user the job runs as.
    auto jobUser = [&] { return WKFlowUtils::getJobUserName(name, job->getOwner()); };
    if (result == WKVariableMgr::kResolved) {
        if (output == input) {
            return -1;
        }
        logJobHistory(job, jobUser(), "Variable substitution",
                      "Replaced " + input + " with " + output);
        return 0;
    }
    if (result == WKVariableMgr::kNotFound) {
        logMessage(kSource, 7, "%s: Unable to substitute atleast one variable in input file.", kFn);
    } else if (result == WKVariableMgr::kGlobalCircular) {
        logMessage(kSource, 7,
                   "%s: Unable to substitute atleast one variable because of circular referrence.",
                   kFn);
    }
    // The variable manager walks the text from its end; the record names the
    // references in the order they stand in the text.
    missing.reverse();
    std::string names;
    for (const std::string& missingName : missing) {
        logMessage(kSource, 7, "%s: Missing variable is |%s|", kFn, missingName.c_str());
        names += (names.empty() ? "#{" : ",#{") + missingName + "}";
    }
    // The working directory falls back to its default without a word.
    if (input == "#{QN_FLOW_WORKING_DIR}") {
        return -1;
    }
    if (const char* action = failureAction(result)) {
        logJobHistory(job, jobUser(), action, "Unable to replace " + names + context);
    }
    if (!variables->isDefaultValueEmpty()) {
        return -1;
    }
    logMessage(kSource, 7,
               "%s: After replace non-substitutable variables with empty value, the finally "
               "substituted string is %s.",
               kFn, output.c_str());
    return output != input ? 0 : -1;
}

bool WKJobExecutionAgent::checkJobAccess(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKJobExecutionAgent::checkJobAccess()";
    const std::string owner = job->getOwner();
    if (!owner.empty() && !hasReference(owner)) {
        return true;
    }
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, owner);
    if (user.empty()) {
        logJobHistory(job, "", "Exception", "CannotRun - no username specified");
        raiseCannotRun(job);
        return false;
    }
    if (!hasReference(user)) {
        if (user != owner) {
            logJobHistory(job, user, "Variable substitution",
                          "Replaced " + owner + " with " + user);
        }
    } else {
        logJobHistory(job, user, "Variable substitution", "Unable to replace variable in " + user);
    }
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(user, false, false));

    const long id = atol(name.substr(0, name.find(':')).c_str());
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(id);
    if (instance == nullptr) {
        WKI18NMsg msg(26155, 3);
        msg << id;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return false;
    }
    const WKUser flowUser = instance->getEffectiveUser();
    if (WKSecurityManager::accessCheck(descriptor, flowUser, kRunAsOwner) != 0) {
        WKI18NMsg msg(26362, 3);
        msg << flowUser.getName() << name << user;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        refuseRunAs(job, flowUser.getName(), user);
        return false;
    }
    return true;
}

void WKJobExecutionAgent::refuseRunAs(const Ref<WKJobInstance>& job, const std::string& flowUser,
                                      const std::string& user) {
    const std::string refusal =
        "User <" + flowUser + "> does not have permission to run this job as user <" + user + ">";
    logJobHistory(job, user, "Exception", refusal);
    job->setDetail(refusal);
}

WKJobExecutionAgent::RunnerFailure WKJobExecutionAgent::classifyRunnerFailure(int code) {
    switch (code) {
        case 100:
        case 101:
        case 102:
        case 103:
        case 111:
        case 113:
        case 115:
        case 116:
        case 117:
        case 121:
            return RunnerFailure::Resource;
        case 104:
        case 105:
        case 107:
        case 108:
        case 109:
        case 110:
        case 112:
        case 120:
            return RunnerFailure::CannotRun;
        default:
            return RunnerFailure::None;
    }
}

void WKJobExecutionAgent::raiseCannotRun(const Ref<WKJobInstance>& job) {
    // The flow's exception handlers decide what follows; a generator that
    // cannot be reached must not keep the job from ending.
    try {
        if (job->hasIndexList()) {
            (void)WKExecutionAgentBase::raiseJobArrayCannotRun(job, 0);
        } else {
            (void)WKExecutionAgentBase::raiseJobCannotRun(job, 0);
        }
    } catch (const WKException& e) {
        e.log();
    }
}

bool WKJobExecutionAgent::_buildCommand(const std::string& user, std::string& command,
                                        const Ref<WKJobInstance>& job,
                                        std::map<std::string, std::string>&) {
    Ref<WKJob> definition = job->getJob();
    const std::string given =
        definition != nullptr ? definition->getAttribute("JobCmdLine") : std::string();
    std::string substituted;
    (void)substituteVariables(job, given, substituted, " in command line.");
    if (!substituted.empty()) {
        command = substituted;
        return true;
    }
    logJobHistory(job, user, "Exception", "CannotRun - no command line specified");
    raiseCannotRun(job);
    return false;
}

int WKJobExecutionAgent::split(const std::string& text, char separator,
                               std::list<std::string>& pieces) {
    std::string piece;
    for (char c : text) {
        if (c != separator) {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    pieces.push_back(piece);
    return static_cast<int>(pieces.size());
}
