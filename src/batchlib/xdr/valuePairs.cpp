/*
 * Keeps lists of values under integer ids, and turns small job records into "key=value" text and
 * back. A value pair list is made by the first addValuePair and goes away with its last pair, so
 * its functions take the address of the caller's pointer. The readers share eachTerm, which splits
 * the text and hands each term to a callback that fills the result. Texts handed out are mostly
 * new copies for the caller to free, while getValuePair lends the list's own. Some helpers for
 * key-value arrays, the resource table and memory logging stand beside them.
 */
#include "batchlib/xdr/valuePairs.h"

#include <malloc.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batchlib/base/sharedConf.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/comm/containers.h"
#include "batchlib/xdr/xdrConventions.h"

// An id occurs at most once: adding id 7 twice leaves one pair with the second value. Nothing is
// returned, so a caller who must know about a lack of memory has to look the pair up.
void addValuePair(struct valuePairList** list, int id, const char* value) {
    if (list == nullptr) {
        return;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(10, "adding value pair with id:%d, value:<%s>", id,
                  value != nullptr ? value : "");
    }
    // Copied before the list is touched, so a failure changes nothing, and value may even be the
    // text that is about to be replaced.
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
    // Stored right away, as realloc may have released the old array. If the values then fail to
    // grow, the ids merely have one slot to spare and the count still fits both arrays.
    pairs->ids = ids;
    auto* values = static_cast<char**>(realloc(pairs->values, grown * sizeof(char*)));
    if (values == nullptr) {
        free(copy);
        return;
    }
    pairs->values = values;
    pairs->ids[pairs->numPairs] = static_cast<unsigned int>(id);
    pairs->values[pairs->numPairs] = copy;
    // Raised last, when both slots are filled.
    ++pairs->numPairs;
}

// The text still belongs to the list: it is valid until its pair is replaced or removed or the
// list is freed. Null means that the id is absent.
const char* getValuePair(const struct valuePairList* list, int id) {
    if (list == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < list->numPairs; ++i) {
        if (list->ids[i] == static_cast<unsigned int>(id)) {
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
    // A list whose arrays were not fully made is accepted too, which copyValuePairs relies on when
    // it fails.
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
    // An empty list gives a new empty list, so a null result means a null source or a lack of
    // memory.
    if (copy == nullptr || list->numPairs <= 0) {
        return copy;
    }
    copy->ids = static_cast<unsigned int*>(calloc(list->numPairs, sizeof(unsigned int)));
    copy->values = static_cast<char**>(calloc(list->numPairs, sizeof(char*)));
    if (copy->ids == nullptr || copy->values == nullptr) {
        freeValuePairs(&copy);
        return nullptr;
    }
    // Set before the texts are copied, so that freeValuePairs reaches those already made; the
    // slots after them are null from calloc.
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
        int last = pairs->numPairs - 1;
        // The last pair fills the gap, so the order is not kept: removing 3 from ids 3, 5, 9
        // leaves 9, 5.
        pairs->ids[i] = pairs->ids[last];
        pairs->values[i] = pairs->values[last];
        pairs->numPairs = last;
        // Removing the last pair frees the list itself and nulls the caller's pointer; a later
        // addValuePair starts a new one.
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
    // Start passes the size after the final piece, which ends the loop. "a=1::b=2" yields (a, 1)
    // and (b, 2), and a ":" at the end gives one empty piece that is skipped.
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
        // The split is at the first "=", so "k=a=b" gives the key k and the value a=b. A value
        // cannot hold a ":", since the text was already cut there.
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

// Time 5 and cluster c1 give "GB[time=5:cluster=c1]", a new text for the caller to free.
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
    // snprintf returns the length it wanted, which may exceed the buffer. A length of 40 puts the
    // "]" at 40, over the terminator; a length of 700 puts it at 510 and the terminator at 511,
    // the last byte.
    size_t used =
        static_cast<size_t>(n) < sizeof text - 2 ? static_cast<size_t>(n) : sizeof text - 2;
    text[used] = ']';
    text[used + 1] = '\0';
    return putstr_(text);
}

// Takes the terms without the "GB[" and "]" around them: with the prefix left on, the first key
// would read "GB[time" and match nothing. Unknown keys are ignored.
void convert_str2fwdInfo(const char* text, long long* time, char** cluster) {
    *time = 0;
    *cluster = nullptr;
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    eachTerm(text, "convert_str2fwdInfo", "forwarded job information",
             [&](const std::string& key, const std::string& value) {
                 if (key == "time") {
                     *time = strToInt64_(value.c_str());
                 } else if (key == "cluster") {
                     // A repeated key replaces the earlier value, whose copy would otherwise leak.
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
    // Refuses text without a number, text with anything after the number, and values not above
    // zero. Written as a negation, the last test also catches NaN, for which every comparison is
    // false.
    if (end == text || *end != '\0' || !(value > 0)) {
        return putstr_("");
    }
    static const char* const units[] = {"KHz", "MHz", "GHz", "THz"};
    int unit = 0;
    // The number starts out as KHz: 2400000 becomes 2400, then 2.4, and prints as "2.40 GHz". The
    // limit on unit keeps the index inside the table, so larger values stay in THz.
    while (value > 999 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char out[64];
    snprintf(out, sizeof out, "%.2f %s", value, units[unit]);
    return putstr_(out);
}

void dupUnquoted(const char* text, char** copy) {
    // With nothing to copy the target is left as it was, so the caller should set it beforehand.
    if (text == nullptr || text[0] == '\0' || copy == nullptr) {
        return;
    }
    // The cast is needed because isspace is undefined for negative char values.
    while (isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '"') {
        ++text;
    }
    // Outer blanks go first and then one quote, so blanks inside the quotes survive. The two ends
    // are treated separately: a quote at just one end is dropped as well.
    std::string value(text);
    while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) {
        value.pop_back();
    }
    if (!value.empty() && value.back() == '"') {
        value.pop_back();
    }
    *copy = putstr_(value.c_str());
}

void convert_str2runJobInfo(const char* text, long long* time, char** user) {
    *time = 0;
    *user = nullptr;
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    eachTerm(text, "convert_str2runJobInfo", "vqrun job job information",
             [&](const std::string& key, const std::string& value) {
                 if (key == "time") {
                     *time = strToInt64_(value.c_str());
                 } else if (key == "user") {
                     // As with the cluster name above, the last of several users wins and the
                     // earlier copy is freed.
                     free(*user);
                     *user = putstr_(value.c_str());
                 }
             });
}

void freeZqJobInfo(struct zqJobInfo* info) {
    if (info == nullptr) {
        return;
    }
    // The counts must match the arrays they describe; null names within them do no harm.
    for (int i = 0; info->vmHosts != nullptr && i < info->numVmHosts; ++i) {
        free(info->vmHosts[i]);
    }
    for (int i = 0; info->otherHosts != nullptr && i < info->numOtherHosts; ++i) {
        free(info->otherHosts[i]);
    }
    free(info->vmHosts);
    free(info->otherHosts);
    free(info->reqId);
    free(info);
}

struct zqJobInfo* convert_str2zqjobinfo(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return nullptr;
    }
    auto* info = static_cast<zqJobInfo*>(calloc(1, sizeof(zqJobInfo)));
    if (info == nullptr) {
        return nullptr;
    }
    // A return inside the callback ends one term and not the walk, so a lack of memory is noted
    // here and dealt with after the last term.
    bool failed = false;
    eachTerm(text, "convert_str2zqjobinfo", "quillon cluster job information",
             [&](const std::string& key, const std::string& value) {
                 if (key == "flag") {
                     info->flag = atoi(value.c_str());
                 } else if (key == "reqId") {
                     free(info->reqId);
                     info->reqId = putstr_(value.c_str());
                     failed = failed || info->reqId == nullptr;
                 } else if (key == "provStartTime") {
                     info->provStartTime = strToInt64_(value.c_str());
                 } else if (key == "provEndTime") {
                     info->provEndTime = strToInt64_(value.c_str());
                 } else if (key == "numVmHosts") {
                     // A repeated count must not leave names in an array of
                     // another size.
                     for (int i = 0; info->vmHosts != nullptr && i < info->numVmHosts; ++i) {
                         free(info->vmHosts[i]);
                     }
                     free(info->vmHosts);
                     info->vmHosts = nullptr;
                     // Text that is not a number reads as 0 and a negative count is raised to 0;
                     // in both cases a vmHosts term that follows is passed over.
                     int count = atoi(value.c_str());
                     info->numVmHosts = count > 0 ? count : 0;
                 } else if (key == "vmHosts" && info->numVmHosts > 0 && info->vmHosts == nullptr) {
                     // Reached only if a positive numVmHosts came earlier in the text, so the
                     // order of the terms matters. A second vmHosts term without a new count is
                     // ignored.
                     info->vmHosts = static_cast<char**>(
                         calloc(static_cast<size_t>(info->numVmHosts), sizeof(char*)));
                     if (info->vmHosts == nullptr) {
                         failed = true;
                         return;
                     }
                     std::string words = value;
                     size_t at = 0;
                     int taken = 0;
                     // Stops at the count or at the end of the words: with numVmHosts 2, "h1 h2
                     // h3" keeps h1 and h2. With too few words the remaining slots stay null.
                     while (taken < info->numVmHosts && at < words.size()) {
                         size_t start = words.find_first_not_of(" \t", at);
                         if (start == std::string::npos) {
                             break;
                         }
                         size_t end = words.find_first_of(" \t", start);
                         if (end == std::string::npos) {
                             end = words.size();
                         }
                         info->vmHosts[taken] = putstr_(words.substr(start, end - start).c_str());
                         failed = failed || info->vmHosts[taken] == nullptr;
                         ++taken;
                         at = end;
                     }
                 }
             });
    if (failed) {
        freeZqJobInfo(info);
        return nullptr;
    }
    return info;
}

char* zqJobInfo2Str(const struct zqJobInfo* info) {
    // A record with neither a request id nor a host array has no text form.
    if (info == nullptr || (info->reqId == nullptr && info->vmHosts == nullptr)) {
        return nullptr;
    }
    char head[512];
    // Just numbers and fixed words go through the buffer, which they fit; the id and the host
    // names, whose length is open, are appended to the string.
    snprintf(head, sizeof head, "%s=%d:%s=%lld:%s=%lld:%s=", "flag", info->flag, "provStartTime",
             info->provStartTime, "provEndTime", info->provEndTime, "reqId");
    std::string text = std::string("ZQ[") + head;
    if (info->reqId != nullptr) {
        text += info->reqId;
    }
    // The count is written ahead of the hosts because convert_str2zqjobinfo needs it to size its
    // array.
    snprintf(head, sizeof head, ":%s=%d:%s=", "numVmHosts", info->numVmHosts, "vmHosts");
    text += head;
    // Each name is followed by a blank, the last one too, so two hosts end in "vmHosts=h1 h2 ]".
    // The reader skips blanks.
    for (int i = 0; info->vmHosts != nullptr && i < info->numVmHosts; ++i) {
        if (info->vmHosts[i] != nullptr) {
            text += info->vmHosts[i];
            text += ' ';
        }
    }
    text += ']';
    return putstr_(text.c_str());
}

struct keyValue* copyKeyValuePair(const struct keyValue* array, int count) {
    if (array == nullptr || count < 1) {
        return nullptr;
    }
    auto* copy = static_cast<keyValue*>(calloc(static_cast<size_t>(count), sizeof(keyValue)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "copyKeyValuePair", "calloc");
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // A null key or value becomes an empty text in the copy, so a null found afterwards can
        // only mean a failed copy.
        copy[i].key = putstr_(array[i].key != nullptr ? array[i].key : "");
        copy[i].value = putstr_(array[i].value != nullptr ? array[i].value : "");
        if (copy[i].key == nullptr || copy[i].value == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "copyKeyValuePair", "putstr_");
            // The count is i + 1 because the current entry may have one of its two texts already.
            releasePairs_(copy, i + 1);
            return nullptr;
        }
    }
    return copy;
}

void freeTextRecordArray(struct textRecordArray* holder) {
    if (holder == nullptr) {
        return;
    }
    // A decoder that failed half-way leaves entries beyond those it filled
    // zeroed, so every entry up to the count can be released.
    if (holder->entries != nullptr) {
        for (int i = 0; i < holder->count; ++i) {
            free(holder->entries[i].text);
        }
        free(holder->entries);
    }
    // The holder is freed along with its entries, so it must come from the heap and the caller's
    // pointer is dead afterwards.
    free(holder);
}

// Appends without looking for the names first, so each call adds two entries. The table may move,
// which ends the life of pointers into the old one.
void addBatchBuiltInResource(struct vyInfo* info) {
    if (info == nullptr) {
        return;
    }
    int had = info->nRes > 0 ? info->nRes : 0;
    auto* grown = static_cast<resItem*>(
        realloc(info->resTable, sizeof(resItem) * static_cast<size_t>(had + 2)));
    // After a failed realloc the old table is still valid and info still describes it.
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: realloc() failed. nRes=%d\n", "addBatchBuiltInResource",
                  info->nRes);
        return;
    }
    struct Entry {
        const char* name;
        const char* description;
        int flags;
    };
    static const Entry entries[] = {
        {"slots", "Unused slots of host(batch built-in resource)", 7},
        {"maxslots", "Maximum slots of host(batch built-in resource)", 261},
    };
    for (int i = 0; i < 2; ++i) {
        // With 5 resources before, "slots" goes to index 5 and "maxslots" to 6, and nRes becomes
        // 7.
        resItem& item = grown[had + i];
        // realloc leaves the added memory undefined, so the fields not set below are cleared here.
        item = resItem{};
        snprintf(item.name, sizeof item.name, "%s", entries[i].name);
        snprintf(item.des, sizeof item.des, "%s", entries[i].description);
        item.valueType = RES_NUMERIC;
        item.orderType = 1;
        item.flags = entries[i].flags;
        item.interval = 0;
    }
    info->resTable = grown;
    info->nRes = had + 2;
}

void dump_mallinfo(const char* label) {
    // Holds the figures of the last call that logged, whatever its label, so the bracketed
    // differences run from that call to this one. The first call shows its full values as
    // differences.
    static double last[4];
    // Leaves before the figures are stored, so calls made while the log class is off do not shift
    // the base of the differences.
    if ((logclass & LC_MEMORY) == 0) {
        return;
    }
    struct mallinfo2 info = mallinfo2();
    const double mib = 1048576.0;
    double now[4] = {
        static_cast<double>(info.arena) / mib, static_cast<double>(info.keepcost) / mib,
        static_cast<double>(info.uordblks) / mib, static_cast<double>(info.fordblks) / mib};
    vy_syslog(LOG_DEBUG,
              "dump_mallinfo(%s): TotalSize<%.1f>[%+.2f] KeepCost<%.1f>[%+.2f] "
              "Malloc<%.1f>[%+.2f] Free<%.1f>[%+.2f]",
              label != nullptr ? label : "", now[0], now[0] - last[0], now[1], now[1] - last[1],
              now[2], now[2] - last[2], now[3], now[3] - last[3]);
    for (int i = 0; i < 4; ++i) {
        last[i] = now[i];
    }
}
