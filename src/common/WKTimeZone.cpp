#include "common/WKTimeZone.h"

#include <cstdio>

#include "common/WKSystemSyncMgr.h"

WKTimeZone* WKTimeZone::getTimeZone() {
    // Stateless, so one object made on first use serves every thread.
    static WKTimeZone* zone = new WKTimeZone();
    return zone;
}

long WKTimeZone::getOffset(const time_t* at) const {
    time_t t = at != nullptr ? *at : time(nullptr);
    struct tm local {};
    struct tm utc {};
    WKSystemSyncMgr::localtime(&t, &local);
    WKSystemSyncMgr::gmtime(&t, &utc);
    int days =
        local.tm_year != utc.tm_year ? local.tm_year - utc.tm_year : local.tm_yday - utc.tm_yday;
    long hours;
    if (days > 1) {
        hours = 24;
    } else if (days < -1) {
        hours = -24;
    } else {
        hours = days * 24L;
    }
    hours += local.tm_hour - utc.tm_hour;
    long minutes = hours * 60 + local.tm_min - utc.tm_min;
    return minutes * 60;
}

std::string WKTimeZone::toString(const time_t* at) const {
    long minutes = getOffset(at) / 60;
    char sign = '+';
    if (minutes < 0) {
        sign = '-';
        minutes = -minutes;
    }
    char buffer[32];
    snprintf(buffer, sizeof buffer, "GMT%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return buffer;
}
