/*
 * Splits an exception definition text at its commas and throws at the first part that does not
 * fit, so a caller that gets a value back has a recognized type and, for a timed kind, minutes
 * above 0.
 */
#include "exception/WKExceptionText.h"

#include <climits>
#include <cstdlib>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKExceptionType.h"

// Reading stops at the first character that is no digit: "15x" gives 15, "x15" gives 0.
int WKExceptionText::minutesOf(const std::string& duration) {
    long value = std::strtol(duration.c_str(), nullptr, 10);
    if (value <= 0) {
        return 0;
    }
    return value >= INT_MAX ? INT_MAX - 1 : static_cast<int>(value);
}

WKExceptionText WKExceptionText::parse(const std::string& text, const char* source, const char* fn,
                                       int noMinutesMessage) {
    if (text.empty()) {
        throw WKCommonException(18, 3);
    }
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        WKI18NMsg msg(26117, 3);
        logMessage(source, 3, "%s: %s", fn, msg.getText().c_str());
        throw WKCommonException(18, 3);
    }
    const std::string word = text.substr(0, comma);
    WKExceptionText parsed;
    // The walk relies on the type values from Misschedule to Underrun being contiguous; without a
    // match m_type keeps its -1.
    for (int candidate = WKExceptionType::Misschedule; candidate <= WKExceptionType::Underrun;
         ++candidate) {
        if (word == WKExceptionType::exceptionTypeName(candidate)) {
            parsed.m_type = candidate;
        }
    }
    if (parsed.m_type < 0) {
        logMessage(source, 7, "%s: unknown type <%s>", fn, word.c_str());
        throw WKCommonException(18, 3);
    }
    // For a kind without duration the name is all that follows the first comma, further commas
    // included.
    parsed.m_name = text.substr(comma + 1);
    if (WKExceptionType::hasDuration(parsed.m_type)) {
        const size_t second = text.find(',', comma + 1);
        if (second == std::string::npos) {
            WKI18NMsg msg(noMinutesMessage, 3);
            logMessage(source, 3, "%s: %s", fn, msg.getText().c_str());
            throw WKCommonException(18, 3);
        }
        // With commas at 7 and 11 the name is the 3 characters from 8, and the minutes text starts
        // at 12.
        parsed.m_name = text.substr(comma + 1, second - comma - 1);
        parsed.m_minutes = text.substr(second + 1);
        if (minutesOf(parsed.m_minutes) <= 0) {
            logMessage(source, 7, "%s: minutes <%s>", fn, parsed.m_minutes.c_str());
            throw WKCommonException(18, 3);
        }
    }
    return parsed;
}
