/*
 * Checks a job's resource requirement text and gathers the largest mem and swp amounts its rusage
 * sections name. getMaxValFromRusage_r has checkResReqStr_r tell the form by its braces, then
 * passes simple text to genRTreeNode_r, a braced sum to checkCompoundResReq_r and alternatives to
 * checkAlternativeResReq_r. The braced forms are cut into terms, and their terms end up in
 * genRTreeNode_r as simple text, read strictly first and leniently second. A rusage section runs
 * down through parseRusage, parseUsage_r and parseUsagePair, which raises the caller's rusageMax
 * array. That array is raised but not reset here, so the caller sets its starting values.
 */
#include "batchlib/submit/resReqCheck.h"

#include <ctype.h>
#include <string.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/submit/resReqMerge.h"

namespace {

// The checks' trace, for whoever follows requirement handling in the log.
bool tracing() {
    return (logclass & (LC_TRACE | LC_RESREQ)) != 0;
}

const char* orNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

bool isBlank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The text without its affinity sections, whose "|" separates placement
// alternatives rather than requirements; false when an affinity section is
// not closed (the text is then left whole).
bool withoutAffinity(std::string* text) {
    static const char kKeyword[] = "affinity";
    const size_t length = sizeof kKeyword - 1;
    // The cutting happens on a copy that replaces the text only at the end, so an unclosed section
    // leaves the caller's text whole even when earlier sections were already cut.
    std::string cut = *text;
    size_t at = cut.find(kKeyword);
    while (at != std::string::npos) {
        size_t open = at + length;
        while (open < cut.size() && isBlank(cut[open])) {
            ++open;
        }
        // Only a bracket makes the word a section; otherwise it is passed over. In "a
        // affinity[x|y] b" the 13 characters from index 2 through the "]" at 14 go, which leaves
        // "a  b".
        if (open < cut.size() && cut[open] == '[') {
            const char* close = dbcsStrchr_(cut.c_str() + open, ']');
            if (close == nullptr) {
                return false;
            }
            cut.erase(at, static_cast<size_t>(close - cut.c_str()) + 1 - at);
            // The text behind the section has moved up to this index, so the search resumes here
            // and not further on.
            at = cut.find(kKeyword, at);
        } else {
            at = cut.find(kKeyword, at + length);
        }
    }
    text->swap(cut);
    return true;
}

// Whether every occurrence of the character is the first of a pair.
bool onlyPairs(const std::string& text, char c) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != c) {
            continue;
        }
        if (i + 1 >= text.size() || text[i + 1] != c) {
            return false;
        }
        // Steps over the partner, so "||||" counts as two pairs while "|||" fails on its third
        // bar.
        ++i;
    }
    return true;
}

}  // namespace

// Tells the form by characters alone: 0 without braces (or for null), 1 for a braced sum, 2 for
// alternatives, 3 for a single "|", 4 for a single "&", -1 for unequal brace counts. Brace order
// is not checked, so "}a{" gives 1 and is left for the compound check to refuse.
int checkResReqStr_r(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::string checked = text;
    // In an unclosed affinity section the bars cannot be told from the others, so the "|" test is
    // then skipped and only the tests below apply.
    if (withoutAffinity(&checked)) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG3, "%s: the resReq string to be checked is <%s>", "checkResReqStr_r",
                      checked.c_str());
        }
        if (!onlyPairs(checked, '|')) {
            return 3;
        }
    }
    if (!onlyPairs(checked, '&')) {
        return 4;
    }
    long opened = 0;
    long closed = 0;
    for (char c : checked) {
        opened += c == '{';
        closed += c == '}';
    }
    if (opened == 0 && closed == 0) {
        return 0;
    }
    if (opened != closed) {
        return -1;
    }
    if (checked.find("||") == std::string::npos) {
        return 1;
    }
    // An alternative: "||" between two complete brace groups, then a "{".
    opened = 0;
    closed = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
        char c = checked[i];
        if (c == '{') {
            ++opened;
        } else if (c == '}') {
            // Equal counts mean that the bar stands outside all braces. "{a} || {b}" therefore
            // gives 2, while "{a || b}" meets the bar with one brace still open and stays 1.
            ++closed;
        } else if (c == '|' && opened > 0 && opened == closed && i + 1 < checked.size() &&
                   checked[i + 1] == '|') {
            size_t next = i + 2;
            while (next < checked.size() && isBlank(checked[next])) {
                ++next;
            }
            if (next < checked.size() && checked[next] == '{') {
                return 2;
            }
            // The loop adds one, so this resumes at the character that stopped the blank scan,
            // which may be a "}" that has to be counted.
            i = next - 1;
        }
    }
    return 1;
}

// Returns 1 when the text is one same section and nothing else, with blanks allowed around the
// keyword and the brackets. Further text after the first "]" gives 0, as do an empty section and
// one that holds just ":".
int isSameSection_r(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    while (isBlank(*text)) {
        ++text;
    }
    if (strncmp(text, "same", 4) != 0) {
        return 0;
    }
    text += 4;
    while (isBlank(*text)) {
        ++text;
    }
    if (*text != '[') {
        return 0;
    }
    const char* close = dbcsStrchr_(text, ']');
    if (close == nullptr) {
        return 0;
    }
    std::string inside(text + 1, close);
    size_t first = inside.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) {
        return 0;
    }
    size_t last = inside.find_last_not_of(" \t\n\v\f\r");
    if (inside.substr(first, last - first + 1) == ":") {
        return 0;
    }
    for (const char* rest = close + 1; *rest != '\0'; ++rest) {
        if (!isBlank(*rest)) {
            return 0;
        }
    }
    return 1;
}

namespace {

const long long kMaxSeconds = 2147483647LL;

std::string trimmedText(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t\n\v\f\r");
    return text.substr(first, last - first + 1);
}

// A whole text that is a finite floating-point number.
bool readNumber(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the test of end refuses "10x". The
    // finite test refuses "inf", "nan" and numbers too large for a double. Negative numbers pass
    // and are left to the caller.
    double read = strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(read)) {
        return false;
    }
    *value = read;
    return true;
}

// One number, or a parenthesised list of blank-separated numbers.
bool readValues(const std::string& word, std::vector<double>* values) {
    // "10" adds one value and "(10 20)" adds two; only blanks may follow the closing parenthesis.
    // The list has to be empty on entry, because the last line recognises "()" by finding it still
    // empty.
    if (word.empty() || word[0] != '(') {
        double value = 0;
        if (!readNumber(word, &value)) {
            return false;
        }
        values->push_back(value);
        return true;
    }
    size_t close = word.find(')');
    if (close == std::string::npos || trimmedText(word.substr(close + 1)) != "") {
        return false;
    }
    std::string inside = word.substr(1, close - 1);
    size_t at = 0;
    while ((at = inside.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = inside.find_first_of(" \t", at);
        double value = 0;
        if (!readNumber(inside.substr(at, end == std::string::npos ? end : end - at), &value)) {
            return false;
        }
        values->push_back(value);
        at = end == std::string::npos ? inside.size() : end;
    }
    return !values->empty();
}

long long unitSeconds(char unit) {
    // A number without a letter counts as minutes, just like "m".
    return unit == 'h' ? 3600 : unit == 's' ? 1 : 60;
}

bool isUnit(char c) {
    return c == 'h' || c == 'm' || c == 's';
}

// A whole number with an optional unit letter at its end, in seconds.
bool readWholeDuration(const std::string& word, long long* seconds) {
    size_t digits = 0;
    while (digits < word.size() && isdigit(static_cast<unsigned char>(word[digits]))) {
        ++digits;
    }
    // At most 18 digits keep stoll inside the range of long long, beyond which it would throw.
    // After the digits comes either nothing or exactly one unit letter, so "2h" passes and "2hm"
    // does not.
    if (digits == 0 || digits > 18 ||
        (digits < word.size() && (digits + 1 != word.size() || !isUnit(word[digits])))) {
        return false;
    }
    long long value = std::stoll(word.substr(0, digits));
    long long scale = digits < word.size() ? unitSeconds(word[digits]) : 60;
    // Dividing the limit avoids an overflow in the product: for "h" the largest accepted number is
    // 2147483647 / 3600 = 596523.
    if (value > kMaxSeconds / scale) {
        return false;
    }
    *seconds = value * scale;
    return true;
}

// Judges a value by its name. A duration or threshold is only validated, and names other than mem,
// swp and swap just need readable numbers. mem goes to rusageMax[0] and swp or swap to
// rusageMax[1], so the array needs room for two floats; a null array means check only.
bool parseUsagePair(const std::string& name, const std::string& word, float* rusageMax) {
    if (name == "duration") {
        long long seconds = 0;
        return parseUsageDuration_(word.c_str(), &seconds) == 0;
    }
    std::vector<double> values;
    if (name == "threshold") {
        double value = 0;
        return readNumber(word, &value);
    }
    if (!readValues(word, &values)) {
        return false;
    }
    int slot = name == "mem" ? 0 : (name == "swp" || name == "swap") ? 1 : -1;
    if (slot < 0) {
        return true;
    }
    for (double value : values) {
        // Values are tested and applied one by one: "(10 -1)" can raise the maximum to 10 before
        // -1 is refused. After a failure the array may therefore already have changed.
        if (value < 0 || value >= 2147483648.0) {
            return false;
        }
        if (rusageMax != nullptr && static_cast<float>(value) > rusageMax[slot]) {
            rusageMax[slot] = static_cast<float>(value);
        }
    }
    return true;
}

// The text up to the next ":" or "=", one leading ":" or "=" skipped.
std::string nextField(const std::string& text, size_t* at) {
    // The separator that ends a field stays at *at, so the caller can see which one it was. In
    // "mem=10:swp=20" the first call gives "mem" and stops on the "=" at 3; the second gives "10"
    // and stops on the ":" at 6.
    if (*at < text.size() && (text[*at] == ':' || text[*at] == '=')) {
        ++*at;
    }
    size_t end = text.find_first_of(":=", *at);
    std::string field = text.substr(*at, end == std::string::npos ? end : end - *at);
    *at = end == std::string::npos ? text.size() : end;
    return trimmedText(field);
}

int parseUsageTerm(const std::string& raw, float* rusageMax) {
    std::string term = trimmedText(raw);
    size_t at = 0;
    // Each round takes a name that must end at "=" and a value that must end at ":" or at the end
    // of the term. A blank term needs no round and passes, while "mem=10:" fails because its last
    // ":" announces another pair.
    while (at < term.size()) {
        std::string name = nextField(term, &at);
        if (at >= term.size() || term[at] != '=' || name.empty()) {
            return -3;
        }
        // One leading "-" is dropped, so "-mem" is treated as "mem".
        if (name[0] == '-') {
            name.erase(0, 1);
        }
        std::string value = nextField(term, &at);
        if (!parseUsagePair(name, value, rusageMax)) {
            return -3;
        }
        if (at < term.size() && term[at] != ':') {
            return -3;
        }
    }
    return 0;
}

}  // namespace

// Returns 0, or -3 with *seconds left as it was; a null or blank text gives -3. "2h" is 7200
// seconds and "1.5" is 90, since a bare number means minutes. A fraction is accepted only without
// a unit letter and outside parentheses, so "1.5h" and "(1.5)" are refused.
int parseUsageDuration_(const char* value, long long* seconds) {
    std::string word = trimmedText(value != nullptr ? value : "");
    long long result = 0;
    if (!word.empty() && word[0] == '(') {
        size_t close = word.find(')');
        if (close == std::string::npos || close + 1 != word.size()) {
            return -3;
        }
        std::string inside = word.substr(1, close - 1);
        bool any = false;
        size_t at = 0;
        while ((at = inside.find_first_not_of(' ', at)) != std::string::npos) {
            size_t end = inside.find(' ', at);
            long long one = 0;
            if (!readWholeDuration(inside.substr(at, end == std::string::npos ? end : end - at),
                                   &one)) {
                return -3;
            }
            // The first entry is the result and later ones are only checked: "(2h 30)" gives 7200.
            result = any ? result : one;
            any = true;
            at = end == std::string::npos ? inside.size() : end;
        }
        if (!any) {
            return -3;
        }
    } else {
        size_t digits = 0;
        while (digits < word.size() && isdigit(static_cast<unsigned char>(word[digits]))) {
            ++digits;
        }
        long long scale = 60;
        std::string number = word;
        if (digits > 0 && digits + 1 == word.size() && isUnit(word[digits])) {
            scale = unitSeconds(word[digits]);
            number = word.substr(0, digits);
        }
        double read = 0;
        // The limit is tested while the value is still a double, because casting one beyond the
        // range of long long is undefined. The cast below then drops the fraction of a second.
        if (!readNumber(number, &read) || read < 0 || read * scale > kMaxSeconds) {
            return -3;
        }
        result = static_cast<long long>(read * static_cast<double>(scale));
    }
    if (seconds != nullptr) {
        *seconds = result;
    }
    return 0;
}

// Splits the text at commas and stops at the first bad term, whose code (-3) is returned. Blank
// text is valid. Maxima raised by earlier terms stay raised when a later one fails.
int parseUsage_r(const char* text, float* rusageMax, int /*options*/) {
    std::string all = text != nullptr ? text : "";
    if (trimmedText(all).empty()) {
        return 0;
    }
    std::vector<std::string> terms;
    size_t at = 0;
    for (;;) {
        size_t comma = all.find(',', at);
        terms.push_back(all.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    // Counted before a term is parsed, so an overlong list gives -1 and leaves rusageMax alone.
    if (terms.size() > 255) {
        return -1;
    }
    for (const std::string& term : terms) {
        int rc = parseUsageTerm(term, rusageMax);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

namespace {

// The positions matter: parseResReq_r reads rusage as entry 2, and strictSections stores leading
// plain text as entry 0, select.
const char* const kSectionNames[RESREQ_SECTIONS] = {"select", "order", "rusage", "filter",
                                                    "span",   "same",  "cu",     "affinity"};

// The next section of the strict form from at: its index (-1 for plain text
// up to the next keyword or the end), its text and where scanning goes on.
// False for a keyword whose "]" is missing.
bool nextStrictSection(const std::string& text, size_t at, int* index, std::string* body,
                       size_t* next) {
    size_t best = std::string::npos;
    int bestIndex = -1;
    size_t bestOpen = 0;
    // Looks for the first real section of each keyword and keeps the earliest of them. A keyword
    // must start at the scan position or follow a blank or "]", and only blanks may stand before
    // its "[". The "order" in "border[1]" is therefore passed over.
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        size_t length = strlen(kSectionNames[i]);
        for (size_t found = text.find(kSectionNames[i], at); found != std::string::npos;
             found = text.find(kSectionNames[i], found + 1)) {
            // Testing found == at first keeps text[found - 1] from being read at index 0.
            bool standsAlone = found == at || text[found - 1] == ' ' || text[found - 1] == ']';
            size_t open = text.find('[', found + length);
            bool bracketFollows =
                open != std::string::npos && text.find_first_not_of(' ', found + length) == open;
            if (standsAlone && bracketFollows) {
                if (found < best) {
                    best = found;
                    bestIndex = i;
                    bestOpen = open;
                }
                break;
            }
        }
    }
    // Text before the next section is handed out on its own. For "type==any rusage[mem=10]" the
    // first call returns "type==any " with index -1 and next 10; the second starts on the keyword
    // and returns "mem=10" with index 2.
    if (best != at) {
        *index = -1;
        *body = text.substr(at, best == std::string::npos ? best : best - at);
        *next = best == std::string::npos ? text.size() : best;
        return true;
    }
    // The body ends at the first "]", so a section cannot contain brackets of its own.
    size_t close = text.find(']', best);
    if (close == std::string::npos || close < bestOpen) {
        return false;
    }
    *index = bestIndex;
    *body = text.substr(bestOpen + 1, close - bestOpen - 1);
    *next = close + 1;
    return true;
}

bool strictSections(const char* raw, std::string* sections) {
    std::string text = raw;
    // One matching pair of quotes around the whole text is dropped, since a quote would otherwise
    // become part of the first or last piece.
    if (text.size() > 1 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
        text = text.substr(1, text.size() - 2);
    }
    bool seen[RESREQ_SECTIONS] = {};
    size_t at = 0;
    bool first = true;
    for (;;) {
        at = text.find_first_not_of(" \t\n\v\f\r", at);
        if (at == std::string::npos) {
            break;
        }
        int index = -1;
        std::string body;
        if (!nextStrictSection(text, at, &index, &body, &at)) {
            return false;
        }
        // Plain text is accepted only at the very start, where it counts as the select section.
        // Text between or after sections makes the strict form fail.
        if (index < 0) {
            if (!first) {
                return false;
            }
            index = 0;
        }
        // A section may come once. This also refuses "type==any select[x]", because the leading
        // text has already taken the select entry.
        if (seen[index]) {
            return false;
        }
        seen[index] = true;
        sections[index] = body;
        first = false;
    }
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        sections[i] = trimmedText(sections[i]);
    }
    return true;
}

// One buffer per thread, so lenient parses running at the same time do not overwrite each other's
// split.
thread_local std::string t_lenientBuffer;

// Reads each "||" alternative as a usage list of its own, all against the same maxima:
// "mem=10||mem=20" leaves rusageMax[0] at 20 or more. With RESREQ_PARSE_NO_RUSAGE_OR a "||" is
// refused before anything is read.
int parseRusage(const std::string& text, float* rusageMax, int options) {
    if ((options & RESREQ_PARSE_NO_RUSAGE_OR) && text.find("||") != std::string::npos) {
        return -1;
    }
    size_t at = 0;
    for (;;) {
        size_t bar = text.find('|', at);
        int rc = parseUsage_r(text.substr(at, bar == std::string::npos ? bar : bar - at).c_str(),
                              rusageMax, options);
        if (rc != 0) {
            return rc;
        }
        if (bar == std::string::npos) {
            return 0;
        }
        // The separator is exactly two bars; one or three in a row give -1.
        if (bar + 1 >= text.size() || text[bar + 1] != '|' ||
            (bar + 2 < text.size() && text[bar + 2] == '|')) {
            return -1;
        }
        at = bar + 2;
    }
}

}  // namespace

// Splits the text into its sections, strictly or leniently as the options say, and returns 0 or a
// negative code. Beyond the split, only the rusage section's content is examined here, and only
// when RESREQ_PARSE_RUSAGE is set. The trace name fn follows the chosen form.
int parseResReq_r(const char* text, float* rusageMax, int options) {
    const char* fn = (options & RESREQ_PARSE_STRICT) ? "parseSection_new_r" : "fillSections_r";
    if (tracing()) {
        vy_syslog(LOG_DEBUG3, "%s: resReq=%s", fn, orNull(text));
    }
    if (text == nullptr) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s, Empty resource requirement string", fn);
        }
        return -1;
    }
    std::string sections[RESREQ_SECTIONS];
    try {
        if (options & RESREQ_PARSE_STRICT) {
            if (!strictSections(text, sections)) {
                return -1;
            }
        } else {
            char* split[RESREQ_SECTIONS];
            int counts[RESREQ_SECTIONS] = {};
            int rc = splitSectionsInto_(&t_lenientBuffer, text, split, counts, 1);
            if (rc != 0) {
                return rc;
            }
            // Copied into strings of its own, so the rest of the method works the same for both
            // forms and no longer needs the split pointers.
            for (int i = 0; i < RESREQ_SECTIONS; ++i) {
                sections[i] = split[i];
            }
        }
        if (options & RESREQ_PARSE_RUSAGE) {
            return parseRusage(sections[2], rusageMax, options);
        }
    } catch (const std::bad_alloc&) {
        vy_syslog(LOG_ERR, "%s, Memory allocation fail", fn);
        return -5;
    }
    return 0;
}

// Checks one simple requirement, with no braces around it, and returns 0 or -1. The braced forms
// come here for their terms, adding RESREQ_CHECK_NO_RUSAGE_OR so that "||" inside a term's rusage
// section is refused. That flag has no effect when RESREQ_CHECK_NO_RUSAGE leaves rusage unread.
int genRTreeNode_r(const char* text, float* rusageMax, int flags) {
    const char* fn = "checkResReq_r";
    if (tracing()) {
        vy_syslog(LOG_DEBUG3, "%s: simpleResReq=%s", fn, orNull(text));
    }
    if (text == nullptr) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s: Empty resource requirement string", fn);
        }
        return -1;
    }
    int options = 0;
    if (!(flags & RESREQ_CHECK_NO_RUSAGE)) {
        options |= RESREQ_PARSE_RUSAGE;
        if (flags & RESREQ_CHECK_NO_RUSAGE_OR) {
            options |= RESREQ_PARSE_NO_RUSAGE_OR;
        }
    }
    // The lenient form gets its turn only when the strict one refuses the text. Reading the same
    // amounts twice does no harm to rusageMax, because a maximum is replaced only by a larger
    // value.
    if (parseResReq_r(text, rusageMax, options | RESREQ_PARSE_STRICT) == 0 ||
        parseResReq_r(text, rusageMax, options) == 0) {
        return 0;
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: parseResReq_r(%s) failed", "checkResReq_r()", text);
        vy_syslog(LOG_DEBUG, "%s: %s(%s) failed.", "genRTreeNode_r()", "checkResReq", text);
    }
    return -1;
}

namespace {

const char kBlankSet[] = " \t\n\v\f\r";

// Returns the text's size when only blanks are left, which is what callers compare against to
// detect the end.
size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

bool isBlankText(const std::string& text) {
    return text.find_first_not_of(kBlankSet) == std::string::npos;
}

// The global same section of a compound requirement taken out of the text
// (blanked, with the outer braces around the sum); false when the form is
// wrong. Without one the braces must not nest.
bool takeGlobalSame(std::string* text, std::string* same) {
    size_t firstOpen = text->find('{');
    size_t lastClose = text->rfind('}');
    size_t firstSame = text->find("same");
    size_t lastSame = text->rfind("same");
    // The section must fill the whole text before the first "{", or for the trailing case the
    // whole text after the last "}". A same section inside a term belongs to that term and is not
    // taken here.
    bool leading = firstSame != std::string::npos && firstOpen != std::string::npos &&
                   firstSame < firstOpen && isSameSection_r(text->substr(0, firstOpen).c_str());
    bool trailing = lastSame != std::string::npos && lastClose != std::string::npos &&
                    lastSame > lastClose && isSameSection_r(text->substr(lastClose + 1).c_str());
    if (leading && trailing) {
        return false;
    }
    if (!leading && !trailing) {
        // Without a global same section the braces belong to the terms, so the depth may only move
        // between 0 and 1. A brace left open passes here and fails in checkTerms, which misses its
        // "}".
        int depth = 0;
        for (char c : *text) {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            if (depth > 1 || depth < 0) {
                return false;
            }
        }
        return true;
    }
    if (leading) {
        if (skipBlanks(*text, lastClose + 1) != text->size()) {
            return false;
        }
        *same = text->substr(0, firstOpen);
        // Overwritten with the same number of blanks instead of erased, so that firstOpen and
        // lastClose still point at the outer braces cleared below.
        text->replace(0, firstOpen, firstOpen, ' ');
    } else {
        if (skipBlanks(*text, 0) != firstOpen) {
            return false;
        }
        *same = text->substr(lastClose + 1);
        text->erase(lastClose + 1);
    }
    (*text)[firstOpen] = ' ';
    (*text)[lastClose] = ' ';
    // Once the outer braces are cleared a braced sum must remain. "{2*{a}+1*{b}} same[x]" leaves
    // "2*{a}+1*{b}" and passes; "{a} same[x]" leaves a bare "a", form 0, and is refused. A global
    // same section thus needs its own pair of braces around the sum.
    return checkResReqStr_r(text->c_str()) == 1 && isSameSection_r(same->c_str());
}

// The terms of the sum from at: each checked as a simple requirement.
bool checkTerms(const std::string& text, float* rusageMax, int flags) {
    size_t at = 0;
    long long sum = 0;
    bool countless = false;
    for (;;) {
        at = skipBlanks(text, at);
        // A term without a count must be the last one: "2*{a}+{b}" passes, while "{a}+2*{b}" comes
        // back here with countless set and fails.
        if (countless || at >= text.size() || text[at] == '-') {
            return false;
        }
        size_t digits = at;
        while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) {
            ++digits;
        }
        if (digits > at) {
            std::string count = text.substr(at, digits - at);
            if (!isIntStr_(count.c_str())) {
                return false;
            }
            long long value = strtoll(count.c_str(), nullptr, 10);
            if (value == 0) {
                return false;
            }
            // The total is tested after each addition, so it cannot run far past 2147483647 before
            // the sum is refused.
            sum += value;
            if (sum > 2147483647LL) {
                return false;
            }
            at = skipBlanks(text, digits);
            if (at >= text.size() || text[at] != '*') {
                return false;
            }
            at = skipBlanks(text, at + 1);
        } else {
            countless = true;
        }
        if (at >= text.size() || text[at] != '{') {
            return false;
        }
        // Skipping blanks first lets "{ }" find its "}" right at body, which gives an empty term
        // that is refused below.
        size_t body = skipBlanks(text, at + 1);
        size_t close = text.find('}', body);
        if (close == std::string::npos) {
            return false;
        }
        std::string term = text.substr(body, close - body);
        size_t last = term.find_last_not_of(kBlankSet);
        term = last == std::string::npos ? "" : term.substr(0, last + 1);
        if (term.empty() || term.find('{') != std::string::npos) {
            return false;
        }
        if (genRTreeNode_r(term.c_str(), rusageMax, flags | RESREQ_CHECK_NO_RUSAGE_OR) != 0) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed.", "checkCompoundResReq_r", "genRTreeNode_r");
            }
            return false;
        }
        at = skipBlanks(text, close + 1);
        if (at >= text.size()) {
            return true;
        }
        if (text[at] != '+') {
            return false;
        }
        // A "+" must be followed by another term, so a sum that ends in "+" is refused.
        ++at;
        if (skipBlanks(text, at) >= text.size()) {
            return false;
        }
    }
}

}  // namespace

// Checks a braced sum with an optional global same section, returning 0 or -1. It works on a copy,
// so the caller's text stays unchanged although the parameter is not const. Text without a brace
// is refused at once.
int checkCompoundResReq_r(char* text, float* rusageMax, int flags) {
    const char* fn = "checkCompoundResReq_r";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: resReq=%s", fn, orNull(text));
    }
    if (text == nullptr) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s: Empty resource requirement string", fn);
        }
        return -1;
    }
    if (strchr(text, '{') == nullptr && strchr(text, '}') == nullptr) {
        return -1;
    }
    try {
        std::string work = text;
        std::string same;
        if (!takeGlobalSame(&work, &same)) {
            return -1;
        }
        // The global same section is checked as part of a small simple requirement. The blank
        // after "any" is needed because the strict form recognises a keyword only at the start or
        // after a blank or "]".
        std::string common = same.empty() ? "type==any" : "type==any " + same;
        if (genRTreeNode_r(common.c_str(), rusageMax, flags | RESREQ_CHECK_NO_RUSAGE_OR) != 0) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed.", fn, "generateRTreeNode");
            }
            return -1;
        }
        return checkTerms(work, rusageMax, flags) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "strdup");
        return -1;
    }
}

// Tells whether an alternative ends at position. The "||" must be followed by "{" and preceded by
// "}" or by "}", "@" and digits, with blanks allowed between them. In "{a}@5 || {b}" the bars
// separate; in "{a || b}" they belong to the term.
int isAltSeparator_r(const char* start, const char* position) {
    // The end of the text also counts, so a caller stepping forward one character at a time is
    // sure to stop.
    if (*position == '\0') {
        return 1;
    }
    if (position[0] != '|' || position[1] != '|') {
        return 0;
    }
    const char* after = position + 2;
    while (isBlank(*after)) {
        ++after;
    }
    if (*after != '{') {
        return 0;
    }
    const char* back = position;
    while (back > start && isBlank(back[-1])) {
        --back;
    }
    if (back == start) {
        return 0;
    }
    if (back[-1] == '}') {
        return 1;
    }
    // Walks back over an "@" delay in reverse order: digits, blanks, "@", blanks, and then the
    // closing brace.
    if (!isdigit(static_cast<unsigned char>(back[-1]))) {
        return 0;
    }
    while (back > start && isdigit(static_cast<unsigned char>(back[-1]))) {
        --back;
    }
    while (back > start && isBlank(back[-1])) {
        --back;
    }
    if (back == start || back[-1] != '@') {
        return 0;
    }
    --back;
    while (back > start && isBlank(back[-1])) {
        --back;
    }
    return back > start && back[-1] == '}';
}

namespace {

// The same section inside an alternative's outer braces, taken out; the
// alternative then reads as a braced compound sum. False for a wrong form.
bool takeAlternativeSame(std::string* alt, std::string* same) {
    size_t outerOpen = std::string::npos, innerOpen = std::string::npos;
    size_t innerClose = std::string::npos, outerClose = std::string::npos;
    int depth = 0;
    int maxDepth = 0;
    // Notes the outer pair (depth 1) and the first pair inside it (depth 2). In "{{2*{a}+1*{b}}
    // same[x]}" they are at 0 and 1 for the opening braces, and the inner one closes at 13, behind
    // b's own brace. The scan ends when the outer pair closes or the nesting is wrong.
    for (size_t i = 0; i < alt->size(); ++i) {
        char c = (*alt)[i];
        if (c == '{') {
            ++depth;
            if (depth == 1 && outerOpen == std::string::npos) {
                outerOpen = i;
            } else if (depth == 2 && innerOpen == std::string::npos) {
                innerOpen = i;
            }
        } else if (c == '}') {
            --depth;
            if (depth == 1 && innerClose == std::string::npos) {
                innerClose = i;
            } else if (depth == 0 && outerClose == std::string::npos) {
                outerClose = i;
            }
        }
        maxDepth = depth > maxDepth ? depth : maxDepth;
        if (depth >= 4 || depth < 0 || outerClose != std::string::npos) {
            break;
        }
    }
    bool allFour = outerClose != std::string::npos && innerOpen != std::string::npos &&
                   innerClose != std::string::npos && innerClose < outerClose;
    std::string front, back;
    // front and back are the texts between the outer and inner braces. They stay empty when the
    // pairs are incomplete, and then no same section is found.
    if (allFour && depth == 0) {
        front = alt->substr(outerOpen + 1, innerOpen - outerOpen - 1);
        back = alt->substr(innerClose + 1, outerClose - innerClose - 1);
    }
    bool leading = front.find("same") != std::string::npos && isSameSection_r(front.c_str());
    bool trailing = back.find("same") != std::string::npos && isSameSection_r(back.c_str());
    if (leading && trailing) {
        return false;
    }
    // Without a same section one level of inner braces is enough, as in "{2*{a}+1*{b}}"; a third
    // level has no meaning then.
    if (!leading && !trailing) {
        return depth >= 0 && maxDepth <= 2;
    }
    if ((leading && !isBlankText(back)) || (trailing && !isBlankText(front))) {
        return false;
    }
    *same = leading ? front : back;
    std::string rest = alt->substr(0, outerClose);
    size_t from = leading ? outerOpen + 1 : innerClose + 1;
    // Blanked in place so that the brace positions found above stay valid for the lines that
    // follow.
    rest.replace(from, same->size(), same->size(), ' ');
    rest[innerOpen] = ' ';
    rest[innerClose] = ' ';
    rest[outerOpen] = ' ';
    // What is left must be a braced sum again, so "{{a} same[x]}" is refused: it lacks the extra
    // braces around its terms.
    if (checkResReqStr_r(rest.c_str()) != 1 || !isSameSection_r(same->c_str())) {
        return false;
    }
    // A sum that starts with a brace has no count. For "{{{a}} same[x]}" these braces are cleared
    // as well, so that the alternative becomes "{a}" apart from blanks, which nextAlternativeTerm
    // reads as a simple term.
    size_t firstChar = rest.find_first_not_of(kBlankSet);
    if (firstChar != std::string::npos && rest[firstChar] == '{') {
        rest[firstChar] = ' ';
        rest[rest.rfind('}')] = ' ';
    }
    // The outer braces come back around the cleaned sum, and a delay behind them, such as "@5", is
    // kept for nextAlternativeTerm.
    rest[outerOpen] = '{';
    *alt = rest + "}" + alt->substr(outerClose + 1);
    return true;
}

// Digits at at as an int; false when none or out of range.
bool readCount(const std::string& text, size_t* at, long long* value) {
    // Neither *at nor *value changes unless a count was read, so a caller can try for one and
    // carry on from the old place.
    size_t end = *at;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    std::string digits = text.substr(*at, end - *at);
    if (digits.empty() || !isIntStr_(digits.c_str())) {
        return false;
    }
    *value = strtoll(digits.c_str(), nullptr, 10);
    *at = end;
    return true;
}

// One inner braced term at at ("{", text without "{", "}"); at moves past it.
bool innerTerm(const std::string& text, size_t* at) {
    if (*at >= text.size() || text[*at] != '{') {
        return false;
    }
    size_t close = text.find('}', *at + 1);
    if (close == std::string::npos) {
        return false;
    }
    std::string term = text.substr(*at + 1, close - *at - 1);
    // A "{" before the first "}" means deeper nesting, which a term may not have.
    if (isBlankText(term) || term.find('{') != std::string::npos) {
        return false;
    }
    *at = close + 1;
    return true;
}

// One alternative without its outer braces. count stays -1 unless the sum has a single term:
// "{2*{a}}@5" gives body "a", count 2 and delay 5, while "{2*{a}+1*{b}}" keeps the whole sum as
// its body. end is the index just behind the alternative and its delay.
struct AltTerm {
    std::string body;
    long long count = -1;
    long long delay = 0;
    size_t end = 0;
};

bool nextAlternativeTerm(const std::string& text, size_t at, AltTerm* term) {
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != '{') {
        return false;
    }
    at = skipBlanks(text, at + 1);
    // Looks ahead with a separate index, because a simple requirement may also begin with digits.
    // Only digits, "*" and "{" in a row make it a sum; otherwise reading goes on from at.
    size_t probe = at;
    long long count = 0;
    bool sum = false;
    if (readCount(text, &probe, &count)) {
        probe = skipBlanks(text, probe);
        if (probe < text.size() && text[probe] == '*') {
            probe = skipBlanks(text, probe + 1);
            sum = probe < text.size() && text[probe] == '{';
        }
    }
    if (sum) {
        size_t first = at;
        int terms = 0;
        size_t cursor = at;
        size_t lastClose = 0;
        for (;;) {
            cursor = skipBlanks(text, cursor);
            long long ignored = 0;
            if (readCount(text, &cursor, &ignored)) {
                cursor = skipBlanks(text, cursor);
                if (cursor >= text.size() || text[cursor] != '*') {
                    return false;
                }
                cursor = skipBlanks(text, cursor + 1);
            } else if (terms == 0) {
                return false;
            } else if (cursor < text.size() && text[cursor] == '*') {
                cursor = skipBlanks(text, cursor + 1);
            }
            if (!innerTerm(text, &cursor)) {
                return false;
            }
            ++terms;
            lastClose = cursor;
            cursor = skipBlanks(text, cursor);
            if (cursor < text.size() && text[cursor] == '+') {
                ++cursor;
                continue;
            }
            if (cursor < text.size() && text[cursor] == '}') {
                break;
            }
            return false;
        }
        if (terms == 1) {
            // lastClose lies one past the term's "}", hence the 2. In "{2*{a}}" open is 3 and
            // lastClose 6, so the length is 6 - 3 - 2 = 1 and the body is "a".
            size_t open = text.find('{', first);
            term->body = text.substr(open + 1, lastClose - open - 2);
            term->count = count;
        } else {
            term->body = text.substr(first, lastClose - first);
        }
        at = cursor + 1;
    } else {
        size_t close = text.find('}', at);
        if (close == std::string::npos) {
            return false;
        }
        term->body = text.substr(at, close - at);
        // Inner braces without a leading count are refused, so "{{a}}" fails here.
        if (isBlankText(term->body) || term->body.find('{') != std::string::npos) {
            return false;
        }
        at = close + 1;
    }
    term->body = trimmedText(term->body);
    size_t after = skipBlanks(text, at);
    if (after < text.size() && text[after] == '@') {
        after = skipBlanks(text, after + 1);
        // An "@" must be followed by a number; without an "@" the delay stays 0.
        if (!readCount(text, &after, &term->delay)) {
            return false;
        }
        at = after;
    }
    term->end = at;
    return true;
}

bool checkAlternativeBody(const AltTerm& term, const std::string& same, float* rusageMax,
                          int flags) {
    std::string body;
    // Rebuilds the text that checkCompoundResReq_r expects. A sum with a same section gets its
    // outer braces back, as in "{2*{a}+1*{b}} same[x]". A simple body is wrapped twice for the
    // same reason, giving "{3*{a}} same[x]" with its count or "{{a}} same[x]" without. A simple
    // body without a same section needs no wrapping.
    if (checkResReqStr_r(term.body.c_str()) == 1) {
        body = same.empty() ? term.body : "{" + term.body + "} " + same;
    } else if (!same.empty()) {
        body = term.count > 0 ? "{" + std::to_string(term.count) + "*{" + term.body + "}} " + same
                              : "{{" + term.body + "}} " + same;
    } else {
        return genRTreeNode_r(term.body.c_str(), rusageMax, flags | RESREQ_CHECK_NO_RUSAGE_OR) == 0;
    }
    return checkCompoundResReq_r(&body[0], rusageMax, flags) == 0;
}

// Goes through the alternatives from left to right, and the first one refused ends the check. All
// of them raise the same rusageMax, which therefore covers the most demanding alternative.
bool checkAlternatives(const std::string& text, float* rusageMax, int flags) {
    size_t at = 0;
    long long previousDelay = 0;
    bool first = true;
    for (;;) {
        at = skipBlanks(text, at);
        size_t end = at;
        while (!isAltSeparator_r(text.c_str(), text.c_str() + end)) {
            ++end;
        }
        std::string alt = text.substr(at, end - at);
        const char* fn = "checkAlternativeResReq_r";
        if (tracing()) {
            vy_syslog(LOG_DEBUG2, "%s: pRes=<%s>", fn, text.c_str() + at);
        }
        std::string same;
        if (!takeAlternativeSame(&alt, &same)) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG2, "%s: %s() failed.", fn, "extractGlobalSame4Alt_r");
            }
            return false;
        }
        AltTerm term;
        if (!nextAlternativeTerm(alt, 0, &term)) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG2, "%s: %s() failed.", fn, "getNextAlternativeResTerm_r");
            }
            return false;
        }
        if (!checkAlternativeBody(term, same, rusageMax, flags)) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed.", fn, "genRTreeNode");
            }
            return false;
        }
        // The first alternative must have no delay and later delays may not go down. "{a} ||
        // {b}@10 || {c}@5" fails at its third alternative because 5 is less than 10.
        if ((first && term.delay > 0) || term.delay < previousDelay) {
            return false;
        }
        previousDelay = term.delay;
        first = false;
        // nextAlternativeTerm stops after the term and its delay, so anything but blanks left over
        // makes the alternative invalid.
        size_t rest = skipBlanks(alt, term.end);
        if (rest != alt.size()) {
            return false;
        }
        if (end >= text.size()) {
            return true;
        }
        at = end + 2;
        if (skipBlanks(text, at) >= text.size()) {
            return false;
        }
    }
}

}  // namespace

int checkAlternativeResReq_r(char* text, float* rusageMax, int flags) {
    const char* fn = "checkAlternativeResReq_r";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: resReq=%s", fn, orNull(text));
    }
    if (text == nullptr || (strchr(text, '{') == nullptr && strchr(text, '}') == nullptr)) {
        return -1;
    }
    if (genRTreeNode_r("type==any", rusageMax, flags | RESREQ_CHECK_NO_RUSAGE_OR) != 0) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed.", fn, "generateRTreeNode");
        }
        return -1;
    }
    try {
        return checkAlternatives(text, rusageMax, flags) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "strdup");
        return -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// Returns 0 when the requirement is valid, -1 when the check for its form refuses it, and 1 when
// there is nothing to check or the form itself is wrong, as with a single "|" or unequal braces. A
// caller has to tell 1 from -1.
int getMaxValFromRusage_r(const struct jobSubReq* req, float* rusageMax) {
    const char* fn = "getMaxValFromRusage_r()";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: resReq=%s", fn, orNull(req != nullptr ? req->resReq : nullptr));
    }
    if (req == nullptr || req->resReq == nullptr) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s, Empty resource requirement string", fn);
        }
        return 1;
    }
    int flags = (req->options3 & VYQ_SUB3_CHECK_ONLY) ? 0x6f : 0x67;
    int form = checkResReqStr_r(req->resReq);
    if (form == 0) {
        if (genRTreeNode_r(req->resReq, rusageMax, flags) == 0) {
            return 0;
        }
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, %s.", fn, "checkResReq_r", req->resReq);
        }
        return -1;
    }
    if (form != 1 && form != 2) {
        return 1;
    }
    try {
        std::string text = req->resReq;
        // The braced checks expect a brace, a count or a same section first, so a quote in front
        // would make them fail. The simple form needs no such step here because strictSections
        // drops the quotes itself.
        if (text.size() > 1 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
            text = text.substr(1, text.size() - 2);
        }
        int rc = form == 1 ? checkCompoundResReq_r(&text[0], rusageMax, flags)
                           : checkAlternativeResReq_r(&text[0], rusageMax, flags);
        if (rc != 0 && tracing()) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, %s.", fn,
                      form == 1 ? "checkCompoundResReq_r" : "checkAlternativeResReq_r",
                      text.c_str());
        }
        return rc == 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        vy_syslog(LOG_ERR, "%s, Memory allocation fail", fn);
        return -1;
    }
}
