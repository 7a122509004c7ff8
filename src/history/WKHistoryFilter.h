#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/WKHistoryRecord.h"

class WKStringTokenizer;

// One history query, parsed once: the categories after FROM, the conditions
// after WHERE and the time window of a DATE condition.
//
//   SELECT * FROM FLOW, JOB WHERE USERNAME = user1 AND DATE BETWEEN 2012/3/1/0:0 AND 2012/3/2/0:0
//
// Keywords, attribute and category names are read in any case, values as
// written; a value in double quotes may hold blanks and delimiters. A filter
// belongs to the request that built it and is never shared.
class WKHistoryFilter final {
  public:
    // Throws WKHistoryException 12001 to 12010 for a malformed query.
    explicit WKHistoryFilter(const std::string& query);
    ~WKHistoryFilter() = default;
    WKHistoryFilter(const WKHistoryFilter&) = delete;
    WKHistoryFilter& operator=(const WKHistoryFilter&) = delete;

    // The value of the query's condition on that attribute; empty when the
    // query has none.
    const std::string& getAttribute(const std::string& name) const;
    // The window's start, 0 without a DATE condition.
    int64_t getStartTime() const { return m_startTime; }
    // The window's end; now when the window has none.
    int64_t getEndTime() const;

    // Whether the record belongs to the answer; its time is the caller's to
    // test against the window.
    bool apply(const WKHistoryRecord& record);
    // The same for the fields of a file line, before a record is built of them.
    bool apply(const WKHistoryRecord::LineFields& fields);

    // A query that names no user then answers only the records the user owns.
    void limitToOwner(const std::string& user);

  private:
    enum AttributeKind {
        OPERATOR,
        USERNAME,
        CALENDARNAME,
        FLOWNAME,
        FLOWINSTANCEID,
        JOBNAME,
        ALARM
    };
    // A condition ready to test: its value and the texts the key is searched for.
    struct Condition {
        AttributeKind kind;
        std::string value;
        std::string colonValue;       // ":" value
        std::string colonValueColon;  // ":" value ":"
        std::string colonValuePct;    // ":" value "%"
        std::string valueColon;       // value ":"
        std::string valuePct;         // value "%"
    };

    void _parse(const std::string& query);
    void _parseConditions(WKStringTokenizer& tokens);
    void _parseAttribute(WKStringTokenizer& tokens, const std::string& name);
    void _parseDate(WKStringTokenizer& tokens);
    void _setTimeWindow(const std::string& window);
    static void _expectKeyword(WKStringTokenizer& tokens, const char* keyword);
    static std::string _nextRequiredToken(WKStringTokenizer& tokens);
    // Logs the text and throws the catalogue message, whose place {0} names
    // the word of the query at fault (when there is one).
    [[noreturn]] static void _fail(int number, const std::string& text,
                                   const std::string& word = std::string());

    bool selects(int category) const {
        return category >= 0 && category < 32 && ((m_categoryBits >> category) & 1U) != 0;
    }
    void prepare();
    bool matches(int category, std::string_view user, std::string_view key);
    // The user's name without a domain part, remembered for the query.
    const std::string& canonicalUser(std::string_view user);
    // Whose object the record concerns, read from its key.
    std::string_view ownerOf(int category, std::string_view user, std::string_view key);

    std::set<int> m_categories;
    // The same categories as bits, for the test of every line read.
    uint32_t m_categoryBits = 0;
    std::map<std::string, std::string> m_attributes;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;

    bool m_prepared = false;
    std::vector<Condition> m_conditions;
    // The USERNAME value with its variable references resolved.
    std::string m_owner;
    bool m_hasOwner = false;
    std::map<std::string, std::string, std::less<>> m_canonicalUsers;
};
