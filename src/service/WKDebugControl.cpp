#include "service/WKDebugControl.h"

#include <syslog.h>

#include <cstdlib>
#include <list>
#include <map>
#include <string>

#include "common/Ref.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "execution/WKLocalExternalExecution.h"
#include "execution/WKOtherBatchExternalExecution.h"
#include "security/WKUser.h"
#include "service/WKDaemonReconfigService.h"

namespace {

const char* const kSource = "WKDaemonReconfigService";
const char* const kFn = "WKDebugControl::invoke";

// Reads an optional parameter into text; true when it was given and not empty.
// A missing element, or any failure to read it, counts as not given.
bool readGiven(WKInParams& in, const char* name, std::string& text) {
    try {
        in.getParam(name, text);
        return !text.empty();
    } catch (...) {
        return false;
    }
}

// A word of the category text names no category.
constexpr int kNoCategory = 26012;
// An execution monitor did not take the settings.
constexpr int kNotTaken = 27060;

// Every answer carries its return, so that a client can tell a refusal from
// a success: a failure answers the number of the message that names it, and
// that message as its reason.
void refuse(WKOutParams& out, const WKException& reason) {
    out.setRefusal(reason);
    out.setParam(WKOutParams::RETURN, reason.getCode());
}

}  // namespace

void WKDebugControl::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    // The settings the external execution programs receive: only the
    // parameters given with a text.
    std::map<std::string, std::string> settings;
    // One text for every parameter, as the log lines below show the last read.
    std::string text;

    // The level: a missing element or a caller who is no administrator ends
    // the request here. The log is the daemon's record of who was refused
    // what, so only those who may reconfigure the daemon change it.
    try {
        in.getParam("DEBUG_CHANGE_LEVEL", text);
        if (caller != nullptr && caller->isGuest()) {
            logMessage(kSource, 9, "%s, %s is a guest account: Permission Denied", kFn,
                       caller->getName().c_str());
            throw WKCommonException(7, 3);
        }
        WKDaemonReconfigService::checkCaller(caller, "WKDebugControl", false);
        if (!text.empty()) {
            settings["DEBUG_CHANGE_LEVEL"] = text;
            WKLogger::getLogger();
            // As atoi reads it: a text that does not begin with a number is 0.
            WKLogger::setLogLevel(atoi(text.c_str()));
        }
    } catch (const WKException& e) {
        refuse(out, e);
        return;
    } catch (...) {
        // Anything else leaves the level as it is and the request goes on.
    }

    if (readGiven(in, "DEBUG_CHANGE_CLASS", text)) {
        settings["DEBUG_CHANGE_CLASS"] = text;
        (void)WKLogger::setClassList(text.c_str());
        WKLogger::getLogger();
        WKLogger::setFilterMode(WKLogger::FILTER_CLASSES);
    }
    if (readGiven(in, "DEBUG_CHANGE_CATEGORY", text)) {
        settings["DEBUG_CHANGE_CATEGORY"] = text;
        std::list<std::string> unknown;
        if (!WKLogger::setClassCategory(text.c_str(), &unknown)) {
            // The valid words stay listed, the mode stays as it was, and the
            // programs are not told; the answer names the first word that
            // names no category.
            logMessage(kSource, 5, "%s: Unable To Set Debug Class Category For Command: %s", kFn,
                       WKUtils::escapeControlChars(text).c_str());
            refuse(out, WKCommonException(kNoCategory, LOG_ERR)
                            << (unknown.empty() ? text : unknown.front()));
            return;
        }
        WKLogger::getLogger();
        WKLogger::setFilterMode(WKLogger::FILTER_CATEGORIES);
    }
    if (readGiven(in, "DEBUG_NO_CATEGORY", text)) {
        settings["DEBUG_NO_CATEGORY"] = text;
        WKLogger::setFilterMode(WKLogger::FILTER_NONE);
    }

    // The daemon's own logging keeps its changes whatever the programs answer;
    // the answer names the first program that did not take the settings (the
    // ones after it are not told).
    if (WKLocalExternalExecution::getLocalExternalExecution()->debugCtrlToEem(settings) != 0) {
        logMessage(kSource, 5, "%s: Unable To Set Debug Level To eem.local For Command: %s", kFn,
                   WKUtils::escapeControlChars(text).c_str());
        refuse(out, WKCommonException(kNotTaken, LOG_ERR) << "eem.local");
        return;
    }
    std::list<Ref<WKExternalExecutionBase>> runners;
    WKOtherBatchExternalExecution::getAllExternalExecutions(runners);
    for (const Ref<WKExternalExecutionBase>& runner : runners) {
        if (runner->debugCtrlToEem(settings) != 0) {
            logMessage(kSource, 5,
                       "%s: Unable To Set Debug Level To eem.otherbatch For Command: %s", kFn,
                       WKUtils::escapeControlChars(text).c_str());
            refuse(out, WKCommonException(kNotTaken, LOG_ERR) << "eem.otherbatch");
            return;
        }
    }
    out.setParam(WKOutParams::RETURN, 0);
}
