#include "common/WKHistoryRecord.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKTimeZone.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKHistoryRecord";
// A double quote inside a field travels as this word, so that it never ends
// the field early.
const char* const kQuoteWord = "quotequote";
constexpr size_t kTextIndent = 48;

[[noreturn]] void fail(int number) {
    logMessage(kSource, 7, "%s", WKHistoryRecord::errorText(number));
    throw WKHistoryException(number, 3);
}

// A free text as it may stand in a field: a double quote would end the field
// and a line end the record, so they travel as the quote word and as blanks.
std::string escapedField(const std::string& value) {
    std::string out = value;
    WKUtils::replaceAll(out, "\"", kQuoteWord);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// Appends a field and its blank. A value that already begins with a double
// quote counts as quoted; an empty one is written as a quoted blank so that
// no field is empty on disk.
void appendQuoted(std::string& out, std::string_view value) {
    if (value.empty()) {
        out += "\" \" ";
    } else if (value[0] == '"') {
        out += value;
        out += ' ';
    } else {
        out += '"';
        out += value;
        out += "\" ";
    }
}

// Whether the text holds a double quote or a line end. A loop of its own:
// find_first_of looks through the three characters for each of the text's,
// and every record of every job's step is looked through.
bool needsEscape(std::string_view value) {
    for (const char c : value) {
        if (c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// Appends a free text, escaped, as a field; most texts need no escape and go
// without a copy.
void appendField(std::string& out, const std::string& value) {
    if (!needsEscape(value)) {
        appendQuoted(out, value);
    } else {
        appendQuoted(out, escapedField(value));
    }
}

std::string unescapedField(std::string_view value) {
    std::string out(value);
    if (out.find(kQuoteWord) != std::string::npos) {
        WKUtils::replaceAll(out, kQuoteWord, "\"");
    }
    return out;
}

bool isLineDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The next token of a line, as the tokenizer with its default delimiters
// reads it: a quoted token runs to the next double quote and loses both;
// an unclosed quote and the end of the line give the empty token.
std::string_view nextLineToken(std::string_view line, size_t& position) {
    while (position < line.size() && isLineDelimiter(line[position])) {
        ++position;
    }
    if (position >= line.size()) {
        return {};
    }
    if (line[position] == '"') {
        size_t close = line.find('"', position + 1);
        if (close == std::string_view::npos) {
            position = line.size();
            return {};
        }
        std::string_view token = line.substr(position + 1, close - position - 1);
        position = close + 1;
        return token;
    }
    size_t start = position;
    while (position < line.size() && !isLineDelimiter(line[position])) {
        ++position;
    }
    return line.substr(start, position - start);
}

// A number as strtol reads it, in 64 bits: 0, 12055 for an empty text, 12056
// for characters after the number or a number beyond 64 bits.
int readNumber(std::string_view text, int64_t& value) {
    if (text.empty()) {
        return 12055;
    }
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digits = i;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            return 12056;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (i == digits || i != text.size()) {
        return 12056;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return 0;
}

// "Tue Mar 01 10:20:30 GMT+01:00 2011": the local time with its zone.
std::string timeText(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    WKSystemSyncMgr::localtime(&t, &tm);
    char buffer[128];
    size_t n = strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S ****** %Y", &tm);
    std::string text(buffer, n);
    if (text.empty()) {
        fail(12053);
    }
    WKUtils::replaceAll(text, "******", WKTimeZone::getTimeZone()->toString(&t));
    return text;
}

std::string dateTimeText(int64_t seconds) {
    return WKDateTime(static_cast<time_t>(seconds)).toString();
}

}  // namespace

WKHistoryRecord::WKHistoryRecord(int category, const std::string& user, const std::string& key,
                                 const std::string& action, const std::string& actionData)
    : WKHistoryRecord(category, user, key, action, actionData,
                      static_cast<int64_t>(time(nullptr))) {}

WKHistoryRecord::WKHistoryRecord(int category, const std::string& user, const std::string& key,
                                 const std::string& action, const std::string& actionData,
                                 int64_t time)
    : m_category(category),
      m_user(user),
      m_key(key),
      m_action(action),
      m_actionData(actionData),
      m_time(time) {}

WKHistoryRecord::WKHistoryRecord(const std::string& line) {
    LineFields fields;
    int error = scanLine(line, fields);
    if (error != 0) {
        fail(error);
    }
    *this = WKHistoryRecord(fields);
}

WKHistoryRecord::WKHistoryRecord(const LineFields& fields)
    : m_category(fields.category),
      m_user(unescapedField(fields.user)),
      m_key(unescapedField(fields.key)),
      m_action(unescapedField(fields.action)),
      m_actionData(unescapedField(fields.actionData)),
      m_time(fields.time) {}

int WKHistoryRecord::scanLine(std::string_view line, LineFields& fields) {
    size_t position = 0;
    std::string_view category = nextLineToken(line, position);
    if (category.empty()) {
        return 12054;
    }
    int number = getCategoryNumber(category);
    if (number < 0) {
        return 12051;
    }
    std::string_view user = nextLineToken(line, position);
    if (user.empty()) {
        return 12054;
    }
    std::string_view timeField = nextLineToken(line, position);
    if (timeField.empty()) {
        return 12054;
    }
    int64_t seconds = 0;
    if (int error = readNumber(timeField, seconds); error != 0) {
        return error;
    }
    std::string_view key = nextLineToken(line, position);
    if (key.empty()) {
        return 12054;
    }
    std::string_view action = nextLineToken(line, position);
    if (action.empty()) {
        return 12054;
    }
    fields.category = number;
    fields.time = seconds;
    fields.user = user;
    fields.key = key;
    fields.action = action;
    fields.actionData = nextLineToken(line, position);
    return 0;
}

const char* WKHistoryRecord::errorText(int number) {
    switch (number) {
        case 12051:
            return "Ill-formed record: illegal category";
        case 12053:
            return "Ill-formed record: illegal date";
        case 12054:
            return "Ill-formed record: expected field not found";
        case 12055:
            return "Ill-formed record: number not found";
        case 12056:
            return "Ill-formed record: bad number";
        default:
            return "Ill-formed record";
    }
}

std::string WKHistoryRecord::toLogString() const {
    // Built in one string: a record is written for every step of every job.
    std::string out;
    out.reserve(48 + m_user.size() + m_key.size() + m_action.size() + m_actionData.size());
    appendQuoted(out, getCategoryName(m_category));
    appendField(out, m_user);
    appendQuoted(out, std::to_string(m_time));
    appendField(out, m_key);
    appendField(out, m_action);
    appendField(out, m_actionData);
    return out;
}

void WKHistoryRecord::forEachItem(const std::string& actionData,
                                  const std::function<std::string(int64_t)>& timeText,
                                  const std::function<void(const std::string&, bool)>& consume) {
    WKStringTokenizer items(actionData, "|");
    for (std::string item = items.nextToken(); !item.empty(); item = items.nextToken()) {
        WKStringTokenizer parts(item, " \t\n=");
        std::string name = parts.nextToken();
        std::string upper = WKUtils::toUpper(name);
        if (upper != kStartTime && upper != kFinishTime) {
            consume(item, false);
            continue;
        }
        std::string value = parts.nextToken();
        if (value.empty()) {
            fail(12054);
        }
        int64_t seconds = 0;
        if (int error = readNumber(value, seconds); error != 0) {
            fail(error);
        }
        consume(name + "=" + timeText(seconds), true);
    }
}

std::string WKHistoryRecord::toText() const {
    std::string head = timeText(m_time) + " " + m_user;
    head.resize(kTextIndent, ' ');
    std::string text = head + m_action + " " + m_key + "\n";
    if (m_actionData.empty()) {
        return text;
    }
    const std::string indent(kTextIndent, ' ');
    forEachItem(
        m_actionData, [](int64_t seconds) { return timeText(seconds); },
        [&](const std::string& item, bool) { text += indent + item + "\n"; });
    return text;
}

std::string WKHistoryRecord::toXML() const {
    std::string xml = "<historyRec><time>" + dateTimeText(m_time) + "</time><user>" +
                      WKUtils::escapeXML(m_user) + "</user><key>" + WKUtils::escapeXML(m_key) +
                      "</key><action>" + WKUtils::escapeXML(m_action) + "</action>";
    forEachItem(m_actionData, &dateTimeText, [&](const std::string& item, bool converted) {
        xml += "<actionData>" + (converted ? item : WKUtils::escapeXML(item)) + "</actionData>";
    });
    return xml + "</historyRec>";
}

std::map<int, std::string>& WKHistoryRecord::categoryNames() {
    static auto* names = new std::map<int, std::string>();
    return *names;
}

std::map<std::string, int, std::less<>>& WKHistoryRecord::categoryNumbers() {
    static auto* numbers = new std::map<std::string, int, std::less<>>();
    return *numbers;
}

void WKHistoryRecord::initCategoryNames() {
    std::map<int, std::string>& names = categoryNames();
    names[DAEMON] = "DAEMON";
    names[CALENDAR] = "CALENDAR";
    names[FLOWDEF] = "FLOWDEF";
    names[FLOW] = "FLOW";
    names[JOB] = "JOB";
    names[ALARM] = "ALARM";
    for (const auto& entry : names) {
        categoryNumbers()[entry.second] = entry.first;
    }
}

std::string WKHistoryRecord::getCategoryName(int category) {
    const std::map<int, std::string>& names = categoryNames();
    auto it = names.find(category);
    return it != names.end() ? it->second : std::string();
}

int WKHistoryRecord::getCategoryNumber(std::string_view name) {
    const auto& numbers = categoryNumbers();
    auto it = numbers.find(name);
    return it != numbers.end() ? it->second : -1;
}
