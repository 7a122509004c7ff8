/*
 * Turns host name patterns such as "node[8-23]" or "node*" into regular expressions and works out
 * member lists that exclude hosts with "~". convertToRegExp builds the expression text and gives
 * it to a compile hook; handleRegMember and resolveBatchNegHosts use it for the patterns of a
 * member list. preprocess_reg_exp runs earlier on raw text and rewrites ranges with leading zeros,
 * which the conversion refuses, into pieces it accepts. The functions share the three hooks and
 * the vyqerrno code, where 249 marks a refused pattern and 55 lost memory, so callers clear
 * vyqerrno before a conversion whose verdict they need.
 */
#include "batchlib/conf/hostPatterns.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/hostList.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/userGroups.h"

namespace {

// The regular-expression engine is plugged in through these three pointers. Until they are set,
// convertToRegExp still checks its pattern but returns null for anything except a lone "*", and
// regexMatches answers 0.
regexCompileFn compileHook = nullptr;
regexReleaseFn releaseHook = nullptr;
regexMatchFn matchHook = nullptr;

bool tracing() {
    return (logclass & LC_TRACE) != 0;
}

// Words whose blanks inside "[" "]" belong to the word, as a condensed
// expression may be written "node[1, 3]".
std::vector<std::string> splitBracketWords(const char* text) {
    // Blanks split words only at depth zero, so "node[1, 3] hostA" gives two words. A "[" that is
    // never closed keeps the rest of the text in one word, and a "]" without an opening one is an
    // ordinary character.
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '[') {
            ++depth;
        } else if (*at == ']' && depth > 0) {
            --depth;
        }
        if (depth == 0 && isspace(static_cast<unsigned char>(*at))) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            continue;
        }
        word += *at;
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

char* copyText(const std::string& text) {
    return strdup(text.c_str());
}

// Marks the pattern as refused unless memory has already run out. Callers treat 55 as fatal and
// 249 as bad syntax, so the 55 must survive.
void refuse() {
    if (vyqerrno != 55) {
        vyqerrno = 249;
    }
}

// The regular-expression value of a bracket's content; false when refused.
bool rangeValue(const std::string& range, std::string* value) {
    // A "-" is looked for first and ":" only when there is none, so "1-5" and "1:5" mean the same
    // range.
    size_t cut = range.find('-');
    if (cut == std::string::npos) {
        cut = range.find(':');
    }
    std::string low = range.substr(0, cut);
    // Nine digits at most keep the later atoi within an int. A lone "0" is a valid low end, but
    // "08" is refused because the numeric conversion would lose its zero; preprocess_reg_exp
    // rewrites such ranges beforehand.
    if (!isDigits_(low.c_str()) || low.size() > 9 || (low[0] == '0' && low.size() > 1)) {
        return false;
    }
    if (cut == std::string::npos) {
        *value = low;
        return true;
    }
    // Everything after the first separator is the high end, so "1-3-5" leaves "3-5" here and is
    // refused for its second separator. A high end starting with 0 is refused too, even a lone
    // "0".
    std::string high = range.substr(cut + 1);
    if (high.find_first_of("-:") != std::string::npos || !isDigits_(high.c_str()) ||
        high.size() > 9 || high[0] == '0') {
        return false;
    }
    int lowNum = atoi(low.c_str());
    int highNum = atoi(high.c_str());
    // A range running backwards is refused. Equal ends pass and give the number itself, since the
    // range builder would have no differing digit to work on.
    if (lowNum > highNum) {
        return false;
    }
    *value = lowNum == highNum ? low : std::string(numRangeToRegExp(lowNum, highNum));
    return true;
}

// Without a release hook the value is handed to free, so a compile hook installed alone must
// return malloc'd memory.
void releaseCompiled(void* compiled) {
    if (compiled == nullptr) {
        return;
    }
    if (releaseHook != nullptr) {
        releaseHook(compiled);
    } else {
        free(compiled);
    }
}

bool hasStar(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "*") {
            return true;
        }
    }
    return false;
}

}  // namespace

// The two hooks belong together: a value has to be released by the partner of the hook that
// compiled it. Release compiled values before installing another pair.
void setRegexCompileHook(regexCompileFn compile, regexReleaseFn release) {
    compileHook = compile;
    releaseHook = release;
}

void releaseRegexValue(void* compiled) {
    releaseCompiled(compiled);
}

void setRegexMatchHook(regexMatchFn match) {
    matchHook = match;
}

// An absent hook, a null value and an empty name all count as no match. Otherwise the hook's own
// number is passed on, and resolveBatchNegHosts reads above zero as a match.
int regexMatches(void* compiled, const char* name) {
    if (matchHook == nullptr || compiled == nullptr || name == nullptr || name[0] == '\0') {
        return 0;
    }
    return matchHook(compiled, name, 0);
}

// Returns a static buffer that the next call overwrites, so the callers append it to a string at
// once. Equal ends give a bare digit: 9 and 9 make "9", 0 and 4 make "[0-4]".
const char* digitRangeText(int low, int high) {
    static char text[32];
    if (low == high) {
        snprintf(text, sizeof text, "%d", low);
    } else {
        snprintf(text, sizeof text, "[%d-%d]", low, high);
    }
    return text;
}

// Builds alternatives that together cover low to high: from low up to the next round number, from
// the last round number up to high, and the full blocks between them. For 8 to 23 these are
// "[8-9]", "2[0-3]" and "1[0-9]", giving "([8-9]|2[0-3]|1[0-9])". The text is static and lasts
// until the next call, so copy it at once. Expects low below high and neither negative.
const char* numRangeToRegExp(int low, int high) {
    static std::string text;
    text.clear();
    std::string highDigits = std::to_string(high);
    int n = static_cast<int>(highDigits.size());
    // The run of equal digits at the top of both numbers.
    std::string prefix;
    long long scale = 1;
    // Goes from the last digit to the first and starts again at each difference, so only the
    // leading run of equal digits survives. For 105 and 125 the matching 5 is dropped at the tens
    // and "1" remains.
    for (int i = 0; i < n; ++i, scale *= 10) {
        int h = static_cast<int>((high / scale) % 10);
        int l = static_cast<int>((low / scale) % 10);
        if (h == l) {
            prefix.insert(prefix.begin(), static_cast<char>('0' + h));
        } else {
            prefix.clear();
        }
    }
    // The common digits are written once in front and subtracted from both ends. For 120 to 125
    // the prefix is "12", the rest is 0 to 5 with one digit, and the result is "12([0-5])".
    if (!prefix.empty()) {
        long long shift = 1;
        for (int i = 0; i < n - static_cast<int>(prefix.size()); ++i) {
            shift *= 10;
        }
        long long value = atoll(prefix.c_str()) * shift;
        low = static_cast<int>(low - value);
        high = static_cast<int>(high - value);
        n -= static_cast<int>(prefix.size());
    }
    text = prefix + "(";
    bool first = true;
    auto item = [&first](const std::string& piece) {
        if (!first) {
            text += "|";
        }
        text += piece;
        first = false;
    };
    std::string tail;
    long long power = 10;
    for (int p = 1; p <= n - 1; ++p, power *= 10) {
        int digit = static_cast<int>((low / (power / 10)) % 10);
        // The last digit always gets an item, because that is the one that includes low itself. At
        // higher places low's own digit is already covered, so the item starts one above it, and a
        // 9 leaves nothing to add.
        if (digit < 9 || p == 1) {
            long long higher = low / power;
            std::string head;
            // After a prefix the remaining digits have a fixed width, so zeros must be written
            // out: 1003 to 1250 has prefix "1" and its first item is "00[3-9]". Without a prefix
            // the numbers have no leading zeros, and a zero head is left out.
            if (!prefix.empty()) {
                head = std::to_string(higher);
                if (static_cast<int>(head.size()) < n - p) {
                    head.insert(0, static_cast<size_t>(n - p) - head.size(), '0');
                }
            } else if (higher != 0) {
                head = std::to_string(higher);
            }
            item(head + digitRangeText(digit + (tail.empty() ? 0 : 1), 9) + tail);
        }
        tail += "[0-9]";
    }
    tail.clear();
    power = 10;
    for (int p = 1; p <= n - 1; ++p, power *= 10) {
        int digit = static_cast<int>((high / (power / 10)) % 10);
        // The mirror of the loop above, for the high end. The last digit includes high itself; at
        // higher places the item stops one below high's digit, and a 0 there leaves nothing to
        // add.
        if (digit > 0 || p == 1) {
            item(std::to_string(high / power) + digitRangeText(0, digit - (tail.empty() ? 0 : 1)) +
                 tail);
        }
        tail += "[0-9]";
    }
    long long top = power / 10;
    int lowLead = static_cast<int>(low / top);
    int highLead = static_cast<int>(high / top);
    // Covers the leading digits strictly between those of low and high, where the lower places may
    // be anything. With a single digit there were no end items, so the class includes both ends: 3
    // to 7 gives "[3-7]".
    if (highLead - lowLead > 1 || n == 1) {
        int c = tail.empty() ? 0 : 1;
        if (lowLead + 1 == highLead - 1 && !tail.empty()) {
            item(std::to_string(lowLead + 1) + tail);
        } else {
            item("[" + std::to_string(lowLead + c) + "-" + std::to_string(highLead - c) + "]" +
                 tail);
        }
    }
    text += ")";
    return text.c_str();
}

// Each word of the pattern becomes an anchored alternative joined by "|", and the whole goes to
// the compile hook once. Null means a refusal (249), no compile hook, or a null pattern, so a
// caller must look at vyqerrno to tell them apart. The caller owns the result.
void* convertToRegExp(const char* pattern) {
    if (pattern == nullptr) {
        return nullptr;
    }
    std::vector<std::string> words = wordsOf_(pattern, VY_WHITE_SPACE);
    // One bare "*" makes the other words pointless, as it takes in every host. The answer is then
    // an allocated empty text that has not been through the compile hook, so it must not be given
    // to the match hook.
    if (hasStar(words)) {
        return strdup("");
    }
    std::string out;
    for (size_t w = 0; w < words.size(); ++w) {
        std::string word;
        for (char c : words[w]) {
            word += c == '*' ? std::string(".*") : std::string(1, c);
        }
        if (w > 0) {
            out += "|";
        }
        size_t open = word.find('[');
        size_t close = open != std::string::npos ? word.find(']', open) : std::string::npos;
        // Only one bracket group per word can be converted; "a[1-2]b[3-4]" is refused here.
        // preprocess_reg_exp expands such words into plain names first.
        if (close != std::string::npos && word.find('[', close) != std::string::npos) {
            vyqerrno = 249;
            return nullptr;
        }
        // A plain name is cut at its first dot and matched with or without a domain: "hostA.dom"
        // becomes "^hostA$|^hostA[.].*", so hostA under another domain matches too, but hostAB
        // does not.
        if (!isHostPattern(word.c_str())) {
            std::string name = word.substr(0, word.find('.'));
            out += "^" + name + "$|^" + name + "[.].*";
            continue;
        }
        out += "^";
        if (close == std::string::npos) {
            out += word;
        } else {
            std::string value;
            // With a valid range, "node[8-23]" ends up as "^node([8-9]|2[0-3]|1[0-9])($|[.].*)". A
            // refused range drops the whole pattern, not just this word.
            if (!rangeValue(word.substr(open + 1, close - open - 1), &value)) {
                refuse();
                return nullptr;
            }
            out += word.substr(0, open) + value + word.substr(close + 1);
        }
        // The ending lets a domain follow the name but no further digits or letters, so
        // "node[1-2]" does not match node11. A word ending in a star already accepts whatever
        // follows.
        if (word.back() != '*') {
            out += "($|[.].*)";
        }
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: Converted <%s> to <%s>", "convertToRegExp", pattern, out.c_str());
    }
    // Returns null without touching vyqerrno. preprocess_reg_exp relies on this: with no hook
    // installed it can still tell a well-formed pattern from a refused one.
    if (compileHook == nullptr) {
        return nullptr;
    }
    void* compiled = compileHook(out.c_str());
    if (compiled == nullptr) {
        vyqerrno = 249;
    }
    return compiled;
}

// Returns -1 only when memory ran out. A refused pattern returns 0 with its slot null and vyqerrno
// 249. The exclude side is converted first and may be set when the include side fails, so the
// caller must release both slots even after -1.
int handleRegMember(const char* member, void** include, void** exclude) {
    *include = nullptr;
    *exclude = nullptr;
    if (member == nullptr) {
        return 0;
    }
    std::string includeText;
    std::string excludeText;
    for (const std::string& word : wordsOf_(member, VY_WHITE_SPACE)) {
        if (!isHostPattern(word.c_str())) {
            continue;
        }
        bool negative = word[0] == '~';
        std::string name = negative ? word.substr(1) : word;
        std::string& side = negative ? excludeText : includeText;
        if (negative) {
            const hostConfEnt* host = findHostEntry(name.c_str());
            // Both the spelling in the list and the one in the host table go into the index, so a
            // later look-up through isKnownHost succeeds for either.
            if (host != nullptr && nameIndexIsOn()) {
                int isNew = 0;
                h_addEnt_(hostNameIndex, name.c_str(), &isNew);
                h_addEnt_(hostNameIndex, host->host, &isNew);
            }
            if (host == nullptr) {
                vy_syslog(LOG_DEBUG3, "isHostName: <%s> is not a vyqatch server host name",
                          name.c_str());
            }
        }
        if (name.find(',') == std::string::npos) {
            side += " " + name;
        } else {
            char* split = splitBracketList(name.c_str(), 2);
            if (split != nullptr) {
                side += split;
                free(split);
            }
        }
    }
    if (!excludeText.empty()) {
        *exclude = convertToRegExp(excludeText.c_str());
        if (*exclude == nullptr && vyqerrno == 55) {
            return -1;
        }
    }
    if (!includeText.empty()) {
        *include = convertToRegExp(includeText.c_str());
        if (*include == nullptr && vyqerrno == 55) {
            return -1;
        }
    }
    return 0;
}

// Returns the number of comma-separated items and stores an allocated list that the caller frees.
// Without a comma the list is the word itself after a blank. When the bracket list cannot be split
// the stored text is empty, so check the text and not only the count. Zero means the copy failed.
int split_multi_pattern(const char* word, char** result) {
    *result = nullptr;
    int items = 1;
    for (const char* at = word; *at != '\0'; ++at) {
        items += *at == ',' ? 1 : 0;
    }
    if (items > 1) {
        char* split = splitBracketList(word, 2);
        *result = copyText(split != nullptr ? std::string(" ") + split : std::string());
        free(split);
    } else {
        *result = copyText(std::string(" ") + word);
    }
    if (*result == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "split_multi_pattern", "calloc",
                  static_cast<int>(2 * strlen(word) + 1));
        vyqerrno = 97;
        return 0;
    }
    return items;
}

// Moves leading zeros out of a range and returns how many. A single number keeps its last digit:
// "007" gives 2 and "7", "000" gives 2 and "0". A range loses only zeros both ends share:
// "008-012" gives 1 and "08-12". A ":" comes out as "-".
int extract_leading_zeros(const char* range, char** result) {
    std::string text(range);
    size_t cut = text.find_first_of("-:");
    int zeros = 0;
    if (cut == std::string::npos) {
        while (zeros + 1 < static_cast<int>(text.size()) && text[zeros] == '0') {
            ++zeros;
        }
        *result = copyText(text.substr(zeros));
        return zeros;
    }
    std::string low = text.substr(0, cut);
    std::string high = text.substr(cut + 1);
    while (zeros + 1 < static_cast<int>(low.size()) && zeros + 1 < static_cast<int>(high.size()) &&
           low[zeros] == '0' && high[zeros] == '0') {
        ++zeros;
    }
    *result = copyText(low.substr(zeros) + "-" + high.substr(zeros));
    return zeros;
}

// The answer 2 asks for a split: the low end still has a leading zero and the high end is at least
// as long, as in "08-12". The answer 1 means usable as it is, and 0 means the high end is shorter
// than the low one.
int rangeNeedsSplit(const char* range) {
    std::string text(range);
    size_t cut = text.find_first_of("-:");
    if (cut == std::string::npos) {
        return 1;
    }
    std::string low = text.substr(0, cut);
    std::string high = text.substr(cut + 1);
    if (low.size() > 1 && low[0] == '0') {
        return high.size() >= low.size() ? 2 : 0;
    }
    return 1;
}

// Cuts at the point where the leading zero disappears: "08-12" gives "08-09" and "10-12". An end
// that meets the cut becomes a single number, so "09-10" gives "09" and "10". The low end must not
// be empty, as its length minus one sets the number of filler digits; adjust_reg_exp calls this
// only for low ends of two digits or more.
void split_range(const char* range, char** low, char** high) {
    std::string text(range);
    size_t cut = text.find_first_of("-:");
    std::string lowText = text.substr(0, cut);
    std::string highText = cut == std::string::npos ? lowText : text.substr(cut + 1);
    size_t digits = lowText.size();
    std::string lowEnd = "0" + std::string(digits - 1, '9');
    std::string highStart = "1" + std::string(digits - 1, '0');
    *low = copyText(lowEnd == lowText ? lowText : lowText + "-" + lowEnd);
    *high = copyText(highStart == highText ? highText : highStart + "-" + highText);
}

// Moves the zeros of a range into the text before the bracket. "node" with "008-100" becomes
// "node00[8-9] node0[10-99] node[100] ", each piece followed by a blank. Returns null when memory
// runs out; otherwise the caller frees the text.
char* adjust_reg_exp(const char* prefix, const char* range, const char* suffix) {
    char* rest = nullptr;
    int zeros = extract_leading_zeros(range, &rest);
    if (rest == nullptr) {
        return nullptr;
    }
    std::string head = std::string(prefix) + std::string(static_cast<size_t>(zeros), '0');
    std::string tail = suffix != nullptr ? suffix : "";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s,%d: enter: %s[%s]%s.", "adjust_reg_exp", __LINE__, prefix, range,
                  tail.c_str());
    }
    std::string out;
    if (rangeNeedsSplit(rest) == 2) {
        char* low = nullptr;
        char* high = nullptr;
        split_range(rest, &low, &high);
        if (low == nullptr || high == nullptr) {
            free(low);
            free(high);
            free(rest);
            return nullptr;
        }
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s,%d, split range %s to %s and %s.", "adjust_reg_exp", __LINE__,
                      rest, low, high);
        }
        // The lower half begins with a zero at both ends, so the nested call strips at least one
        // digit and the recursion ends. The upper half starts with 1 and needs no more work.
        char* lower = adjust_reg_exp(head.c_str(), low, suffix);
        if (lower == nullptr) {
            free(low);
            free(high);
            free(rest);
            return nullptr;
        }
        out = std::string(lower) + head + "[" + high + "]" + tail + " ";
        free(lower);
        free(low);
        free(high);
    } else {
        out = head + "[" + rest + "]" + tail + " ";
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s,%d, leave: %s[%s]%s, adjusted_exp: %s.", "adjust_reg_exp",
                  __LINE__, prefix, range, tail.c_str(), out.c_str());
    }
    free(rest);
    return copyText(out);
}

// Rewrites a member list in two passes: words with several bracket groups are expanded to names,
// then each remaining pattern is tried and adjusted if refused. Returns 1 with an allocated list,
// or 0 for null, blank or malformed text and for lost memory. The result is not written on the
// early exits, so the caller should set it to null beforehand.
int preprocess_reg_exp(const char* text, char** result) {
    static const char kFn[] = "preprocess_reg_exp";
    if (text == nullptr || result == nullptr) {
        return 0;
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s,%d: enter: %s.", kFn, __LINE__, text);
    }
    std::string first;
    for (const std::string& word : splitBracketWords(text)) {
        size_t brackets = 0;
        for (char c : word) {
            brackets += (c == '[' || c == ']') ? 1 : 0;
        }
        // Up to two bracket characters means one group at most, which the conversion can handle.
        // Plain words pass through as they are.
        if (!isHostPattern(word.c_str()) || brackets <= 2) {
            first += " " + word;
            continue;
        }
        // Several bracket groups: the names themselves, within a bound so that
        // one line cannot ask for more names than memory holds.
        int count = 0;
        int err = 0;
        char** names = condensedExpand_(word.c_str(), &count, VY_MAX_PATTERN_NAMES, &err);
        if (names == nullptr) {
            vyqerrno = 249;
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s,%d: leave for illegal format: %s(%d).", kFn, __LINE__,
                          word.c_str(), err);
            }
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            first += std::string(" ") + names[i];
        }
        freeNameArray(names, count);
    }
    if (first.empty()) {
        return 0;
    }
    std::string out;
    for (const std::string& word : wordsOf_(first.c_str(), VY_WHITE_SPACE)) {
        if (!isHostPattern(word.c_str())) {
            out += " " + word;
            continue;
        }
        char* split = nullptr;
        split_multi_pattern(word.c_str(), &split);
        if (split == nullptr) {
            continue;
        }
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s,%d: split %s to %s.", kFn, __LINE__, word.c_str(), split);
        }
        for (const std::string& piece : wordsOf_(split, VY_WHITE_SPACE)) {
            // A trial run: the compiled values are released straight away and only vyqerrno
            // counts. It is cleared for each piece so that a 249 from the piece before does not
            // condemn this one.
            vyqerrno = 0;
            void* include = nullptr;
            void* exclude = nullptr;
            int failed = handleRegMember(piece.c_str(), &include, &exclude);
            releaseCompiled(include);
            releaseCompiled(exclude);
            if (failed != 0) {
                continue;
            }
            if (vyqerrno != 249) {
                out += " " + piece;
                if (tracing()) {
                    vy_syslog(LOG_DEBUG, "%s,%d: direct append legal exp %s, newexp: %s.", kFn,
                              __LINE__, piece.c_str(), out.c_str());
                }
                continue;
            }
            size_t open = piece.find('[');
            size_t close = open != std::string::npos ? piece.find(']', open) : std::string::npos;
            if (close == std::string::npos) {
                // Refused by the compile hook itself: nothing to adjust.
                continue;
            }
            // The "~" is left off only for the syntax count. The prefix passed to adjust_reg_exp
            // keeps it, so each adjusted piece still excludes: "~node[08-12]" becomes "~node0[8-9]
            // ~node[10-12]".
            std::string plain = piece[0] == '~' ? piece.substr(1) : piece;
            int err = 0;
            if (countCondensedHosts_(plain.c_str(), &err) < 0) {
                if (tracing()) {
                    vy_syslog(LOG_DEBUG, "%s,%d: leave for illegal format: %s(%d).", kFn, __LINE__,
                              piece.c_str(), err);
                }
                free(split);
                return 0;
            }
            std::string suffix = piece.substr(close + 1);
            char* adjusted = adjust_reg_exp(piece.substr(0, open).c_str(),
                                            piece.substr(open + 1, close - open - 1).c_str(),
                                            suffix.empty() ? nullptr : suffix.c_str());
            if (adjusted == nullptr) {
                free(split);
                return 0;
            }
            out += " " + std::string(adjusted);
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s,%d: adjust %s to %s, newexp: %s.", kFn, __LINE__,
                          piece.c_str(), adjusted, out.c_str());
            }
            free(adjusted);
        }
        free(split);
    }
    // Adjusted pieces end with their own blank; one blank between words.
    std::string joined;
    for (const std::string& word : wordsOf_(out.c_str(), VY_WHITE_SPACE)) {
        joined += " " + word;
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s,%d: leave: %s.", kFn, __LINE__, joined.c_str());
    }
    *result = copyText(joined);
    return *result != nullptr ? 1 : 0;
}

namespace {

// One host of the list being resolved. The flag is separate from the text because "hostA+" has an
// empty preference and its plus sign must still be written back.
struct Cell {
    std::string host;
    std::string preference;
    bool hasPreference = false;
};

// Asks the name index first and the host table second. A table hit is added to the index under
// both spellings, so the next question about this host ends at the first test.
bool isKnownHost(const std::string& name) {
    if (nameIndexIsOn() && hostNameIndex != nullptr &&
        h_getEnt_(hostNameIndex, name.c_str()) != nullptr) {
        return true;
    }
    const hostConfEnt* host = findHostEntry(name.c_str());
    if (host != nullptr && nameIndexIsOn() && hostNameIndex != nullptr) {
        int isNew = 0;
        h_addEnt_(hostNameIndex, name.c_str(), &isNew);
        h_addEnt_(hostNameIndex, host->host, &isNew);
    }
    return host != nullptr;
}

// Takes the hosts from the host table, or from the cluster configuration while that table is still
// empty. Every cell copies the preference in like, so "all+2" gives each host a preference of 2.
void addEveryHost(std::vector<Cell>* cells, const Cell& like) {
    Cell cell = like;
    if (numofhosts > 0) {
        for (int i = 0; i < numofhosts; ++i) {
            if (hostEntries[i] != nullptr) {
                cell.host = hostEntries[i]->host;
                cells->push_back(cell);
            }
        }
    } else if (cConf != nullptr) {
        for (int i = 0; i < cConf->numHosts; ++i) {
            cell.host = cConf->hosts[i].hostName;
            cells->push_back(cell);
        }
    }
}

bool isReservedWord(const std::string& word) {
    return word == "all" || word == "others" || word == "none" || word == "allremote";
}

}  // namespace

// Collects the positive hosts as cells, collects the exclusions, then removes one from the other.
// Returns how many cells were removed, or -1 for lost memory, -2 for bad syntax or null text, -3
// when no host is left; result stays null for these. With hostA, hostB and hostC in the table,
// "all ~hostB" gives "hostA hostC" and 1. Exclusions are applied after the last word is read, so
// the order of the words does not matter.
int resolveBatchNegHosts(const char* text, char** result, int preferences, char** callerList) {
    static const char kFn[] = "resolveBatchNegHosts()";
    *result = nullptr;
    if (text == nullptr) {
        return -2;
    }
    std::vector<Cell> cells;
    std::vector<std::string> excluded;
    std::vector<std::string> positives;
    std::string patternExclusion;
    for (const std::string& word : wordsOf_(text, VY_WHITE_SPACE)) {
        if (word[0] != '~') {
            positives.push_back(word);
            Cell like;
            std::string name = word;
            // A plus sign is special only when preferences is 1: "hostA+3" is then host hostA with
            // preference "3". The preference may be empty but otherwise has to start with a digit.
            size_t plus = preferences == 1 ? word.find('+') : std::string::npos;
            if (plus != std::string::npos) {
                name = word.substr(0, plus);
                like.preference = word.substr(plus + 1);
                like.hasPreference = true;
                if (!like.preference.empty() &&
                    !isdigit(static_cast<unsigned char>(like.preference[0]))) {
                    return -2;
                }
            }
            if (name == "all" || name == "*") {
                addEveryHost(&cells, like);
                continue;
            }
            if (isKnownHost(name)) {
                like.host = name;
                cells.push_back(like);
                continue;
            }
            int count = 0;
            char** members = expandGrp(name.c_str(), &count, 2);
            // An empty group contributes no cell, yet its word is already in positives. It
            // therefore reappears in the result if nothing gets removed.
            if (count <= 0 || members == nullptr) {
                if (tracing()) {
                    vy_syslog(LOG_DEBUG,
                              "The member list of group '%s' is empty and just ignore it",
                              name.c_str());
                }
                freeNameArray(members, count);
                continue;
            }
            if (strcmp(members[0], "all") == 0) {
                addEveryHost(&cells, like);
            } else {
                for (int i = 0; i < count; ++i) {
                    like.host = members[i];
                    cells.push_back(like);
                }
            }
            freeNameArray(members, count);
            continue;
        }
        std::string name = word.substr(1);
        if (name.empty()) {
            return -2;
        }
        // Pattern exclusions are only gathered here. They have to be matched against the finished
        // list of cells, which may still grow with the words that follow.
        if (isHostPattern(name.c_str())) {
            if (name.find(',') == std::string::npos) {
                patternExclusion += " " + name;
            } else {
                char* split = splitBracketList(name.c_str(), 2);
                if (split != nullptr) {
                    patternExclusion += split;
                    free(split);
                }
            }
            continue;
        }
        if (isKnownHost(name)) {
            excluded.push_back(name);
            continue;
        }
        int count = 0;
        char** members = expandGrp(name.c_str(), &count, 2);
        if (count <= 0 || members == nullptr) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "The member list of group '%s' is empty and just ignore it",
                          name.c_str());
            }
            freeNameArray(members, count);
            continue;
        }
        // A name that expands to just itself is neither a known host nor a group with other
        // members. It is reported, taken out of the caller's list and skipped, and the remaining
        // words still count.
        if (count == 1 && name == members[0] && !isReservedWord(name)) {
            vy_syslog(LOG_ERR, "%s: host/group name \"%s\" is ignored.", kFn, word.c_str());
            vyqerrno = 98;
            removeWordFromList(callerList, word.c_str(), 0);
            freeNameArray(members, count);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            // Excluding a group that contains "all" leaves nothing, whatever the positive words
            // say, so the answer is given at once.
            if (strcmp(members[i], "all") == 0) {
                freeNameArray(members, count);
                return -3;
            }
            char official[1025];
            // Group members are excluded under their official name where the name service knows
            // one, and as written otherwise, so a failed look-up does not cancel the exclusion.
            if (ns_getHostNameByName_(members[i], official, sizeof official) != nullptr) {
                excluded.emplace_back(official);
            } else {
                vy_syslog(LOG_WARNING, "%s:Failed to official name for %s. Bad host",
                          "resolveBatchNegHosts", members[i]);
                excluded.emplace_back(members[i]);
            }
        }
        freeNameArray(members, count);
    }
    bool patternTookPart = false;
    if (!patternExclusion.empty() && compileHook != nullptr && matchHook != nullptr) {
        if (hasStar(wordsOf_(patternExclusion.c_str(), VY_WHITE_SPACE))) {
            // "~*" leaves no host: the empty text it converts to is no
            // expression to give the match hook.
            return -3;
        }
        // Cleared so that the test after the conversion can separate a refused pattern, which
        // returns -2, from the remaining null case, which is reported as lost memory.
        vyqerrno = 0;
        void* compiled = convertToRegExp(patternExclusion.c_str());
        if (compiled == nullptr && vyqerrno == 249) {
            // A pattern the conversion refuses is bad syntax, not lost memory.
            return -2;
        }
        if (compiled == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
            return -1;
        }
        patternTookPart = true;
        // Matches are only added to the excluded names. The loop below does the removing for plain
        // names and patterns alike and keeps a single count.
        for (const Cell& cell : cells) {
            if (matchHook(compiled, cell.host.c_str(), 0) > 0) {
                excluded.push_back(cell.host);
            }
        }
        releaseCompiled(compiled);
    }
    int removed = 0;
    for (const std::string& name : excluded) {
        // Goes through all the cells for each name, so a host listed twice is removed twice and
        // counts as two. The index stays put after an erase because the next cell has moved into
        // its place.
        for (size_t i = 0; i < cells.size();) {
            const Cell& cell = cells[i];
            bool same = hostNamePrefixEq_(cell.host.c_str(), name.c_str()) != 0;
            // A cell such as "hostA!" is also compared without its mark, so "~hostA" removes it.
            // This is skipped for cells with a preference and when the marked name is itself a
            // known host.
            if (!same && !cell.host.empty() && cell.host.back() == '!' && !cell.hasPreference &&
                !isKnownHost(cell.host)) {
                std::string bare = cell.host.substr(0, cell.host.size() - 1);
                same = hostNamePrefixEq_(bare.c_str(), name.c_str()) != 0;
            }
            if (same) {
                cells.erase(cells.begin() + static_cast<long>(i));
                ++removed;
            } else {
                ++i;
            }
        }
    }
    std::string out;
    // Once something was removed or a pattern was applied, the result is spelled out host by host.
    // Otherwise the positive words come back as written, so "groupA ~hostX" with hostX not in the
    // group stays "groupA".
    if (removed > 0 || patternTookPart) {
        if (cells.empty()) {
            return -3;
        }
        for (const Cell& cell : cells) {
            out += (out.empty() ? "" : " ") + cell.host;
            if (cell.hasPreference) {
                out += "+" + cell.preference;
            }
        }
    } else {
        // A list of nothing but exclusions, such as "~hostA", has no host to start from and counts
        // as leaving none.
        if (cells.empty() && positives.empty()) {
            return -3;
        }
        for (const std::string& word : positives) {
            out += (out.empty() ? "" : " ") + word;
        }
    }
    *result = copyText(out);
    if (*result == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
        return -1;
    }
    return removed;
}

// Writes a blank after each member, the last one included. A group without members gives an empty
// text and still returns 0; -1 means the copy failed. The caller frees the result.
int expandHostgroup(char** result, const char* group) {
    *result = nullptr;
    std::string out;
    int count = 0;
    char** members = expandGrp(group, &count, 2);
    for (int i = 0; i < count && members != nullptr; ++i) {
        out += std::string(members[i]) + " ";
    }
    freeNameArray(members, count);
    *result = copyText(out);
    if (*result == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "expandHostgroup", "realloc");
        vyqerrno = 55;
        return -1;
    }
    return 0;
}

// Removes the first matching word and puts a newly allocated list in place of the old one, so
// *list must come from malloc and other pointers to it become stale. The return value is 1 for any
// non-null arguments and does not tell whether the word was found.
int removeWordFromList(char** list, const char* word, int sameHost) {
    if (list == nullptr || *list == nullptr || word == nullptr) {
        return 0;
    }
    // Reduces an entry to its name, so "~hostA+3" and "hostA" are equal here. A word is thus found
    // whether or not it carries an exclusion mark or a preference.
    auto bare = [](const std::string& text) {
        std::string out = text[0] == '~' ? text.substr(1) : text;
        return out.substr(0, out.find('+'));
    };
    std::string wanted = bare(word);
    std::string out;
    bool done = false;
    for (const std::string& entry : wordsOf_(*list, VY_WHITE_SPACE)) {
        std::string name = bare(entry);
        if (!done && (name == wanted || (sameHost && isSameHost_(name.c_str(), wanted.c_str())))) {
            done = true;
            continue;
        }
        out += (out.empty() ? "" : " ") + entry;
    }
    char* rebuilt = copyText(out);
    // The old list is freed only once the new one exists. If the copy fails, the caller keeps its
    // list unchanged.
    if (rebuilt != nullptr) {
        free(*list);
        *list = rebuilt;
    }
    return 1;
}
