/*
 * Checks and matches address patterns, which are whitespace-separated lists of IPv4 or IPv6 words
 * whose components may be numbers, ranges such as 10-20, or a star. Each word is first classified
 * by its punctuation, then split into components that are tested one by one, as decimal for IPv4
 * and hexadecimal for IPv6. Validation and matching are separate: the matcher does not validate a
 * pattern first, so callers that need strict syntax must validate it themselves. The host filter
 * at the end keeps valid and rejected words in one process-wide variable, with no locking here.
 */
#include "batchlib/base/addrRange.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"

namespace {

// Sizes both the cut in workCopy and the static buffer of expandIPv6Text_.
constexpr size_t kWorkSize = 2048;
constexpr const char* kMappedPrefix = "::ffff:";

enum WordKind { KIND_NONE, KIND_V4, KIND_V6 };

// A work copy, cut at 2047 characters.
std::string workCopy(const char* text) {
    std::string copy(text != nullptr ? text : "");
    if (copy.size() > kWorkSize - 1) {
        copy.resize(kWorkSize - 1);
    }
    return copy;
}

// The words of a pattern's work copy.
std::vector<std::string> words(const char* pattern) {
    return wordsOf_(workCopy(pattern), " \t\n\v\f\r");
}

bool mapped(std::string& text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    if (text.compare(0, strlen(kMappedPrefix), kMappedPrefix) != 0) {
        return false;
    }
    std::string rest = text.substr(strlen(kMappedPrefix));
    return rest.find('.') != std::string::npos &&
           rest.compare(0, strlen(kMappedPrefix), kMappedPrefix) != 0;
}

// The word's family; a mapped IPv4 word is replaced by its IPv4 part.
WordKind classify(std::string& word) {
    if (mapped(word)) {
        word = word.substr(strlen(kMappedPrefix));
        return KIND_V4;
    }
    // The dot is looked for before the colon, so an unmapped word holding both counts as IPv4.
    if (word.find('.') != std::string::npos) {
        return KIND_V4;
    }
    if (word.find(':') != std::string::npos) {
        return KIND_V6;
    }
    // Neither separator: a lone component such as "10", "ff" or "*", whose family the caller has
    // to settle.
    return KIND_NONE;
}

// Components split at the separator; one at the very end ends the word.
std::vector<std::string> components(const std::string& word, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    // Empty components inside the word are kept but one after a final separator is not: "1..2"
    // gives "1", "", "2", while "1." gives just "1". An empty word gives no components.
    while (at < word.size()) {
        size_t end = word.find(separator, at);
        if (end == std::string::npos) {
            end = word.size();
        }
        out.push_back(word.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A number of the base made only of its digits (empty reads as 0); -1 for
// anything else or a value past the 32-bit range.
long parseNumber(const std::string& text, int base) {
    long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && isxdigit(static_cast<unsigned char>(c))) {
            digit = tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return -1;
        }
        value = value * base + digit;
        // Tested after every digit, so the value is rejected before another multiplication can
        // build on it.
        if (value > 2147483647L) {
            return -1;
        }
    }
    return value;
}

// Unlike parseNumber, refuses empty text, which is how validation tells a missing number from a
// zero.
bool allDigits(const std::string& text, int base) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!(base == 16 ? isxdigit(static_cast<unsigned char>(c))
                         : isdigit(static_cast<unsigned char>(c)))) {
            return false;
        }
    }
    return true;
}

// Without a dash both ends receive the whole text, so a single number becomes a range of one
// value. The flag lets validation tell "5" from "5-5".
void splitRange(const std::string& range, std::string* low, std::string* high, bool* dashed) {
    const char* dash = dbcsStrchr_(range.c_str(), '-');
    *dashed = dash != nullptr;
    if (dash == nullptr) {
        *low = range;
        *high = range;
        return;
    }
    size_t at = static_cast<size_t>(dash - range.c_str());
    *low = range.substr(0, at);
    *high = range.substr(at + 1);
}

// Works on a copy because classify rewrites the word, while the log messages show it as it was
// given.
bool validWord(const std::string& original) {
    std::string word = original;
    WordKind kind = classify(word);
    std::vector<std::string> parts;
    size_t allowed;
    int family;
    if (kind == KIND_V4) {
        parts = components(word, '.');
        allowed = 4;
        family = VY_ADDR_DECIMAL;
    } else if (kind == KIND_V6) {
        size_t gap = word.find("::");
        // The search resumes one character after the first gap, so ":::" is refused as well as two
        // separate gaps. This refusal is not logged.
        if (gap != std::string::npos && word.find("::", gap + 1) != std::string::npos) {
            return false;
        }
        family = VY_ADDR_HEX;
        if (gap == std::string::npos) {
            parts = components(word, ':');
            allowed = 8;
        } else {
            parts = components(word.substr(0, gap), ':');
            std::vector<std::string> after = components(word.substr(gap + 2), ':');
            parts.insert(parts.end(), after.begin(), after.end());
            // A gap after leading groups must stand for at least one group, leaving room for seven
            // written ones.
            allowed = gap == 0 ? 8 : 7;
        }
    } else {
        parts.push_back(word);
        allowed = 1;
        family = VY_ADDR_HEX;
    }
    if (parts.size() > allowed) {
        vy_syslog(LOG_ERR, "%s: too many fields in address range <%s>", "validateAddrRange",
                  original.c_str());
        return false;
    }
    // A word that yields no components, such as "::", is invalid.
    bool ok = !parts.empty();
    for (const std::string& part : parts) {
        ok = ok && validAddrComponent_(part.c_str(), family);
    }
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: invalid address range <%s>\n", "validateAddrRange",
                  original.c_str());
    }
    return ok;
}

}  // namespace

// Returns 1 when the value lies within the range, ends included: "10-20" holds "15" but not "21".
// Bad digits on either side, an empty value or an unknown family give 0. A lone star becomes both
// ends, 0 to 2147483647, and so accepts every number that parses.
int compareAddrValues(const char* range, const char* value, int family) {
    if ((family != VY_ADDR_DECIMAL && family != VY_ADDR_HEX) || range == nullptr ||
        value == nullptr) {
        return 0;
    }
    int base = family == VY_ADDR_DECIMAL ? 10 : 16;
    std::string lowText;
    std::string highText;
    bool dashed = false;
    splitRange(workCopy(range), &lowText, &highText, &dashed);
    long number = value[0] == '\0' ? -1 : parseNumber(value, base);
    long low = lowText == "*" ? 0 : parseNumber(lowText, base);
    long high = highText == "*" ? 2147483647L : parseNumber(highText, base);
    if (number < 0 || low < 0 || high < 0) {
        return 0;
    }
    return low <= number && number <= high ? 1 : 0;
}

// Accepts a number, a star or a range within 0-255 or 0-ffff. The low end may be left out ("-5"),
// but the high end may not ("5-"), and a reversed range such as "20-10" is refused.
int validAddrComponent_(const char* text, int family) {
    if (text == nullptr || (family != VY_ADDR_DECIMAL && family != VY_ADDR_HEX)) {
        return 0;
    }
    int base = family == VY_ADDR_DECIMAL ? 10 : 16;
    long bound = family == VY_ADDR_DECIMAL ? 255 : 0xffff;
    std::string lowText;
    std::string highText;
    bool dashed = false;
    splitRange(workCopy(text), &lowText, &highText, &dashed);
    long high = bound;
    if (dashed && highText != "*") {
        // The length limit counts leading zeros, so nine digits are refused even when their value
        // is small.
        if (!allDigits(highText, base) || highText.size() > 8) {
            return 0;
        }
        high = parseNumber(highText, base);
        if (high < 0 || high > bound) {
            return 0;
        }
    }
    if (lowText == "*" || (dashed && lowText.empty())) {
        return 1;
    }
    if (!allDigits(lowText, base) || lowText.size() > 8) {
        return 0;
    }
    long low = parseNumber(lowText, base);
    return low >= 0 && low <= bound && low <= high ? 1 : 0;
}

// A null or blank pattern is valid, since it has no word to refuse. The first bad word ends the
// check, so later ones are not logged.
int validateAddrRange(const char* pattern) {
    if (pattern == nullptr) {
        return 1;
    }
    for (const std::string& word : words(pattern)) {
        if (!validWord(word)) {
            return 0;
        }
    }
    return 1;
}

// Writes out the zero groups behind "::" so that groups can be compared by position: "fe80::1" has
// two groups, gains six zeros and becomes "fe80:0:0:0:0:0:0:1". The result lives in a static
// buffer that the next call overwrites, so copy it at once, as matchAddrRange_ does; concurrent
// calls would share it.
const char* expandIPv6Text_(const char* text) {
    static char expanded[kWorkSize];
    std::string in = workCopy(text);
    size_t gap = in.find("::");
    if (gap == std::string::npos) {
        snprintf(expanded, sizeof expanded, "%s", in.c_str());
        return expanded;
    }
    std::string before = in.substr(0, gap);
    std::string after = in.substr(gap + 2);
    size_t groups = components(before, ':').size() + components(after, ':').size();
    std::string out;
    if (!before.empty()) {
        out = before + ":";
    }
    for (size_t i = groups; i < 8; ++i) {
        out += "0:";
    }
    if (after.empty()) {
        // With nothing after the gap the last zero group leaves a trailing colon, which is
        // dropped: "fe80::" ends in ":0".
        if (!out.empty() && out.back() == ':') {
            out.pop_back();
        }
    } else {
        out += after;
    }
    snprintf(expanded, sizeof expanded, "%s", out.c_str());
    return expanded;
}

// Lower-cases the caller's own buffer, so the text must be writable.
int isMappedIPv4_(char* text) {
    if (text == nullptr) {
        return 0;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    std::string copy(text);
    return mapped(copy) ? 1 : 0;
}

int matchAddrRange_(const char* pattern, const char* address) {
    if (pattern == nullptr) {
        return 1;
    }
    if (address == nullptr || address[0] == '\0' || pattern[0] == '\0') {
        return 0;
    }
    std::string addr = workCopy(address);
    WordKind addrKind = classify(addr);
    if (addrKind == KIND_NONE) {
        return 0;
    }
    if (addrKind == KIND_V6) {
        addr = expandIPv6Text_(addr.c_str());
    }
    char separator = addrKind == KIND_V4 ? '.' : ':';
    int family = addrKind == KIND_V4 ? VY_ADDR_DECIMAL : VY_ADDR_HEX;
    std::vector<std::string> addrParts = components(addr, separator);
    // Taken by value because classify and the expansion change the word.
    for (std::string word : words(pattern)) {
        WordKind kind = classify(word);
        std::vector<std::string> parts;
        if (kind == KIND_NONE) {
            // A lone component that only hexadecimal reads is an IPv6 prefix.
            if (addrKind == KIND_V4 && !validAddrComponent_(word.c_str(), VY_ADDR_DECIMAL) &&
                validAddrComponent_(word.c_str(), VY_ADDR_HEX)) {
                continue;
            }
            parts.push_back(word);
        } else if (kind != addrKind) {
            continue;
        } else {
            if (kind == KIND_V6) {
                word = expandIPv6Text_(word.c_str());
            }
            parts = components(word, separator);
        }
        bool matched = true;
        // Stops at the shorter list, which makes a short word a prefix: "10.1" matches 10.1.2.3.
        // An IPv6 word with "::" has been expanded by now, so its zero groups must match too.
        for (size_t i = 0; i < parts.size() && i < addrParts.size(); ++i) {
            if (!compareAddrValues(parts[i].c_str(), addrParts[i].c_str(), family)) {
                matched = false;
                break;
            }
        }
        if (matched) {
            return 1;
        }
    }
    return 0;
}

// Tells whether some word could apply to the family. A lone component counts for either one; a
// null or blank list has none.
int addrListHasFamily_(const char* pattern, int family) {
    if (pattern == nullptr) {
        return 0;
    }
    for (std::string word : words(pattern)) {
        WordKind kind = classify(word);
        if (kind == KIND_NONE || (kind == KIND_V4 && family == AF_INET) ||
            (kind == KIND_V6 && family == AF_INET6)) {
            return 1;
        }
    }
    return 0;
}

// Owns both arrays and their strings, all from the C allocator, hence the release with free.
vyHostNetFilter vyrHostNetFilter = {0, nullptr, 0, nullptr};

void freeVyrHostNetFilter_(void) {
    for (int i = 0; i < vyrHostNetFilter.count; ++i) {
        free(vyrHostNetFilter.filters[i]);
    }
    for (int i = 0; i < vyrHostNetFilter.rejectedCount; ++i) {
        free(vyrHostNetFilter.rejected[i]);
    }
    free(vyrHostNetFilter.filters);
    free(vyrHostNetFilter.rejected);
    // Clearing the pointers and counts makes a repeated call harmless.
    vyrHostNetFilter = {0, nullptr, 0, nullptr};
}

// Replaces the whole filter. The old one is freed before the value is read, so the value must not
// point into it. Invalid words do not fail the call: they go to the rejected list, and -1 is
// returned when memory runs out.
int setVyrHostNetFilter_(const char* value) {
    freeVyrHostNetFilter_();
    const std::vector<std::string> all = words(value);
    if (all.empty()) {
        return 0;
    }
    // Each list can hold every word.
    auto** filters = static_cast<char**>(calloc(all.size(), sizeof(char*)));
    auto** rejected = static_cast<char**>(calloc(all.size(), sizeof(char*)));
    if (filters == nullptr || rejected == nullptr) {
        free(filters);
        free(rejected);
        vyerrno = 23;
        return -1;
    }
    vyrHostNetFilter.filters = filters;
    vyrHostNetFilter.rejected = rejected;
    for (const std::string& word : all) {
        char* copy = strdup(word.c_str());
        if (validateAddrRange(word.c_str()) != 0) {
            if (copy == nullptr) {
                // The arrays already belong to the global and the counts cover only filled slots,
                // so this releases everything stored so far.
                freeVyrHostNetFilter_();
                vyerrno = 23;
                return -1;
            }
            filters[vyrHostNetFilter.count++] = copy;
        } else {
            rejected[vyrHostNetFilter.rejectedCount++] = copy;
        }
    }
    return 0;
}
