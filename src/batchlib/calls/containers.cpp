#include "batchlib/calls/containers.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "batchlib/calls/baseServices.h"

int copyParamList(struct paramList* dst, const struct paramList* src) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    freeParamList(dst);
    time_t now = time(nullptr);
    char text[32] = "";
    ctime_r(&now, text);
    text[strcspn(text, "\n")] = '\0';
    dst->timeStamp = putstr_(text);
    if (dst->timeStamp == nullptr) {
        return 0;
    }
    if (src->numParams <= 0 || src->params == nullptr) {
        return 1;
    }
    dst->params = static_cast<paramEntry*>(calloc(src->numParams, sizeof(paramEntry)));
    if (dst->params == nullptr) {
        freeParamList(dst);
        return 0;
    }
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
struct sortedIntList {
    int value;
    sortedIntList* next;
    sortedIntList* prev;
};

namespace {

// True when a belongs before b in the list's order.
bool before(const sortedIntList* head, int a, int b) {
    return head->value == 0 ? a > b : a < b;
}

}  // namespace

struct sortedIntList* sortedIntListNew(int order) {
    auto* head = static_cast<sortedIntList*>(calloc(1, sizeof(sortedIntList)));
    if (head == nullptr) {
        return nullptr;
    }
    head->value = order == 0 ? 0 : 1;
    head->next = head;
    head->prev = head;
    return head;
}

int sortedIntListAdd(struct sortedIntList* list, int value) {
    sortedIntList* at = list->next;
    while (at != list && before(list, at->value, value)) {
        at = at->next;
    }
    if (at != list && at->value == value) {
        return 0;
    }
    auto* node = static_cast<sortedIntList*>(calloc(1, sizeof(sortedIntList)));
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

int sortedIntListCount(const struct sortedIntList* list) {
    int count = 0;
    for (const sortedIntList* at = list->next; at != list; at = at->next) {
        ++count;
    }
    return count;
}

struct sortedIntList* sortedIntListNext(struct sortedIntList* list, struct sortedIntList* pos,
                                        int* value) {
    sortedIntList* next = pos->next;
    if (next == list) {
        return nullptr;
    }
    *value = next->value;
    return next;
}

int sortedIntListMin(const struct sortedIntList* list, int* value) {
    if (list->next == list) {
        return -1;
    }
    *value = list->value == 0 ? list->prev->value : list->next->value;
    return 0;
}

int sortedIntListMax(const struct sortedIntList* list, int* value) {
    if (list->next == list) {
        return -1;
    }
    *value = list->value == 0 ? list->next->value : list->prev->value;
    return 0;
}

void sortedIntListFree(struct sortedIntList* list) {
    if (list == nullptr) {
        return;
    }
    sortedIntList* at = list->next;
    while (at != list) {
        sortedIntList* next = at->next;
        free(at);
        at = next;
    }
    free(list);
}
