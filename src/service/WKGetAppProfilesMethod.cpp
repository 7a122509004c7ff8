#include "service/WKGetAppProfilesMethod.h"

#include <list>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "common/logMessage.h"

void WKGetAppProfilesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    run<WKCommonException>(out, "WKGetAppProfilesMethod", 9, [&out] {
        std::list<std::string> names;
        WKVYRCfgMgr::getVYRCfgMgr()->getAppProfiles(names);
        logMessage("WKVYRCfgService", 10, "WKGetAppProfilesMethod::invoke, profiles.size() <%d>",
                   static_cast<int>(names.size()));
        out.setParam("profiles", names);
    });
}
