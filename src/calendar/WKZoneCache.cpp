/*
 * Looks up ICU time zones by name, keeping those found in a mutex-guarded map, and computes a
 * zone's offset from UTC. Zones are handed out as shared pointers to const, so callers can use
 * them without the lock.
 */
#include "calendar/WKZoneCache.h"

#include <unicode/unistr.h>

WKZoneCache& WKZoneCache::instance() {
    // Never destroyed: the timer thread may ask while the process exits.
    static WKZoneCache* cache = new WKZoneCache();
    return *cache;
}

std::shared_ptr<const icu::TimeZone> WKZoneCache::get(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return nullptr;
    }
    {
        MutexGuard guard(m_lock);
        auto found = m_zones.find(name);
        if (found != m_zones.end()) {
            return found->second;
        }
    }
    // Made outside the lock, so a slow creation holds up no other lookup. Two threads may both
    // make the same zone; emplace keeps the first.
    std::shared_ptr<const icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) {
        return nullptr;
    }
    MutexGuard guard(m_lock);
    if (m_zones.size() < kMaxZones) {
        m_zones.emplace(name, zone);
    }
    return zone;
}

// ICU works in milliseconds: raw -18000000 plus dst 3600000 gives -14400 seconds. If ICU fails,
// the raw offset alone is used, without daylight saving.
int64_t WKZoneCache::offsetAt(const icu::TimeZone& zone, int64_t at) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(static_cast<UDate>(at) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) {
        return static_cast<int64_t>(zone.getRawOffset()) / 1000;
    }
    return (static_cast<int64_t>(raw) + dst) / 1000;
}
