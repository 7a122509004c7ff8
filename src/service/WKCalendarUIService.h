#pragma once

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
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

    // Reads the "year" of a request (WKParamException when it is missing).
    // A year that is no int, or one outside the years calendars serve, is
    // answered 200 with the reason, and false returned.
    static bool readYear(WKInParams& in, WKOutParams& out, int& year);
    // Answers the results of the cache's day queries that refuse the
    // evaluation (200 with the reason); false for any other result.
    static bool answerRefusal(int result, int year, WKOutParams& out);

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetDaysFromCalendarMethod m_getDaysFromCalendar{this};
    WKGetDaysFromExprMethod m_getDaysFromExpr{this};
};
