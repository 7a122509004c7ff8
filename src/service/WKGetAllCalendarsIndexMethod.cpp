/*
 * Lists the calendar indexes available to the caller, starting from the ids the calendar service
 * returns and keeping those the cache still regards as current.
 */
#include "service/WKGetAllCalendarsIndexMethod.h"

#include <syslog.h>

#include <list>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarUtil.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"

void WKGetAllCalendarsIndexMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKGetAllCalendarsIndex invoked");
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::list<std::string> indexes;
    for (const std::string& id :
         WKCalendarService::getCalendarIndex("all", caller->getUserName(), true)) {
        std::string index = calIdToName(id);
        // If the cache maps an index to id B, an id A with the same index is dropped.
        if (cache->getCalendarId(index) != id) {
            continue;
        }
        // Decoded only after the lookup, which uses the encoded index.
        WKUtils::decodeHyphen(index);
        indexes.push_back(index);
    }
    out.setParam("calendarList", indexes);
    out.setParam(WKOutParams::RETURN, 0);
}
