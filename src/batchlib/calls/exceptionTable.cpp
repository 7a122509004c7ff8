#include "batchlib/calls/exceptionTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"

namespace {

// One entry of the table: the key's own copy and its handler.
struct exceptionEntry {
    char* key;
    vyqExceptionHandler_ handler;
};

// One table per process, made by the layer's start-up and never released:
// handlers may be raised until the process ends.
hTable* g_table = nullptr;

// Set by the submission client, the one that raises a bad argument.
vyqExceptionHandler_ g_subUsageHandler = nullptr;

}  // namespace

int initExceptionTable_(void) {
    if (g_table != nullptr) {
        return 0;
    }
    auto* table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (table == nullptr) {
        return -1;
    }
    h_initTab(table, 8);
    g_table = table;
    return 0;
}

int vyq_catch(const char* key, vyqExceptionHandler_ handler) {
    if (key == nullptr || *key == '\0') {
        vyqerrno = 35;
        return -1;
    }
    if (g_table == nullptr) {
        vyqerrno = 53;
        return -1;
    }
    hEnt* entry = h_getEnt_(g_table, key);
    if (entry == nullptr) {
        auto* record = static_cast<exceptionEntry*>(calloc(1, sizeof(exceptionEntry)));
        int isNew = 0;
        entry = record != nullptr ? h_addEnt_(g_table, key, &isNew) : nullptr;
        if (entry == nullptr) {
            free(record);
            fprintf(stderr, "%s: failed to create a exception for key %s\n", "vyq_catch()", key);
            vyqerrno = 52;
            return -1;
        }
        entry->hData = record;
    }
    auto* record = static_cast<exceptionEntry*>(entry->hData);
    if (record->key == nullptr) {
        record->key = strdup(key);
    }
    record->handler = handler;
    return 0;
}

void raiseException_(const char* key, void* argument) {
    if (key == nullptr || *key == '\0' || g_table == nullptr) {
        return;
    }
    hEnt* entry = h_getEnt_(g_table, key);
    const auto* record = entry != nullptr ? static_cast<exceptionEntry*>(entry->hData) : nullptr;
    if (record != nullptr && record->handler != nullptr) {
        record->handler(argument);
    }
}

void setSubUsageHandler_(vyqExceptionHandler_ handler) {
    g_subUsageHandler = handler;
}

vyqExceptionHandler_ subUsageHandler_(void) {
    return g_subUsageHandler;
}
