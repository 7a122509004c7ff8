/*
 * Holds the memory handling for several unrelated batch records: deep copies, releases, a sorted
 * list of ints, hash tables keyed by job id, and the expansion of job index ranges into ids. The
 * release functions null what they free, so a record can be released again or refilled. Copies
 * that fail part way use the matching release function to clean up, which works because new blocks
 * start zeroed. The job id functions turn the id into text and pass it to the text-keyed ones.
 */
#include "batchlib/comm/containers.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <arpa/inet.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/fixedIo.h"

int copyParamList(struct paramList* dst, const struct paramList* src) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    // dst must be a valid list, filled or zeroed, since its old contents are released here. It may
    // not be src itself, whose entries would go before they were copied.
    freeParamList(dst);
    time_t now = time(nullptr);
    char text[32] = "";
    ctime_r(&now, text);
    // ctime_r ends its 24 characters with a newline, which is cut off.
    text[strcspn(text, "\n")] = '\0';
    dst->timeStamp = putstr_(text);
    if (dst->timeStamp == nullptr) {
        return 0;
    }
    if (src->numParams <= 0 || src->params == nullptr) {
        return 1;
    }
    // Zeroed entries let freeParamList release a list that was only partly copied.
    dst->params = static_cast<paramEntry*>(calloc(src->numParams, sizeof(paramEntry)));
    if (dst->params == nullptr) {
        freeParamList(dst);
        return 0;
    }
    // Set before the copying starts, so that a failure half way still releases the entries done so
    // far.
    dst->numParams = src->numParams;
    for (int i = 0; i < src->numParams; ++i) {
        paramEntry& to = dst->params[i];
        to.key = putstr_(src->params[i].key);
        to.value = putstr_(src->params[i].value);
        to.extra = putstr_(src->params[i].extra);
        if (to.key == nullptr || to.value == nullptr || to.extra == nullptr) {
            freeParamList(dst);
            return 0;
        }
    }
    return 1;
}

void freeNamedPairLists(int* count, struct GPURusage** array) {
    // Both arguments stay as they were when the count is 0 or less.
    if (count == nullptr || array == nullptr || *count <= 0 || *array == nullptr) {
        return;
    }
    for (int i = 0; i < *count; ++i) {
        GPURusage& entry = (*array)[i];
        free(entry.hostname);
        if (entry.kvs != nullptr) {
            for (int k = 0; k < entry.numkvs; ++k) {
                free(entry.kvs[k].key);
                free(entry.kvs[k].value);
            }
            free(entry.kvs);
        }
        entry.hostname = nullptr;
        entry.kvs = nullptr;
        entry.numkvs = 0;
    }
    free(*array);
    *array = nullptr;
    *count = 0;
}

// A circular doubly linked list named by its head, whose value is the order.
struct intList {
    // In the head this is the order, 0 for largest first and 1 for smallest first; in the other
    // nodes it is the element.
    int value;
    intList* next;
    intList* prev;
};

namespace {

// True when a belongs before b in the list's order.
bool before(const intList* head, int a, int b) {
    // The comparison is strict, so a walk stops at an equal value and the insertion can see it.
    return head->value == 0 ? a > b : a < b;
}

}  // namespace

struct intList* intListCreate_(int order) {
    auto* head = static_cast<intList*>(calloc(1, sizeof(intList)));
    if (head == nullptr) {
        return nullptr;
    }
    head->value = order == 0 ? 0 : 1;
    head->next = head;
    head->prev = head;
    return head;
}

// Finds the first node that does not belong before the value and links in front of it. With 9, 5,
// 2 in order 0, inserting 7 passes 9, stops at 5 and gives 9, 7, 5, 2. When the walk comes back to
// the head, its prev is the last node, so the same links append.
int intListInsert_(struct intList* list, int value) {
    intList* at = list->next;
    while (at != list && before(list, at->value, value)) {
        at = at->next;
    }
    // The head must be ruled out first: its value is the order, and inserting 1 into a
    // smallest-first list would otherwise find 1 there.
    if (at != list && at->value == value) {
        return 0;
    }
    auto* node = static_cast<intList*>(calloc(1, sizeof(intList)));
    if (node == nullptr) {
        return -1;
    }
    node->value = value;
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
    return 0;
}

int intListCount_(const struct intList* list) {
    int count = 0;
    for (const intList* at = list->next; at != list; at = at->next) {
        ++count;
    }
    return count;
}

// Start with pos equal to list and pass each result back in. At the end the value is left
// untouched. The current node must not be freed before the next call, which reads its link.
struct intList* intListNext_(struct intList* list, struct intList* pos, int* value) {
    intList* next = pos->next;
    if (next == list) {
        return nullptr;
    }
    *value = next->value;
    return next;
}

// The smallest element is the last node when the order is largest first, else the first one. An
// empty list gives -1 and leaves the value alone.
int intListMin_(const struct intList* list, int* value) {
    if (list->next == list) {
        return -1;
    }
    *value = list->value == 0 ? list->prev->value : list->next->value;
    return 0;
}

int intListMax_(const struct intList* list, int* value) {
    if (list->next == list) {
        return -1;
    }
    *value = list->value == 0 ? list->next->value : list->prev->value;
    return 0;
}

void intListFree_(struct intList* list) {
    if (list == nullptr) {
        return;
    }
    intList* at = list->next;
    while (at != list) {
        intList* next = at->next;
        free(at);
        at = next;
    }
    free(list);
}

namespace {

// The whole 64-bit id goes into the key, so element 1 of job 1, with id 4294967297, does not
// collide with job 1 itself.
std::string jobIdKey(int64_t jobId) {
    return std::to_string(static_cast<long long>(jobId));
}

}  // namespace

void initSmallHashTab(hTable* table) {
    if (table != nullptr) {
        h_initTab(table, 50);
    }
}

hEnt* hashAddNew(hTable* table, const char* key) {
    if (table == nullptr || key == nullptr) {
        return nullptr;
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(table, key, &isNew);
    // An entry that was there before is not returned, so a caller cannot overwrite its value by
    // mistake.
    return isNew ? entry : nullptr;
}

int hashRemoveKeep_(hTable* table, const char* key) {
    if (table == nullptr || key == nullptr) {
        return 0;
    }
    hEnt* entry = h_getEnt_(table, key);
    if (entry == nullptr) {
        return 0;
    }
    // The value is the caller's: only the entry and its key go.
    entry->hData = nullptr;
    h_removeEnt_(table, entry);
    return 1;
}

hEnt* hashLookupChecked(hTable* table, const char* key) {
    if (table == nullptr || key == nullptr) {
        return nullptr;
    }
    return h_getEnt_(table, key);
}

hEnt* jobIdHashAdd_(hTable* table, int64_t jobId) {
    return hashAddNew(table, jobIdKey(jobId).c_str());
}

int jobIdHashRemove_(hTable* table, int64_t jobId) {
    return hashRemoveKeep_(table, jobIdKey(jobId).c_str());
}

hEnt* jobIdHashFind_(hTable* table, int64_t jobId) {
    return hashLookupChecked(table, jobIdKey(jobId).c_str());
}

// A buffer of 5 bytes goes out as 0, 0, 0, 5 and then the 5 bytes; a length of 0 sends the 4 bytes
// alone. After a failure part of the record may already be written, so the descriptor cannot
// simply carry the next one.
int writeCountedBuf_(int fd, const struct countedBuf* buf) {
    uint32_t length = htonl(static_cast<uint32_t>(buf->length));
    if (b_write_fix(fd, reinterpret_cast<char*>(&length), 4) != 4 ||
        (buf->length > 0 && b_write_fix(fd, buf->bytes, buf->length) != buf->length)) {
        vyqerrno = 54;
        return -1;
    }
    return 0;
}

// Frees the arrays inside the record but not the record, which may be an element of a larger
// array.
int freeIndexRanges_(struct jobIndexRanges* ranges) {
    if (ranges == nullptr) {
        return -1;
    }
    free(ranges->start);
    free(ranges->end);
    free(ranges->step);
    ranges->start = ranges->end = ranges->step = nullptr;
    ranges->count = 0;
    return 0;
}

int freeJobIdRanges_(struct jobIdRangeList* list) {
    if (list == nullptr) {
        return -1;
    }
    free(list->text1);
    free(list->text2);
    list->text1 = list->text2 = nullptr;
    // The inner arrays go before the block that holds their pointers, and the count is reset only
    // after the loop has used it.
    for (int i = 0; list->ranges1 != nullptr && i < list->count1; ++i) {
        freeIndexRanges_(&list->ranges1[i]);
    }
    free(list->ranges1);
    list->ranges1 = nullptr;
    list->count1 = 0;
    for (int i = 0; list->ranges2 != nullptr && i < list->count2; ++i) {
        freeIndexRanges_(&list->ranges2[i]);
    }
    free(list->ranges2);
    list->ranges2 = nullptr;
    free(list->third);
    list->third = nullptr;
    list->count2 = 0;
    return 0;
}

namespace {

// Appends the ids of every range; false when memory runs out.
bool expandRanges(const jobIndexRanges* ranges, int count, int64_t** ids, int64_t* used) {
    // Room counts from 0, so *ids must be null and *used 0 on entry. The block then grows by 100
    // ids at a time.
    int64_t room = 0;
    for (int r = 0; ranges != nullptr && r < count; ++r) {
        // An id holds the index in its high 32 bits and the job in its low 32: job 12 with index 3
        // gives 3 * 4294967296 + 12 = 12884901900. The job passes through an unsigned 32-bit type
        // so that its sign cannot spread into the index.
        const jobIndexRanges& one = ranges[r];
        for (int k = 0; k < one.count; ++k) {
            if (one.step == nullptr || one.step[k] < 1) {
                continue;
            }
            // 64-bit, so that the last step past INT_MAX cannot wrap.
            for (int64_t index = one.start[k]; index <= one.end[k]; index += one.step[k]) {
                if (*used == room) {
                    auto* grown = static_cast<int64_t*>(
                        realloc(*ids, static_cast<size_t>(room + 100) * sizeof(int64_t)));
                    // A failed realloc leaves the old block in *ids, where the caller's
                    // freeJobIdList_ releases it.
                    if (grown == nullptr) {
                        return false;
                    }
                    *ids = grown;
                    room += 100;
                }
                (*ids)[(*used)++] = static_cast<int64_t>((static_cast<uint64_t>(index) << 32) |
                                                         static_cast<uint32_t>(one.jobId));
            }
        }
    }
    return true;
}

}  // namespace

// dst is overwritten without being released, so it must not own anything on entry.
int expandJobIdRanges_(struct jobIdExpanded* dst, const struct jobIdRangeList* src) {
    *dst = jobIdExpanded{};
    dst->text1 = src->text1 != nullptr ? strdup(src->text1) : nullptr;
    dst->text2 = src->text2 != nullptr ? strdup(src->text2) : nullptr;
    if (!expandRanges(src->ranges1, src->count1, &dst->ids1, &dst->count1) ||
        !expandRanges(src->ranges2, src->count2, &dst->ids2, &dst->count2)) {
        freeJobIdList_(dst);
        return -1;
    }
    if (dst->count2 > 0) {
        // One flag for each id of the second list, all starting at 0; the third array of src is
        // not carried over.
        dst->flags2 = static_cast<int*>(calloc(static_cast<size_t>(dst->count2), sizeof(int)));
        if (dst->flags2 == nullptr) {
            freeJobIdList_(dst);
            return -1;
        }
    }
    return 0;
}

int freeJobIdList_(struct jobIdExpanded* list) {
    if (list == nullptr) {
        return 0;
    }
    free(list->text1);
    free(list->text2);
    free(list->ids1);
    free(list->ids2);
    free(list->flags2);
    *list = jobIdExpanded{};
    return 0;
}

// dst must be a valid record whose lists are null or from malloc, and it must differ from src,
// because each old list is freed before the new one is filled.
void copyJRusage_(struct jRusage* dst, const struct jRusage* src) {
    dst->mem = src->mem;
    dst->swap = src->swap;
    dst->utime = src->utime;
    dst->stime = src->stime;
    dst->nthreads = src->nthreads;
    if (src->npids > 0 && src->pidInfo != nullptr) {
        auto* pids =
            static_cast<pidInfo*>(calloc(static_cast<size_t>(src->npids), sizeof(pidInfo)));
        // When memory runs out the old list stays together with its old count, so the two still
        // match.
        if (pids != nullptr) {
            free(dst->pidInfo);
            memcpy(pids, src->pidInfo, static_cast<size_t>(src->npids) * sizeof(pidInfo));
            dst->pidInfo = pids;
            dst->npids = src->npids;
        }
    } else {
        free(dst->pidInfo);
        dst->pidInfo = nullptr;
        dst->npids = 0;
    }
    if (src->npgids > 0 && src->pgid != nullptr) {
        auto* groups = static_cast<int*>(calloc(static_cast<size_t>(src->npgids), sizeof(int)));
        if (groups == nullptr) {
            return;
        }
        free(dst->pgid);
        memcpy(groups, src->pgid, static_cast<size_t>(src->npgids) * sizeof(int));
        dst->pgid = groups;
        dst->npgids = src->npgids;
    } else {
        free(dst->pgid);
        dst->pgid = nullptr;
        dst->npgids = 0;
    }
    dst->energy = src->energy;
    memcpy(dst->hwCounters, src->hwCounters, sizeof dst->hwCounters);
}
