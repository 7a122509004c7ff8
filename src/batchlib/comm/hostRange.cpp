#include "batchlib/comm/hostRange.h"

#include <syslog.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/nsState.h"

namespace {

constexpr size_t kNameBuffer = 1025;

struct Field {
    bool letter = false;
    long long value = 0;
};

struct Item {
    Field low;
    Field high;
    bool range = false;
};

struct Range {
    std::string prefix;
    std::vector<Item> items;
    bool letters = false;
};

// Written only when the name service traces.
void trace(const char* format, const char* function, const char* text) {
    if ((ns_getLogClass_() & LC_TRACE) != 0) {
        ns_log_(LOG_ERR, format, function, text);
    }
}

std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(' ');
    return text.substr(start, end - start + 1);
}

bool parseField(const std::string& piece, Field& field) {
    std::string copy = piece;
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back('\0');
    int kind = chkRangeField(buffer.data());
    if (kind < 0) {
        return false;
    }
    std::string text = trimmed(buffer.data());
    field.letter = kind == 1;
    if (field.letter) {
        field.value = static_cast<unsigned char>(text[0]);
    } else {
        field.value = text.size() > 12 ? LLONG_MAX / 2 : atoll(text.c_str());
    }
    return true;
}

// Parses a valid expression; false for anything checkRangeSyntax refuses.
bool parseRange(const char* text, Range& range) {
    if (!checkRangeSyntax(text)) {
        return false;
    }
    std::string all = text;
    size_t start = all.find_first_not_of(' ');
    size_t open = all.find('[');
    size_t close = all.rfind(']');
    range.prefix = all.substr(start, open - start);
    std::string list = all.substr(open + 1, close - open - 1);
    for (const std::string& item : nsSplit_(list, ',')) {
        if (trimmed(item).empty()) {
            continue;
        }
        Item parsed;
        size_t dash = item.find('-');
        if (dash != std::string::npos) {
            if (!parseField(item.substr(0, dash), parsed.low) ||
                !parseField(item.substr(dash + 1), parsed.high)) {
                return false;
            }
            parsed.range = true;
        } else {
            if (!parseField(item, parsed.low)) {
                return false;
            }
            parsed.high = parsed.low;
        }
        range.letters = parsed.low.letter;
        range.items.push_back(parsed);
    }
    return true;
}

// The index of a name after the prefix: a number, or the first character.
bool indexOf(const char* rest, bool letters, long long& index) {
    if (*rest == '\0') {
        return false;
    }
    if (isdigit(static_cast<unsigned char>(*rest))) {
        if (letters) {
            return false;
        }
        index = 0;
        for (const char* p = rest;
             isdigit(static_cast<unsigned char>(*p)) && index < LLONG_MAX / 20; ++p) {
            index = index * 10 + (*p - '0');
        }
        return true;
    }
    if (!letters) {
        return false;
    }
    index = static_cast<unsigned char>(*rest);
    return true;
}

bool holds(const Item& item, long long value) {
    return item.low.value == value ||
           (item.range && item.low.value <= value && item.high.value >= value);
}

// The first item that holds the value, or -1.
int firstHolder(const Range& range, long long value) {
    for (size_t i = 0; i < range.items.size(); ++i) {
        if (holds(range.items[i], value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void writeName(char* buffer, const Range& range, long long value) {
    if (range.letters) {
        snprintf(buffer, kNameBuffer, "%s%c", range.prefix.c_str(), static_cast<char>(value));
    } else {
        snprintf(buffer, kNameBuffer, "%s%lld", range.prefix.c_str(), value);
    }
}

}  // namespace

int chkRangeField(char* field) {
    static const char kFn[] = "chkRangeField";
    if (field == nullptr) {
        return -1;
    }
    while (*field == ' ') {
        ++field;
    }
    size_t length = strlen(field);
    while (length > 0 && field[length - 1] == ' ') {
        field[--length] = '\0';
    }
    if (length == 0) {
        trace("%s: range min/max Field cannot be NULL", kFn, "");
        return -1;
    }
    if (isalpha(static_cast<unsigned char>(field[0]))) {
        if (length == 1) {
            return 1;
        }
        trace("%s: Alphabetical field can only be one letter", kFn, "");
        return -1;
    }
    for (const char* p = field; *p != '\0'; ++p) {
        if (isdigit(static_cast<unsigned char>(*p))) {
            continue;
        }
        if (isalpha(static_cast<unsigned char>(*p))) {
            trace("%s: %s Cannot mix digital and alphabetical indices", kFn, field);
        } else {
            trace(
                "%s: %s contains illegal range specification, no white spaces between values "
                "is allowed",
                kFn, field);
        }
        return -1;
    }
    return 0;
}

int checkRangeSyntax(const char* text) {
    static const char kFn[] = "checkRangeSyntax";
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    std::string all = text;
    size_t start = all.find_first_not_of(' ');
    if (start == std::string::npos) {
        return 0;
    }
    size_t open = all.find('[', start);
    if (open == std::string::npos) {
        if ((ns_getLogClass_() & LC_TRACE) != 0) {
            ns_log_(LOG_DEBUG, "%s: %s does not contain [, skip the syntax check.", kFn, text);
        }
        return 0;
    }
    if (open == start) {
        trace("%s: %s does not contain a name", kFn, text);
        return 0;
    }
    size_t firstClose = all.find(']', start);
    size_t last = all.find_last_not_of(' ');
    if ((firstClose != std::string::npos && firstClose < open) || all[last] != ']') {
        trace("%s: [] do not match in %s", kFn, text);
        return 0;
    }
    std::string list = all.substr(open + 1, last - open - 1);
    bool sawNumber = false;
    bool sawLetter = false;
    for (const std::string& item : nsSplit_(list, ',')) {
        std::vector<std::string> pieces;
        if (item.find('-') != std::string::npos) {
            for (const std::string& piece : nsSplit_(item, '-')) {
                if (!piece.empty()) {
                    pieces.push_back(piece);
                }
            }
            if (pieces.size() != 2) {
                return 0;
            }
        } else if (!trimmed(item).empty()) {
            pieces.push_back(item);
        }
        for (std::string& piece : pieces) {
            std::vector<char> buffer(piece.begin(), piece.end());
            buffer.push_back('\0');
            int kind = chkRangeField(buffer.data());
            if (kind < 0) {
                return 0;
            }
            (kind == 0 ? sawNumber : sawLetter) = true;
            if (sawNumber && sawLetter) {
                trace("%s: %s Cannot mix digital and alphabetical indices", kFn, text);
                return 0;
            }
        }
    }
    return 1;
}

char* nextAlphaNumericRange(char* previous, const char* expression) {
    if (previous == nullptr || expression == nullptr || expression[0] == '\0') {
        return nullptr;
    }
    Range range;
    if (!parseRange(expression, range)) {
        if (previous[0] != '\0') {
            return nullptr;
        }
        snprintf(previous, kNameBuffer, "%s", expression);
        return previous;
    }
    if (range.items.empty()) {
        return nullptr;
    }
    if (previous[0] == '\0') {
        writeName(previous, range, range.items.front().low.value);
        return previous;
    }
    size_t prefixLength = range.prefix.size();
    if (strlen(previous) <= prefixLength ||
        strncmp(previous, range.prefix.c_str(), prefixLength) != 0) {
        return nullptr;
    }
    long long x = 0;
    if (!indexOf(previous + prefixLength, range.letters, x)) {
        return nullptr;
    }
    // The successor in the run of distinct names: after x where it first
    // appears, the next value that no earlier item gave. A value that repeats
    // is written once, so the walk ends also when items overlap.
    int first = firstHolder(range, x);
    if (first < 0) {
        return nullptr;
    }
    for (size_t i = static_cast<size_t>(first); i < range.items.size(); ++i) {
        const Item& item = range.items[i];
        long long top =
            item.range && item.high.value > item.low.value ? item.high.value : item.low.value;
        long long from = static_cast<int>(i) == first ? x + 1 : item.low.value;
        for (long long v = from; v <= top; ++v) {
            if (firstHolder(range, v) == static_cast<int>(i)) {
                writeName(previous, range, v);
                return previous;
            }
        }
    }
    return nullptr;
}

int isHostInRange_(const char* name, const char* expression) {
    if (name == nullptr || name[0] == '\0' || expression == nullptr || expression[0] == '\0') {
        return 0;
    }
    Range range;
    if (!parseRange(expression, range)) {
        return 0;
    }
    while (*name == ' ') {
        ++name;
    }
    size_t prefixLength = range.prefix.size();
    if (strlen(name) <= prefixLength || strncmp(name, range.prefix.c_str(), prefixLength) != 0) {
        return 0;
    }
    long long index = 0;
    if (!indexOf(name + prefixLength, range.letters, index)) {
        return 0;
    }
    for (const Item& item : range.items) {
        if (holds(item, index)) {
            return 1;
        }
    }
    return 0;
}
