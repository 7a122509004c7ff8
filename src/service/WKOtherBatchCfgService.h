#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetAllOtherBatchCfgMethod.h"

// Tells a client which other batch systems the daemon can submit jobs to and
// how each is configured. Any caller may ask.
class WKOtherBatchCfgService final : public WKServiceBase {
  public:
    WKOtherBatchCfgService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetAllOtherBatchCfgMethod m_getAllOtherBatchCfg;
};
