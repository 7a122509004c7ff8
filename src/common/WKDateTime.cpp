#include "common/WKDateTime.h"
#include "common/WKSettings.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKTimeZone.h"

namespace {

// mktime asks the system on every call whether the zone file has changed (a
// stat of it, under the process-wide time lock), and the daemon converts the
// same few instants over and over: an instance's start against every event of
// the instance, the events of the current second. The conversions made in the
// current second are kept per thread; the zone named by TZ is part of what they
// were made under, so a changed TZ, or the next second, converts afresh.
struct Conversion {
    int fields[7];
    time_t seconds;
};

struct RecentConversions {
    time_t second = -1;
    bool zoneSet = false;
    std::string zone;
    std::array<Conversion, 8> kept{};
    size_t count = 0;
    size_t next = 0;

    // Forgets what was kept unless it was converted in this second and zone.
    void settle(time_t now, const char* tz) {
        const bool sameZone = tz == nullptr ? !zoneSet : zoneSet && zone == tz;
        if (now == second && sameZone) {
            return;
        }
        second = now;
        zoneSet = tz != nullptr;
        zone = tz != nullptr ? tz : "";
        count = 0;
        next = 0;
    }
    const Conversion* find(const int (&fields)[7]) const {
        for (size_t i = 0; i < count; ++i) {
            if (memcmp(kept[i].fields, fields, sizeof fields) == 0) {
                return &kept[i];
            }
        }
        return nullptr;
    }
    void keep(const int (&fields)[7], time_t seconds) {
        Conversion& slot = kept[next];
        memcpy(slot.fields, fields, sizeof fields);
        slot.seconds = seconds;
        next = (next + 1) % kept.size();
        count = count < kept.size() ? count + 1 : count;
    }
};

thread_local RecentConversions t_recent;

}  // namespace

WKDateTime::WKDateTime(time_t seconds) {
    setFrom(seconds);
}

WKDateTime::WKDateTime(const WKDateTime& from, long secondsBefore) {
    setFrom(from.getTime() - secondsBefore);
}

WKDateTime::WKDateTime(const WKDate& date, const WKTime& time, int isDst)
    : m_date(date), m_time(time), m_isDst(isDst) {}

WKDateTime WKDateTime::now() {
    return WKDateTime(time(nullptr));
}

void WKDateTime::setFrom(time_t seconds) {
    struct tm local {};
    if (WKSystemSyncMgr::localtime(&seconds, &local) == nullptr) {
        // An instant the C library cannot break down (a year beyond int) is
        // held as the "not set" value rather than as stale fields.
        *this = WKDateTime();
        return;
    }
    m_date = WKDate(local.tm_mday, local.tm_mon, local.tm_year + 1900);
    m_time = WKTime(local.tm_hour, local.tm_min, local.tm_sec);
    m_isDst = local.tm_isdst;
}

time_t WKDateTime::getTime() const {
    struct tm local {};
    local.tm_mday = m_date.getDay();
    local.tm_mon = m_date.getMonth();
    // Widened first: a year read from a damaged archive must not overflow here.
    long long year = static_cast<long long>(m_date.getYear()) - 1900;
    if (year < INT_MIN || year > INT_MAX) {
        return -1;
    }
    local.tm_year = static_cast<int>(year);
    local.tm_hour = m_time.getHour();
    local.tm_min = m_time.getMinute();
    local.tm_sec = m_time.getSecond();
    local.tm_isdst = m_isDst;
    const int fields[7] = {local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour,
                           local.tm_min,  local.tm_sec, local.tm_isdst};
    RecentConversions& recent = t_recent;
    recent.settle(time(nullptr), WKEnvironment::TZ.environmentValue());
    if (const Conversion* kept = recent.find(fields)) {
        return kept->seconds;
    }
    const time_t seconds = WKSystemSyncMgr::mktime(&local);
    recent.keep(fields, seconds);
    return seconds;
}

std::string WKDateTime::toString() const {
    time_t seconds = getTime();
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%ld@", static_cast<long>(seconds));
    return buffer + WKTimeZone::getTimeZone()->toString(&seconds);
}

double WKDateTime::difference(const WKDateTime& a, const WKDateTime& b) {
    return difftime(a.getTime(), b.getTime());
}

bool WKDateTime::operator<(const WKDateTime& other) const {
    return getTime() < other.getTime();
}

bool WKDateTime::operator>(const WKDateTime& other) const {
    return getTime() > other.getTime();
}

namespace {
// A missing tag is logged and thrown naming the archive, as every reader does.
void verifyTag(WKArchive& ar, const char* tag, int code) {
    if (!ar.verifyNextString(tag)) {
        WKStorageException e(code, 3);
        e << ar.getFileName();
        e.log();
        throw e;
    }
}
}  // namespace

WKArchive& operator<<(WKArchive& ar, const WKDateTime& value) {
    ar << "<WKDateTime>";
    ar << "<WKDate>";
    ar << value.m_date.getDay() << value.m_date.getMonth() << value.m_date.getYear();
    ar << "</WKDate>";
    ar << "<WKTime>";
    ar << value.m_time.getHour() << value.m_time.getMinute() << value.m_time.getSecond();
    ar << "</WKTime>";
    ar << value.m_isDst;
    ar << "</WKDateTime>";
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKDateTime& value) {
    // Each field lands in the value as soon as it is read, so a failure part
    // way leaves what was read before it.
    int number = 0;
    verifyTag(ar, "<WKDateTime>", 6020);
    verifyTag(ar, "<WKDate>", 6018);
    ar >> number;
    value.m_date.setDay(number);
    ar >> number;
    value.m_date.setMonth(number);
    ar >> number;
    value.m_date.setYear(number);
    verifyTag(ar, "</WKDate>", 6019);
    verifyTag(ar, "<WKTime>", 6016);
    ar >> number;
    value.m_time.setHour(number);
    ar >> number;
    value.m_time.setMinute(number);
    ar >> number;
    value.m_time.setSecond(number);
    verifyTag(ar, "</WKTime>", 6017);
    ar >> number;
    value.m_isDst = number;
    verifyTag(ar, "</WKDateTime>", 6021);
    return ar;
}
