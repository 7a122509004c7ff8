#include "service/WKGetQueuesMethod.h"

#include <list>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "common/logMessage.h"

void WKGetQueuesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    run<WKCommonException>(out, "WKGetQueuesMethod", 9, [&out] {
        std::list<std::string> names;
        WKVYRCfgMgr::getVYRCfgMgr()->getQueues(names);
        logMessage("WKVYRCfgService", 9, "WKGetQueuesMethod::invoke queues.size() <%d>",
                   static_cast<int>(names.size()));
        out.setParam("queues", names);
    });
}
