/*
 * Deletes a calendar in two steps: its index entry is dropped, then the version that entry pointed
 * to is handed to the cache for removal. Parameters and access are settled before the cache is
 * touched.
 */
#include "service/WKDeleteCalendarMethod.h"

#include <syslog.h>

#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarException.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"

void WKDeleteCalendarMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKDeleteCalendar invoked");
    std::string ownerText;
    std::string name;
    try {
        in.getParam("calendarOwner", ownerText);
        in.getParam("calendarName", name);
        if (in.hasParam("force")) {
            // Accepted for older clients; a removal always waits for the
            // calendar's users.
            bool force = false;
            in.getParam("force", force);
        }
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    if (!WKCalendarService::checkCalendarAccess(1, name, WKUser(ownerText, false), *caller)) {
        out.setParam(WKOutParams::RETURN, WKCalendarService::kRefused);
        return;
    }
    // Comes after the access check, which sees the owner as sent; the index needs the encoded
    // form. A user name "ann" and calendar "work" give "work@ann".
    WKUtils::encodeHyphen(ownerText);
    std::string index = name + "@" + WKUser(ownerText, false).getUserName();
    try {
        WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
        // Keeps the lookup and both removals together against other holders of this lock.
        MutexGuard serialised(cache->getReplaceLock());
        // Fetched before the entry goes, because removeCalendar needs the id.
        std::string id = cache->getCalendarId(index);
        cache->removeCalendarId(index);
        // An empty id means the index has no current calendar; the answer is still kDone.
        if (!id.empty()) {
            cache->removeCalendar(id, *caller);
        }
    } catch (const WKCalendarException&) {
        out.setParam(WKOutParams::RETURN, WKCalendarService::kStorageFailed);
        return;
    }
    out.setParam(WKOutParams::RETURN, WKCalendarService::kDone);
}
