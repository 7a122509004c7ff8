#include "service/WKSubmitAndRunFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSubmitAndRunFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                      double) {
    int result = 0;
    try {
        std::string text;
        std::string variables;
        in.getParam("xmlFlowDef", text);
        in.getParam("variableList", variables);
        long id = 0;
        result = m_scheduler->submitAndRunFlow(*caller, text, id, variables);
        out.setParam("instanceId", id);
    } catch (const WKException& e) {
        result = submitFailure(e, out, true);
    } catch (...) {
        result = 6;
    }
    out.setParam(WKOutParams::RETURN, result);
}
