#include "service/WKSubmitAndUpdateFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSubmitAndUpdateFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                         double) {
    int result = 0;
    std::string version;
    try {
        bool ready = false;
        std::string text;
        std::string comments;
        std::string userVersion;
        in.getParam("ready", ready);
        in.getParam("xmlFlowDef", text);
        try {
            in.getParam("comments", comments);
        } catch (const WKParamException&) {
        }
        try {
            in.getParam("userDefinedVersion", userVersion);
        } catch (const WKParamException&) {
        }
        std::optional<WKException> refusal;
        result = m_scheduler->submitFlow(*caller, text, ready, comments, userVersion,
                                         WKScheduler::kNewVersion, &version, nullptr, &refusal);
        reportRefusal(refusal, out);
    } catch (const WKException& e) {
        version.clear();
        result = submitFailure(e, out, false);
    } catch (...) {
        version.clear();
        result = 6;
    }
    logMessage("WKSchedulerService", 7, "WKSubmitAndUpdateFlowMethod::invoke (): version %s",
               version.c_str());
    out.setParam("version", version);
    out.setParam(WKOutParams::RETURN, result);
}
