#include "batchlib/submit/exceptionTable.h"

#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "batchlib/calls/batchErrors.h"

namespace {

// One table per process, made by the layer's start-up and never released.
std::map<std::string, vyqExceptionHandler_>* g_table = nullptr;

}  // namespace

int initExceptionTab_(void) {
    if (g_table != nullptr) {
        return 0;
    }
    g_table = new (std::nothrow) std::map<std::string, vyqExceptionHandler_>();
    return g_table != nullptr ? 0 : -1;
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
    try {
        (*g_table)[key] = handler;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "%s: failed to create a exception for key %s\n", "vyq_catch()", key);
        vyqerrno = 52;
        return -1;
    }
    return 0;
}

void raiseException_(const char* key, void* argument) {
    if (key == nullptr || *key == '\0' || g_table == nullptr) {
        return;
    }
    auto found = g_table->find(key);
    if (found != g_table->end() && found->second != nullptr) {
        found->second(argument);
    }
}

int mySubUsage_(void* /*argument*/) {
    return 0;
}
