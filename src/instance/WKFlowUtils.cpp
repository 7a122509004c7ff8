#include "instance/WKFlowUtils.h"

#include <list>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKGenFilter.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowUtils";

// The generator of the definition's type; message 26130 and
// WKCommonException 2 when the registry hands back none.
Ref<WKEventGeneratorBase> generatorOf(const WKEventDef& eventDef, const char* operation) {
    const std::string type = eventDef.getGeneratorType();
    Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator(type);
    if (generator == nullptr) {
        WKI18NMsg msg(26130, 3);
        msg << type;
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return generator;
}
// A FLOW record about a flow instance or flow array, keyed by its name; by
// the user, or by its owner for a user without a name.
template <class Activity>
void logFlowRecord(const Activity& activity, const std::string& action, const std::string& data,
                   const WKUser& user) {
    const std::string name = user.getName();
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::FLOW, name.empty() ? activity.getOwner() : name,
                        activity.getName(), action, data));
}

}  // namespace

std::string WKFlowUtils::getJobUserName(const std::string& scope, const std::string& user) {
    static const char* const kFn = "WKFlowUtils::getJobUserName";
    logMessage(kSource, 8, "%s: entered...", kFn);
    logMessage(kSource, 9, "%s: user=%s", kFn, user.c_str());
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string substituted;
    std::list<std::string> missing;
    if (variables->substituteVariables(scope, user, substituted, missing, user, false, false,
                                       false) == WKVariableMgr::kResolved) {
        logMessage(kSource, 9, "%s: newUser=%s", kFn, substituted.c_str());
        return substituted;
    }
    logMessage(kSource, 9, "%s: failed newUser=%s", kFn, substituted.c_str());
    if (variables->isDefaultValueEmpty()) {
        logMessage(kSource, 7,
                   "%s: After replace non-substitutable variables with empty value, the finally "
                   "substituted string is %s.",
                   kFn, substituted.c_str());
        return substituted;
    }
    return user;
}

void WKFlowUtils::resolveNameValueList(const std::string& scope, const std::string& list,
                                       std::map<std::string, std::string>& values) {
    if (list.empty()) {
        return;
    }
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> entries;
    WKStringTokenizer::split(list, entries, ";");
    for (const std::string& entry : entries) {
        size_t equals = entry.find('=');
        std::string written = entry.substr(0, equals);
        std::string name;
        std::list<std::string> missing;
        (void)variables->substituteVariables(scope, written, name, missing, written, false, false,
                                             true);
        if (name.find("#{") != std::string::npos) {
            continue;
        }
        std::string value;
        if (equals == std::string::npos) {
            if (variables->getVariableValue(scope, name, value, name, false) !=
                WKVariableMgr::kResolved) {
                continue;
            }
        } else {
            std::string given = entry.substr(equals + 1);
            missing.clear();
            (void)variables->substituteVariables(scope, given, value, missing, given, false, false,
                                                 false);
            if (value.find("#{") != std::string::npos) {
                continue;
            }
        }
        values.emplace(name, value);
    }
}

int WKFlowUtils::registerAndSubscribe(const Ref<WKEventDef>& eventDef,
                                      const Ref<WKSubscriber>& subscriber) {
    logMessage(kSource, 10, "%s entered...", "registerAndSubscribe");
    int id = 0;
    if (eventDef != nullptr) {
        // The event class is known only from an event of the definition.
        Ref<WKEvent> sample = eventDef->createEvent();
        Ref<WKFilter> filter(new WKGenFilter(eventDef));
        id = WKEventService::getEventService()->subscribe(
            sample != nullptr ? sample->getRuntimeClass() : nullptr, filter, subscriber);
    }
    registerForEvent(eventDef);
    logMessage(kSource, 10, "%s: finished", "registerAndSubscribe");
    return id;
}

void WKFlowUtils::registerForEvent(const Ref<WKEventDef>& eventDef) {
    if (eventDef == nullptr) {
        WKI18NMsg msg(26135, 3);
        logMessage(kSource, 3, "%s: %s", "registerForEvent", msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    generatorOf(*eventDef, "registerForEvent")->registerEvent(eventDef);
}

void WKFlowUtils::unregisterForEvent(const Ref<WKEventDef>& eventDef) {
    Ref<WKEventGeneratorBase> generator = generatorOf(*eventDef, "unregisterForEvent");
    try {
        generator->unregisterEvent(eventDef);
    } catch (const WKException& e) {
        e.log();
    }
}

void WKFlowUtils::unregisterAndUnsubscribe(const Ref<WKEventDef>& eventDef, int subscriptionId) {
    static const char* const kFn = "unregisterAndUnsubscribe";
    logMessage(kSource, 10, "%s: entered...", kFn);
    if (subscriptionId == 0) {
        WKI18NMsg msg(26162, 6);
        msg << subscriptionId;
        logMessage(kSource, 6, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    if (!WKEventService::getEventService()->unsubscribe(subscriptionId)) {
        WKI18NMsg msg(26162, 4);
        msg << subscriptionId;
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
    }
    unregisterForEvent(eventDef);
    logMessage(kSource, 10, "%s: finished, unsubscribed from event", kFn);
}

void WKFlowUtils::logHistory(const WKFlowInstance& instance, const std::string& action,
                             const std::string& data, const WKUser& user) {
    logFlowRecord(instance, action, data, user);
}

void WKFlowUtils::logHistoryForJob(const Ref<WKJobInstance>& job, const std::string& action,
                                   const std::string& data) {
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::JOB, job->getOwner(), job->getName(), action, data));
}

void WKFlowUtils::logFlowHistory(const WKFlowArrayInstance& array, const std::string& action,
                                 const std::string& data, const WKUser& user) {
    logFlowRecord(array, action, data, user);
}
