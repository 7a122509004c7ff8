#include "service/WKGetControlAdminsMethod.h"

#include <list>
#include <string>

#include "security/WKAdminMgr.h"

void WKGetControlAdminsMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    runQuery(out, "WKGetControlAdminsMethod", [&out] {
        std::list<std::string> names;
        WKAdminMgr::getAdminMgr()->getControlAdmins(names);
        logMessage(kSource, 9, "WKGetControlAdminsMethod::invoke Admins.size() <%d>",
                   static_cast<int>(names.size()));
        out.setParam("controladmins", names);
    });
}
