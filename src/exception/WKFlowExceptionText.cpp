/*
 * Splits the text of a flow exception into type, name and minutes, and throws on malformed text
 * instead of returning partial results. The word before the first comma selects the type, and the
 * type decides whether a second comma and a duration must follow. The same minutes reader that
 * callers can use also checks the duration during parsing.
 */
#include "exception/WKFlowExceptionText.h"

#include <climits>
#include <cstdlib>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKFlowExceptionType.h"

namespace {

void logMissingComma(int message, const char* className, const char* generatorType) {
    WKI18NMsg msg(message, 3);
    logMessage(className, 3, "%s<%s>::parseEvent: %s", className, generatorType,
               msg.getText().c_str());
}

}  // namespace

int WKFlowExceptionText::minutesOf(const std::string& duration) {
    long value = std::strtol(duration.c_str(), nullptr, 10);
    if (value <= 0) {
        return 0;
    }
    // strtol stops at LONG_MAX on overflow and a long may be wider than an int, so large values
    // are capped before the cast: 2147483647 comes back as 2147483646.
    return value >= INT_MAX ? INT_MAX - 1 : static_cast<int>(value);
}

WKFlowExceptionText WKFlowExceptionText::parse(const std::string& text, const char* className,
                                               const char* generatorType) {
    if (text.empty()) {
        throw WKCommonException(18, 3);
    }
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        logMissingComma(26117, className, generatorType);
        throw WKCommonException(18, 3);
    }
    const std::string word = text.substr(0, comma);
    WKFlowExceptionText parts;
    // Stays -1 when no name matches, which the check after the loop refuses; the field's default
    // of 0 would slip past it.
    parts.m_type = -1;
    for (int code = WKFlowExceptionType::Misschedule; code <= WKFlowExceptionType::Underrun;
         ++code) {
        if (word == WKFlowExceptionType::exceptionTypeName(code)) {
            parts.m_type = code;
        }
    }
    if (parts.m_type < 0) {
        throw WKCommonException(18, 3);
    }
    if (WKFlowExceptionType::hasDuration(parts.m_type)) {
        const size_t second = text.find(',', comma + 1);
        if (second == std::string::npos) {
            logMissingComma(26118, className, generatorType);
            throw WKCommonException(18, 3);
        }
        // "Overrun,nightly,15" gives the name "nightly" and minutes "15". With "Overrun,a,b,15"
        // the minutes text is "b,15", which reads as 0 and is refused.
        parts.m_name = text.substr(comma + 1, second - comma - 1);
        parts.m_minutes = text.substr(second + 1);
        if (minutesOf(parts.m_minutes) <= 0) {
            throw WKCommonException(18, 3);
        }
    } else {
        parts.m_name = text.substr(comma + 1);
    }
    logMessage(className, 10, "%s<%s>::parseEvent: type %d, name <%s>, minutes <%s>", className,
               generatorType, parts.m_type, parts.m_name.c_str(), parts.m_minutes.c_str());
    return parts;
}
