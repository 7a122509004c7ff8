/*
 * Stops the running daemon for an administrator or "root". The access check, the log entry and the
 * stop follow one another in one try block, so a refusal at an earlier step prevents the stop and
 * becomes the answer.
 */
#include "service/WKDaemonShutdownMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKOutParams.h"
#include "service/WKDaemonReconfigService.h"

namespace {
const char* const kSource = "WKDaemonReconfigService";
}  // namespace

void WKDaemonShutdownMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 9, "WKDaemonShutdownMethod::invoke, entered");
    try {
        WKDaemonReconfigService::checkCaller(caller, "WKDaemonShutdownMethod", true);
        logMessage(kSource, 5, "%s: %s", "WKDaemonShutdownMethod::invoke()",
                   WKI18NMsg(26031, 5).getText().c_str());
        // Thrown rather than returned, so that the catch below fills in both reason and code.
        if (mydaemon == nullptr) {
            throw WKCommonException(2, 3);
        }
        // The stop flag ends the accept loop; this answer still goes out.
        mydaemon->stop();
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage(kSource, 9, "WKDaemonShutdownMethod::invoke, finished");
}
