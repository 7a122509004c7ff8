#include "service/WKSubmitDuplicateFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSubmitDuplicateFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                         double) {
    int result = 0;
    std::string name;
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
        result = m_scheduler->submitFlow(*caller, text, ready, comments, WKScheduler::kDuplicate,
                                         nullptr, &name, &refusal);
        reportRefusal(refusal, out);
    } catch (const WKException& e) {
        result = submitFailure(e, out, false);
    } catch (...) {
        result = 6;
    }
    logMessage("WKSchedulerService", 7, "WKSubmitDuplicateFlowMethod::invoke (): duplicateName %s",
               name.c_str());
    out.setParam("duplicateName", name);
    out.setParam(WKOutParams::RETURN, result);
}
