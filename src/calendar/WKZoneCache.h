#pragma once

#include <unicode/timezone.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/Mutex.h"

// The time zones that time events name, by the name the client wrote. Making
// an ICU zone is far dearer than asking it, and a zone's rules do not change
// while the daemon runs, so known zones are kept; a name ICU does not know is
// never kept, so clients cannot grow the cache with names of their own.
class WKZoneCache final {
  public:
    // Longer than any zone name ICU knows: such a name is refused unasked.
    static constexpr size_t kMaxNameLength = 64;
    // Zones kept at most; past it a zone is made for the caller alone.
    static constexpr size_t kMaxZones = 1024;

    static WKZoneCache& instance();

    // The zone of a name, or null for a name ICU does not know (which ICU
    // would otherwise answer as GMT).
    std::shared_ptr<const icu::TimeZone> get(const std::string& name);
    bool isKnown(const std::string& name) { return get(name) != nullptr; }

    // Local time minus UTC in seconds at an instant, daylight saving included.
    static int64_t offsetAt(const icu::TimeZone& zone, int64_t at);

  private:
    WKZoneCache() = default;

    Mutex m_lock;
    std::map<std::string, std::shared_ptr<const icu::TimeZone>> m_zones;
};
