/*
 * Gives each thread one lazily created record under a pthread key, and hands out addresses inside
 * it. The calls share a single lookup, so a value stored through one address is what the same
 * thread reads back later. No address should be used after its thread has ended.
 */
#include "batchlib/comm/threadData.h"

#include <pthread.h>

#include <cstdlib>

namespace {

pthread_key_t g_threadDataKey;
pthread_once_t g_threadDataOnce = PTHREAD_ONCE_INIT;

void freeThreadData(void* record) {
    // A null value keeps pthreads from running this destructor again for the freed record.
    pthread_setspecific(g_threadDataKey, nullptr);
    free(record);
}

void createThreadDataKey() {
    pthread_key_create(&g_threadDataKey, freeThreadData);
}

// The calling thread's record; a thread whose record cannot be allocated gets
// a record of its own all the same.
vyThreadData_* threadData() {
    pthread_once(&g_threadDataOnce, createThreadDataKey);
    auto* record = static_cast<vyThreadData_*>(pthread_getspecific(g_threadDataKey));
    if (record != nullptr) {
        return record;
    }
    record = static_cast<vyThreadData_*>(calloc(1, sizeof(vyThreadData_)));
    thread_local vyThreadData_ fallback{};
    if (record == nullptr || pthread_setspecific(g_threadDataKey, record) != 0) {
        free(record);
        record = &fallback;
    }
    // The zeroed header serves as it is; these fields have their own starting values.
    record->slot1 = 1;
    record->slot2 = 0;
    record->xdrVersion = -1;
    return record;
}

}  // namespace

struct VYRHeader* xdrThreadHeader_(void) {
    return &threadData()->header;
}

int* threadDataSlot1Addr_(void) {
    return &threadData()->slot1;
}

int* threadDataSlot2Addr_(void) {
    return &threadData()->slot2;
}

int* xdrVersionAddr_(void) {
    return &threadData()->xdrVersion;
}

int* setXdrVersion(int version) {
    int* stored = xdrVersionAddr_();
    *stored = version;
    return stored;
}
