#include "service/WKGetDaysFromCalendarMethod.h"

#include <syslog.h>

#include <list>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"
#include "service/WKCalendarUIService.h"

void WKGetDaysFromCalendarMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKGetDaysFromCalendar invoked");
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::string ownerText;
    std::string name;
    int year = 0;
    try {
        in.getParam("calendarOwner", ownerText);
        in.getParam("calendarName", name);
        if (!WKCalendarUIService::readYear(in, out, year)) {
            return;
        }
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    WKUser owner(ownerText, false);
    if (!WKCalendarService::checkCalendarAccess(0, name, owner, *caller)) {
        out.setParam(WKOutParams::RETURN, WKCalendarUIService::kRefused);
        return;
    }
    std::string encoded = ownerText;
    WKUtils::encodeHyphen(encoded);
    WKUser storedOwner(encoded, false);
    logMessage(kSource, LOG_DEBUG,
               "WKGetDaysFromCalendar Calendar: \"%s\", Year: \"%d\", Owner: \"%s\", User: \"%s\"",
               name.c_str(), year, owner.toString().c_str(), caller->toString().c_str());
    std::list<std::string> days;
    int result = cache->getDaysByName(name, storedOwner.toString(), year, days);
    if (WKCalendarUIService::answerRefusal(result, year, out)) {
        return;
    }
    if (result == 0) {
        out.setParam("calendarDays", days);
        out.setParam(WKOutParams::RETURN, WKCalendarUIService::kDone);
    } else if (result == 2) {
        out.setParam(WKOutParams::RETURN, WKCalendarUIService::kNoSuchCalendar);
    }
}
