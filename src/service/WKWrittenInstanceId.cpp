#include "service/WKWrittenInstanceId.h"

#include "common/WKUtils.h"
#include "daemon/WKRefusalTexts.h"

int64_t WKWrittenInstanceId::take(const std::string& text) {
    const int64_t id = WKUtils::readInstanceId(text);
    m_read = std::to_string(id);
    // An empty id is shown as such rather than as nothing at all; a number
    // with blanks around it is shown as the number.
    std::string written = text;
    if (id != 0 || WKUtils::isInstanceIdTooLarge(text)) {
        WKUtils::stripChars(written, " \t\r\n");
    }
    m_written = WKRefusalTexts::shown(written);
    return id;
}

int64_t WKWrittenInstanceId::takeFromName(const std::string& name) {
    const size_t colon = name.find(':');
    return take(colon == std::string::npos ? std::string() : name.substr(0, colon));
}

WKException WKWrittenInstanceId::named(const WKException& reason) const {
    if (m_read == m_written) {
        return reason;
    }
    WKException named(reason.getCode(), reason.getSeverity());
    for (const std::string& value : reason.getParameters()) {
        named << (value == m_read ? m_written : value);
    }
    for (const WKException& nested : reason.getNested()) {
        named.addNested(nested);
    }
    // An id that is no number names no instance at all: the client is told
    // that, not only that the instance was not found. A negative number, or
    // one above the largest id, is a number all the same, and is told as the
    // one thing wrong with it.
    if (m_read == "0") {
        const int reason = isNegativeNumber(m_written)                ? 26560
                           : WKUtils::isInstanceIdTooLarge(m_written) ? 26563
                                                                      : 26514;
        named.addNested(WKException(reason, 3) << m_written);
    }
    return named;
}

bool WKWrittenInstanceId::isNegativeNumber(const std::string& written) {
    std::string number = written;
    WKUtils::stripChars(number, " \t\r\n");
    return number.size() > 1 && number[0] == '-' &&
           number.find_first_not_of("0123456789", 1) == std::string::npos;
}
