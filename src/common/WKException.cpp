#include "common/WKException.h"

#include <cstdio>

#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "common/logMessage.h"

WKException::WKException(const WKException& other)
    : m_code(other.m_code), m_severity(other.m_severity) {
    if (m_code != 0 && other.m_record) {
        m_record = std::make_unique<Record>(*other.m_record);
    }
}

WKException& WKException::operator=(const WKException& other) {
    if (this == &other) {
        return *this;
    }
    m_record.reset();
    m_code = other.m_code;
    m_severity = other.m_severity;
    if (m_code != 0 && other.m_record) {
        m_record = std::make_unique<Record>(*other.m_record);
    }
    return *this;
}

WKException::Record& WKException::record() {
    if (!m_record) {
        m_record = std::make_unique<Record>();
    }
    return *m_record;
}

WKException& WKException::operator<<(const std::string& value) {
    record().parameters.push_back(value);
    return *this;
}

WKException& WKException::operator<<(const char* value) {
    record().parameters.push_back(value != nullptr ? value : "");
    return *this;
}

namespace {
template <class V>
std::string format(const char* fmt, V value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}
}  // namespace

WKException& WKException::operator<<(char value) {
    record().parameters.push_back(format("%c", value));
    return *this;
}

WKException& WKException::operator<<(double value) {
    record().parameters.push_back(format("%g", value));
    return *this;
}

WKException& WKException::operator<<(long value) {
    record().parameters.push_back(format("%ld", value));
    return *this;
}

WKException& WKException::operator<<(int value) {
    record().parameters.push_back(format("%d", value));
    return *this;
}

WKException& WKException::operator<<(unsigned long value) {
    record().parameters.push_back(format("%lu", value));
    return *this;
}

WKException& WKException::operator<<(unsigned int value) {
    record().parameters.push_back(format("%u", value));
    return *this;
}

void WKException::addNested(const WKException& nested) {
    record().nested.push_back(nested);
}

std::list<WKException> WKException::getNested() const {
    return m_record ? m_record->nested : std::list<WKException>();
}

const std::vector<std::string>& WKException::getParameters() const {
    static const std::vector<std::string> kNone;
    return m_record ? m_record->parameters : kNone;
}

std::string WKException::getText() const {
    return WKMsgMgr::getMsgMgr()->getMessage(static_cast<unsigned>(m_code), getParameters());
}

void WKException::log() const {
    char prefix[1024];
    snprintf(prefix, sizeof prefix, "Exception %d: ", m_code);
    WKLogger::getLogger()->write(m_severity, std::string(prefix) + getText());
}

void throwSingletonMissing(const char* source, const char* accessor, int line) {
    WKI18NMsg msg(26001, 3);
    msg << line;
    logMessage(source, 3, "%s: %s", accessor, msg.getText().c_str());
    throw WKCommonException(2, 3);
}
