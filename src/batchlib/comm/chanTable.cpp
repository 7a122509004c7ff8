#include "batchlib/comm/chanTable.h"

#include <unistd.h>

#include <cstdlib>

#include "batchlib/base/vyErrno.h"

int clockticks = 0;
int chanIndex = 0;
int cherrno = 0;

namespace {

chanEntry* g_table = nullptr;
int* g_reserved = nullptr;
int g_size = 0;
bool g_libReady = false;

}  // namespace

int chanTableInit_(void) {
    if (g_table != nullptr) {
        return 0;
    }
    long limit = sysconf(_SC_OPEN_MAX);
    int size = limit < 0 ? 256 : (limit > 65535 ? 65535 : static_cast<int>(limit));
    auto* table = static_cast<chanEntry*>(calloc(static_cast<size_t>(size), sizeof(chanEntry)));
    auto* reserved = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(size)));
    if (table == nullptr || reserved == nullptr) {
        free(table);
        free(reserved);
        return -1;
    }
    for (int i = 0; i < size; ++i) {
        table[i].handle = -1;
        reserved[i] = -1;
    }
    g_table = table;
    g_reserved = reserved;
    g_size = size;
    chanIndex = 0;
    return 0;
}

int chanLibInit_(void) {
    if (g_libReady) {
        return 0;
    }
    clockticks = static_cast<int>(sysconf(_SC_CLK_TCK));
    if (chanTableInit_() < 0) {
        vyerrno = 23;
        return -1;
    }
    g_libReady = true;
    return 0;
}

int chanTableSize_(void) {
    return g_size;
}
