#include "service/WKCalendarUIService.h"

#include <syslog.h>

#include <string>

#include "calendar/WKCalendarCache.h"
#include "batchlib/calexpr/calExpr.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

namespace {

void refuseYear(const std::string& text, WKOutParams& out) {
    WKI18NMsg msg(26421, 4);
    msg << text << std::to_string(CAL_FIRST_YEAR) << std::to_string(CAL_LAST_YEAR);
    out.setParam(WKOutParams::ERROR_MESSAGES, msg.getText());
    out.setParam(WKOutParams::RETURN, WKCalendarUIService::kSyntaxError);
}

}  // namespace

WKCalendarUIService::WKCalendarUIService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {200, 27051, {"calendarName", "calendarOwner"}, "WK_GetDaysFromCalendar"},
        {201, 27055, {}, ""},
        {202, 27054, {"calendarName", "calendarOwner"}, ""},
    }));
    m_dispatcher.registerMethod(&m_getDaysFromCalendar);
    m_dispatcher.registerMethod(&m_getDaysFromExpr);
}

void WKCalendarUIService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKCalendarUIService.cpp", LOG_DEBUG, "WKCalendarUIService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}

bool WKCalendarUIService::readYear(WKInParams& in, WKOutParams& out, int& year) {
    std::string text;
    in.getParam("year", text);
    // A year on a line of its own in the request is still the year.
    WKUtils::trim(text);
    if (calReadInt(text.c_str(), &year) != 0 || !calYearInRange(year)) {
        refuseYear(text, out);
        return false;
    }
    return true;
}

bool WKCalendarUIService::answerRefusal(int result, int year, WKOutParams& out) {
    if (result == WKCalendarCache::kDaysBadYear) {
        refuseYear(std::to_string(year), out);
        return true;
    }
    if (result == WKCalendarCache::kDaysTooMuchWork) {
        out.setParam(WKOutParams::ERROR_MESSAGES, WKI18NMsg(26422, 4).getText());
        out.setParam(WKOutParams::RETURN, kSyntaxError);
        return true;
    }
    return false;
}
