#pragma once

class WKHistoryRecord;

// A consumer of the records a history query finds.
class WKHistoryCursorBase {
  public:
    WKHistoryCursorBase() = default;
    virtual ~WKHistoryCursorBase() = default;
    WKHistoryCursorBase(const WKHistoryCursorBase&) = delete;
    WKHistoryCursorBase& operator=(const WKHistoryCursorBase&) = delete;

    // True to receive further records, false to end the query.
    virtual bool addRecord(const WKHistoryRecord& record) = 0;
};
