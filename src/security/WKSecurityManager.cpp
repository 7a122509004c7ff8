#include "security/WKSecurityManager.h"

#include <cstdint>

#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKUser.h"

int WKSecurityManager::accessCheck(const WKSecurityDescriptor& descriptor, const WKUser& user,
                                   int code) {
    const WKUser& owner = descriptor.getOwner();
    logMessage("WKSecurityManager", 10, "WKSecurityManager::accessCheck - owner: %s, user: %s",
               owner.getName().c_str(), user.getName().c_str());
    WKAdminMgr* admins = WKAdminMgr::getAdminMgr();
    uint32_t mask = 0;
    bool limitUserView = false;
    WKSettings::QN_LIMIT_USER_VIEW.read(limitUserView);
    if (!limitUserView) {
        mask |= MASK_USER_VIEW_OPEN;
    }
    if (!admins->isLimitFlowChartView()) {
        mask |= MASK_FLOW_CHART_VIEW_OPEN;
    }
    // Global variables are closed unless the site opens them explicitly.
    if (!WKSettings::QN_LIMIT_MODIFY_GLOBALVAR.value()) {
        mask |= MASK_GLOBALVAR_OPEN;
    }
    if (admins->isChangeFlowOwner()) {
        mask |= MASK_CHANGE_FLOW_OWNER;
    }
    if (admins->isLimitGroupFlowOwner()) {
        mask |= MASK_LIMIT_GROUP_FLOW_OWNER;
    }
    if (descriptor.isPublished()) {
        mask |= MASK_PUBLISHED;
    }
    mask |= user.isGuest() ? MASK_GUEST : MASK_NOT_GUEST;
    if (admins->isAdmin(user)) {
        mask |= MASK_ADMIN;
    }
    if (admins->isCntrlAdmin(user)) {
        mask |= MASK_CONTROL_ADMIN;
    }
    mask |= admins->isGroupAdminFor(user, owner) ? MASK_GROUP_ADMIN_OF_OWNER
                                                 : MASK_NOT_GROUP_ADMIN_OF_OWNER;
    if (admins->isGroupAdminFor(user)) {
        mask |= MASK_GROUP_ADMIN;
    }
    // A caller of another domain is never the owner of a local user's object.
    if (user.isSameAccount(owner)) {
        mask |= MASK_OWNER;
    }
    const bool allowed = WKAccessMask::isGranted(code, mask) && !WKAccessMask::isDenied(code, mask);
    return allowed ? 0 : 1;
}
