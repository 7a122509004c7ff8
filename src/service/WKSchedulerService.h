#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetFlowVersionHistoryMethod.h"
#include "service/WKGetProxyDependantsMethod.h"
#include "service/WKGetProxyLocationsMethod.h"
#include "service/WKGetPseudoFlowsMethod.h"
#include "service/WKHoldFlowMethod.h"
#include "service/WKPublishFlowMethod.h"
#include "service/WKQueryFlowByVersionMethod.h"
#include "service/WKQueryFlowMethod.h"
#include "service/WKReleaseFlowMethod.h"
#include "service/WKRemoveFlowMethod.h"
#include "service/WKSchedCompleteDependencyMethod.h"
#include "service/WKSetDefaultVerMethod.h"
#include "service/WKSetUpdateTypeMethod.h"
#include "service/WKSubmitAndRunFlowMethod.h"
#include "service/WKSubmitAndUpdateFlowMethod.h"
#include "service/WKSubmitDuplicateFlowMethod.h"
#include "service/WKSubmitFlowMethod.h"
#include "service/WKTriggerFlowMethod.h"
#include "service/WKUnpublishFlowMethod.h"

// The clients' road to flow definitions: submit, trigger, query, hold and
// release, publish, remove, choose the effective version and the update type,
// complete a trigger condition. Each method calls one scheduler operation,
// which checks the caller's rights; during a snapshot every request is
// answered with 22 alone.
class WKSchedulerService final : public WKServiceBase {
  public:
    WKSchedulerService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKSubmitFlowMethod m_submitFlow;
    WKSubmitDuplicateFlowMethod m_submitDuplicateFlow;
    WKSubmitAndUpdateFlowMethod m_submitAndUpdateFlow;
    WKSubmitAndRunFlowMethod m_submitAndRunFlow;
    WKRemoveFlowMethod m_removeFlow;
    WKReleaseFlowMethod m_releaseFlow;
    WKHoldFlowMethod m_holdFlow;
    WKTriggerFlowMethod m_triggerFlow;
    WKQueryFlowMethod m_queryFlow;
    WKQueryFlowByVersionMethod m_queryFlowByVersion;
    WKGetPseudoFlowsMethod m_getPseudoFlows;
    WKGetProxyDependantsMethod m_getProxyDependants;
    WKGetProxyLocationsMethod m_getProxyLocations;
    WKSchedCompleteDependencyMethod m_schedCompleteDependency;
    WKGetFlowVersionHistoryMethod m_getFlowVersionHistory;
    WKPublishFlowMethod m_publishFlow;
    WKUnpublishFlowMethod m_unpublishFlow;
    WKSetDefaultVerMethod m_setDefaultVer;
    WKSetUpdateTypeMethod m_setUpdateType;
};
