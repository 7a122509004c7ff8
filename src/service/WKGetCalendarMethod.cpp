#include "service/WKGetCalendarMethod.h"

#include <syslog.h>

#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKCalendarUtil.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"

void WKGetCalendarMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKGetCalendar invoked");
    std::string ownerText;
    std::string name;
    try {
        in.getParam("calendarOwner", ownerText);
        in.getParam("calendarName", name);
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    WKCalendarService::checkCalendarAccess(0, name, WKUser(ownerText, false), *caller);
    // Owners are stored with their dashes encoded: one sent with its dash
    // finds its calendars.
    WKUtils::encodeHyphen(ownerText);
    std::string index = name + "@" + WKUser(ownerText, false).getUserName();
    try {
        std::string id = WKCalendarCache::getCalendarCache()->getCalendarId(index);
        WKCalendarDef definition;
        if (id.empty() ||
            WKCalendarStorageBase::getCalendarStorage()->getCalendarDef(id, definition) != 0) {
            out.setParam(WKOutParams::RETURN, WKCalendarService::kNoSuchCalendar);
            return;
        }
        std::string expression = calIdExprToName(definition.getExpression());
        WKUtils::decodeHyphen(expression);
        std::string owner = definition.getOwner().getUserName();
        WKUtils::decodeHyphen(owner);
        out.setParam("calendar_name", definition.getName());
        out.setParam("calendar_expr", expression);
        out.setParam("calendar_owner", owner);
        out.setParam("calendar_desc", definition.getDescription());
    } catch (const WKCalendarException&) {
        out.setParam(WKOutParams::RETURN, WKCalendarService::kStorageFailed);
        return;
    }
    out.setParam(WKOutParams::RETURN, WKCalendarService::kDone);
}
