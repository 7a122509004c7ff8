#include "service/WKSchedCompleteDependencyMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKEventDefParam.h"

void WKSchedCompleteDependencyMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                             double) {
    std::string name;
    in.getParam("flowName", name);
    Ref<WKEventDef> eventDef = readEventDefParam(in, "dependency");
    int result = 0;
    try {
        m_scheduler->completeDependency(*caller, name, eventDef);
    } catch (const WKException& e) {
        e.log();
        keepRefusal(e);
        result = e.getCode();
    } catch (...) {
        logMessage("WKSchedulerService", 7,
                   "WKCompleteDependencyMethod::invoke (): unknown eXception");
        result = -1;
    }
    out.setParam(WKOutParams::RETURN, result);
}
