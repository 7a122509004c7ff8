#include "batchlib/base/miscUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* exitStatusText_(int status) {
    thread_local char text[128];
    int low = status & 0xff;
    int high = (status >> 8) & 0xff;
    if (low == 0) {
        snprintf(text, sizeof text, "Exited with code %d", high);
    } else if (high == 0) {
        snprintf(text, sizeof text, "Terminated by signal %d", low & 0x7f);
    } else if (low == 0x7f) {
        snprintf(text, sizeof text, "Stopped by signal %d", high);
    } else if ((status & 0x80) != 0) {
        snprintf(text, sizeof text, "Core dump");
    } else {
        snprintf(text, sizeof text, "Invalid status %d", status);
    }
    return text;
}

void freeStrPairs_(vyStrPairs_* holder) {
    if (holder == nullptr) {
        return;
    }
    for (int i = 0; i < holder->count && holder->pairs != nullptr; ++i) {
        free(holder->pairs[i].first);
        free(holder->pairs[i].second);
    }
    free(holder->pairs);
    holder->pairs = nullptr;
    holder->count = 0;
}

void copyStrPairs_(vyStrPairs_* holder, const vyStrPairs_* source) {
    if (holder == nullptr || source == nullptr || source->count <= 0 || source->pairs == nullptr) {
        return;
    }
    auto* pairs =
        static_cast<vyStrPair_*>(calloc(static_cast<size_t>(source->count), sizeof(vyStrPair_)));
    if (pairs == nullptr) {
        return;
    }
    vyStrPairs_ copy{source->count, pairs};
    for (int i = 0; i < source->count; ++i) {
        const vyStrPair_& from = source->pairs[i];
        pairs[i].first = from.first != nullptr ? strdup(from.first) : nullptr;
        pairs[i].second = from.second != nullptr ? strdup(from.second) : nullptr;
        if ((from.first != nullptr && pairs[i].first == nullptr) ||
            (from.second != nullptr && pairs[i].second == nullptr)) {
            // A half copy would pass for the whole list: the old pairs stay.
            freeStrPairs_(&copy);
            return;
        }
    }
    freeStrPairs_(holder);
    *holder = copy;
}

void freeArrayWith_(int count, void** array, size_t elementSize, void (*callback)(void*)) {
    if (array == nullptr || callback == nullptr) {
        return;
    }
    auto* bytes = static_cast<char*>(*array);
    for (int i = 0; bytes != nullptr && i < count; ++i) {
        callback(bytes + static_cast<size_t>(i) * elementSize);
    }
    free(*array);
    *array = nullptr;
}
