#include "service/WKSubmitAndRunFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSubmitAndRunFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    int result = 0;
    try {
        std::string text;
        std::string variables;
        in.getParam("xmlFlowDef", text);
        in.getParam("variableList", variables);
        checkVariableList(variables);
        long id = 0;
        std::optional<WKException> refusal;
        result = m_scheduler->submitAndRunFlow(*caller, text, id, variables, &refusal);
        out.setParam("instanceId", id);
        reportRefusal(refusal, out);
    } catch (const WKException& e) {
        result = submitFailure(e, out, true);
    } catch (...) {
        result = 6;
    }
    out.setParam(WKOutParams::RETURN, result);
}
