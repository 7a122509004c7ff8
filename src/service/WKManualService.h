#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKAckManualJobMethod.h"
#include "service/WKGetManualJobsMethod.h"

// Lets a client list the manual jobs that wait for a person and complete one
// of them with an exit code and a description. The manual job manager checks
// the caller's rights on each flow instance.
class WKManualService final : public WKServiceBase {
  public:
    WKManualService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKAckManualJobMethod m_ackManualJob;
    WKGetManualJobsMethod m_getManualJobs;
};
