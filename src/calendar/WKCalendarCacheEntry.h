#pragma once

#include <string>

#include "batchlib/calexpr/calExpr.h"

// One cached calendar: its record (owned), how many time events use it, how
// many other cached calendars refer to it, and whether a client removed it
// while it was still in use. Every field is guarded by the cache's calendar
// lock.
class WKCalendarCacheEntry final {
  public:
    WKCalendarCacheEntry(const std::string& id, CalRecord* record) : m_id(id), m_record(record) {}
    // Frees the record's texts, its parse and the record.
    ~WKCalendarCacheEntry() { freeCalRecord(m_record); }
    WKCalendarCacheEntry(const WKCalendarCacheEntry&) = delete;
    WKCalendarCacheEntry& operator=(const WKCalendarCacheEntry&) = delete;

    const std::string& getId() const { return m_id; }
    CalRecord* getRecord() const { return m_record; }

    int m_accessCount = 0;
    bool m_marked = false;
    int m_referenceCount = 0;
    // False for a calendar that lives only in the cache (no definition file).
    bool m_stored = true;

    // Whether nothing keeps a removed calendar any more.
    bool isUnused() const { return m_accessCount == 0 && m_referenceCount == 0; }

  private:
    std::string m_id;
    CalRecord* m_record;
};
