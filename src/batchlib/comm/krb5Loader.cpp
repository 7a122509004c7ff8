#include "batchlib/comm/krb5Loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/vyErrno.h"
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
// Positions in the lists above.
enum Required {
    kInitContext,
    kFreeContext,
    kCcClose,
    kCcDefault,
    kCcGetPrincipal,
    kGetDefaultRealm,
    kCcRetrieveCred,
    kFreeCreds,
    kFreeData,
    kFreeCredContents,
    kBuildPrincipalExt,
    kGetCredViaTkt,
    kAuthConInit,
    kAuthConSetflags,
    kAuthConSetaddrs,
    kCcStoreCred,
    kCcResolve,
    kCcInitialize,
    kTimeofday,
    kGetCredentialsRenew,
    kFreePrincipal,
    kCcDestroy,
};
enum Optional {
    kGetRenewedCreds,
    kCcStartSeqGet,
    kCcNextCred,
    kCcEndSeqGet,
    kGetErrorMessage,
    kFreeErrorMessage,
    kUnparseName,
    kFreeUnparsedName,
};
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

// Whether the Kerberos log class is on.
bool krbLogOnEarly() {
    return logclassArray[59] != 0;
}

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

namespace {

// How a directory's set is opened: the forwarding entries take the exact
// ".so" names, do without the two support libraries and log only under the
// Kerberos class; the renewal helpers try versioned names too and need all four.
// Finds the library's functions in the loaded krb5 library: -1 (the
// libraries closed) when a required one is missing; a missing optional one
// only clears hasOptional. Each missing one is logged when asked for.
int findFunctions(const char* logName, bool tellRequired, bool tellOptional) {
    for (int i = 0; i < kRequiredCount; ++i) {
        g_krb5.required[i] = dlsym(g_krb5.krb5, kRequired[i]);
        if (g_krb5.required[i] == nullptr) {
            if (tellRequired) {
                vy_syslog(LOG_DEBUG, "%s: loading function : %s error!", logName, kRequired[i]);
            }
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
            if (tellOptional) {
                vy_syslog(LOG_DEBUG, "%s: loading function : %s error!", logName, kOptional[i]);
            }
        }
    }
    g_krb5.initialised = true;
    return 0;
}

struct LoadRules {
    bool versioned;
    bool supportOptional;
    bool quiet;
    const char* logName;
};

void* openIn(const char* dir, const char* lib, int major, const LoadRules& rules) {
    if (rules.versioned) {
        return loadVersioned(dir, lib, major);
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.so", dir, lib);
    if (rules.quiet && !krbLogOnEarly()) {
        void* handle = dlopen(path, RTLD_NOW);
        (void)dlerror();
        return handle;
    }
    return openkrb5Lib(path);
}

int loadSet(const char* dir, const LoadRules& rules) {
    if (dir == nullptr) {
        return -1;
    }
    closeLibraries();
    g_krb5 = Krb5State{};
    g_krb5.support = openIn(dir, "libkrb5support", 0, rules);
    g_krb5.crypto = openIn(dir, "libk5crypto", 3, rules);
    g_krb5.comErr = openIn(dir, "libcom_err", 2, rules);
    g_krb5.krb5 = g_krb5.comErr != nullptr ? openIn(dir, "libkrb5", 3, rules) : nullptr;
    bool supportMissing = g_krb5.support == nullptr || g_krb5.crypto == nullptr;
    if (g_krb5.comErr == nullptr || g_krb5.krb5 == nullptr ||
        (supportMissing && !rules.supportOptional)) {
        closeLibraries();
        g_krb5 = Krb5State{};
        return -1;
    }
    return findFunctions(rules.logName, !rules.quiet || krbLogOnEarly(), !rules.quiet);
}

const LoadRules kRenewalRules{true, false, false, "krb5Init_real"};
const LoadRules kForwardRules{false, true, true, "krb5Init_real"};

}  // namespace

int krb5Init_real(const char* dir, int mode) {
    if (dir == nullptr) {
        return -1;
    }
    if ((mode & 1) == 0) {
        return loadSet(dir, kRenewalRules);
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%s(%s)", dir, "libkrb5.a", "libkrb5.a.so");
    g_krb5.krb5 = openkrb5Lib(path);
    if (g_krb5.krb5 == nullptr) {
        return -1;
    }
    return findFunctions("krb5Init_real", true, false);
}

int base_krb5Init_real(const char* dir) {
    return loadSet(dir, kForwardRules);
}

int base_krb5Init(const char* dirList) {
    if (g_krb5.initialised && g_krb5.krb5 != nullptr) {
        return 1;
    }
    auto loaded = [](const char* dir) {
        if (krbLogOnEarly()) {
            vy_syslog(LOG_DEBUG, "%s: load krb5 libs from : %s successfully", "krb5Init", dir);
        }
        return 0;
    };
    if (dirList != nullptr) {
        std::string copy(dirList);
        char* cursor = &copy[0];
        char* dir;
        while ((dir = nextTokenDelim_(&cursor, " ;:,")) != nullptr) {
            // A relative entry would let the working directory choose the
            // code this process runs.
            if (dir[0] != '/') {
                continue;
            }
            if (base_krb5Init_real(dir) == 0) {
                return loaded(dir);
            }
        }
    }
    for (const char* dir : {"/lib64", "/usr/lib64", "/usr/local/lib64"}) {
        if (base_krb5Init_real(dir) == 0) {
            return loaded(dir);
        }
    }
    return -1;
}

int base_krb5Unload(void) {
    return krb5Unload_();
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

namespace {

// The entry points the ticket helpers call, as the library declares them.
using InitContextFn = krb5_error_code (*)(krb5_context*);
using FreeContextFn = void (*)(krb5_context);
using CcCloseFn = krb5_error_code (*)(krb5_context, krb5_ccache);
using CcDefaultFn = krb5_error_code (*)(krb5_context, krb5_ccache*);
using CcGetPrincipalFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_principal*);
using CcRetrieveCredFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_flags, krb5_creds*,
                                             krb5_creds*);
using FreeCredsFn = void (*)(krb5_context, krb5_creds*);
using BuildPrincipalExtFn = krb5_error_code (*)(krb5_context, krb5_principal*, unsigned int,
                                                const char*, ...);
using CcStoreCredFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_creds*);
using CcResolveFn = krb5_error_code (*)(krb5_context, const char*, krb5_ccache*);
using CcInitializeFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_principal);
using TimeofdayFn = krb5_error_code (*)(krb5_context, krb5_timestamp*);
using GetCredentialsRenewFn = krb5_error_code (*)(krb5_context, krb5_flags, krb5_ccache,
                                                  krb5_creds*, krb5_creds**);
using FreePrincipalFn = void (*)(krb5_context, krb5_principal);
using GetRenewedCredsFn = krb5_error_code (*)(krb5_context, krb5_creds*, krb5_principal,
                                              krb5_ccache, const char*);
using CcSeqFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_cc_cursor*);
using CcNextCredFn = krb5_error_code (*)(krb5_context, krb5_ccache, krb5_cc_cursor*, krb5_creds*);
using GetErrorMessageFn = const char* (*)(krb5_context, krb5_error_code);
using FreeErrorMessageFn = void (*)(krb5_context, const char*);
using UnparseNameFn = krb5_error_code (*)(krb5_context, krb5_principal, char**);
using FreeUnparsedNameFn = void (*)(krb5_context, char*);

template <class F>
F required(Required which) {
    return reinterpret_cast<F>(g_krb5.required[which]);
}
template <class F>
F optional(Optional which) {
    return reinterpret_cast<F>(g_krb5.optional[which]);
}

bool krbLogOn() {
    return krbLogOnEarly();
}

// "krbtgt/REALM@REALM" for the realm of the principal.
krb5_error_code buildTgsPrincipal(krb5_context context, krb5_principal user, krb5_principal* tgs) {
    const krb5_data& realm = user->realm;
    return required<BuildPrincipalExtFn>(kBuildPrincipalExt)(
        context, tgs, realm.length, realm.data, static_cast<unsigned int>(strlen(WK_KRB5_TGS_NAME)),
        WK_KRB5_TGS_NAME, realm.length, realm.data, 0);
}

// What a Kerberos session holds, released in reverse order on every way out.
struct KrbSession {
    krb5_context context = nullptr;
    krb5_ccache cache = nullptr;
    krb5_principal user = nullptr;
    krb5_principal tgs = nullptr;
    krb5_creds creds{};
    bool haveCreds = false;

    KrbSession() = default;
    KrbSession(const KrbSession&) = delete;
    KrbSession& operator=(const KrbSession&) = delete;
    ~KrbSession() {
        if (context == nullptr) {
            return;
        }
        if (haveCreds) {
            required<FreeCredsFn>(kFreeCredContents)(context, &creds);
        }
        if (tgs != nullptr) {
            required<FreePrincipalFn>(kFreePrincipal)(context, tgs);
        }
        if (user != nullptr) {
            required<FreePrincipalFn>(kFreePrincipal)(context, user);
        }
        if (cache != nullptr) {
            required<CcCloseFn>(kCcClose)(context, cache);
        }
        required<FreeContextFn>(kFreeContext)(context);
    }

    // The user's ticket-granting ticket from the open cache: 0 or the
    // failing call's code, its name in failed.
    krb5_error_code retrieveTgt(const char** failed) {
        krb5_error_code code = required<CcGetPrincipalFn>(kCcGetPrincipal)(context, cache, &user);
        if (code != 0) {
            *failed = "krb5_cc_get_principal";
            return code;
        }
        code = buildTgsPrincipal(context, user, &tgs);
        if (code != 0) {
            *failed = "krb5_build_principal_ext";
            return code;
        }
        krb5_creds match{};
        match.client = user;
        match.server = tgs;
        code = required<CcRetrieveCredFn>(kCcRetrieveCred)(context, cache, 0, &match, &creds);
        if (code != 0) {
            *failed = "krb5_cc_retrieve_cred";
            return code;
        }
        haveCreds = true;
        return 0;
    }
};

// The library's text of the code, "NULL" without one.
std::string krbErrorText(krb5_context context, krb5_error_code code) {
    if (!g_krb5.hasOptional) {
        return "NULL";
    }
    const char* text = optional<GetErrorMessageFn>(kGetErrorMessage)(context, code);
    std::string copy = text != nullptr ? text : "NULL";
    if (text != nullptr) {
        optional<FreeErrorMessageFn>(kFreeErrorMessage)(context, text);
    }
    return copy;
}

// Reads the whole file: 0, or -1 when it cannot be opened or read whole.
int readWholeFile(const char* path, struct krbTicketData* ticket) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        vy_syslog(LOG_DEBUG, "%s:reading temp file error!", "krb5_getforwardable_ticket");
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (st.st_size == 0) {
        close(fd);
        return 0;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(st.st_size)));
    if (data == nullptr) {
        close(fd);
        return -1;
    }
    ssize_t got = 0;
    while (got < st.st_size) {
        ssize_t n = read(fd, data + got, static_cast<size_t>(st.st_size - got));
        if (n <= 0) {
            free(data);
            close(fd);
            return -1;
        }
        got += n;
    }
    close(fd);
    ticket->length = static_cast<int>(st.st_size);
    ticket->data = data;
    return 0;
}

}  // namespace

int krb5_getforwardable_ticket(struct krbTicketData* ticket) {
    static const char* const kFn = "krb5_getforwardable_ticket";
    auto fail = [](const char* format) {
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG, format, kFn);
        }
        return -1;
    };
    if (ticket == nullptr || !g_krb5.initialised) {
        return -1;
    }
    ticket->length = 0;
    ticket->data = nullptr;
    KrbSession session;
    if (required<InitContextFn>(kInitContext)(&session.context) != 0) {
        session.context = nullptr;
        return fail("%s: initialize krb5 context error!");
    }
    if (required<CcDefaultFn>(kCcDefault)(session.context, &session.cache) != 0) {
        session.cache = nullptr;
        return fail("%s: resolving default krb5 cache error!");
    }
    const char* failed = "";
    if (session.retrieveTgt(&failed) != 0) {
        if (strcmp(failed, "krb5_cc_get_principal") == 0) {
            return fail("%s: retrieving user principal from krb5 cache error!");
        }
        if (strcmp(failed, "krb5_build_principal_ext") == 0) {
            return fail("%s: building principal for TGS error!");
        }
        return fail("%s: retrieving TGT from local ccache error!");
    }

    // The cache file is made here, new and private, under a name nobody
    // could have laid in wait under; the library then only writes into it.
    char path[] = "/tmp/krb5cXXXXXX";
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "mkstemp");
        return -1;
    }
    close(fd);
    struct RemoveFile {
        const char* path;
        ~RemoveFile() { unlink(path); }
    } removeFile{path};

    std::string name = std::string("FILE:") + path;
    krb5_ccache temporary = nullptr;
    if (required<CcResolveFn>(kCcResolve)(session.context, name.c_str(), &temporary) != 0) {
        return -1;
    }
    int result = 0;
    if (required<CcInitializeFn>(kCcInitialize)(session.context, temporary, session.user) != 0 ||
        required<CcStoreCredFn>(kCcStoreCred)(session.context, temporary, &session.creds) != 0 ||
        readWholeFile(path, ticket) != 0) {
        result = -1;
    }
    required<CcCloseFn>(kCcClose)(session.context, temporary);
    return result;
}

long krb5_getTGTtime(const char* cacheName) {
    static const char* const kFn = "krb5_getTGTtime";
    if (cacheName == nullptr || !g_krb5.initialised) {
        return -1;
    }
    KrbSession session;
    if (required<InitContextFn>(kInitContext)(&session.context) != 0) {
        session.context = nullptr;
        if (krbLogOn()) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "krb5_init_context");
        }
        return -1;
    }
    if (required<CcResolveFn>(kCcResolve)(session.context, cacheName, &session.cache) != 0) {
        session.cache = nullptr;
        if (krbLogOn()) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "krb5_cc_resolve");
        }
        return -1;
    }
    const char* failed = "";
    if (session.retrieveTgt(&failed) != 0) {
        // The principal's failure is one of the first three calls.
        if (strcmp(failed, "krb5_cc_get_principal") != 0 || krbLogOn()) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, failed);
        }
        return -1;
    }
    return session.creds.times.endtime;
}

int krb5_trytoNewTicket(const char* cacheName, int interval) {
    static const char* const kFn = "krb5_trytoNewTicket";
    if (cacheName == nullptr || interval < 0 || !g_krb5.initialised) {
        return -1;
    }
    auto apiFailed = [cacheName](const char* call, krb5_error_code code) {
        vy_syslog(LOG_ERR, "%s: API call %s failed and returned error code %d for file %s.", kFn,
                  call, code, cacheName);
        return -1;
    };
    KrbSession session;
    krb5_error_code code = required<InitContextFn>(kInitContext)(&session.context);
    if (code != 0) {
        session.context = nullptr;
        return apiFailed("krb5_init_context", code);
    }
    code = required<CcResolveFn>(kCcResolve)(session.context, cacheName, &session.cache);
    if (code != 0) {
        session.cache = nullptr;
        return apiFailed("krb5_cc_resolve", code);
    }
    const char* failed = "";
    code = session.retrieveTgt(&failed);
    if (code != 0) {
        return apiFailed(failed, code);
    }
    krb5_timestamp now = 0;
    code = required<TimeofdayFn>(kTimeofday)(session.context, &now);
    if (code != 0) {
        return apiFailed("krb5_timeofday", code);
    }
    const krb5_ticket_times times = session.creds.times;
    if (krbLogOn()) {
        vy_syslog(LOG_DEBUG,
                  "%s: ticket timestamp - issued: %d, start: %d, end: %d, renew-till: %d, update "
                  "interval: %d, now: %d, time diff: %d",
                  kFn, times.authtime, times.starttime, times.endtime, times.renew_till, interval,
                  now, now - times.endtime);
    }
    if (times.endtime < now) {
        apiFailed(": ticket already expired", 0);
        return -2;
    }
    // Compared in 64 bits: a large interval must not wrap the sum.
    if (static_cast<long long>(now) + interval < times.endtime) {
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG,
                      "%s: TGT will not expired during next renew interval, so don't need renew",
                      kFn);
        }
        return 0;
    }

    session.creds.times.endtime = 0;
    krb5_creds* renewed = nullptr;
    code = required<GetCredentialsRenewFn>(kGetCredentialsRenew)(session.context, 0, session.cache,
                                                                 &session.creds, &renewed);
    if (code == 0) {
        if (renewed != nullptr) {
            required<FreeCredsFn>(kFreeCreds)(session.context, renewed);
        }
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: TGT %s renewed successfully", kFn, cacheName);
        }
        return 1;
    }
    if (!g_krb5.hasOptional) {
        return apiFailed("krb5_get_credentials_renew", code);
    }
    vy_syslog(LOG_ERR,
              "%s: krb5_get_credentials_renew failed with <%s> and krb5_get_renewed_creds will be "
              "used",
              kFn, krbErrorText(session.context, code).c_str());
    krb5_creds fresh{};
    code = optional<GetRenewedCredsFn>(kGetRenewedCreds)(session.context, &fresh, session.user,
                                                         session.cache, nullptr);
    if (code != 0) {
        vy_syslog(LOG_ERR, "%s: krb5_get_renewed_creds failed with <%s>", kFn,
                  krbErrorText(session.context, code).c_str());
        return apiFailed("krb5_get_renewed_creds", code);
    }
    if (krbLogOn()) {
        vy_syslog(LOG_DEBUG,
                  "%s: ticket has been successfully renewed. Ticket timestamp - issued: %d, start: "
                  "%d, end: %d, renew-till: %d",
                  kFn, fresh.times.authtime, fresh.times.starttime, fresh.times.endtime,
                  fresh.times.renew_till);
    }
    int result = 1;
    if (required<CcInitializeFn>(kCcInitialize)(session.context, session.cache, session.user) !=
        0) {
        vy_syslog(LOG_ERR, "%s: Fail to re-initialize cache file %s after ticket has been renwed",
                  kFn, cacheName);
        result = -1;
    } else if (required<CcStoreCredFn>(kCcStoreCred)(session.context, session.cache, &fresh) != 0) {
        vy_syslog(LOG_ERR, "%s: Fail to store the renewed ticket in cache file %s", kFn, cacheName);
        result = -1;
    }
    required<FreeCredsFn>(kFreeCredContents)(session.context, &fresh);
    return result;
}

krb5_error_code vyr_retrieve_last_matched_cred_from_cache(krb5_context context, krb5_ccache cache,
                                                          krb5_flags flags, krb5_creds* match,
                                                          krb5_creds* out) {
    static const char* const kFn = "vyr_retrieve_last_matched_cred_from_cache()";
    if (match == nullptr || out == nullptr || !g_krb5.initialised) {
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: Invalid parameter", kFn);
        }
        return -1;
    }
    if (!g_krb5.hasOptional) {
        krb5_error_code code =
            required<CcRetrieveCredFn>(kCcRetrieveCred)(context, cache, flags, match, out);
        if (code != 0 && krbLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: krb5_cc_retrieve_cred failed", kFn);
        }
        return code;
    }
    auto unparse = optional<UnparseNameFn>(kUnparseName);
    auto freeName = [context](char* name) {
        if (name != nullptr) {
            optional<FreeUnparsedNameFn>(kFreeUnparsedName)(context, name);
        }
    };
    krb5_cc_cursor cursor = nullptr;
    krb5_error_code code = optional<CcSeqFn>(kCcStartSeqGet)(context, cache, &cursor);
    if (code != 0) {
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", kFn, "krb5_cc_start_seq_get",
                      krbErrorText(context, code).c_str());
        }
        return code;
    }
    char* wantedServer = nullptr;
    char* wantedClient = nullptr;
    if (match->server == nullptr || match->client == nullptr ||
        unparse(context, match->server, &wantedServer) != 0 ||
        unparse(context, match->client, &wantedClient) != 0) {
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: Fail to get principle name", kFn);
        }
        freeName(wantedServer);
        freeName(wantedClient);
        optional<CcSeqFn>(kCcEndSeqGet)(context, cache, &cursor);
        return -1;
    }
    if (krbLogOn()) {
        vy_syslog(LOG_DEBUG, "%s: server's principle <%s>, client's principle <%s>", kFn,
                  wantedServer, wantedClient);
    }
    krb5_creds kept{};
    int matched = 0;
    krb5_creds entry{};
    while (optional<CcNextCredFn>(kCcNextCred)(context, cache, &cursor, &entry) == 0) {
        char* server = nullptr;
        char* client = nullptr;
        if (entry.server == nullptr || unparse(context, entry.server, &server) != 0) {
            server = nullptr;
        }
        if (entry.client == nullptr || unparse(context, entry.client, &client) != 0) {
            client = nullptr;
        }
        if (krbLogOn()) {
            vy_syslog(LOG_DEBUG,
                      "%s: got record - server's principle <%s>, client's principle <%s>", kFn,
                      server != nullptr ? server : "NULL", client != nullptr ? client : "NULL");
        }
        if (server != nullptr && client != nullptr && strcmp(server, wantedServer) == 0 &&
            strcmp(client, wantedClient) == 0) {
            if (matched > 0) {
                required<FreeCredsFn>(kFreeCredContents)(context, &kept);
            }
            kept = entry;
            ++matched;
        } else {
            required<FreeCredsFn>(kFreeCredContents)(context, &entry);
        }
        freeName(server);
        freeName(client);
        entry = krb5_creds{};
    }
    optional<CcSeqFn>(kCcEndSeqGet)(context, cache, &cursor);
    freeName(wantedServer);
    freeName(wantedClient);
    if (krbLogOn()) {
        vy_syslog(LOG_DEBUG, "%s: got %d credential(s)", kFn, matched);
    }
    if (matched == 0) {
        return -1;
    }
    *out = kept;
    return 0;
}

int base_krb5_getforwardable_ticket(struct krbTicketData* ticket) {
    return krb5_getforwardable_ticket(ticket);
}

char* vqpeekGetTGTEncoded(const struct krbTicketData* ticket) {
    static const char kDigits[] = "0123456789ABCDEF";
    int length =
        ticket != nullptr && ticket->data != nullptr && ticket->length > 0 ? ticket->length : 0;
    char* text = static_cast<char*>(calloc(static_cast<size_t>(length) * 2 + 1, 1));
    if (text == nullptr) {
        vy_printErrno("calloc");
        return nullptr;
    }
    for (int i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(ticket->data[i]);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0xF];
    }
    return text;
}
