// The name helpers of WKUtils: job-array index lists, array element lists,
// flow-array names and job names.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKUtils";

// a*x + b*y = gcd(a, b).
int64_t extendedGcd(int64_t a, int64_t b, int64_t& x, int64_t& y) {
    // The gcd of a and 0 is a itself, which is a*1 + 0*0.
    if (b == 0) {
        x = 1;
        y = 0;
        return a;
    }
    int64_t x1 = 0;
    int64_t y1 = 0;
    int64_t g = extendedGcd(b, a % b, x1, y1);
    // The inner call solved b*x1 + (a % b)*y1 = g; writing a % b as a - (a / b)*b gives these
    // factors for a and b. For 4 and 6 they come out as -1 and 1, with g = 2.
    x = y1;
    y = x1 - (a / b) * y1;
    return g;
}

// The smallest index that two ranges share, or -1. Worked out rather than
// listed, so that a range of a billion indexes costs no more than one of ten.
int64_t firstCommonIndex(const WKIndexRange& a, const WKIndexRange& b) {
    int64_t s1 = a.step;
    int64_t s2 = b.step;
    int64_t x = 0;
    int64_t y = 0;
    int64_t g = extendedGcd(s1, s2, x, y);
    int64_t diff = static_cast<int64_t>(b.start) - a.start;
    // The ranges can meet only if their starts differ by a multiple of g: 1-9:2 and 2-10:2 differ
    // by 1 with g = 2, so they share nothing.
    if (diff % g != 0) {
        return -1;
    }
    // a.start + s1 * k is in b's progression for k = (diff / g) * x modulo s2 / g.
    int64_t modulus = s2 / g;
    // Both factors are reduced first, so the product of two values below 2^31 fits in 64 bits. For
    // 1-20:4 and 3-30:6, x is -1 and modulus is 3: k is -1 here, becomes 2 below and gives first =
    // 9.
    int64_t k = ((diff / g) % modulus) * (x % modulus) % modulus;
    if (k < 0) {
        k += modulus;
    }
    int64_t first = a.start + s1 * k;
    int64_t period = s1 * modulus;
    int64_t low = std::max<int64_t>(a.start, b.start);
    // Shared indexes repeat every period, the least common multiple of the steps, so first is
    // lifted by whole periods to the later start. For 1-20:2 and 10-20:3 it goes from 1 by 12 to
    // 13.
    if (first < low) {
        first += (low - first + period - 1) / period * period;
    }
    return first <= std::min<int64_t>(a.end, b.end) ? first : -1;
}

}  // namespace

// Reads the digits from position from up to, but not including, to. An empty span gives 0; a
// position outside the text, a character that is no digit or a value above INT32_MAX gives -1. A
// caller that needs an index of at least 1 refuses both with one test.
int WKUtils::parseIndexNumber(int from, int to, const std::string& text) {
    int64_t value = 0;
    for (int i = from; i < to; ++i) {
        if (i < 0 || static_cast<size_t>(i) >= text.size() ||
            !isdigit(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) {
            return -1;
        }
        value = value * 10 + (text[static_cast<size_t>(i)] - '0');
        // Tested after each digit, so value cannot overflow its 64 bits however long the text is.
        if (value > INT32_MAX) {
            return -1;
        }
    }
    return static_cast<int>(value);
}

namespace {

// The start, end and step texts of an entry, as positions for parseIndexNumber.
struct EntryParts {
    int start = 0;
    int end = 0;
    int step = 1;
};

// Cuts "1-9:2" at its first dash and first colon into 1, 9 and 2. Nothing is refused here: a bad
// part stays 0 or -1 for the caller to judge.
EntryParts readEntry(const std::string& entry) {
    EntryParts parts;
    int length = static_cast<int>(entry.size());
    size_t dash = entry.find('-');
    size_t colon = entry.find(':');
    if (dash == std::string::npos) {
        parts.start = parts.end = WKUtils::parseIndexNumber(0, length, entry);
        return parts;
    }
    int d = static_cast<int>(dash);
    parts.start = WKUtils::parseIndexNumber(0, d, entry);
    if (colon == std::string::npos) {
        parts.end = WKUtils::parseIndexNumber(d + 1, length, entry);
        return parts;
    }
    int c = static_cast<int>(colon);
    parts.end = WKUtils::parseIndexNumber(d + 1, c, entry);
    parts.step = WKUtils::parseIndexNumber(c + 1, length, entry);
    return parts;
}

}  // namespace

// The parts are checked before the range is compared, because firstCommonIndex divides by values
// made from the steps and needs them to be at least 1. An entry that throws adds nothing, but
// ranges keeps the entries accepted before it.
void addIndices(const std::string& entry, std::vector<WKIndexRange>& seen,
                std::vector<WKIndexRange>& ranges) {
    EntryParts parts = readEntry(entry);
    if (parts.start < 1) {
        throw WKCommonException(25, 3) << entry << "start";
    }
    if (parts.end < 1) {
        throw WKCommonException(25, 3) << entry << "end";
    }
    if (parts.step < 1) {
        throw WKCommonException(25, 3) << entry << "step";
    }
    if (parts.end < parts.start) {
        throw WKCommonException(26, 3) << entry << parts.end << parts.start;
    }
    logMessage(kSource, 7, "%s: token <%s>: start<%d>, end<%d>, step<%d>", "addIndices",
               entry.c_str(), parts.start, parts.end, parts.step);
    WKIndexRange range{parts.start, parts.end, parts.step};
    // The first index of this entry that an earlier entry already named.
    int64_t duplicate = -1;
    for (const WKIndexRange& earlier : seen) {
        int64_t common = firstCommonIndex(range, earlier);
        // Keeps the smallest shared index over all earlier entries, whatever their order.
        if (common >= 0 && (duplicate < 0 || common < duplicate)) {
            duplicate = common;
        }
    }
    if (duplicate >= 0) {
        throw WKCommonException(27, 3) << entry << static_cast<int>(duplicate);
    }
    seen.push_back(range);
    ranges.push_back(range);
}

void parseIndexList(const std::string& text, std::vector<WKIndexRange>& ranges) {
    logMessage(kSource, 9, "%s: indexListIn %s", "parseIndexList", text.c_str());
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        throw WKCommonException(24, 3) << text;
    }
    std::string inner = text.substr(1, text.size() - 2);
    WKUtils::trimWhitespace(inner);
    if (inner.empty()) {
        throw WKCommonException(24, 3) << text;
    }
    std::list<std::string> entries;
    WKStringTokenizer::split(inner, entries, ",");
    // Starts empty for each list, so duplicates are looked for within this text only, not among
    // what ranges already held.
    std::vector<WKIndexRange> seen;
    for (const std::string& entry : entries) {
        logMessage(kSource, 9, "%s: token  %s", "parseIndexList", entry.c_str());
        addIndices(entry, seen, ranges);
    }
}

// "1-10:3" gives (10 - 1) / 3 + 1 = 4, for 1, 4, 7 and 10. An entry without a dash counts as one,
// whatever its text.
int WKUtils::countIndexes(const std::string& entry) {
    EntryParts parts = readEntry(entry);
    if (entry.find('-') == std::string::npos) {
        return 1;
    }
    // A step below 1 stands for no index at all rather than a division by zero.
    if (parts.step < 1) {
        return 0;
    }
    return (parts.end - parts.start) / parts.step + 1;
}

// Compares the number of indexes entry by entry, not the indexes: "[1-3]" matches "[4-6]", but
// "[1-4]" does not match "[1-2,3-4]", which has two entries.
bool WKUtils::sameArrayShape(const std::string& a, const std::string& b) {
    auto inner = [](const std::string& text) {
        return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
    };
    std::list<std::string> first;
    std::list<std::string> second;
    WKStringTokenizer::split(inner(a), first, ",");
    WKStringTokenizer::split(inner(b), second, ",");
    // The loop below tests only x for the end, so both lists must be equally long.
    if (first.size() != second.size()) {
        return false;
    }
    for (auto x = first.begin(), y = second.begin(); x != first.end(); ++x, ++y) {
        // A variable reference is known only when the job runs.
        if (x->find("#{") != std::string::npos || y->find("#{") != std::string::npos) {
            continue;
        }
        if (countIndexes(*x) != countIndexes(*y)) {
            return false;
        }
    }
    return true;
}

namespace {

// An end of an element range: a number (or a text atoi reads as one) that an
// int holds; a larger one is a malformed token rather than a wrapped index.
bool indexInRange(const std::string& text) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

// Single elements keep their text while ranges are written out: "a,3-5" gives a, 3, 4 and 5. A
// token that cannot be read empties out, including what it held before the call.
void WKUtils::parseArrayElements(const std::string& text, std::list<std::string>& out) {
    std::list<std::string> pieces;
    splitAtChar(text, ',', pieces);
    for (const std::string& piece : pieces) {
        std::list<std::string> parts;
        splitAtChar(piece, '-', parts);
        if (parts.size() == 1) {
            out.push_back(parts.front());
        } else if (parts.size() == 2 && indexInRange(parts.front()) && indexInRange(parts.back())) {
            // In 64 bits: a range that ends at the largest int must not wrap.
            const int64_t from = std::strtoll(parts.front().c_str(), nullptr, 10);
            const int64_t to = std::strtoll(parts.back().c_str(), nullptr, 10);
            // A range that runs downwards adds nothing, and leading zeros are lost: "08-10" gives
            // 8, 9 and 10.
            for (int64_t i = from; i <= to; ++i) {
                out.push_back(std::to_string(i));
            }
        } else {
            logMessage(kSource, 3, "%s: Error parsing token %s in %s",
                       "WKUtils::parseArrayElements", piece.c_str(), text.c_str());
            out.clear();
            return;
        }
    }
}

// Drops each parenthesised part and joins the rest: "flow(1)sub(2)x" gives "flowsubx".
std::string stripFlowArrayIndex(const std::string& name) {
    logMessage(kSource, 10, "stripFlowArrayIndex: Entered, Original Name=\"%s\"", name.c_str());
    size_t left = name.find('(');
    if (left == std::string::npos) {
        logMessage(kSource, 10, "stripFlowArrayIndex: Finished, Unmodified, New Name=\"%s\"",
                   name.c_str());
        return name;
    }
    std::string result = name.substr(0, left);
    while (left != std::string::npos) {
        size_t right = name.find(')', left);
        if (right == std::string::npos) {
            // A "(" that is never closed ends the result there: "flow(1" gives "flow".
            break;
        }
        size_t start = right + 1;
        size_t next = name.find('(', start);
        logMessage(kSource, 10,
                   "stripFlowArrayIndex: loop start, newName=\"%s\", startSeg=%d, leftDelim=%d",
                   result.c_str(), static_cast<int>(start), static_cast<int>(left));
        result += name.substr(start, next == std::string::npos ? std::string::npos : next - start);
        left = next;
    }
    logMessage(kSource, 10, "stripFlowArrayIndex: Finished, Modified, New Name=\"%s\"",
               result.c_str());
    return result;
}

bool WKUtils::isJobNameChar(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '#' || c == '-' || c == '.' || c == '_' ||
           c == '{' || c == '}';
}

bool WKUtils::isValidJobName(const std::string& name) {
    // References need their own test: '#', '{' and '}' are all name characters, so the loop below
    // would accept "#{x}".
    if (name.empty() || containsVariableReference(name)) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (isJobNameChar(name[i])) {
            continue;
        }
        bool escape = name[i] == '\\' && i + 5 < name.size() && name[i + 1] == 'u';
        if (escape) {
            for (size_t h = i + 2; h < i + 6; ++h) {
                escape = escape && isxdigit(static_cast<unsigned char>(name[h]));
            }
        }
        if (!escape) {
            return false;
        }
        i += 5;
    }
    return true;
}
