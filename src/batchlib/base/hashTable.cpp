#include "batchlib/base/hashTable.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kPrimes[] = {17,       37,       79,        163,       331,       673,        1361,
                       2729,     5471,     10949,     21911,     43853,     87719,      175447,
                       350899,   701819,   1403641,   2807303,   5614657,   11229331,   22458671,
                       44917381, 89834777, 179669557, 359339171, 718678369, 1437356741, 2147483647};

}  // namespace

int h_bucketCount_(int wanted) {
    if (wanted <= 0) {
        wanted = 16;
    }
    for (int prime : kPrimes) {
        if (prime >= wanted) {
            return prime;
        }
    }
    return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

namespace {

char* duplicate(const char* text) {
    return strdup(text);
}

hLinks* bucketOf(hTable* table, const char* key) {
    return &table->slotPtr[h_hashKey_(key) % static_cast<unsigned int>(table->size)];
}

void linkFront(hLinks* head, hEnt* entry) {
    auto* links = reinterpret_cast<hLinks*>(entry);
    links->forw = head->forw;
    links->back = head;
    head->forw->back = links;
    head->forw = links;
}

void unlink(hEnt* entry) {
    auto* links = reinterpret_cast<hLinks*>(entry);
    links->back->forw = links->forw;
    links->forw->back = links->back;
}

hEnt* findIn(hLinks* head, const char* key) {
    for (hLinks* l = head->forw; l != head; l = l->forw) {
        auto* entry = reinterpret_cast<hEnt*>(l);
        if (strcmp(entry->keyname, key) == 0) {
            return entry;
        }
    }
    return nullptr;
}

void makeBuckets(hTable* table) {
    table->slotPtr =
        static_cast<hLinks*>(table->mallocFn(sizeof(hLinks) * static_cast<size_t>(table->size)));
    for (int i = 0; i < table->size; ++i) {
        table->slotPtr[i].forw = &table->slotPtr[i];
        table->slotPtr[i].back = &table->slotPtr[i];
    }
}

void grow(hTable* table) {
    hLinks* old = table->slotPtr;
    int oldSize = table->size;
    h_initTabWith_(table, oldSize > INT_MAX / 2 ? INT_MAX : oldSize * 2, table->callocFn,
                   table->mallocFn, table->freeFn, table->strdupFn);
    for (int i = 0; i < oldSize; ++i) {
        hLinks* head = &old[i];
        while (head->forw != head) {
            auto* entry = reinterpret_cast<hEnt*>(head->forw);
            unlink(entry);
            linkFront(bucketOf(table, entry->keyname), entry);
            ++table->numEnts;
        }
    }
    table->freeFn(old);
}

hEnt* addEntry(hTable* table, const char* key, int* isNew, bool mayGrow) {
    if (table->slotPtr == nullptr) {
        h_initTabWith_(table, table->size, table->callocFn, table->mallocFn, table->freeFn,
                       table->strdupFn);
    }
    hEnt* found = findIn(bucketOf(table, key), key);
    if (found != nullptr) {
        if (isNew != nullptr) {
            *isNew = 0;
        }
        return found;
    }
    if (mayGrow && static_cast<double>(table->numEnts) >= 1.5 * table->size) {
        grow(table);
    }
    // The key lies right after its entry, in one block: a look-up that
    // compares it then reads no further line, and a table holds half the
    // blocks.
    size_t length = strlen(key);
    auto* entry = static_cast<hEnt*>(table->mallocFn(sizeof(hEnt) + length + 1));
    if (entry == nullptr) {
        if (isNew != nullptr) {
            *isNew = 0;
        }
        return nullptr;
    }
    entry->keyname = reinterpret_cast<char*>(entry + 1);
    memcpy(entry->keyname, key, length + 1);
    entry->hData = nullptr;
    ++table->numEnts;
    linkFront(bucketOf(table, key), entry);
    if (isNew != nullptr) {
        *isNew = 1;
    }
    return entry;
}

}  // namespace

unsigned int h_hashKey_(const char* key) {
    unsigned int h = 5381;
    for (const char* p = key; *p != '\0'; ++p) {
        h = h * 33 + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*p)));
    }
    return h;
}

void h_initTabWith_(hTable* table, int wanted, hCallocFn callocFn, hMallocFn mallocFn,
                    hFreeFn freeFn, hStrdupFn strdupFn) {
    table->callocFn = callocFn;
    table->mallocFn = mallocFn;
    table->freeFn = freeFn;
    table->strdupFn = strdupFn;
    table->numEnts = 0;
    table->size = h_bucketCount_(wanted);
    makeBuckets(table);
}

void h_initTab(hTable* table, int wanted) {
    h_initTabWith_(table, wanted, calloc, malloc, free, duplicate);
}

hEnt* h_addEnt_(hTable* table, const char* key, int* isNew) {
    return addEntry(table, key, isNew, true);
}

hEnt* h_addEntList_(hTable* table, const char* key, int* isNew) {
    if (table->size > 1) {
        // One chain: move what is there into the first bucket, newest first.
        hLinks* old = table->slotPtr;
        int oldSize = table->size;
        int count = table->numEnts;
        table->size = 1;
        makeBuckets(table);
        if (old != nullptr) {
            for (int i = oldSize - 1; i >= 0; --i) {
                hLinks* head = &old[i];
                while (head->back != head) {
                    auto* entry = reinterpret_cast<hEnt*>(head->back);
                    unlink(entry);
                    linkFront(&table->slotPtr[0], entry);
                }
            }
            table->freeFn(old);
        }
        table->numEnts = count;
    }
    return addEntry(table, key, isNew, false);
}

hEnt* h_addEntNum_(hTable* table, unsigned long long number, int* isNew) {
    char key[32];
    snprintf(key, sizeof key, "%llu", number);
    return h_addEnt_(table, key, isNew);
}

hEnt* h_getEnt_(hTable* table, const char* key) {
    if (table == nullptr || key == nullptr || table->numEnts == 0 || table->slotPtr == nullptr) {
        return nullptr;
    }
    return findIn(bucketOf(table, key), key);
}

hEnt* h_getEntNum_(hTable* table, unsigned long long number) {
    char key[32];
    snprintf(key, sizeof key, "%llu", number);
    return h_getEnt_(table, key);
}

void h_removeEnt_(hTable* table, hEnt* entry) {
    if (table == nullptr || entry == nullptr) {
        return;
    }
    unlink(entry);
    if (entry->hData != nullptr) {
        table->freeFn(entry->hData);
    }
    table->freeFn(entry);
    --table->numEnts;
}

void h_unlinkEnt_(hTable* table, hEnt* entry) {
    if (table == nullptr || entry == nullptr) {
        return;
    }
    unlink(entry);
    table->freeFn(entry);
    --table->numEnts;
}

hEnt* h_walkFirst_(hTable* table, hWalk* walk) {
    if (walk == nullptr) {
        return nullptr;
    }
    walk->table = table;
    walk->nextBucket = 0;
    walk->nextEnt = nullptr;
    walk->bucket = nullptr;
    if (table == nullptr || table->slotPtr == nullptr || table->numEnts == 0) {
        return nullptr;
    }
    return h_walkNext_(walk);
}

hEnt* h_walkNext_(hWalk* walk) {
    if (walk == nullptr || walk->table == nullptr || walk->table->slotPtr == nullptr) {
        return nullptr;
    }
    if (walk->nextEnt != nullptr && reinterpret_cast<hLinks*>(walk->nextEnt) != walk->bucket) {
        hEnt* entry = walk->nextEnt;
        walk->nextEnt = reinterpret_cast<hEnt*>(reinterpret_cast<hLinks*>(entry)->forw);
        return entry;
    }
    hTable* table = walk->table;
    while (walk->nextBucket < table->size) {
        hLinks* head = &table->slotPtr[walk->nextBucket++];
        if (head->forw != head) {
            walk->bucket = head;
            auto* entry = reinterpret_cast<hEnt*>(head->forw);
            walk->nextEnt = reinterpret_cast<hEnt*>(head->forw->forw);
            return entry;
        }
    }
    return nullptr;
}

void h_freeTabWith_(hTable* table, void (*freeValue)(void*)) {
    if (table == nullptr || table->slotPtr == nullptr) {
        if (table != nullptr) {
            table->numEnts = 0;
        }
        return;
    }
    for (int i = 0; i < table->size; ++i) {
        hLinks* head = &table->slotPtr[i];
        while (head->forw != head) {
            auto* entry = reinterpret_cast<hEnt*>(head->forw);
            unlink(entry);
            if (entry->hData != nullptr && freeValue != H_KEEP_VALUES) {
                if (freeValue != nullptr) {
                    freeValue(entry->hData);
                } else {
                    table->freeFn(entry->hData);
                }
            }
            table->freeFn(entry);
        }
    }
    table->freeFn(table->slotPtr);
    table->slotPtr = nullptr;
    table->numEnts = 0;
}

void h_dropTab_(hTable* table) {
    h_freeTabWith_(table, nullptr);
}

void h_emptyTab_(hTable* table) {
    if (table == nullptr) {
        return;
    }
    h_freeTabWith_(table, H_KEEP_VALUES);
    table->size = 0;
}

int h_tabEmpty_(const hTable* table) {
    return table == nullptr || table->numEnts == 0 ? 1 : 0;
}

int h_tabHasBuckets_(const hTable* table) {
    return table != nullptr && table->slotPtr != nullptr ? 1 : 0;
}

void h_copyTab_(hTable* dest, hTable* source, void* (*copyValue)(void*)) {
    if (dest != nullptr) {
        h_mergeTab_(&dest, source, copyValue);
    }
}

void h_mergeTab_(hTable** dest, hTable* source, void* (*copyValue)(void*)) {
    if (dest == nullptr || source == nullptr) {
        return;
    }
    if (*dest == nullptr) {
        auto* table = static_cast<hTable*>(source->callocFn(1, sizeof(hTable)));
        h_initTabWith_(table, 0, source->callocFn, source->mallocFn, source->freeFn,
                       source->strdupFn);
        *dest = table;
    }
    hWalk walk;
    for (hEnt* e = h_walkFirst_(source, &walk); e != nullptr; e = h_walkNext_(&walk)) {
        int isNew = 0;
        hEnt* target = h_addEnt_(*dest, e->keyname, &isNew);
        if (!isNew && target->hData != nullptr) {
            (*dest)->freeFn(target->hData);
        }
        target->hData = copyValue != nullptr ? copyValue(e->hData) : e->hData;
    }
}
