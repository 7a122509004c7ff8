#include "daemon/WKXMLSink.h"

#include "common/WKDateTime.h"
#include "daemon/WKParamsHelpers.h"

void WKXMLSink::value(const char* name, const char* text) {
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
    if (time.getTime() < 0) {
        return;
    }
    if (time.getTime() != m_lastTime) {
        m_lastTimeText = time.toString();
        m_lastTime = time.getTime();
    }
    start(name);
    value("time", m_lastTimeText);
    end();
}
