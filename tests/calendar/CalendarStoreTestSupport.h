#pragma once

// What the calendar store tests share: a work directory with the real
// calendar files, the real cache loaded from them, the administrators, a
// history log that keeps what it is given, and one request at a time run
// through a calendar request method as the service's dispatcher runs it.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarFile.h"
#include "common/WKHistoryLogBase.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace caltest {

class HistoryRecorder final : public WKHistoryLogBase {
  public:
    void logHistory(const WKHistoryRecord& record) override;
    void getHistory(const WKUser&, const std::string&, WKHistoryCursorBase&, bool) override {}
    std::vector<std::string> records();

  private:
    std::mutex m_lock;
    std::vector<std::string> m_records;
};

class CalendarStoreTest : public ::testing::Test {
  protected:
    CalendarStoreTest();
    ~CalendarStoreTest() override;

    // The store and the cache made and loaded anew, as at a daemon's start.
    void restart();
    void start();
    void stop();

    // The answer document of one calendar request, as the caller.
    std::string request(const std::string& body, const std::string& caller = "root");
    std::string addCalendar(const std::string& name, const std::string& expression,
                            const std::string& owner, const std::string& caller,
                            const std::string& description = "");

    std::string calendarDir() const { return m_work.path() + "/calendar"; }
    std::vector<std::string> files() const;
    std::vector<std::string> fileLines(const std::string& name) const;
    WKCalendarCache* cache() { return WKCalendarCache::getCalendarCache(); }
    WKCalendarStorageBase* storage() { return WKCalendarStorageBase::getCalendarStorage(); }

    TempDir m_work;
    TestClock m_clock{1705276830};
    HistoryRecorder* m_history = nullptr;
};

// The text of the first element of that name, or "<missing>".
std::string element(const std::string& xml, const std::string& name);
bool has(const std::string& xml, const std::string& name);
// The texts of the items of a list parameter.
std::vector<std::string> items(const std::string& xml, const std::string& name);

}  // namespace caltest
