#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetDaysFromCalendarMethod.h"
#include "service/WKGetDaysFromExprMethod.h"

// Shows which days a calendar gives in one year: for an expression the user
// typed, or for a stored calendar. The calendar cache parses and evaluates.
class WKCalendarUIService final : public WKServiceBase {
  public:
    enum { kDone = 0, kSyntaxError = 200, kNoSuchCalendar = 200, kNoCache = 201, kRefused = 202 };

    WKCalendarUIService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetDaysFromCalendarMethod m_getDaysFromCalendar{this};
    WKGetDaysFromExprMethod m_getDaysFromExpr{this};
};
