/*
 * Holds the steps that variable requests share: reading what a request names, checking the right
 * to change global variables, and running the work with failures turned into return codes. An
 * exception thrown inside the operation passed to run is logged and becomes a number there. One
 * thrown by readTarget or checkScopeAccess outside such an operation goes to the caller.
 */
#include "service/WKVariableRequest.h"

#include <cstdint>
#include <exception>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKAccessMask.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKDaemonReconfigService";
}

int WKVariableRequest::run(WKOutParams& out, const char* label, const char* unknownText,
                           const std::function<void()>& operation, const WKWrittenInstanceId* id) {
    try {
        operation();
        return 0;
    } catch (const WKException& e) {
        // The reason first, as the answer lists it.
        for (const WKException& reason : e.getNested()) {
            reason.log();
        }
        e.log();
        // With an id, the refusal shows the client's own text: "abc" reads as 0, so a parameter
        // "0" is given as "abc".
        out.setParam(WKOutParams::ERROR_MESSAGES, id != nullptr ? id->named(e) : e);
        return e.getCode();
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", label, msg.getText().c_str());
        return -1;
    } catch (...) {
        logMessage(kSource, 7, "%s", unknownText);
        return -1;
    }
}

void WKVariableRequest::checkScopeAccess(const WKUser& caller) {
    // No owner: only the access tables' rules for everybody's variables apply.
    WKSecurityDescriptor descriptor;
    if (WKSecurityManager::accessCheck(descriptor, caller, ACCESS_GLOBAL_VARIABLES) != 0) {
        throw WKCommonException(7, 3);
    }
}

WKVariableRequest::Target WKVariableRequest::readTarget(WKInParams& in) {
    Target target;
    target.hasId = in.hasParam("id");
    if (target.hasId) {
        std::string written;
        in.getParam("id", written);
        // take does two things: it returns the number and keeps the written text for later
        // refusals. "12abc" gives id 0, not 12.
        target.id = static_cast<long>(target.written.take(written));
    }
    // Without "id" the scope is required, so hasScope is set even when "scope" is absent and the
    // read below throws. With "id" alone it stays false.
    target.hasScope = !target.hasId || in.hasParam("scope");
    if (target.hasScope) {
        in.getParam("scope", target.scope);
    }
    in.getParam("varlist", target.list);
    return target;
}
