/*
 * Keeps a small id-to-text list in two parallel arrays searched from the front, and converts a few
 * setting texts. Adding copies the text before touching the list, removing fills the gap with the
 * last entry, and both copying and removing rely on freeValuePairs for clean-up. The arrays are
 * valid up to numPairs, which is raised only after both have room. The text helpers hand out new
 * strings made by putstr_, which the caller owns.
 */
#include "batchlib/calls/valuePairs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/baseServices.h"

void addValuePair(struct valuePairList** list, int id, const char* value) {
    if (list == nullptr) {
        return;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(10, "adding value pair with id:%d, value:<%s>", id,
                  value != nullptr ? value : "");
    }
    // Copied first, so a failed copy leaves the list as it was. It also lets a caller pass a text
    // obtained from getValuePair on this list, which the replacement below frees.
    char* copy = putstr_(value);
    if (copy == nullptr) {
        return;
    }
    if (*list == nullptr) {
        *list = static_cast<valuePairList*>(calloc(1, sizeof(valuePairList)));
        if (*list == nullptr) {
            free(copy);
            return;
        }
    }
    valuePairList* pairs = *list;
    for (int i = 0; i < pairs->numPairs; ++i) {
        // Ids are stored unsigned, so each comparison casts the same way: -1 is kept, and found
        // again, as 4294967295.
        if (pairs->ids[i] == static_cast<unsigned int>(id)) {
            free(pairs->values[i]);
            pairs->values[i] = copy;
            return;
        }
    }
    size_t grown = static_cast<size_t>(pairs->numPairs) + 1;
    auto* ids = static_cast<unsigned int*>(realloc(pairs->ids, grown * sizeof(unsigned int)));
    if (ids == nullptr) {
        free(copy);
        return;
    }
    // Stored at once because realloc may have moved the array. If the next realloc fails, ids
    // merely has one spare slot and numPairs still describes both arrays.
    pairs->ids = ids;
    auto* values = static_cast<char**>(realloc(pairs->values, grown * sizeof(char*)));
    if (values == nullptr) {
        free(copy);
        return;
    }
    pairs->values = values;
    pairs->ids[pairs->numPairs] = static_cast<unsigned int>(id);
    pairs->values[pairs->numPairs] = copy;
    ++pairs->numPairs;
}

const char* getValuePair(const struct valuePairList* list, int id) {
    if (list == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < list->numPairs; ++i) {
        if (list->ids[i] == static_cast<unsigned int>(id)) {
            // The text stays the list's own: replacing or removing the id, or freeing the list,
            // ends its life.
            return list->values[i];
        }
    }
    return nullptr;
}

void freeValuePairs(struct valuePairList** list) {
    if (list == nullptr || *list == nullptr) {
        return;
    }
    valuePairList* pairs = *list;
    if (pairs->values != nullptr) {
        for (int i = 0; i < pairs->numPairs; ++i) {
            free(pairs->values[i]);
        }
    }
    free(pairs->values);
    free(pairs->ids);
    free(pairs);
    *list = nullptr;
}

struct valuePairList* copyValuePairs(const struct valuePairList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<valuePairList*>(calloc(1, sizeof(valuePairList)));
    // An empty list gives an allocated empty copy, not null.
    if (copy == nullptr || list->numPairs <= 0) {
        return copy;
    }
    copy->ids = static_cast<unsigned int*>(calloc(list->numPairs, sizeof(unsigned int)));
    copy->values = static_cast<char**>(calloc(list->numPairs, sizeof(char*)));
    if (copy->ids == nullptr || copy->values == nullptr) {
        // numPairs is still 0 here, so only the arrays and the list itself are freed.
        freeValuePairs(&copy);
        return nullptr;
    }
    // Set before the texts are copied so that a failure half-way can use freeValuePairs; the
    // entries not yet reached are null from calloc, which free accepts.
    copy->numPairs = list->numPairs;
    for (int i = 0; i < list->numPairs; ++i) {
        copy->ids[i] = list->ids[i];
        copy->values[i] = putstr_(list->values[i]);
        if (copy->values[i] == nullptr) {
            freeValuePairs(&copy);
            return nullptr;
        }
    }
    return copy;
}

void removeValuePair(struct valuePairList** list, int id) {
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "removing value pair with id:%d", id);
    }
    if (list == nullptr || *list == nullptr) {
        return;
    }
    valuePairList* pairs = *list;
    for (int i = 0; i < pairs->numPairs; ++i) {
        if (pairs->ids[i] != static_cast<unsigned int>(id)) {
            continue;
        }
        free(pairs->values[i]);
        // Filling the gap from the end avoids shifting but changes the order: removing 5 from 5,
        // 7, 9 leaves 9, 7. When the entry is itself the last one, it is assigned to itself and
        // then dropped by the count.
        int last = pairs->numPairs - 1;
        pairs->ids[i] = pairs->ids[last];
        pairs->values[i] = pairs->values[last];
        pairs->numPairs = last;
        if (last == 0) {
            freeValuePairs(list);
        }
        // Shrinking the arrays is only a saving: the larger arrays stay
        // valid when the system keeps them.
        return;
    }
}

namespace {

// Calls back for each "key=value" term of a ":"-separated text, skipping
// empty terms; a term without "=" is logged with the caller's own words.
template <typename Term>
void eachTerm(const char* text, const char* caller, const char* what, Term term) {
    std::string copy(text);
    size_t start = 0;
    // The "<=" admits the empty piece after a final ":"; the step to end + 1 then passes the size
    // and ends the loop.
    while (start <= copy.size()) {
        size_t end = copy.find(':', start);
        if (end == std::string::npos) {
            end = copy.size();
        }
        std::string piece = copy.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        // The first "=" divides the term, so a value may contain further ones, but never a ":".
        size_t equal = piece.find('=');
        if (equal == std::string::npos) {
            vy_syslog(LOG_WARNING, "%s: unexpected format for %s string %s", caller, what,
                      piece.c_str());
            continue;
        }
        term(piece.substr(0, equal), piece.substr(equal + 1));
    }
}

}  // namespace

char* fwdInfo2Str(long long time, const char* cluster) {
    if (cluster == nullptr) {
        return nullptr;
    }
    char text[512];
    // Cluster names are short; a longer one is cut rather than overrun, and
    // the "]" is always kept so the record reader finds its end.
    int n = snprintf(text, sizeof text - 1, "GB[%s=%lld:%s=%s", "time", time, "cluster", cluster);
    if (n < 0) {
        return nullptr;
    }
    // At most 510 characters are kept, so "]" and the terminator fit the 512 bytes even after a
    // cut. snprintf returns the uncut length, hence the limit. Time 100 and cluster "c1" give
    // "GB[time=100:cluster=c1]".
    size_t used =
        static_cast<size_t>(n) < sizeof text - 2 ? static_cast<size_t>(n) : sizeof text - 2;
    text[used] = ']';
    text[used + 1] = '\0';
    return putstr_(text);
}

void convert_str2fwdInfo(const char* text, long long* time, char** cluster) {
    *time = 0;
    *cluster = nullptr;
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    // Expects the terms without the "GB[" and "]" around them, since keys are compared whole.
    // Unknown keys are ignored.
    eachTerm(text, "convert_str2fwdInfo", "forwarded job information",
             [&](const std::string& key, const std::string& value) {
                 if (key == "time") {
                     *time = strToInt64_(value.c_str());
                 } else if (key == "cluster") {
                     // A repeated cluster term replaces the earlier copy, which would leak without
                     // this.
                     free(*cluster);
                     *cluster = putstr_(value.c_str());
                 }
             });
}

char* cpuSpeedText(const char* text) {
    if (text == nullptr) {
        return putstr_("0.00 GHz");
    }
    char* end = nullptr;
    double value = strtod(text, &end);
    // Written as a negation so that NaN is refused along with zero and negative numbers.
    if (end == text || *end != '\0' || !(value > 0)) {
        return putstr_("");
    }
    static const char* const units[] = {"KHz", "MHz", "GHz", "THz"};
    int unit = 0;
    // "2400000" is divided twice, to 2400 and 2.4, and becomes "2.40 GHz". The limit on unit keeps
    // the index inside the table, so larger values stay in THz.
    while (value > 999 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char out[64];
    snprintf(out, sizeof out, "%.2f %s", value, units[unit]);
    return putstr_(out);
}

void dupUnquoted(const char* text, char** copy) {
    if (text == nullptr || text[0] == '\0' || copy == nullptr) {
        return;
    }
    // Outer white space goes before the quote at either end, so blanks inside the quotes survive.
    // Each quote is dropped on its own, without needing a partner. The cast is needed because
    // isspace is undefined for negative char values.
    while (isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '"') {
        ++text;
    }
    std::string value(text);
    while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) {
        value.pop_back();
    }
    if (!value.empty() && value.back() == '"') {
        value.pop_back();
    }
    *copy = putstr_(value.c_str());
}
