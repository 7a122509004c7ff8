#include "service/WKGetQueueInfoMethod.h"

#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKInParams.h"

void WKGetQueueInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    run<WKException>(out, "WKGetQueueInfoMethod", 8, [&in, &out] {
        std::string name;
        in.getParam("queueName", name);
        out.setParam("queueInfo", WKVYRCfgMgr::getVYRCfgMgr()->getQueueInfo(name));
    });
}
