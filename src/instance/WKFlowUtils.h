#pragma once

#include <map>
#include <string>

#include "common/Ref.h"

class WKEventDef;
class WKFlowArrayInstance;
class WKFlowInstance;
class WKJobInstance;
class WKSubscriber;
class WKUser;

// Helpers that the exception machinery, the instances, the notification
// agents and the mailer share: registration with subscription, the user a
// job runs as, and history records about flows and jobs. No state of their
// own.
class WKFlowUtils final {
  public:
    WKFlowUtils() = delete;

    // The user a job runs as: the user text with its references substituted
    // in the scope (the job's full name). While a reference stays unresolved
    // the text is kept as given, unless unresolved references are to become
    // empty, in which case the substituted text is taken.
    static std::string getJobUserName(const std::string& scope, const std::string& user);

    // Resolves a ";"-separated list of name "=" value entries (or bare names,
    // taken with their value in the scope) into the map. An entry whose name
    // or value still holds a reference is skipped; a name already in the map
    // keeps its value.
    static void resolveNameValueList(const std::string& scope, const std::string& list,
                                     std::map<std::string, std::string>& values);

    // Subscribes the subscriber to the events of the definition's class that
    // equal it, then registers the definition with its generator; the
    // subscription id. The subscription stays when the registration throws.
    static int registerAndSubscribe(const Ref<WKEventDef>& eventDef,
                                    const Ref<WKSubscriber>& subscriber);
    // Registers the definition with the generator of its type. A missing
    // definition logs message 26135, a type without generator message 26130;
    // both throw WKCommonException 2. The generator's own refusals pass on.
    static void registerForEvent(const Ref<WKEventDef>& eventDef);
    // Unregisters the definition from the generator of its type (none:
    // message 26130 and WKCommonException 2); what the generator throws is
    // logged and not passed on.
    static void unregisterForEvent(const Ref<WKEventDef>& eventDef);
    // Undoes registerAndSubscribe: ends the subscription (an id the
    // switchboard does not know is a warning, message 26162) and unregisters
    // the definition. An id of 0 stands for no subscription: message 26162
    // at level 6, and the definition stays registered.
    static void unregisterAndUnsubscribe(const Ref<WKEventDef>& eventDef, int subscriptionId);

    // One history record (category FLOW) about the flow instance, keyed by its
    // name; by the user, or by the instance's owner for a user without a name.
    static void logHistory(const WKFlowInstance& instance, const std::string& action,
                           const std::string& data, const WKUser& user);
    // One history record (category JOB) about the job instance, by its owner.
    static void logHistoryForJob(const Ref<WKJobInstance>& job, const std::string& action,
                                 const std::string& data);
    // One history record (category FLOW) about the flow array, keyed by its
    // name; by the user, or by the array's owner for a user without a name.
    static void logFlowHistory(const WKFlowArrayInstance& array, const std::string& action,
                               const std::string& data, const WKUser& user);
};
