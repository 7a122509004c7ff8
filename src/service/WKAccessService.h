#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetAdminsMethod.h"
#include "service/WKGetControlAdminsMethod.h"
#include "service/WKGetDefaultFlowWorkingDirMethod.h"
#include "service/WKGetMaxUserPriorityMethod.h"
#include "service/WKGetVYRUserDomainMethod.h"
#include "service/WKGetVYRUserGroupsMethod.h"
#include "service/WKIsAdminMethod.h"
#include "service/WKIsChangeFlowOwnerMethod.h"
#include "service/WKIsEnableGroupAdminMethod.h"
#include "service/WKIsLimitFlowChartViewMethod.h"
#include "service/WKIsLimitGroupFlowOwnerMethod.h"
#include "service/WKIsLimitUserViewMethod.h"
#include "service/WKIsLocalJobEnabledMethod.h"
#include "service/WKIsRootAdminMethod.h"
#include "service/WKNullMethod.h"

// Answers a client's questions about the caller's rights and the daemon's
// permission switches, so the client can show what the caller may do. It
// informs only: the managers check every request themselves.
class WKAccessService final : public WKServiceBase {
  public:
    WKAccessService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKIsAdminMethod m_isAdmin{this};
    WKIsRootAdminMethod m_isRootAdmin{this};
    WKIsChangeFlowOwnerMethod m_isChangeFlowOwner{this};
    WKIsLimitFlowChartViewMethod m_isLimitFlowChartView{this};
    WKGetAdminsMethod m_getAdmins{this};
    WKGetControlAdminsMethod m_getControlAdmins{this};
    WKGetMaxUserPriorityMethod m_getMaxUserPriority{this};
    WKNullMethod m_null{this};
    WKGetVYRUserDomainMethod m_getVYRUserDomain{this};
    WKIsLocalJobEnabledMethod m_isLocalJobEnabled{this};
    WKGetDefaultFlowWorkingDirMethod m_getDefaultFlowWorkingDir{this};
    WKIsEnableGroupAdminMethod m_isEnableGroupAdmin{this};
    WKIsLimitGroupFlowOwnerMethod m_isLimitGroupFlowOwner{this};
    WKGetVYRUserGroupsMethod m_getUserGroupsFor{this};
    WKIsLimitUserViewMethod m_isLimitUserView{this};
};
