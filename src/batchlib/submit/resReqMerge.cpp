/*
 * Merges resource requirement texts section by section. Each text is split in a scratch buffer,
 * each section found is copied into or combined with its slot by that section's own rule, and the
 * filled slots are then written out as one text. The slots, markers and counts belong to the
 * caller and carry over from one text to the next, while the rusage alternatives sit in a
 * per-thread list beside them. Two accumulations must therefore not be interleaved on one thread.
 * Out of memory inside the helpers travels as bad_alloc and becomes an error code at the outer
 * functions.
 */
#include "batchlib/submit/resReqMerge.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"

namespace {

// Must stay in step with the enum below, since both index the same arrays. It also fixes the order
// in which merged sections are written.
const char* const kKeywords[RESREQ_SECTIONS] = {"select", "order", "rusage", "filter",
                                                "span",   "same",  "cu",     "affinity"};
enum { SELECT, ORDER, RUSAGE, FILTER, SPAN, SAME, CU, AFFINITY };

const char kOnlyOnceMessage[] =
    "Syntax Error: Multiple -R resource requirement strings are not supported on \"span\", "
    "\"cu\" and \"affinity\" sections. Specify multiple -R resource requirement strings only on "
    "order, same, rusage, and select sections.";

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && isspace(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    return text.substr(first, last - first);
}

// The combination of every rusage alternative merged so far.
thread_local std::vector<std::string> t_alternatives;

// One more rusage text into the alternatives: each old alternative is
// combined with each new one, joined by ",".
void mergeRusageAlternatives(const std::string& text) {
    // The number of alternatives is the number of "||" plus one, so "mem=1||mem=2" counts 2.
    size_t count = 1;
    for (size_t at = text.find("||"); at != std::string::npos; at = text.find("||", at + 2)) {
        ++count;
    }
    std::vector<std::string> merged;
    if (count == 1 && !t_alternatives.empty()) {
        for (const std::string& entry : t_alternatives) {
            merged.push_back(isBlankStr(entry.c_str()) ? "," + text : entry + "," + text);
        }
    } else {
        std::vector<std::string> pieces;
        size_t at = 0;
        while (pieces.size() < count) {
            at = text.find_first_not_of('|', at);
            // A text ending in "||" runs out of pieces before the count is reached; empty pieces
            // fill the rest, which also ends the loop.
            if (at == std::string::npos) {
                pieces.push_back("");
                continue;
            }
            size_t end = text.find('|', at);
            pieces.push_back(trimmed(text.substr(at, end == std::string::npos ? end : end - at)));
            at = end == std::string::npos ? text.size() : end;
        }
        if (t_alternatives.empty()) {
            merged = pieces;
        } else {
            // The result is a full product with the old alternatives running fastest: old a, b and
            // new c, d give "a,c", "b,c", "a,d", "b,d".
            for (const std::string& piece : pieces) {
                for (const std::string& entry : t_alternatives) {
                    merged.push_back(entry + "," + piece);
                }
            }
        }
    }
    t_alternatives.swap(merged);
}

std::string joinedAlternatives() {
    std::string joined;
    for (size_t i = 0; i < t_alternatives.size(); ++i) {
        joined += (i == 0 ? "" : "||") + t_alternatives[i];
    }
    return joined;
}

// The copy comes from malloc and is released with free. Failure is thrown so that it takes the
// same path as a failing std::string.
char* copyOf(const std::string& text) {
    char* copy = strdup(text.c_str());
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}

void replaceText(char** slot, const std::string& text) {
    // Copying before freeing leaves the slot with its old text if the copy throws, so it can still
    // be released.
    char* copy = copyOf(text);
    free(*slot);
    *slot = copy;
}

void releaseAll(char** accumulated) {
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        free(accumulated[i]);
        // Clearing the slot makes a second release harmless; mergeResReqStrings releases again
        // after sortBySections has failed.
        accumulated[i] = nullptr;
    }
}

// A second text of a section already accumulated; false for a section that
// may come only once.
bool mergeInto(int section, const std::string& next, char** slot, int* firstTime) {
    // Refused even when either text is blank, so "span[]" in two texts fails as well.
    if (section == FILTER || section == SPAN || section == CU || section == AFFINITY) {
        fprintf(stderr, "%s\n", kOnlyOnceMessage);
        return false;
    }
    if (isBlankStr(next.c_str())) {
        return true;
    }
    // The marker stays 1 here, so the first real combination still does its one-time preparation.
    if (isBlankStr(*slot)) {
        replaceText(slot, next);
        return true;
    }
    std::string current = *slot;
    // A marker of 1 means the slot holds a single text as written. Select is wrapped just once, so
    // a||b, c and d become "(a||b)&&(c)&&(d)"; for rusage, alternatives left by an earlier merge
    // on this thread are dropped and the list is seeded from the slot.
    if (*firstTime == 1) {
        if (section == SELECT) {
            current = "(" + current + ")";
        } else if (section == RUSAGE) {
            t_alternatives.clear();
            mergeRusageAlternatives(current);
        }
        *firstTime = 0;
    }
    switch (section) {
        case SELECT:
            current += "&&(" + next + ")";
            break;
        case ORDER: {
            // A descending mark belongs to the whole order, once, in front.
            std::string added = next;
            // "cpu" followed by "!mem" becomes "!cpu:mem", and "!cpu" followed by "!mem" gives the
            // same.
            if (!added.empty() && added[0] == '!') {
                added.erase(0, 1);
                if (current[0] != '!') {
                    current.insert(0, "!");
                }
            }
            current += ":" + added;
            break;
        }
        case SAME:
            current += ":" + next;
            break;
        case RUSAGE:
            // The slot is rebuilt from the list rather than appended to: "mem=1||mem=2" with
            // "swp=3" becomes "mem=1,swp=3||mem=2,swp=3".
            mergeRusageAlternatives(next);
            current = joinedAlternatives();
            break;
    }
    replaceText(slot, current);
    return true;
}

int sortInto(const char* text, char** accumulated, int* firstTime, int* counts) {
    char* sections[RESREQ_SECTIONS];
    int rc = splitResReqSections(text, sections, counts);
    if (rc != 0) {
        vyqerrno = rc == -5 ? 55 : 95;
        return rc;
    }
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        if (counts[i] > 1 && (accumulated[i] == nullptr || accumulated[i][0] == '\0')) {
            replaceText(&accumulated[i], " ");
        }
    }
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        // Empty means the section is absent. A keyword with blank brackets arrives as a single
        // blank and so still fills its slot.
        if (sections[i][0] == '\0') {
            continue;
        }
        if (accumulated[i] == nullptr) {
            accumulated[i] = copyOf(sections[i]);
            firstTime[i] = 1;
        } else if (!mergeInto(i, sections[i], &accumulated[i], &firstTime[i])) {
            vyqerrno = 95;
            return -1;
        }
    }
    // Trimming turns a blank slot into an empty string, not null, so "order[]" survives into the
    // merged text.
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        if (accumulated[i] != nullptr) {
            replaceText(&accumulated[i], trimmed(accumulated[i]));
        }
    }
    return 0;
}

// The per-thread buffer the section texts of the last split point into.
thread_local std::string t_splitBuffer;

}  // namespace

// Cuts the copied text in place, so the section pointers hold only while the buffer is unchanged.
// A null text counts as empty. Counts are added to, not reset, and stay untouched on -1 or -5.
int splitSectionsInto_(std::string* buffer_, const char* text, char** sections, int* counts,
                       int blanksBeforeBracket) {
    try {
        buffer_->assign(text != nullptr ? text : "");
    } catch (const std::bad_alloc&) {
        return -5;
    }
    char* buffer = &(*buffer_)[0];
    char* keywordAt[RESREQ_SECTIONS] = {};
    char* openAt[RESREQ_SECTIONS] = {};
    // All keywords are located before anything is cut. A terminator written for "rusage[mem=1]
    // select[a]" would otherwise end the search before select. A keyword not followed by a bracket
    // is passed over, and the first match is kept.
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        size_t length = strlen(kKeywords[i]);
        for (char* at = strstr(buffer, kKeywords[i]); at != nullptr;
             at = strstr(at + 1, kKeywords[i])) {
            char* open = at + length;
            while (blanksBeforeBracket && isspace(static_cast<unsigned char>(*open))) {
                ++open;
            }
            if (*open == '[') {
                keywordAt[i] = at;
                openAt[i] = open;
                break;
            }
        }
    }
    static char empty[1] = {'\0'};
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        sections[i] = empty;
        if (keywordAt[i] == nullptr) {
            continue;
        }
        char* open = openAt[i];
        *keywordAt[i] = '\0';
        char* close = strchr(open + 1, ']');
        if (close == nullptr) {
            return -1;
        }
        *close = '\0';
        sections[i] = open + 1;
    }
    // Without a select keyword the leading text is the select section: "mem>5 rusage[swp=1]"
    // yields "mem>5", since the cut at rusage ended it.
    if (keywordAt[SELECT] == nullptr) {
        sections[SELECT] = buffer;
    }
    // The lone blank tells an empty pair of brackets from a missing keyword. Like the empty string
    // above it is shared by all threads, so callers must not write through the section pointers.
    static char single[2] = {' ', '\0'};
    for (int i = 0; i < RESREQ_SECTIONS; ++i) {
        size_t length = strlen(sections[i]);
        while (length > 0 && sections[i][length - 1] == ' ') {
            sections[i][--length] = '\0';
        }
        if (keywordAt[i] != nullptr) {
            if (length == 0) {
                sections[i] = single;
            }
            ++counts[i];
        }
    }
    return 0;
}

// The pointers are valid until the next call on the same thread.
int splitResReqSections(const char* text, char** sections, int* counts) {
    return splitSectionsInto_(&t_splitBuffer, text, sections, counts, 0);
}

// Adds one text to the slots, which must be null or malloc memory. When sorting fails, every slot
// is freed, including what earlier texts left there, but markers and counts are not reset.
int sortBySections(const char* text, char** accumulated, int* firstTime, int* counts) {
    if (accumulated == nullptr || firstTime == nullptr || counts == nullptr) {
        vyqerrno = 35;
        return -1;
    }
    int rc;
    try {
        rc = sortInto(text, accumulated, firstTime, counts);
    } catch (const std::bad_alloc&) {
        vyqerrno = 55;
        rc = -1;
    }
    if (rc != 0) {
        releaseAll(accumulated);
    }
    return rc;
}

// Each section gets a leading blank and its keyword, so plain "mem>5" comes out as "
// select[mem>5]". The slots stay with the caller, who also frees the result.
char* mergeSections(char* const* accumulated, const int* counts) {
    try {
        std::string merged;
        for (int i = 0; i < RESREQ_SECTIONS; ++i) {
            if (accumulated[i] != nullptr) {
                merged += std::string(" ") + kKeywords[i] + "[" + accumulated[i] + "]";
            } else if (counts[i] > 0) {
                merged += std::string(" ") + kKeywords[i] + "[]";
            }
        }
        return copyOf(merged);
    } catch (const std::bad_alloc&) {
        vyqerrno = 55;
        return nullptr;
    }
}

// With one null argument the other is copied without being split or checked. Null comes back for
// two nulls and for any failure; otherwise the caller frees the result.
char* mergeResReqStrings(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) {
        const char* only = first != nullptr ? first : second;
        return only != nullptr ? strdup(only) : nullptr;
    }
    char* accumulated[RESREQ_SECTIONS] = {};
    int firstTime[RESREQ_SECTIONS];
    int counts[RESREQ_SECTIONS] = {};
    for (int& marker : firstTime) {
        marker = -1;
    }
    char* merged = nullptr;
    if (sortBySections(first, accumulated, firstTime, counts) == 0 &&
        sortBySections(second, accumulated, firstTime, counts) == 0) {
        merged = mergeSections(accumulated, counts);
    }
    releaseAll(accumulated);
    return merged;
}

// Trims the caller's text in place, so it must be writable, and returns a separate copy to free. "
// - " leaves "-" in the argument and returns "type == any".
char* replaceDashwithTypeEqualAny(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t first = 0;
    size_t length = strlen(text);
    while (first < length && isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (length > first && isspace(static_cast<unsigned char>(text[length - 1]))) {
        --length;
    }
    memmove(text, text + first, length - first);
    text[length - first] = '\0';
    const char* result = text;
    if (text[0] == '\0') {
        result = "select[]";
    } else if (strcmp(text, "-") == 0) {
        result = "type == any";
    }
    size_t size = strlen(result) + 1;
    // Twelve bytes is the least allocated, exactly "type == any" with its terminator.
    char* copy = static_cast<char*>(calloc(size < 12 ? 12 : size, 1));
    if (copy == nullptr) {
        fprintf(stderr, "%s: %s() failed, %s.", "replaceDashwithTypeEqualAny", "calloc",
                strerror(errno));
        return nullptr;
    }
    memcpy(copy, result, size);
    return copy;
}

// Tests presence only, not order or pairing: "}{" gives 1.
int hasResReqBraces(const char* text) {
    return text != nullptr && strchr(text, '{') != nullptr && strchr(text, '}') != nullptr;
}

int isBlankStr(const char* text) {
    if (text == nullptr) {
        return 1;
    }
    for (; *text != '\0'; ++text) {
        if (!isspace(static_cast<unsigned char>(*text))) {
            return 0;
        }
    }
    return 1;
}
