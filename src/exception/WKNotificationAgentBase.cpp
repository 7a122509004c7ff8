/*
 * Keeps the process-wide registry of notification agents and gives the agents their shared helpers
 * for job attributes, variables, events, history and failure messages. The registry is filled by
 * registerAgent, walked in key order to start, recover and finally stop the agents, and searched
 * by name without regard to case. It takes no lock of its own, so registration and cleanup must
 * not run beside lookups in other threads. The substitution helpers log unresolved names and still
 * hand back a text.
 */
#include "exception/WKNotificationAgentBase.h"

#include <map>

#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKNotificationAgentBase";

// Keyed by the lower-cased method name, so "cmd" comes before "email".
std::map<std::string, WKNotificationAgentBase*>& agents() {
    // Allocated once and never deleted, so the registry stays usable while other static objects
    // are destroyed at exit.
    static auto* map = new std::map<std::string, WKNotificationAgentBase*>();
    return *map;
}

const std::string& jobAttribute(const Ref<WKJobInstance>& job, const char* key) {
    // Static because the function returns a reference: this empty text stands in when there is no
    // job or no definition.
    static const std::string none;
    Ref<WKJob> definition = job != nullptr ? job->getJob() : Ref<WKJob>();
    return definition != nullptr ? definition->getAttribute(key) : none;
}

int substituteCollecting(const std::string& input, std::string& output, const std::string& scope,
                         std::list<std::string>& missing) {
    return WKVariableMgr::getVariableMgr()->substituteVariables(scope, input, output, missing,
                                                                input, false, false, false);
}

// Message 26107 with every unresolved name in braces, joined by ",".
void logUnresolved(const std::list<std::string>& missing, const std::string& scope) {
    std::string names;
    for (const std::string& name : missing) {
        // The names A and B become "{A},{B}".
        names += (names.empty() ? "{" : ",{") + name + "}";
    }
    WKI18NMsg msg(26107, 3);
    msg << names << scope;
    logMessage(kSource, 3, "%s: %s", "WKNotificationAgentBase::substituteVariables",
               msg.getText().c_str());
}

}  // namespace

void WKNotificationAgentBase::registerAgent(const std::string& name,
                                            WKNotificationAgentBase* agent) {
    // cleanupAll deletes what is entered here, so the agent must come from new and must not be
    // deleted elsewhere.
    agents()[WKUtils::toLower(name)] = agent;
}

WKNotificationAgentBase* WKNotificationAgentBase::getNotificationAgent(const std::string& name) {
    // Uses find, since the index operator would enter a null agent for each unknown name. Null is
    // also the answer for an agent that cleanupAll has removed.
    auto it = agents().find(WKUtils::toLower(name));
    return it != agents().end() ? it->second : nullptr;
}

void WKNotificationAgentBase::startAll() {
    for (auto& entry : agents()) {
        // Entries stay with a null agent after cleanupAll. The answer of start is dropped, so an
        // agent that reports failure does not keep the later ones from starting.
        if (entry.second != nullptr) {
            (void)entry.second->start();
        }
    }
}

void WKNotificationAgentBase::recoverAll() {
    for (auto& entry : agents()) {
        if (entry.second != nullptr) {
            entry.second->recover();
        }
    }
}

void WKNotificationAgentBase::cleanupAll() {
    for (auto& entry : agents()) {
        logMessage(kSource, 10,
                   "WKNotificationAgentBase::cleanupAll: remove Notification agent: %s",
                   entry.first.c_str());
        if (entry.second != nullptr) {
            (void)entry.second->stop();
            delete entry.second;
            // The key stays and only the pointer is cleared: erasing the entry would invalidate
            // the iterator of this loop. A second cleanupAll then finds nothing to stop or delete.
            entry.second = nullptr;
        }
    }
}

void WKNotificationAgentBase::getDescription(const Ref<WKJobInstance>& job,
                                             std::string& description) const {
    description = WKUtils::unescapeXML(jobAttribute(job, "Description"));
}

void WKNotificationAgentBase::substituteVariables(const std::string& input, std::string& output,
                                                  const std::string& scope) const {
    std::list<std::string> missing;
    // An unresolved name is only logged; the caller goes on with what output holds.
    if (substituteCollecting(input, output, scope, missing) != WKVariableMgr::kResolved) {
        logUnresolved(missing, scope);
    }
}

void WKNotificationAgentBase::substituteWords(std::list<std::string>& words,
                                              const std::string& scope) const {
    // Shared by all words, so that at most one message is logged, after the loop. Each word is
    // replaced by its result even when a name in it stayed unresolved.
    std::list<std::string> missing;
    bool resolved = true;
    for (std::string& word : words) {
        std::string substituted;
        if (substituteCollecting(word, substituted, scope, missing) != WKVariableMgr::kResolved) {
            resolved = false;
        }
        word = substituted;
    }
    if (!resolved) {
        logUnresolved(missing, scope);
    }
}

std::string WKNotificationAgentBase::alarmNameOf(const Ref<WKJobInstance>& job) {
    return jobAttribute(job, "AlarmDef");
}

std::string WKNotificationAgentBase::alarmKeyOf(const Ref<WKJobInstance>& job) {
    if (job == nullptr) {
        return std::string();
    }
    // The run and its begin time keep the runs of one job apart, while repeated alarms of one run
    // share a key: job "load", run 3, begun at 1700 gives "alarm load 3 1700". The first word sets
    // it apart from the mailer's "start" and "end" keys.
    return "alarm " + job->getName() + " " + std::to_string(job->getRun()) + " " +
           std::to_string(job->getRunBegan());
}

std::string WKNotificationAgentBase::executionTypeOf(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job != nullptr ? job->getJob() : Ref<WKJob>();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

void WKNotificationAgentBase::publishJobEvents(const std::string& jobName,
                                               const std::string& generatorType,
                                               const std::list<std::pair<int, int>>& events) {
    // The events are gathered first and go out in a single publish call, in the order of the
    // pairs. The second number of a pair fills two arguments of its event.
    std::list<Ref<WKEvent>> published;
    for (const auto& event : events) {
        published.push_back(new WKJobEvent(jobName, event.first, generatorType, 0, event.second,
                                           event.second, 0, 0.0, 0.0, 0.0));
    }
    WKEventService::getEventService()->publish(published);
}

void WKNotificationAgentBase::logAlarmHistory(const std::string& user, const std::string& jobName,
                                              const std::string& data) {
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::ALARM, user, jobName, "Raised", data));
}

void WKNotificationAgentBase::logFailure(const char* operation, const char* what) {
    // Only message 26009 is given the cause. Without one, 26010 is logged and the null pointer is
    // never streamed into the message.
    WKI18NMsg msg(what != nullptr ? 26009 : 26010, 3);
    if (what != nullptr) {
        msg << what;
    }
    logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
}
