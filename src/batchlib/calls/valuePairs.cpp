#include "batchlib/calls/valuePairs.h"

#include <cstdlib>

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

struct valuePairList* dupValuePairList(const struct valuePairList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<valuePairList*>(calloc(1, sizeof(valuePairList)));
    if (copy == nullptr || list->numPairs <= 0) {
        return copy;
    }
    copy->ids = static_cast<unsigned int*>(calloc(list->numPairs, sizeof(unsigned int)));
    copy->values = static_cast<char**>(calloc(list->numPairs, sizeof(char*)));
    if (copy->ids == nullptr || copy->values == nullptr) {
        freeValuePairs(&copy);
        return nullptr;
    }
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
