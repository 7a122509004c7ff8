/*
 * Substitutes variable references in a job's user text and in name-value lists, using the shared
 * variable manager and the caller's scope. Unresolved references are not reported as errors: the
 * user text has a fallback, and a list entry is dropped while the others are still entered.
 */
#include "exception/WKFlowUtils.h"

#include <list>

#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "trigger/WKVariableMgr.h"

namespace {
const char* const kSource = "WKFlowUtils";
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
    // Reached only when substitution did not fully resolve. The manager's setting picks between
    // the substituted text and, below, the user text exactly as given, references included.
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
        // Only the first equals sign separates, so "A=b=c" gives the name "A" and the value "b=c".
        // For a bare name equals is npos, and substr takes the whole entry.
        std::string written = entry.substr(0, equals);
        std::string name;
        std::list<std::string> missing;
        (void)variables->substituteVariables(scope, written, name, missing, written, false, false,
                                             true);
        // The substitution's result is ignored; a "#{" left in the text is what marks the name as
        // unresolved.
        if (name.find("#{") != std::string::npos) {
            continue;
        }
        std::string value;
        if (equals == std::string::npos) {
            // A bare name is judged by the lookup's status instead, so a variable without a
            // resolved value adds no entry.
            if (variables->getVariableValue(scope, name, value, name, false) !=
                WKVariableMgr::kResolved) {
                continue;
            }
        } else {
            std::string given = entry.substr(equals + 1);
            // The list also served the name's substitution, so it is emptied before being passed
            // again.
            missing.clear();
            (void)variables->substituteVariables(scope, given, value, missing, given, false, false,
                                                 false);
            if (value.find("#{") != std::string::npos) {
                continue;
            }
        }
        // emplace leaves an existing key alone, so values the caller put in the map and earlier
        // entries win: "A=1;A=2" keeps 1 for a new A. Assigning through the index operator would
        // reverse that.
        values.emplace(name, value);
    }
}
