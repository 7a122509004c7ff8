/*
 * Answers a trigger request: the parameters are read, the variable list is checked, the scheduler
 * is asked, and the instance id and refusal go into the answer. An exception from these steps
 * becomes a result code of 5 or 6. Both paths then meet at the single place that writes RETURN.
 */
#include "service/WKTriggerFlowMethod.h"

#include <exception>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKTriggerFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* operation = "WKTriggerFlowMethod::invoke()";
    int result = 0;
    try {
        std::string name;
        std::string variables;
        std::string version;
        in.getParam("flowName", name);
        in.getParam("variableList", variables);
        try {
            // Only this parameter is optional: its WKParamException ends here, while one for
            // "flowName" or "variableList" leaves for the outer handlers.
            in.getParam("version", version);
        } catch (const WKParamException&) {
        }
        checkVariableList(variables);
        long id = 0;
        std::optional<WKException> refusal;
        result = m_scheduler->triggerFlow(*caller, name, id, variables, version, &refusal);
        out.setParam("instanceId", id);
        reportRefusal(refusal, out);
    } catch (const WKException& e) {
        e.log();
        out.setParam(WKOutParams::ERROR_MESSAGES, e);
        // The pointer form of the cast gives null on a mismatch, so a WKStorageException answers 5
        // and another WKException 6.
        result = dynamic_cast<const WKStorageException*>(&e) != nullptr ? 5 : 6;
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage("WKSchedulerService", 4, "%s: %s", operation, msg.getText().c_str());
        result = 6;
    } catch (...) {
        WKI18NMsg msg(26079, 3);
        logMessage("WKSchedulerService", 3, "%s: %s", operation, msg.getText().c_str());
        result = 6;
    }
    out.setParam(WKOutParams::RETURN, result);
}
