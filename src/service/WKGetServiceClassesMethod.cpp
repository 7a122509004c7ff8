#include "service/WKGetServiceClassesMethod.h"

#include <list>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "common/logMessage.h"

void WKGetServiceClassesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    run<WKCommonException>(out, "WKGetServiceClassesMethod", 9, [&out] {
        std::list<std::string> names;
        WKVYRCfgMgr::getVYRCfgMgr()->getServiceClasses(names);
        logMessage("WKVYRCfgService", 10, "WKGetServiceClassesMethod::invoke, services.size() <%d>",
                   static_cast<int>(names.size()));
        out.setParam("services", names);
    });
}
