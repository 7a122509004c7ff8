/*
 * Turns the text of a history query into category bits, attribute values and a time window, and
 * tests records against the first two. The constructor does all the parsing and throws at the
 * first error, so a filter that exists holds a complete query. The first test, or the first after
 * limitToOwner adds a condition, runs prepare(), which builds the search texts and resolves the
 * owner once; later tests reuse them. Testing also fills a cache of user names, so even apply()
 * changes the filter.
 */
#include "history/WKHistoryFilter.h"

#include <ctime>
#include <list>
#include <utility>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKTimeWindow.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKVariableMgr.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKHistoryFilter";
const char* const kQueryDelimiters = " \t\n,=<>";
// After DATE the comparison may be written with blanks around it, but a
// comma there ends nothing.
const char* const kDateDelimiters = " \t\n=<>";
const char* const kQuoteWord = "quotequote";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool beginsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix is compared at its own length and comes out unequal, so no
    // size check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

WKHistoryFilter::WKHistoryFilter(const std::string& query) {
    _parse(query);
}

void WKHistoryFilter::_fail(int number, const std::string& text, const std::string& word) {
    logMessage(kSource, 7, "%s", text.c_str());
    WKHistoryException e(number, 3);
    // The word fills a place in the message, so it is passed on only when the caller has one.
    if (!word.empty()) {
        e << word;
    }
    throw e;
}

void WKHistoryFilter::_expectKeyword(WKStringTokenizer& tokens, const char* keyword) {
    // Only the token is raised to upper case, so callers must pass the keyword in capitals. A
    // query that ends here yields an empty token and fails with 12002, not 12001.
    if (WKUtils::toUpper(tokens.nextToken()) != keyword) {
        _fail(12002, std::string("Ill-formed SQL query: keyword mismatch ") + keyword);
    }
}

std::string WKHistoryFilter::_nextRequiredToken(WKStringTokenizer& tokens) {
    std::string token = tokens.nextToken();
    if (token.empty()) {
        _fail(12001, "Ill-formed SQL query: unexpected end");
    }
    return token;
}

void WKHistoryFilter::_parse(const std::string& query) {
    logMessage(kSource, 8, "WKHistoryFilter::_parse(): entered, query %s", query.c_str());
    // Commas count as delimiters, so "FLOW, JOB" and "FLOW JOB" give the same two categories.
    WKStringTokenizer tokens(query, kQueryDelimiters);
    _expectKeyword(tokens, "SELECT");
    _expectKeyword(tokens, "*");
    _expectKeyword(tokens, "FROM");
    for (;;) {
        std::string token = WKUtils::toUpper(tokens.nextToken());
        if (token.empty()) {
            break;
        }
        if (token == "WHERE") {
            if (m_categories.empty()) {
                _fail(12003, "Ill-formed SQL query: FROM clause empty");
            }
            // The conditions are read from the same tokenizer up to the end of the query, so
            // nothing is left for this loop.
            _parseConditions(tokens);
            break;
        }
        int category = WKHistoryRecord::getCategoryNumber(token);
        if (category < 0) {
            _fail(12004, "Ill-formed SQL query: illegal category " + token, token);
        }
        m_categories.insert(category);
        // selects() tests this bit for each line read, so the set and the bits must be filled
        // together.
        m_categoryBits |= 1U << category;
    }
    logMessage(kSource, 8, "WKHistoryFilter::_parse(): finished");
}

void WKHistoryFilter::_parseConditions(WKStringTokenizer& tokens) {
    static const std::set<std::string> kAttributes = {
        "USERNAME", "CALENDARNAME", "FLOWNAME", "FLOWINSTANCEID", "JOBNAME", "ALARM", "OPERATOR"};
    for (;;) {
        // A name is required both after WHERE and after each AND, so a query ending in either word
        // fails with 12001.
        std::string name = WKUtils::toUpper(_nextRequiredToken(tokens));
        if (kAttributes.count(name) != 0) {
            _parseAttribute(tokens, name);
        } else if (name == "DATE") {
            _parseDate(tokens);
        } else {
            _fail(12005, "Ill-formed SQL query: illegal attribute " + name, name);
        }
        // The AND inside a BETWEEN was already taken by _parseDate, so one found here joins two
        // conditions.
        std::string next = WKUtils::toUpper(tokens.nextToken());
        if (next.empty()) {
            return;
        }
        if (next != "AND") {
            _fail(12007, "Ill-formed SQL query: AND not found");
        }
    }
}

void WKHistoryFilter::_parseAttribute(WKStringTokenizer& tokens, const std::string& name) {
    if (m_attributes.count(name) != 0) {
        _fail(12006, "Ill-formed SQL query: duplicate attribute specified: " + name, name);
    }
    // The delimiters between name and value are taken as one run that must hold an equals sign:
    // "JOBNAME = j1" passes, "JOBNAME j1" fails with 12008.
    if (tokens.skipRun(kQueryDelimiters).find('=') == std::string::npos) {
        _fail(12008, "Ill-formed SQL query: = not found");
    }
    std::string value = _nextRequiredToken(tokens);
    if (name == "USERNAME") {
        // The name takes the form WKUser gives it, the same conversion canonicalUser() applies to
        // the users of records, so that the two can be compared.
        value = WKUser(value, false, false).toString();
    }
    m_attributes[name] = value;
}

// Each form of the condition is brought to one text, "begin,end", for parseTimeWindow. An open
// side stays blank: "DATE > 2012/3/1/0:0" becomes "2012/3/1/0:0," and "DATE < 2012/3/1/0:0"
// becomes ",2012/3/1/0:0". Without < or > the next word must be BETWEEN or IS, so "DATE =
// 2012/3/1/0:0" fails with 12009.
void WKHistoryFilter::_parseDate(WKStringTokenizer& tokens) {
    std::string comparison = tokens.skipRun(kDateDelimiters);
    std::string window;
    if (comparison.find('>') != std::string::npos) {
        window = _nextRequiredToken(tokens) + ",";
    } else if (comparison.find('<') != std::string::npos) {
        window = "," + _nextRequiredToken(tokens);
    } else {
        std::string kind = WKUtils::toUpper(_nextRequiredToken(tokens));
        if (kind == "BETWEEN") {
            std::string begin = _nextRequiredToken(tokens);
            _expectKeyword(tokens, "AND");
            window = begin + "," + _nextRequiredToken(tokens);
        } else if (kind == "IS") {
            // The window after IS already contains its comma, so it is read with the delimiters
            // that leave the comma in the token.
            window = tokens.nextToken(kDateDelimiters);
            if (window.empty()) {
                _fail(12001, "Ill-formed SQL query: unexpected end");
            }
        } else {
            _fail(12009, "Ill-formed SQL query: illegal date specification");
        }
    }
    _setTimeWindow(window);
}

void WKHistoryFilter::_setTimeWindow(const std::string& window) {
    std::pair<time_t, time_t> times;
    if (parseTimeWindow(window, times) != 0) {
        _fail(12010, "Ill-formed SQL query: illegal date format " + window, window);
    }
    m_startTime = times.first;
    m_endTime = times.second;
}

const std::string& WKHistoryFilter::getAttribute(const std::string& name) const {
    // A static string lets the method return a reference even when the query has no such
    // condition.
    static const std::string kNone;
    auto found = m_attributes.find(name);
    return found == m_attributes.end() ? kNone : found->second;
}

int64_t WKHistoryFilter::getEndTime() const {
    // An end of 0 means none was given. The clock is then read at each call, so a caller that
    // needs one fixed end for a whole query must keep the result.
    return m_endTime != 0 ? m_endTime : static_cast<int64_t>(time(nullptr));
}

void WKHistoryFilter::limitToOwner(const std::string& user) {
    // A USERNAME the query already gives is left alone; whether the caller may ask for that user
    // has to be decided before. Clearing m_prepared makes the next test build the conditions again
    // with the new owner.
    if (m_attributes.count("USERNAME") == 0) {
        m_attributes["USERNAME"] = user;
        m_prepared = false;
    }
}

void WKHistoryFilter::prepare() {
    static const std::map<std::string, AttributeKind> kKinds = {{"OPERATOR", OPERATOR},
                                                                {"USERNAME", USERNAME},
                                                                {"CALENDARNAME", CALENDARNAME},
                                                                {"FLOWNAME", FLOWNAME},
                                                                {"FLOWINSTANCEID", FLOWINSTANCEID},
                                                                {"JOBNAME", JOBNAME},
                                                                {"ALARM", ALARM}};
    m_conditions.clear();
    for (const auto& [name, value] : m_attributes) {
        // at() throws for an unknown name, so an attribute added to the list in _parseConditions
        // needs an entry in kKinds as well.
        AttributeKind kind = kKinds.at(name);
        // An alarm condition is accepted by the language but restricts nothing.
        if (kind == ALARM) {
            continue;
        }
        // The values follow the order of the fields in Condition. For JOBNAME = j1 they are j1,
        // ":j1", ":j1:", ":j1%", "j1:" and "j1%", built here once so that testing a record builds
        // no strings.
        Condition c{kind,        value,      ":" + value, ":" + value + ":", ":" + value + "%",
                    value + ":", value + "%"};
        m_conditions.push_back(std::move(c));
    }
    m_hasOwner = m_attributes.count("USERNAME") != 0;
    m_owner = getAttribute("USERNAME");
    // A user named through variables is resolved in the scope of the job the
    // query names; the values cannot change what one answer means, so they
    // are read once for the query rather than once per record.
    if (m_hasOwner && WKUtils::containsVariableReference(m_owner)) {
        WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
        std::string resolved;
        std::list<std::string> missing;
        int rc = variables->substituteVariables(getAttribute("JOBNAME"), m_owner, resolved, missing,
                                                m_owner, false, false, false);
        // When a variable cannot be resolved and the default is not empty, m_owner keeps the text
        // as written and is compared literally.
        if (rc == WKVariableMgr::kResolved) {
            m_owner = resolved;
        } else if (variables->isDefaultValueEmpty()) {
            logMessage(kSource, 7,
                       "WKHistoryFilter::apply: After replace non-substitutable variables with "
                       "empty value, the finally substituted string is %s.",
                       resolved.c_str());
            m_owner = resolved;
        }
    }
    m_prepared = true;
}

const std::string& WKHistoryFilter::canonicalUser(std::string_view user) {
    // The map compares string views directly, so a name seen before is found without building a
    // string. Entries are never removed and map nodes do not move, so the returned reference stays
    // valid as long as the filter.
    auto found = m_canonicalUsers.find(user);
    if (found == m_canonicalUsers.end()) {
        std::string name(user);
        found = m_canonicalUsers.emplace(name, WKUser(name, false, false).toString()).first;
    }
    return found->second;
}

// The result is a view into key, user or the name cache, so it must not outlive the arguments.
std::string_view WKHistoryFilter::ownerOf(int category, std::string_view user,
                                          std::string_view key) {
    switch (category) {
        case WKHistoryRecord::CALENDAR: {
            // "cal@user1" belongs to user1; a key without '@' falls back to the user of the
            // record.
            size_t at = key.find('@');
            return at == std::string_view::npos ? user : key.substr(at + 1);
        }
        case WKHistoryRecord::FLOWDEF: {
            size_t colon = key.find(':');
            return colon == std::string_view::npos ? std::string_view() : key.substr(0, colon);
        }
        case WKHistoryRecord::FLOW:
        case WKHistoryRecord::JOB: {
            // The owner is the second part of the key: in "12:user1:flow:job" the colons stand at
            // 2 and 8, so five characters from position 3 give "user1". With fewer than two colons
            // the owner is empty.
            size_t first = key.find(':');
            size_t second = first == std::string_view::npos ? first : key.find(':', first + 1);
            if (second == std::string_view::npos) {
                return {};
            }
            return key.substr(first + 1, second - first - 1);
        }
        default:
            return canonicalUser(user);
    }
}

bool WKHistoryFilter::matches(int category, std::string_view user, std::string_view key) {
    if (!selects(category)) {
        return false;
    }
    if (!m_prepared) {
        prepare();
    }
    // All conditions must hold, and the first that fails ends the test. A query without conditions
    // accepts every record of its categories.
    for (const Condition& c : m_conditions) {
        bool holds = false;
        switch (c.kind) {
            case OPERATOR:
                // OPERATOR looks at the user the record carries, USERNAME at the owner of the
                // object it concerns; "all" lifts either restriction.
                holds = c.value == "all" || c.value == canonicalUser(user);
                break;
            case USERNAME:
                holds = m_owner == "all" || ownerOf(category, user, key) == m_owner;
                break;
            case CALENDARNAME:
                holds = key == c.value;
                break;
            case FLOWNAME:
                // The colons keep the match to whole parts of the key: for "flow", "12:user1:flow"
                // matches by its end and "12:user1:flow:job" by ":flow:", while "12:user1:myflow"
                // does not match.
                holds = key == c.value || endsWith(key, c.colonValue) ||
                        contains(key, c.colonValueColon);
                break;
            case FLOWINSTANCEID:
                // The trailing colon keeps instance 12 from matching the key "123:user1:flow".
                holds = beginsWith(key, c.valueColon);
                break;
            case JOBNAME:
                // The name must fill the last part of the key or be the whole key, or be followed
                // by '%' at the start of a part.
                holds = endsWith(key, c.colonValue) || contains(key, c.colonValuePct) ||
                        key == c.value || beginsWith(key, c.valuePct);
                break;
            case ALARM:
                holds = true;
                break;
        }
        if (!holds) {
            return false;
        }
    }
    return true;
}

bool WKHistoryFilter::apply(const WKHistoryRecord& record) {
    return matches(record.getCategory(), record.getUser(), record.getKey());
}

bool WKHistoryFilter::apply(const WKHistoryRecord::LineFields& fields) {
    // Checked before the quote search, so a line of another category never costs the building of a
    // record.
    if (!selects(fields.category)) {
        return false;
    }
    // A field that held a double quote is tested as the record will read it.
    if (contains(fields.user, kQuoteWord) || contains(fields.key, kQuoteWord)) {
        return apply(WKHistoryRecord(fields));
    }
    return matches(fields.category, fields.user, fields.key);
}
