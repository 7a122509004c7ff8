#include "service/WKGetServiceClassInfoMethod.h"

#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKInParams.h"

void WKGetServiceClassInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    run<WKException>(out, "WKGetServiceClassInfoMethod", 8, [&in, &out] {
        std::string name;
        in.getParam("serviceName", name);
        out.setParam("serviceInfo", WKVYRCfgMgr::getVYRCfgMgr()->getServiceClassInfo(name));
    });
}
