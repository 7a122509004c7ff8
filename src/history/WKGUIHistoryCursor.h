#pragma once

#include "common/WKHistoryCursorBase.h"
#include "daemon/WKOutputStream.h"

// Writes the records of one history query straight to a client's answer as
// they are found, so a long answer is never held in memory: the opening of the
// record list before the first record, each record, and the closing when the
// cursor goes. At most QN_HISTORY_LIMIT records (1500 when missing or
// negative) are written; the first record beyond it ends the query, with a
// record saying so when the limit is above 0.
class WKGUIHistoryCursor final : public WKHistoryCursorBase {
  public:
    WKGUIHistoryCursor() : WKGUIHistoryCursor(nullptr) {}
    explicit WKGUIHistoryCursor(WKOutputStream* stream);
    // Writes "</history>" when the opening was written.
    ~WKGUIHistoryCursor() override;

    bool addRecord(const WKHistoryRecord& record) override;

    void setOutputStream(WKOutputStream* stream) { m_stream = stream; }
    bool isStarted() const { return m_started; }
    bool isEmpty() const { return m_empty; }
    // Writes the closing of the record list now, when it was opened; the
    // destructor then writes nothing more.
    void close();

  private:
    void write(const std::string& text);

    WKOutputStream* m_stream;
    long m_limit = 1500;
    long m_count = 0;
    bool m_started = false;
    bool m_empty = true;
    bool m_closed = false;
};
