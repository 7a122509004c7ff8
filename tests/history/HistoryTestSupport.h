#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKHistoryCursorBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "history/WKHistoryLog.h"
#include "support/TempDir.h"

namespace historytest {

// Keeps every record a query offers; stops after the limit.
class CollectingCursor final : public WKHistoryCursorBase {
  public:
    explicit CollectingCursor(size_t limit = 0) : m_limit(limit) {}
    bool addRecord(const WKHistoryRecord& record) override {
        records.push_back(record);
        return m_limit == 0 || records.size() < m_limit;
    }
    // "action key" of each record, in the order offered.
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const WKHistoryRecord& r : records) {
            out.push_back(r.getAction() + " " + r.getKey());
        }
        return out;
    }
    std::vector<WKHistoryRecord> records;

  private:
    size_t m_limit;
};

// A work directory of its own in UTC, with the category names in place; the
// history log is made by log() once the test has set what it needs.
class HistoryWork {
  public:
    HistoryWork() {
        setenv("TZ", "UTC0", 1);
        tzset();
        WKHistoryRecord::initCategoryNames();
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_dir.path());
    }
    ~HistoryWork() { WKHistoryLogBase::cleanup(); }
    HistoryWork(const HistoryWork&) = delete;
    HistoryWork& operator=(const HistoryWork&) = delete;

    const TempDir& dir() const { return m_dir; }
    std::string historyDir() const { return m_dir.file("history"); }
    std::string historyFile(int number) const {
        return historyDir() + "/history.log." + std::to_string(number);
    }
    // Writes history file N with these lines, each ended by a newline.
    void writeHistory(int number, const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        m_dir.write("history/history.log." + std::to_string(number), text);
    }
    // Copies the fixture history directory in.
    void copyFixture() const {
        for (int n = 1; n <= 3; ++n) {
            m_dir.write("history/history.log." + std::to_string(n),
                        readFile(std::string(WK_SOURCE_DIR) +
                                 "/tests/fixtures/history/history.log." + std::to_string(n)));
        }
    }
    WKHistoryLog& log() {
        if (!WKHistoryLogBase::exists()) {
            WKHistoryLog::init();
        }
        return static_cast<WKHistoryLog&>(*WKHistoryLogBase::getHistoryLog());
    }

  private:
    TempDir m_dir;
};

// A record line of the given time.
inline std::string line(int64_t time, const std::string& key = "1:u:f", int category = 3,
                        const std::string& data = "") {
    return WKHistoryRecord(category, "u", key, "Started", data, time).toLogString();
}

}  // namespace historytest
