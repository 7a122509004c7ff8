/*
 * Copies the administrators' names into a local list and writes it to the answer, all inside the
 * body given to runQuery.
 */
#include "service/WKGetAdminsMethod.h"

#include <list>
#include <string>

#include "security/WKAdminMgr.h"

void WKGetAdminsMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    runQuery(out, "WKGetAdminsMethod", [&out] {
        std::list<std::string> names;
        WKAdminMgr::getAdminMgr()->getAdmins(names);
        logMessage(kSource, 9, "WKGetadminsMethod::invoke Admins.size() <%d>",
                   static_cast<int>(names.size()));
        out.setParam("admins", names);
    });
}
