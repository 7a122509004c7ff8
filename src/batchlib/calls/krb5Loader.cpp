#include "batchlib/calls/krb5Loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

namespace {

const char* const kRequired[] = {
    "krb5_init_context",
    "krb5_free_context",
    "krb5_cc_close",
    "krb5_cc_default",
    "krb5_cc_get_principal",
    "krb5_get_default_realm",
    "krb5_cc_retrieve_cred",
    "krb5_free_creds",
    "krb5_free_data",
    "krb5_free_cred_contents",
    "krb5_build_principal_ext",
    "krb5_get_cred_via_tkt",
    "krb5_auth_con_init",
    "krb5_auth_con_setflags",
    "krb5_auth_con_setaddrs",
    "krb5_cc_store_cred",
    "krb5_cc_resolve",
    "krb5_cc_initialize",
    "krb5_timeofday",
    "krb5_get_credentials_renew",
    "krb5_free_principal",
    "krb5_cc_destroy",
};
const char* const kOptional[] = {
    "krb5_get_renewed_creds", "krb5_cc_start_seq_get",   "krb5_cc_next_cred",
    "krb5_cc_end_seq_get",    "krb5_get_error_message",  "krb5_free_error_message",
    "krb5_unparse_name",      "krb5_free_unparsed_name",
};
constexpr int kRequiredCount = sizeof kRequired / sizeof kRequired[0];
constexpr int kOptionalCount = sizeof kOptional / sizeof kOptional[0];

// The process-wide state, cleared as a whole on unload.
struct Krb5State {
    bool initialised;
    void* krb5;
    void* comErr;
    void* support;
    void* crypto;
    void* required[kRequiredCount];
    void* optional[kOptionalCount];
    bool hasOptional;
};

Krb5State g_krb5;

void closeLibraries() {
    for (void** handle : {&g_krb5.support, &g_krb5.crypto, &g_krb5.comErr, &g_krb5.krb5}) {
        if (*handle != nullptr) {
            dlclose(*handle);
            *handle = nullptr;
        }
    }
}

// "dir/lib.so", else "dir/lib.so.major" after saying so.
void* loadVersioned(const char* dir, const char* lib, int major) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%s", dir, lib, "so");
    void* handle = openkrb5Lib(path);
    if (handle != nullptr) {
        return handle;
    }
    vy_syslog(LOG_DEBUG, "%s: unable to load %s.%s from <%s>, trying %s.%s.%d", "krb5Init_real",
              lib, "so", dir, lib, "so", major);
    snprintf(path, sizeof path, "%s/%s.%s.%d", dir, lib, "so", major);
    return openkrb5Lib(path);
}

}  // namespace

void* openkrb5Lib(const char* path) {
    void* handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        const char* why = dlerror();
        vy_syslog(LOG_DEBUG, "%s: can't load library for Kerberos: %s, %s", "openkrb5Lib", path,
                  why != nullptr ? why : "no message");
    }
    return handle;
}

int krb5Unload_(void) {
    if (g_krb5.initialised) {
        closeLibraries();
    }
    g_krb5 = Krb5State{};
    return 0;
}

int krb5HasOptionalCalls_(void) {
    return g_krb5.initialised && g_krb5.hasOptional ? 1 : 0;
}

int krb5Init_real(const char* dir, int mode) {
    if (dir == nullptr) {
        return -1;
    }
    if (mode & 1) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s(%s)", dir, "libkrb5.a", "libkrb5.a.so");
        g_krb5.krb5 = openkrb5Lib(path);
        if (g_krb5.krb5 == nullptr) {
            return -1;
        }
    } else {
        closeLibraries();
        g_krb5 = Krb5State{};
        g_krb5.support = loadVersioned(dir, "libkrb5support", 0);
        g_krb5.crypto = loadVersioned(dir, "libk5crypto", 3);
        g_krb5.comErr = loadVersioned(dir, "libcom_err", 2);
        g_krb5.krb5 = loadVersioned(dir, "libkrb5", 3);
        if (g_krb5.support == nullptr || g_krb5.crypto == nullptr || g_krb5.comErr == nullptr ||
            g_krb5.krb5 == nullptr) {
            closeLibraries();
            return -1;
        }
    }
    for (int i = 0; i < kRequiredCount; ++i) {
        g_krb5.required[i] = dlsym(g_krb5.krb5, kRequired[i]);
        if (g_krb5.required[i] == nullptr) {
            vy_syslog(LOG_DEBUG, "%s: loading function : %s error!", "krb5Init_real", kRequired[i]);
            closeLibraries();
            g_krb5 = Krb5State{};
            return -1;
        }
    }
    g_krb5.hasOptional = true;
    for (int i = 0; i < kOptionalCount; ++i) {
        g_krb5.optional[i] = dlsym(g_krb5.krb5, kOptional[i]);
        if (g_krb5.optional[i] == nullptr) {
            g_krb5.hasOptional = false;
            vy_syslog(LOG_DEBUG, "%s: loading function : %s error!", "krb5Init_real", kOptional[i]);
        }
    }
    g_krb5.initialised = true;
    return 0;
}

int krb5Init(const char* dirList, int mode) {
    if (g_krb5.initialised && g_krb5.krb5 != nullptr) {
        return 1;
    }
    if (dirList != nullptr) {
        std::string copy(dirList);
        char* cursor = &copy[0];
        char* dir;
        while ((dir = nextTokenDelim_(&cursor, " ;:,")) != nullptr) {
            if (dir[0] == '\0') {
                continue;
            }
            if (krb5Init_real(dir, mode) == 0) {
                vy_syslog(LOG_DEBUG, "%s: successfully loaded krb5 symbols from %s", "krb5Init",
                          dir);
                return 0;
            }
        }
    }
    for (const char* dir : {"/lib64", "/usr/lib64", "/usr/local/lib64"}) {
        if (krb5Init_real(dir, mode) == 0) {
            vy_syslog(LOG_DEBUG, "%s: successfully loaded krb5 symbols from %s", "krb5Init", dir);
            return 0;
        }
    }
    return -1;
}
