#include "service/WKGetDaysFromExprMethod.h"

#include <syslog.h>

#include <list>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarException.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarUIService.h"

void WKGetDaysFromExprMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKGetDaysFromExpr invoked");
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::string expression;
    int year = 0;
    try {
        in.getParam("expression", expression);
        if (!WKCalendarUIService::readYear(in, out, year)) {
            return;
        }
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    WKUtils::encodeCalendarNameDashes(expression);
    logMessage(kSource, LOG_DEBUG,
               "WKGetDaysFromExpr Expression: \"%s\", Year: \"%d\", User: \"%s\"",
               expression.c_str(), year, caller->toString().c_str());
    std::list<std::string> days;
    std::string why;
    int result = cache->getDaysByExpr(expression, caller->toString(), year, days, &why);
    if (WKCalendarUIService::answerRefusal(result, year, out)) {
        return;
    }
    if (result == WKCalendarCache::kDaysDone) {
        out.setParam("calendarDays", days);
        out.setParam(WKOutParams::RETURN, WKCalendarUIService::kDone);
        logMessage(kSource, LOG_DEBUG,
                   "WKGetDaysFromExpr return of WKCalendarCache::getDaysByExpr = OK");
    } else if (result == WKCalendarCache::kDaysBadExpression) {
        WKCalendarException refusal(26210, 3);
        refusal << why;
        refusal.log();
        out.setParam(WKOutParams::ERROR_MESSAGES, refusal);
        out.setParam(WKOutParams::RETURN, WKCalendarUIService::kSyntaxError);
        logMessage(kSource, LOG_DEBUG,
                   "WKGetDaysFromExpr return of WKCalendarCache::getDaysByExpr = SYNTAX_ERROR");
    }
}
