// Converters of configuration values shared by the readers.
#include "batchlib/conf/valueConverters.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/hostsReader.h"

namespace {

// A text that grows as it is written: a value of many words with units may
// come out longer than any fixed buffer, and is never cut.
struct GrowingText {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    bool append(const char* text, size_t n) {
        if (length + n + 1 > capacity) {
            size_t wanted = capacity == 0 ? 512 : capacity;
            while (length + n + 1 > wanted) {
                wanted *= 2;
            }
            auto* grown = static_cast<char*>(realloc(data, wanted));
            if (grown == nullptr) {
                return false;
            }
            data = grown;
            capacity = wanted;
        }
        memcpy(data + length, text, n);
        length += n;
        data[length] = '\0';
        return true;
    }
};

// The value rewritten; false when memory ran out.
bool rewriteLimit(const char* value, int unit, GrowingText* out) {
    const char* p = value + strspn(value, " \t");
    while (*p != '\0') {
        size_t n = strcspn(p, " \t");
        char word[64];
        const char* piece = p;
        size_t pieceLength = n;
        char number[32];
        // A word too long for a size with a unit is no such size.
        if (n < sizeof word) {
            memcpy(word, p, n);
            word[n] = '\0';
            if (!isIntStr_(word)) {
                int converted = limitToUnits_(word, unit);
                if (converted != -1) {
                    pieceLength =
                        static_cast<size_t>(snprintf(number, sizeof number, "%d", converted));
                    piece = number;
                }
            }
        }
        if (!out->append(piece, pieceLength)) {
            return false;
        }
        p += n;
        if (*p == ' ' || *p == '\t') {
            if (!out->append(" ", 1)) {
                return false;
            }
            p += strspn(p, " \t");
        }
    }
    return out->data != nullptr || out->append("", 0);
}

}  // namespace

void convCustomizedUnit4ConfLimit(keywordRow* table, const limitUnitItem* items, int count) {
    if (table == nullptr || items == nullptr) {
        return;
    }
    for (int i = count - 1; i >= 0; --i) {
        keywordRow& row = table[items[i].row];
        if (row.val == nullptr) {
            continue;
        }
        if (logclass & LC_M_LOG) {
            vy_syslog(LOG_DEBUG2, "%s: original LIMIT: %s", "convCustomizedUnit4ConfLimit",
                      row.val);
        }
        GrowingText text;
        if (!rewriteLimit(row.val, items[i].unit, &text)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "convCustomizedUnit4ConfLimit", "calloc");
            free(text.data);
            return;
        }
        // The rewritten text replaces the value whole: its buffer becomes
        // the row's.
        free(row.val);
        row.val = text.data;
        if (logclass & LC_M_LOG) {
            vy_syslog(LOG_DEBUG2, "%s: converted LIMIT: %s", "convCustomizedUnit4ConfLimit",
                      row.val);
        }
    }
}

void* vyq_getReHostsPattern(void) {
    return re_hosts_pattern;
}

char* dupTrimUnquoted(const char* text) {
    if (text == nullptr) {
        return strdup("");
    }
    std::string value = trimmedText(text);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
        value.find('"', 1) == value.size() - 1) {
        value = value.substr(1, value.size() - 2);
    }
    return strdup(value.c_str());
}
