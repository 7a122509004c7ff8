#include "service/WKSetDefaultVerMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSetDefaultVerMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string name;
    in.getParam("flowName", name);
    std::string version;
    in.getParam("newVersion", version);
    out.setParam(WKOutParams::RETURN, m_scheduler->setDefaultVer(*caller, name, version));
}
