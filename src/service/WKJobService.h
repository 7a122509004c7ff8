#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetJobArrayVarsInfoMethod.h"
#include "service/WKGetJobVarsInfoMethod.h"
#include "service/WKHoldJobArrayMethod.h"
#include "service/WKHoldJobMethod.h"
#include "service/WKKillFlowArrayMethod.h"
#include "service/WKKillJobArrayMethod.h"
#include "service/WKKillJobMethod.h"
#include "service/WKKillSubflowMethod.h"
#include "service/WKReleaseJobArrayMethod.h"
#include "service/WKReleaseJobMethod.h"
#include "service/WKRunJobArrayMethod.h"
#include "service/WKRunJobMethod.h"
#include "service/WKSetJobCompleteMethod.h"

// Lets a client act on one work item of a flow instance: run a job or a job
// array by hand, kill an item, hold and release jobs and job arrays, mark a
// job of an exited or killed instance complete, and read the variables of a
// job or a job array. It decides no access itself: the flow manager checks
// the caller's right on the instance.
class WKJobService final : public WKServiceBase {
  public:
    WKJobService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKRunJobMethod m_runJob{this};
    WKRunJobArrayMethod m_runJobArray{this};
    WKKillJobMethod m_killJob{this};
    WKKillJobArrayMethod m_killJobArray{this};
    WKKillFlowArrayMethod m_killFlowArray{this};
    WKKillSubflowMethod m_killSubflow{this};
    WKSetJobCompleteMethod m_setJobComplete{this};
    WKGetJobVarsInfoMethod m_getJobVarsInfo{this};
    WKGetJobArrayVarsInfoMethod m_getJobArrayVarsInfo{this};
    WKHoldJobMethod m_holdJob{this};
    WKReleaseJobMethod m_releaseJob{this};
    WKHoldJobArrayMethod m_holdJobArray{this};
    WKReleaseJobArrayMethod m_releaseJobArray{this};
};
