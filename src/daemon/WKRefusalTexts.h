#pragma once

#include <string>
#include <vector>

#include "common/WKException.h"

class WKInParams;

// What a service's return codes say in words. A client that gets a return
// other than 0 also gets an "errormessages" item with a text; where the
// method had no exception at hand that names the fault, the text comes from
// here: the code's catalogue message, its places filled with the request's
// own parameters. Codes that answer a question (a yes or a no, a switch that
// is on) are no refusals and get no text.
class WKRefusalTexts {
  public:
    struct Entry {
        int code;
        // The catalogue message; kAnswer for a code that answers a question.
        int message;
        // Per place of the message, the request parameter that fills it: the
        // first of the "|"-separated names the request has.
        std::vector<std::string> values;
        // The one request of the service the entry is for; empty for all.
        std::string request;
    };
    static constexpr int kAnswer = 0;
    // The message of a code that no table names: the code and the log.
    static constexpr int kUnnamed = 27000;

    WKRefusalTexts() = default;
    explicit WKRefusalTexts(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

    // False for a code that answers a question.
    bool isRefusal(int code, const std::string& request) const;
    // The message of a refusal: this table's entry, else the one every
    // service shares, else, for a code that is a message number of the
    // catalogue (1000 and above), that message, else the message that only
    // gives the number.
    WKException reason(int code, const std::string& request, WKInParams& in) const;
    // A request's value as a refusal names it: one left empty or made of
    // blanks only is shown in quotes, so that the text does not seem to name
    // nothing, or read as a gap where a word went missing.
    static std::string shown(const std::string& given);

  private:
    const Entry* find(int code, const std::string& request) const;

    std::vector<Entry> m_entries;
};
