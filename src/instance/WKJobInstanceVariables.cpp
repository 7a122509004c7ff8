// The variables a job instance records, the references it resolves in its
// submission options, and its description in the mail about failed work.
// Values are kept as stored and reach the job later as separate arguments
// and environment entries, never through a shell; they are written to the
// log only at the debug levels.
#include <cstdio>
#include <list>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {
const char* const kSource = "WKJobInstance";

// One line of a report: a newline, a catalogue text, a blank and the value.
void appendLine(std::string& text, int message, const std::string& value) {
    text += "\n" + WKI18NMsg(message, 0).getText() + " " + value;
}

std::string timeOf(const WKDateTime& time) {
    time_t seconds = time.getTime();
    return WKUtils::ctimeText(&seconds);
}

}  // namespace

std::string WKJobInstance::flowScope() const {
    std::string name = getName();
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

void WKJobInstance::gatherUserVariables(VariableMap& into) const {
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string name = getName();
    size_t percent = name.rfind('%');
    if (percent == std::string::npos) {
        WKUtils::insertAll(into, variables->getVariableValues(name));
        return;
    }
    // A range of a job array sees the array's variables, then those of each
    // of its elements.
    std::string arrayScope = name.substr(0, percent);
    WKUtils::insertAll(into, variables->getVariableValues(arrayScope));
    std::string list = getIndexList();
    if (list.empty()) {
        return;
    }
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
    int read = readIndexRange(list, first, last, step);
    if (read < 2) {
        return;
    }
    if (read == 2) {
        step = 1;
    }
    if (step <= 0) {
        return;
    }
    // 64-bit and bounded by the 32-bit ends of the list: the index cannot
    // overflow, and it grows on every turn.
    for (int64_t index = first; index <= last; index += step) {
        WKUtils::insertAll(
            into, variables->getVariableValues(arrayScope + "[" + std::to_string(index) + "]"));
    }
}

void WKJobInstance::recordVariables() {
    static const char* const kFn = "WKJobInstance::recordVariables";
    MutexGuard guard(m_lock);
    std::string name = m_name;
    logMessage(kSource, 8, "Record variables for %s", name.c_str());
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string scope = flowScope();

    VariableMap user =
        variables->substituteVariablesInMap(scope, variables->getVariableValues(scope));
    gatherUserVariables(user);

    VariableMap environment;
    for (const char* key : {"JobEnvVars", "ParentEnvVars", "FlowEnvVars"}) {
        std::list<std::string> pieces;
        WKStringTokenizer::split(m_job->getAttribute(key), pieces, ";");
        for (const std::string& piece : pieces) {
            size_t equals = piece.find('=');
            std::string variable = piece.substr(0, equals);
            std::string value;
            if (equals != std::string::npos) {
                value = piece.substr(equals + 1);
            } else {
                int code = variables->getVariableValue(name, variable, value, variable, false);
                if (code == WKVariableMgr::kGlobalCircular && std::string(key) == "JobEnvVars") {
                    WKI18NMsg msg(26291, 3);
                    msg << variable;
                    logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
                }
            }
            // The job's own list wins over its parent's, and that over the flow's.
            environment.emplace(variable, value);
        }
    }
    Extras& extras = extrasLocked();
    extras.m_userVariables = user;
    extras.m_envVariables = variables->substituteVariablesInMap(scope, environment);
    extras.m_globalVariables =
        variables->substituteVariablesInMap("", variables->getVariableValues(""));
}

void WKJobInstance::substitutePreSubmitOptions() {
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string name = getName();
    // The references of a submission text resolved in the job's scope.
    auto substitute = [&](const std::string& text) {
        std::string result;
        std::list<std::string> missing;
        (void)variables->substituteVariables(name, text, result, missing, text, false, false,
                                             false);
        if (!missing.empty()) {
            logMessage(kSource, 3, "Failed to subsitute %s in pre-submit options", text.c_str());
        }
        return result;
    };

    std::string options = getOtherOption();
    size_t at = options.find(" -w");
    if (at == std::string::npos && options.compare(0, 2, "-w") == 0) {
        at = 0;
    }
    if (at != std::string::npos) {
        std::string rest = options.substr(0, at);
        size_t next = options.find(" -", at + 1);
        if (at > 0) {
            ++at;
        }
        std::string dependency;
        if (next == std::string::npos) {
            dependency = options.substr(at);
        } else {
            dependency = options.substr(at, next - at);
            rest += (rest.empty() ? "" : " ") + options.substr(next + 1);
        }
        if (!dependency.empty()) {
            // The dependency option moves to the end, resolved.
            rest += (rest.empty() ? "" : " ") + substitute(dependency);
            setOtherOption(rest);
        }
    }

    std::string preSubmit = getPreSubmitJob();
    if (!preSubmit.empty()) {
        setPreSubmitJob(substitute(preSubmit));
    }
}

std::string WKJobInstance::substituteInJobScope(const std::string& text,
                                                bool keepUnresolved) const {
    std::string result;
    std::list<std::string> missing;
    (void)WKVariableMgr::getVariableMgr()->substituteVariables(getName(), text, result, missing,
                                                               text, false, false, keepUnresolved);
    return result;
}

std::string WKJobInstance::environmentText() const {
    std::string list = getJob()->getAttribute("JobEnvVars");
    if (!WKVariableMgr::getVariableMgr()->isDefaultValueEmpty()) {
        return substituteInJobScope(list, false);
    }
    // Unresolved names stay visible; unresolved values become empty.
    std::string text;
    std::list<std::string> pieces;
    WKStringTokenizer::split(list, pieces, ";");
    for (const std::string& piece : pieces) {
        size_t equals = piece.find('=');
        text += substituteInJobScope(piece.substr(0, equals), true);
        if (equals != std::string::npos) {
            text += "=" + substituteInJobScope(piece.substr(equals + 1), false);
        }
        text += ";";
    }
    return text;
}

void WKJobInstance::appendReport(std::string& text, const std::string& elements) {
    Ref<WKJob> job = getJob();
    int state = getState();
    std::string name = substituteInJobScope(getName(), false);
    appendLine(text, elements.empty() ? 26308 : 26309, name);
    appendLine(text, 26310, std::to_string(getJobId()));
    appendLine(text, 26311, WKFlowUtils::getJobUserName(name, getOwner()));
    appendLine(text, 26312, substituteInJobScope(job->getAttribute("JobCmdLine"), false));
    appendLine(text, 26301, getLocalizedStateName(state));
    if (!elements.empty()) {
        appendLine(text, 26313, elements);
    }
    std::string environment = environmentText();
    if (!environment.empty()) {
        appendLine(text, 26314, environment);
    }
    const std::pair<const char*, int> streams[] = {
        {"Stdin", 26315}, {"Stdout", 26316}, {"Stderr", 26317}};
    for (const auto& stream : streams) {
        const std::string& value = job->getAttribute(stream.first);
        if (!value.empty()) {
            appendLine(text, stream.second, value);
        }
    }
    if (state == WKJobState::Done || state == WKJobState::Exit) {
        appendLine(text, 26302, std::to_string(getStatusCode()));
        char cpu[64];
        snprintf(cpu, sizeof cpu, "%f", getCPUUsage());
        appendLine(text, 26318, std::string(cpu) + " " + WKI18NMsg(26319, 0).getText());
    }
    appendLine(text, 26303, timeOf(getStartTime()));
    appendLine(text, 26304, timeOf(getFinishTime()));
    text += "\n";
}

void WKJobInstance::appendReport(std::string& text) {
    appendReport(text, "");
}
