// The variables of a flow instance: its built-in variables, the variables
// given at submission, those of its trigger events, its iteration counter and
// the input variables its definition declares, all in the variable scope of
// the instance's name.
#include <cstdlib>
#include <list>

#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "flow/WKElementVariables.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstance";
const char* const kIterationCounter = "QN_ITERATION_COUNTER";
}  // namespace

bool WKFlowInstance::setupUserVariables(const std::string& assignments) {
    const std::string name = getName();
    logMessage(kSource, LOG_DEBUG1, "%s: entered, %s", "WKFlowInstance::setupUserVariables",
               name.c_str());
    return WKVariableMgr::getVariableMgr()->addAndStoreVariables(name, assignments, WKUser());
}

void WKFlowInstance::storeVariable(const std::string& assignment) {
    (void)WKVariableMgr::getVariableMgr()->addAndStoreVariables(getName(), assignment, WKUser());
}

void WKFlowInstance::storeVariableIfChanged(const std::string& name, const std::string& value) {
    if (WKVariableMgr::getVariableMgr()->holdsVariable(getName(), name, value)) {
        return;
    }
    storeVariable(name + "=" + value);
}

void WKFlowInstance::setupBuiltinVariables() {
    const std::string text = "QN_FLOW_ID=" + std::to_string(getId()) + ";QN_FLOW_NAME=" + getName();
    logMessage(kSource, LOG_DEBUG2, "%s: setting \"%s\"", "WKFlowInstance::setupBuiltinVariables",
               text.c_str());
    (void)setupUserVariables(text);
}

// The variable manager derives both from the scope text of an element, so
// both sides read the name by one rule.
void WKFlowInstance::setFullNameVariable() {
    storeVariable("QN_FLOW_FULL_NAME=" + WKElementVariables::fullName(getName()));
}

void WKFlowInstance::setShortNameVariable() {
    storeVariable("QN_FLOW_SHORT_NAME=" + WKElementVariables::shortName(getName()));
}

void WKFlowInstance::restoreNameVariables() {
    const std::string name = getName();
    storeVariableIfChanged("QN_FLOW_SHORT_NAME", WKElementVariables::shortName(name));
    storeVariableIfChanged("QN_FLOW_FULL_NAME", WKElementVariables::fullName(name));
}

void WKFlowInstance::initIterationCounter() {
    static const char* const kFn = "WKFlowInstance::initIterationCounter";
    m_iterationCounter.store(0);
    const std::string name = getName();
    std::string value;
    int result = WKVariableMgr::getVariableMgr()->getVariableValue(name, kIterationCounter, value,
                                                                   kIterationCounter, false);
    if (result != WKVariableMgr::kResolved) {
        storeVariable(std::string(kIterationCounter) + "=0");
        logMessage(kSource, LOG_DEBUG1, "%s: %s <0>", kFn, name.c_str());
        return;
    }
    m_iterationCounter.store(atoi(value.c_str()));
    logMessage(kSource, LOG_DEBUG1, "%s: %s <%d>", kFn, name.c_str(), m_iterationCounter.load());
}

void WKFlowInstance::setupEventVariables() {
    static const char* const kFn = "WKFlowInstance::setupEventVariables";
    logMessage(kSource, LOG_DEBUG1, "%s: entered, %s", kFn, getName().c_str());
    std::list<Ref<WKEvent>> events;
    getTriggerEvents(events);
    int number = 0;
    for (const Ref<WKEvent>& event : events) {
        // Every event has its number, whether it yields variables or not.
        ++number;
        if (event == nullptr) {
            continue;
        }
        const std::string variables = event->getEventVariables(number);
        if (!variables.empty()) {
            logMessage(kSource, LOG_DEBUG2, "%s: add %s", kFn, variables.c_str());
            storeVariable(variables);
        }
    }
    logMessage(kSource, LOG_DEBUG1, "%s: finished", kFn);
}

std::map<std::string, std::string> WKFlowInstance::getInputVariables() const {
    return getInputVariables(getFlow(), getName());
}

std::map<std::string, std::string> WKFlowInstance::getInputVariables(const Ref<WKFlow>& flow,
                                                                     const std::string& scope) {
    std::map<std::string, std::string> inputs;
    const std::string declared = flow != nullptr ? flow->getAttribute("FlowEnvVars") : "";
    if (declared.empty()) {
        return inputs;
    }
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> items;
    WKStringTokenizer::split(declared, items, ";");
    for (const std::string& item : items) {
        size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string fallback = equals == std::string::npos ? "" : item.substr(equals + 1);
        std::string resolvedName;
        std::list<std::string> missing;
        // References the scope cannot resolve stay in the name as written.
        int named = variables->substituteVariables(scope, name, resolvedName, missing, name, false,
                                                   false, true);
        std::string value;
        bool useDefault = true;
        if (named == WKVariableMgr::kResolved) {
            int found =
                variables->getVariableValue(scope, resolvedName, value, resolvedName, false);
            useDefault = found == WKVariableMgr::kNotFound;
        }
        if (useDefault) {
            value.clear();
            missing.clear();
            (void)variables->substituteVariables(scope, fallback, value, missing, fallback, false,
                                                 false, false);
        }
        // A name declared twice keeps its first value.
        inputs.emplace(resolvedName, value);
    }
    return inputs;
}

std::map<std::string, std::string> WKFlowInstance::getVariables() const {
    return WKVariableMgr::getVariableMgr()->getVariableValues(getName());
}

std::string WKFlowInstance::getFlowDescription() const {
    std::map<std::string, std::string> variables = getVariables();
    auto found = variables.find("QN_FLOW_DESCRIPTION");
    return found == variables.end() ? std::string() : found->second;
}
