#pragma once

#include <string>

#include "common/WKHistoryLogBase.h"

// The history log of the daemon under test. It offers every query the same
// five records, so a test sees the history service's answer without a history
// query language; a few queries ask for the other outcomes:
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
