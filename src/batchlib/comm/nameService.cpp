#include "batchlib/comm/nameService.h"

#include <atomic>

namespace {
std::atomic<int> g_logClass{0};
}  // namespace

void ns_setLogClass_(int mask) {
    g_logClass.store(mask);
}

int ns_getLogClass_(void) {
    return g_logClass.load();
}
