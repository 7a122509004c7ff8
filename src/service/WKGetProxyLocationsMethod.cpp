#include "service/WKGetProxyLocationsMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetProxyLocationsMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    int result = 0;
    std::list<ProxyLocation> locations;
    try {
        m_scheduler->getProxyLocations(*caller, locations);
    } catch (const WKParamException&) {
    } catch (const WKException& e) {
        e.log();
        keepRefusal(e);
        result = e.getCode();
    } catch (...) {
        logMessage("WKSchedulerService", 7,
                   "WKGetProxyLocationsMethod::invoke (): unknown eXception");
        result = -1;
    }
    if (result == 0) {
        out.setParam("proxyLocations", locations);
    }
    out.setParam(WKOutParams::RETURN, result);
}
