#pragma once

#include <string>

// The text of one exception of a sub-flow or flow array, as every generator
// of those kinds reads it: "Misschedule,name" or "CannotRun,name" (the name
// is the rest, commas and all), or "Overrun,name,minutes" and
// "Underrun,name,minutes" whose minutes text holds a leading integer above
// 0. The type word is compared exactly; there is no StartFailed for flows.
class WKFlowExceptionText final {
  public:
    // The parts of a text that was read.
    std::string m_name;
    int m_type = 0;
    std::string m_minutes;

    // Reads the text for the generator named in the log lines, as
    // "<className><<generatorType>>::parseEvent"; anything else is
    // WKCommonException 18 (severity 3), a missing comma logged first with
    // message 26117 or 26118.
    static WKFlowExceptionText parse(const std::string& text, const char* className,
                                     const char* generatorType);

    // The minutes of a duration text as atoi reads them, held below INT_MAX
    // so that a timer's extra minute cannot wrap; 0 for none.
    static int minutesOf(const std::string& duration);
};
