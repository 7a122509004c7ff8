#pragma once

#include <string>

// One exception definition text of a job or job array, read: the type word,
// a comma and the name, and for Overrun and Underrun a further comma and the
// minutes.
class WKExceptionText final {
  public:
    // Reads the text; WKCommonException 18 (severity 3) when it is empty, has
    // no comma (message 26117 logged), an unknown type word, no second comma
    // for a timed kind (the given message logged) or minutes not above 0.
    // Log lines go under the source with the operation name fn.
    static WKExceptionText parse(const std::string& text, const char* source, const char* fn,
                                 int noMinutesMessage);
    // The minutes of a duration text as atoi reads them, held below INT_MAX
    // so that an Overrun timer's extra minute cannot wrap; 0 when not above 0.
    static int minutesOf(const std::string& duration);

    int m_type = -1;
    std::string m_name;
    std::string m_minutes;
};
