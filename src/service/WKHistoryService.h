#pragma once

#include "common/Ref.h"
#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetHistoryMethod.h"

// Lets a client read the daemon's history log. It keeps the response of its
// one request, so that its method can write the answer to the client itself.
class WKHistoryService final : public WKServiceBase {
  public:
    WKHistoryService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

    const Ref<WKResponseImpl>& getResponse() const { return m_response; }

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetHistoryMethod m_getHistory{this};
    Ref<WKResponseImpl> m_response;
};
