#pragma once

#include "daemon/WKServiceMethod.h"

class WKHistoryService;

// Answers WK_GetHistory: runs the query of the history log and streams the
// records to the client as they are found, instead of building a document.
class WKGetHistoryMethod final : public WKServiceMethod {
  public:
    explicit WKGetHistoryMethod(WKHistoryService* service)
        : WKServiceMethod("WK_GetHistory"), m_service(service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;

  private:
    WKHistoryService* m_service;
};
