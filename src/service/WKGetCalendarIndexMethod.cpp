#include "service/WKGetCalendarIndexMethod.h"

#include <syslog.h>

#include <list>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarUtil.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"

void WKGetCalendarIndexMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKGetCalendarIndex invoked");
    std::string owner;
    try {
        in.getParam("calendarOwner", owner);
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    WKUtils::encodeHyphen(owner);
    std::string callerName = caller->getUserName();
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::list<std::string> names;
    for (const std::string& id : WKCalendarService::getCalendarIndex(
             WKUser(owner, false).getUserName(), callerName, true)) {
        std::string index = calIdToName(id);
        if (cache->getCalendarId(index) != id) {
            continue;
        }
        names.push_back(index.substr(0, index.find('@')));
    }
    out.setParam("calendarList", names);
    out.setParam(WKOutParams::RETURN, 0);
}
