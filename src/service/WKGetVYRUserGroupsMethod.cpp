#include "service/WKGetVYRUserGroupsMethod.h"

#include <list>

#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

void WKGetVYRUserGroupsMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    runQuery(out, "WKGetVYRUserGroupsMethod", [&out, caller] {
        std::list<Ref<WKVYRUserGroupInfo>> groups;
        WKAdminMgr::getAdminMgr()->getVYRUserGroups(*caller, groups);
        logMessage(kSource, 9, "WKGetVYRUserGroupsMethod::invoke usergroups.size() <%d>",
                   static_cast<int>(groups.size()));
        out.setItems("usergroups", groups,
                     [](const Ref<WKVYRUserGroupInfo>& group, xercesc::DOMElement* item) {
                         group->writeXML(item);
                         return true;
                     });
    });
}
