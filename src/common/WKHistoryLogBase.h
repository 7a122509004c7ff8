#pragma once

#include <cstdint>
#include <string>
#include <vector>

class WKHistoryCursorBase;
class WKHistoryRecord;
class WKUser;

// The history log, reached by every component only through this base; the
// history subsystem registers its one implementation at start-up.
class WKHistoryLogBase {
  public:
    WKHistoryLogBase() = default;
    virtual ~WKHistoryLogBase() = default;
    WKHistoryLogBase(const WKHistoryLogBase&) = delete;
    WKHistoryLogBase& operator=(const WKHistoryLogBase&) = delete;

    virtual void logHistory(const WKHistoryRecord& record) = 0;
    // The records in their order, as logHistory writes each; a log may write
    // them together.
    virtual void logHistoryRecords(const std::vector<WKHistoryRecord>& records);
    // Writes the record unless the history holds the very same one (its time,
    // user, key, action and data): a record that a daemon killed meanwhile may
    // or may not have written. It passes no replay's dedupe, being compared
    // in full.
    // With `copies`, the history is to hold the record that many times: a
    // step may make the same record twice in one second.
    virtual void logHistoryOnce(const WKHistoryRecord& record, int copies = 1) {
        for (int i = 0; i < copies; ++i) {
            logHistory(record);
        }
    }
    // A restart replays events and restarts items that the run before it had
    // already recorded. Between these two calls a flow or job record that a
    // record written since the given time already holds (the same item, run
    // and action) takes that record's place and is not written again.
    virtual void beginReplay(int64_t since) { (void)since; }
    virtual void endReplay() {}
    // Hands every record of the query that the user may see to the cursor.
    virtual void getHistory(const WKUser& user, const std::string& query,
                            WKHistoryCursorBase& cursor, bool includeArchive) = 0;

    // Takes ownership; deletes the log registered before. A null log throws
    // WKCommonException 2 after message 26195.
    static void registerHistoryLog(WKHistoryLogBase* log);
    // Throws WKCommonException 2 after message 26001 when none is registered.
    static WKHistoryLogBase* getHistoryLog();
    // Whether a log is there to receive the "Shutdown" record.
    static bool exists();
    static void cleanup();
};
