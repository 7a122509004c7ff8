#pragma once

#include <map>
#include <string>

#include "common/Ref.h"

class WKEventDef;
class WKFlowArrayInstance;
class WKSubscriber;
class WKUser;

// Helpers that the exception machinery, the instances and the provenance
// record share for the variables of a job. More of them come with the
// exception handler managers.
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

    // One history record (category FLOW) about the flow array, keyed by its
    // name; by the user, or by the array's owner for a user without a name.
    static void logFlowHistory(const WKFlowArrayInstance& array, const std::string& action,
                               const std::string& data, const WKUser& user);
};
