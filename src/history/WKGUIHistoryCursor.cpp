/*
 * Puts a limited list of history records on the answer stream, flushing each piece as it is
 * written. The stream is borrowed and must outlive the cursor, since the destructor may still
 * write the closing tag.
 */
#include "history/WKGUIHistoryCursor.h"

#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"

WKGUIHistoryCursor::WKGUIHistoryCursor(WKOutputStream* stream) : m_stream(stream) {
    int limit = 0;
    if (WKSettings::QN_HISTORY_LIMIT.read(limit) && limit >= 0) {
        m_limit = limit;
    }
}

WKGUIHistoryCursor::~WKGUIHistoryCursor() {
    close();
}

void WKGUIHistoryCursor::close() {
    if (m_started && !m_closed) {
        m_closed = true;
        write("</history>");
    }
}

void WKGUIHistoryCursor::write(const std::string& text) {
    m_stream->write(text);
    m_stream->flush();
}

bool WKGUIHistoryCursor::addRecord(const WKHistoryRecord& record) {
    ++m_count;
    // m_count counts the records offered: with a limit of 2 the third gets the notice and false.
    // The caller must stop there, as a further call would write the notice again.
    if (m_count > m_limit) {
        if (m_limit > 0) {
            write(
                "<historyRec><action>History limit has been reached. History information is "
                "truncated.</action></historyRec>");
        }
        return false;
    }
    // The record's text first: a record that cannot be written leaves the
    // answer as it was.
    std::string text = record.toXML();
    if (!m_started) {
        m_started = true;
        write("<return>0</return><history>");
    }
    write(text);
    m_empty = false;
    return true;
}
