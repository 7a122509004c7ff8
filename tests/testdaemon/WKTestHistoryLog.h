#pragma once

#include <string>

#include "common/WKHistoryLogBase.h"

// A history log for the daemon under test, installed in place of the
// product's when WK_TEST_FIXED_HISTORY is set in the daemon's environment. It
// offers every query the same five records, so a test sees the history
// service's answer for outcomes real files hardly give; a few queries ask for
// the other outcomes:
//   "nomatch"         no record matches;
//   "refuse"          the caller may not see the records (WKCommonException 7);
//   "fail-after-two"  two records, then the reading fails (WKHistoryException 12103).
// The records the daemon writes are dropped.
class WKTestHistoryLog final : public WKHistoryLogBase {
  public:
    WKTestHistoryLog() = default;
    ~WKTestHistoryLog() override = default;

    void logHistory(const WKHistoryRecord& record) override;
    void getHistory(const WKUser& user, const std::string& query, WKHistoryCursorBase& cursor,
                    bool includeArchive) override;
};
