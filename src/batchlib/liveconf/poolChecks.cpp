#include <stdlib.h>
#include <string.h>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/objectOps.h"

namespace {

const char fn[] = "LiC_checkGuarPoolDistribution";
const int INT_UNSET = 2147483647;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next item: the text between "[" and the next "]", or a word outside
// brackets, with its blanks removed (a new text); null at the end, and with
// *unclosed set for a "[" that no "]" closes.
char* nextItem(const char** cursor, bool* unclosed) {
    const char* at = *cursor;
    while (isBlank(*at)) {
        ++at;
    }
    if (*at == '\0') {
        *cursor = at;
        return nullptr;
    }
    const char* end;
    const char* next;
    if (*at == '[') {
        ++at;
        end = strchr(at, ']');
        if (end == nullptr) {
            *unclosed = true;
            return nullptr;
        }
        next = end + 1;
    } else {
        end = at;
        while (*end != '\0' && !isBlank(*end) && *end != '[') {
            ++end;
        }
        next = end;
    }
    char* item = static_cast<char*>(malloc(static_cast<size_t>(end - at) + 1));
    if (item != nullptr) {
        size_t n = 0;
        for (const char* c = at; c < end; ++c) {
            if (!isBlank(*c)) {
                item[n++] = *c;
            }
        }
        item[n] = '\0';
    }
    *cursor = next;
    return item;
}

// One [name, share] item into the entry; false with its message.
bool readItem(char* item, const LiC_keyListEntry& key, char* msgBuffer,
              LiC_distributionEntry* entry) {
    char* comma = strchr(item, ',');
    if (comma == nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> in <%s> is missing a comma", key.value,
                      key.key);
        return false;
    }
    *comma = '\0';
    char* share = comma + 1;
    char* percent = strchr(share, '%');
    entry->kind = LIC_SHARE_NUMBER;
    if (percent != nullptr) {
        *percent = '\0';
        entry->kind = LIC_SHARE_PERCENT;
    }
    entry->share = intStrInRange_(share, INT_UNSET, -1);
    if (entry->share == INT_UNSET) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not a valid value for <%s>", key.value,
                      key.key);
        return false;
    }
    if (entry->kind == LIC_SHARE_PERCENT && entry->share > 100) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> in <%s> cannot exceed 100%%", key.value,
                      key.key);
        return false;
    }
    entry->name = strdup(item);
    if (entry->name == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "strdup");
        return false;
    }
    return true;
}

void freeEntries(LiC_distributionEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        free(entries[i].name);
    }
    free(entries);
}

}  // namespace

LiC_distributionEntry* LiC_checkGuarPoolDistribution(const LiC_keyListEntry* keyList,
                                                     char* msgBuffer, int* count) {
    if (count != nullptr) {
        *count = 0;
    }
    if (keyList == nullptr || keyList[LIC_GPOOL_DISTRIBUTION].value == nullptr ||
        count == nullptr) {
        return nullptr;
    }
    const LiC_keyListEntry& key = keyList[LIC_GPOOL_DISTRIBUTION];
    if (key.value[0] == '\0') {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string <%s> cannot be empty", key.key);
        return nullptr;
    }
    // Items are counted first, so a value whose brackets do not close says so
    // before any item is judged.
    int items = 0;
    bool unclosed = false;
    const char* cursor = key.value;
    for (char* item = nextItem(&cursor, &unclosed); item != nullptr;
         item = nextItem(&cursor, &unclosed)) {
        free(item);
        ++items;
    }
    if (items == 0 || unclosed) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "<%s> in <%s> has missing or mismatched square brackets", key.value, key.key);
        return nullptr;
    }
    auto* entries = static_cast<LiC_distributionEntry*>(
        calloc(static_cast<size_t>(items), sizeof(LiC_distributionEntry)));
    if (entries == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "calloc");
        return nullptr;
    }
    cursor = key.value;
    for (int i = 0; i < items; ++i) {
        char* item = nextItem(&cursor, &unclosed);
        bool good = item != nullptr && readItem(item, key, msgBuffer, &entries[i]);
        free(item);
        if (!good) {
            freeEntries(entries, i);
            return nullptr;
        }
    }
    *count = items;
    return entries;
}

int LiC_parseCheckKeyValues4GuarPool(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                     char* msgBuffer, int) {
    static const char name[] = "LiC_parseCheckKeyValues4GuarPool";
    if (req == nullptr || req->objectName == nullptr || req->objectName[0] == '\0') {
        const char* given = keyList != nullptr ? keyList[LIC_GPOOL_NAME].value : nullptr;
        appendConfMsg(LOG_DEBUG, name, msgBuffer,
                      "<%s> is not a valid guaranteed resource pool name",
                      given != nullptr ? given : "NULL");
        return -1;
    }
    int count = 0;
    LiC_distributionEntry* entries = LiC_checkGuarPoolDistribution(keyList, msgBuffer, &count);
    if (entries == nullptr || count == 0) {
        return -1;
    }
    freeEntries(entries, count);
    return 0;
}
