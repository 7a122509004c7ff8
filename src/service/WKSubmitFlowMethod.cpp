#include "service/WKSubmitFlowMethod.h"

#include <exception>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSubmitFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    int result = 0;
    try {
        bool ready = false;
        std::string text;
        std::string comments;
        in.getParam("ready", ready);
        in.getParam("xmlFlowDef", text);
        try {
            in.getParam("comments", comments);
        } catch (const WKParamException&) {
        }
        std::optional<WKException> refusal;
        result = m_scheduler->submitFlow(*caller, text, ready, comments, WKScheduler::kPlain,
                                         nullptr, nullptr, &refusal);
        reportRefusal(refusal, out);
    } catch (const WKException& e) {
        result = submitFailure(e, out, false);
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage("WKSchedulerService", 4, "%s: %s", "WKSubmitFlowMethod::invoke()",
                   msg.getText().c_str());
        result = 6;
    } catch (...) {
        result = 6;
    }
    out.setParam(WKOutParams::RETURN, result);
}
