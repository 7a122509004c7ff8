#include "service/WKCalendarStatusMethod.h"

#include <syslog.h>

#include <string>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"

void WKCalendarStatusMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, LOG_DEBUG, "WKCalendarStatus invoked");
    std::string name;
    std::string owner;
    try {
        in.getParam("calendarName", name);
        in.getParam("calendarOwner", owner);
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    out.setParam("calendarInUse", false);
    out.setParam(WKOutParams::RETURN, 0);
}
