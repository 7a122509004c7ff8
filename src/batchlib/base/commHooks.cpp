#include "batchlib/base/commHooks.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

// The layer's table, defined by comm/commHooks.cpp when the layer is linked
// (its link options make sure it then is); weak, so that the base links
// without it. Asked on first use rather than installed by an initialiser,
// so that other initialisers that log find it whatever their order.
extern "C" const vyCommHooks_* vyCommHooksTable_(void) __attribute__((weak));

namespace {

const vyCommHooks_& linkedHooks() {
    static const vyCommHooks_ table =
        vyCommHooksTable_ != nullptr ? *vyCommHooksTable_() : vyCommHooks_{};
    return table;
}

// A table set by setCommHooks_ (tests) replaces the linked one.
std::atomic<bool> g_replaced{false};
vyCommHooks_ g_replacement{};

const vyCommHooks_& hooks() {
    return g_replaced.load() ? g_replacement : linkedHooks();
}

}  // namespace

void setCommHooks_(const vyCommHooks_* table) {
    g_replacement = table != nullptr ? *table : vyCommHooks_{};
    g_replaced.store(true);
}

vyCommHooks_ commHooks_(void) {
    return hooks();
}

const char* localHostName_(void) {
    if (hooks().localHostName != nullptr) {
        return hooks().localHostName();
    }
    thread_local char name[1026];
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return nullptr;
    }
    name[sizeof name - 1] = '\0';
    return name;
}

char* officialHostName_(const char* name, char* buffer, int size) {
    if (hooks().officialName != nullptr) {
        return hooks().officialName(name, buffer, size);
    }
    if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", name);
    return buffer;
}

void notifyLogClass_(int mask) {
    if (hooks().logClassChanged != nullptr) {
        hooks().logClassChanged(mask);
    }
}

int openCommChannels_(void) {
    return hooks().openChannels != nullptr ? hooks().openChannels() : 0;
}

int applyCommEnv_(int withNameCache) {
    return hooks().applyEnv != nullptr ? hooks().applyEnv(withNameCache) : 0;
}

int fetchMasterConfFile_(const char* name, int useTcp, char** text, int* length) {
    if (hooks().fetchConfFile == nullptr) {
        return -2;
    }
    return hooks().fetchConfFile(name, useTcp, text, length);
}

void resetCommEnv_(void) {
    if (hooks().resetEnv != nullptr) {
        hooks().resetEnv();
    }
}

int hostNamePrefixEq_(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    size_t la = strlen(a);
    size_t lb = strlen(b);
    size_t n = la < lb ? la : lb;
    if (strncasecmp(a, b, n) != 0) {
        return 0;
    }
    return (a[n] == '\0' || a[n] == '.') && (b[n] == '\0' || b[n] == '.') ? 1 : 0;
}
