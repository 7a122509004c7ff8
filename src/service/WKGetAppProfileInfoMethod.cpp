#include "service/WKGetAppProfileInfoMethod.h"

#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKInParams.h"

void WKGetAppProfileInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    run<WKException>(out, "WKGetAppProfileInfoMethod", 8, [&in, &out] {
        std::string name;
        in.getParam("profileName", name);
        out.setParam("profileInfo", WKVYRCfgMgr::getVYRCfgMgr()->getAppProfileInfo(name));
    });
}
