/*
 * Reduces each typed value to text and passes it to the string overload of value, which the
 * concrete sink implements. Times take a longer path: their text is cached in the sink and written
 * as a "time" child between start and end.
 */
#include "daemon/WKXMLSink.h"

#include <cstring>

#include "common/WKDateTime.h"
#include "daemon/WKParamsHelpers.h"

void WKXMLSink::value(const char* name, const char* text) {
    // The explicit std::string selects the virtual overload; passing the pointer on would call
    // this same method again without end. Null gives an empty element.
    value(name, std::string(text != nullptr ? text : ""));
}

void WKXMLSink::value(const char* name, int number) {
    value(name, valueText(number));
}

void WKXMLSink::value(const char* name, long number) {
    value(name, valueText(number));
}

void WKXMLSink::value(const char* name, double number) {
    value(name, valueText(number));
}

void WKXMLSink::value(const char* name, bool flag) {
    value(name, valueText(flag));
}

void WKXMLSink::value(const char* name, const WKDateTime& time) {
    // The fields tell one time from another without converting it: the
    // conversion asks the clock and the time zone each time.
    const WKDate& date = time.getDate();
    const WKTime& clock = time.getTimeOfDay();
    const int fields[kTimeFields] = {date.getYear(),  date.getMonth(),   date.getDay(),
                                     clock.getHour(), clock.getMinute(), clock.getSecond(),
                                     time.getDst()};
    // The flag is needed because the stored fields start as zeros, which could equal a real first
    // time.
    if (!m_lastTimeSet || memcmp(fields, m_lastTimeFields, sizeof fields) != 0) {
        memcpy(m_lastTimeFields, fields, sizeof fields);
        m_lastTimeSet = true;
        m_lastTimeWritten = time.getTime() >= 0;
        m_lastTimeText = m_lastTimeWritten ? time.toString() : std::string();
    }
    // Returning before start leaves no empty element behind.
    if (!m_lastTimeWritten) {
        return;
    }
    start(name);
    value("time", m_lastTimeText);
    end();
}
