#include "common/WKExecutionAgentBase.h"

#include <map>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKExecutionAgentBase";

// No lock: registered on the main thread at start-up, read afterwards, and
// cleaned up at shutdown once the threads that read it have stopped.
std::map<std::string, WKExecutionAgentBase*>& agents() {
    static auto* map = new std::map<std::string, WKExecutionAgentBase*>();
    return *map;
}

std::function<WKExecutionAgentBase*()>& otherBatchLookup() {
    static auto* lookup = new std::function<WKExecutionAgentBase*()>();
    return *lookup;
}

std::map<std::string, WKExecutionAgentBase::ExceptionRaiser>& raisers() {
    static auto* map = new std::map<std::string, WKExecutionAgentBase::ExceptionRaiser>();
    return *map;
}

const WKExecutionAgentBase::ExceptionRaiser& raiserOf(const char* generatorType) {
    auto it = raisers().find(generatorType);
    if (it == raisers().end()) {
        WKI18NMsg msg(26130, 3);
        msg << generatorType;
        logMessage(kSource, 3, "%s: Line %d %s", "WKExecutionAgentBase::raise", __LINE__,
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return it->second;
}

bool raise(const char* generatorType, bool cannotRun, const Ref<WKJobInstance>& job, int value) {
    const WKExecutionAgentBase::ExceptionRaiser& raiser = raiserOf(generatorType);
    const WKExecutionAgentBase::Raise& call = cannotRun ? raiser.cannotRun : raiser.startFailed;
    return call ? call(job, value) : false;
}

}  // namespace

void WKExecutionAgentBase::registerExecutionAgent(const std::string& name,
                                                  WKExecutionAgentBase* agent) {
    logMessage(kSource, 9, "WKExecutionAgentBase::registerExecutionAgent: Registering <%s>... ",
               name.c_str());
    agents()[name] = agent;
}

WKExecutionAgentBase* WKExecutionAgentBase::getExecutionAgent(const std::string& name) {
    logMessage(kSource, 9, "WKExecutionAgentBase::getExecutionAgent: <%s>... ", name.c_str());
    if (WKKinds::kindOf(name) == WKKinds::Kind::kOtherBatch) {
        const auto& lookup = otherBatchLookup();
        return lookup ? lookup() : nullptr;
    }
    auto it = agents().find(name);
    if (it == agents().end()) {
        logMessage(kSource, 9, "WKExecutionAgentBase::getExecutionAgent: <%s> Not Found... ",
                   name.c_str());
        return nullptr;
    }
    logMessage(kSource, 9, "WKExecutionAgentBase::getExecutionAgent: <%s> Found ... ",
               name.c_str());
    return it->second;
}

void WKExecutionAgentBase::startAll() {
    for (auto& entry : agents()) {
        if (entry.second != nullptr) {
            entry.second->start();
        }
    }
}

void WKExecutionAgentBase::stopWorkAll() {
    for (auto& entry : agents()) {
        // An agent under several names is asked once for each; the second
        // request finds it stopped.
        if (entry.second != nullptr) {
            entry.second->stopWork();
        }
    }
}

void WKExecutionAgentBase::cleanupAll() {
    for (auto& entry : agents()) {
        logMessage(kSource, 10, "WKExecutionAgentBase::cleanupAll: remove execution agent: %s",
                   entry.first.c_str());
        // A second run finds the entries already empty.
        WKExecutionAgentBase* agent = entry.second;
        if (agent == nullptr) {
            continue;
        }
        // The same agent may stand under several names: it is deleted once.
        for (auto& other : agents()) {
            if (other.second == agent) {
                other.second = nullptr;
            }
        }
        agent->cleanup();
        delete agent;
    }
}

void WKExecutionAgentBase::setOtherBatchAgentLookup(std::function<WKExecutionAgentBase*()> lookup) {
    otherBatchLookup() = std::move(lookup);
}

void WKExecutionAgentBase::setExceptionRaiser(const std::string& generatorType,
                                              ExceptionRaiser raiser) {
    raisers()[generatorType] = std::move(raiser);
}

bool WKExecutionAgentBase::raiseJobCannotRun(const Ref<WKJobInstance>& job, int value) {
    return raise("job_except", true, job, value);
}

bool WKExecutionAgentBase::startFailedException(const Ref<WKJobInstance>& job, int value) {
    return raise("job_except", false, job, value);
}

bool WKExecutionAgentBase::raiseJobArrayCannotRun(const Ref<WKJobInstance>& job, int value) {
    return raise("jobarray_except", true, job, value);
}

bool WKExecutionAgentBase::jobArrayStartFailedException(const Ref<WKJobInstance>& job, int value) {
    return raise("jobarray_except", false, job, value);
}
