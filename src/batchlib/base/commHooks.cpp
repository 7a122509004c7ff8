#include "batchlib/base/commHooks.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

vyCommHooks_ g_hooks{};

}  // namespace

void setCommHooks_(const vyCommHooks_* hooks) {
    g_hooks = hooks != nullptr ? *hooks : vyCommHooks_{};
}

const char* localHostName_(void) {
    if (g_hooks.localHostName != nullptr) {
        return g_hooks.localHostName();
    }
    thread_local char name[1026];
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return nullptr;
    }
    name[sizeof name - 1] = '\0';
    return name;
}

char* officialHostName_(const char* name, char* buffer, int size) {
    if (g_hooks.officialName != nullptr) {
        return g_hooks.officialName(name, buffer, size);
    }
    if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", name);
    return buffer;
}

void notifyLogClass_(int mask) {
    if (g_hooks.logClassChanged != nullptr) {
        g_hooks.logClassChanged(mask);
    }
}

int openCommChannels_(void) {
    return g_hooks.openChannels != nullptr ? g_hooks.openChannels() : 0;
}

int applyCommEnv_(int withNameCache) {
    return g_hooks.applyEnv != nullptr ? g_hooks.applyEnv(withNameCache) : 0;
}

int fetchMasterConfFile_(const char* name, int useTcp, char** text, int* length) {
    if (g_hooks.fetchConfFile == nullptr) {
        return -2;
    }
    return g_hooks.fetchConfFile(name, useTcp, text, length);
}

void resetCommEnv_(void) {
    if (g_hooks.resetEnv != nullptr) {
        g_hooks.resetEnv();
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
