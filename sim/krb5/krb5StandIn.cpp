// Stand-in of the Kerberos 5 library set, loaded by name. The library set is
// four files; only the main one carries entry points. It keeps real
// credential cache files, so that tickets can be read, copied and renewed.

#ifdef WK_KRB5_MAIN

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batchlib/comm/krb5Types.h"

// Credential caches are real files of our own text form:
//   wk-krb5-cache 1
//   principal <name>
//   cred <client> <server> <authtime> <starttime> <endtime> <renew-till> <ticket>
// A cache name is "FILE:<path>" or a path; the default cache is KRB5CCNAME,
// else /tmp/krb5cc_<uid>. A renewal gives the ticket ten more hours, up to
// its renewal limit. The calls named in WK_SIM_KRB5_FAIL (a comma list)
// fail with kFault. Names print as "comp1/comp2@REALM".

struct wk_krb5_context {
    int unused;
};
struct wk_krb5_ccache {
    std::string path;
};

namespace {

const int kNotHere = 1;
const krb5_error_code kNotFound = 0x57b0001;
const krb5_error_code kEnd = 0x57b0002;
const krb5_error_code kIo = 0x57b0003;
const krb5_error_code kNotRenewable = 0x57b0004;
const krb5_error_code kFault = 0x57b0005;
const char kHeader[] = "wk-krb5-cache 1";
const krb5_timestamp kRenewal = 36000;

bool failing(const char* call) {
    const char* list = getenv("WK_SIM_KRB5_FAIL");
    if (list == nullptr) {
        return false;
    }
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == call) {
            return true;
        }
    }
    return false;
}

char* copyBytes(const char* data, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    memcpy(copy, data, length);
    copy[length] = '\0';
    return copy;
}

krb5_principal newPrincipal(const std::string& text) {
    const size_t at = text.rfind('@');
    const std::string name = at == std::string::npos ? text : text.substr(0, at);
    const std::string realm = at == std::string::npos ? std::string() : text.substr(at + 1);
    std::vector<std::string> parts;
    std::stringstream in(name);
    std::string part;
    while (std::getline(in, part, '/')) {
        parts.push_back(part);
    }
    auto* principal = static_cast<krb5_principal>(calloc(1, sizeof(krb5_principal_data)));
    principal->realm.length = static_cast<unsigned int>(realm.size());
    principal->realm.data = copyBytes(realm.data(), realm.size());
    principal->length = static_cast<int32_t>(parts.size());
    principal->data = static_cast<krb5_data*>(calloc(parts.size() + 1, sizeof(krb5_data)));
    for (size_t i = 0; i < parts.size(); ++i) {
        principal->data[i].length = static_cast<unsigned int>(parts[i].size());
        principal->data[i].data = copyBytes(parts[i].data(), parts[i].size());
    }
    return principal;
}

std::string principalText(const krb5_principal_data* principal) {
    std::string text;
    for (int32_t i = 0; i < principal->length; ++i) {
        text +=
            (i == 0 ? "" : "/") + std::string(principal->data[i].data, principal->data[i].length);
    }
    return text + "@" + std::string(principal->realm.data, principal->realm.length);
}

void freePrincipal(krb5_principal principal) {
    if (principal == nullptr) {
        return;
    }
    for (int32_t i = 0; i < principal->length; ++i) {
        free(principal->data[i].data);
    }
    free(principal->data);
    free(principal->realm.data);
    free(principal);
}

void freeContents(krb5_creds* creds) {
    freePrincipal(creds->client);
    freePrincipal(creds->server);
    free(creds->ticket.data);
    *creds = krb5_creds{};
}

std::string credLine(const krb5_creds* creds) {
    std::string ticket =
        creds->ticket.data != nullptr ? std::string(creds->ticket.data, creds->ticket.length) : "-";
    return "cred " + principalText(creds->client) + " " + principalText(creds->server) + " " +
           std::to_string(creds->times.authtime) + " " + std::to_string(creds->times.starttime) +
           " " + std::to_string(creds->times.endtime) + " " +
           std::to_string(creds->times.renew_till) + " " + ticket;
}

bool parseCred(const std::string& line, krb5_creds* creds) {
    std::istringstream in(line);
    std::string word;
    std::string client;
    std::string server;
    std::string ticket;
    long times[4] = {};
    if (!(in >> word >> client >> server >> times[0] >> times[1] >> times[2] >> times[3] >>
          ticket) ||
        word != "cred") {
        return false;
    }
    *creds = krb5_creds{};
    creds->client = newPrincipal(client);
    creds->server = newPrincipal(server);
    creds->times = {static_cast<krb5_timestamp>(times[0]), static_cast<krb5_timestamp>(times[1]),
                    static_cast<krb5_timestamp>(times[2]), static_cast<krb5_timestamp>(times[3])};
    creds->ticket.length = static_cast<unsigned int>(ticket.size());
    creds->ticket.data = copyBytes(ticket.data(), ticket.size());
    return true;
}

// The cache's lines after its header, or false when it is not a cache.
bool readCache(const wk_krb5_ccache* cache, std::vector<std::string>& lines) {
    std::ifstream in(cache->path);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return false;
    }
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return true;
}

// Rewrites the cache file in place: a file made for it beforehand stays the
// same file.
krb5_error_code writeCache(const wk_krb5_ccache* cache, const std::vector<std::string>& lines) {
    int fd = open(cache->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return kIo;
    }
    std::string text = std::string(kHeader) + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && whole ? 0 : kIo;
}

bool samePrincipal(const krb5_principal_data* a, const krb5_principal_data* b) {
    return a != nullptr && b != nullptr && principalText(a) == principalText(b);
}

// The first credential of the cache for the match's server (and client).
krb5_error_code findCred(const wk_krb5_ccache* cache, const krb5_creds* match, krb5_creds* out) {
    std::vector<std::string> lines;
    if (!readCache(cache, lines)) {
        return kNotFound;
    }
    for (const std::string& line : lines) {
        krb5_creds creds{};
        if (!parseCred(line, &creds)) {
            continue;
        }
        if (samePrincipal(creds.server, match->server) &&
            (match->client == nullptr || samePrincipal(creds.client, match->client))) {
            *out = creds;
            return 0;
        }
        freeContents(&creds);
    }
    return kNotFound;
}

// The cache's ticket for the server, renewed: ten more hours from now, up to
// its renewal limit.
krb5_error_code renew(const wk_krb5_ccache* cache, const krb5_creds* match, krb5_creds* out) {
    krb5_creds stored{};
    krb5_error_code code = findCred(cache, match, &stored);
    if (code != 0) {
        return code;
    }
    const krb5_timestamp now = static_cast<krb5_timestamp>(time(nullptr));
    if (stored.times.renew_till <= now) {
        freeContents(&stored);
        return kNotRenewable;
    }
    stored.times.starttime = now;
    stored.times.endtime =
        now + kRenewal < stored.times.renew_till ? now + kRenewal : stored.times.renew_till;
    *out = stored;
    return 0;
}

}  // namespace

#define WK_KRB5_EXPORT extern "C" __attribute__((visibility("default")))
#define WK_KRB5_FAULT(name) \
    if (failing(#name)) {   \
        return kFault;      \
    }

WK_KRB5_EXPORT krb5_error_code krb5_init_context(krb5_context* context) {
    WK_KRB5_FAULT(krb5_init_context)
    *context = static_cast<krb5_context>(calloc(1, sizeof(wk_krb5_context)));
    return 0;
}
WK_KRB5_EXPORT void krb5_free_context(krb5_context context) {
    free(context);
}

namespace {
// Calls between our own entry points stay inside: the process may hold
// another Kerberos library whose names would otherwise win.
krb5_error_code resolveCache(const char* name, krb5_ccache* cache) {
    if (name == nullptr || *name == '\0') {
        return kNotFound;
    }
    std::string path = strncmp(name, "FILE:", 5) == 0 ? name + 5 : name;
    *cache = new wk_krb5_ccache{path};
    return 0;
}
}  // namespace

WK_KRB5_EXPORT krb5_error_code krb5_cc_resolve(krb5_context, const char* name, krb5_ccache* cache) {
    WK_KRB5_FAULT(krb5_cc_resolve)
    return resolveCache(name, cache);
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_default(krb5_context, krb5_ccache* cache) {
    WK_KRB5_FAULT(krb5_cc_default)
    const char* name = getenv("KRB5CCNAME");
    std::string fallback = "/tmp/krb5cc_" + std::to_string(getuid());
    return resolveCache(name != nullptr ? name : fallback.c_str(), cache);
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_close(krb5_context, krb5_ccache cache) {
    delete cache;
    return 0;
}
#ifndef WK_KRB5_WITHOUT_CC_DESTROY
WK_KRB5_EXPORT krb5_error_code krb5_cc_destroy(krb5_context, krb5_ccache cache) {
    unlink(cache->path.c_str());
    delete cache;
    return 0;
}
#endif
WK_KRB5_EXPORT krb5_error_code krb5_cc_initialize(krb5_context, krb5_ccache cache,
                                                  krb5_principal principal) {
    WK_KRB5_FAULT(krb5_cc_initialize)
    return writeCache(cache, {"principal " + principalText(principal)});
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_store_cred(krb5_context, krb5_ccache cache,
                                                  krb5_creds* creds) {
    WK_KRB5_FAULT(krb5_cc_store_cred)
    std::vector<std::string> lines;
    if (!readCache(cache, lines)) {
        return kIo;
    }
    lines.push_back(credLine(creds));
    return writeCache(cache, lines);
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_get_principal(krb5_context, krb5_ccache cache,
                                                     krb5_principal* principal) {
    WK_KRB5_FAULT(krb5_cc_get_principal)
    std::vector<std::string> lines;
    if (!readCache(cache, lines) || lines.empty() || lines[0].rfind("principal ", 0) != 0) {
        return kNotFound;
    }
    *principal = newPrincipal(lines[0].substr(10));
    return 0;
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_retrieve_cred(krb5_context, krb5_ccache cache, krb5_flags,
                                                     krb5_creds* match, krb5_creds* creds) {
    WK_KRB5_FAULT(krb5_cc_retrieve_cred)
    return findCred(cache, match, creds);
}
WK_KRB5_EXPORT krb5_error_code krb5_build_principal_ext(krb5_context, krb5_principal* principal,
                                                        unsigned int realmLength, const char* realm,
                                                        ...) {
    WK_KRB5_FAULT(krb5_build_principal_ext)
    std::string text;
    va_list args;
    va_start(args, realm);
    for (;;) {
        unsigned int length = va_arg(args, unsigned int);
        if (length == 0) {
            break;
        }
        const char* part = va_arg(args, const char*);
        text += (text.empty() ? "" : "/") + std::string(part, length);
    }
    va_end(args);
    *principal = newPrincipal(text + "@" + std::string(realm, realmLength));
    return 0;
}
WK_KRB5_EXPORT void krb5_free_principal(krb5_context, krb5_principal principal) {
    freePrincipal(principal);
}
WK_KRB5_EXPORT void krb5_free_cred_contents(krb5_context, krb5_creds* creds) {
    if (creds != nullptr) {
        freeContents(creds);
    }
}
WK_KRB5_EXPORT void krb5_free_creds(krb5_context, krb5_creds* creds) {
    if (creds != nullptr) {
        freeContents(creds);
        free(creds);
    }
}
WK_KRB5_EXPORT krb5_error_code krb5_timeofday(krb5_context, krb5_timestamp* now) {
    WK_KRB5_FAULT(krb5_timeofday)
    *now = static_cast<krb5_timestamp>(time(nullptr));
    return 0;
}
// Renews and, as the library does, makes the renewed ticket the cache's only
// one.
WK_KRB5_EXPORT krb5_error_code krb5_get_credentials_renew(krb5_context, krb5_flags,
                                                          krb5_ccache cache, krb5_creds* in,
                                                          krb5_creds** out) {
    WK_KRB5_FAULT(krb5_get_credentials_renew)
    krb5_creds renewed{};
    krb5_error_code code = renew(cache, in, &renewed);
    if (code != 0) {
        return code;
    }
    code = writeCache(cache, {"principal " + principalText(renewed.client), credLine(&renewed)});
    if (code != 0) {
        freeContents(&renewed);
        return code;
    }
    *out = static_cast<krb5_creds*>(calloc(1, sizeof(krb5_creds)));
    **out = renewed;
    return 0;
}
#ifndef WK_KRB5_WITHOUT_RENEWED_CREDS
// Renews without touching the cache: the caller stores the ticket.
WK_KRB5_EXPORT krb5_error_code krb5_get_renewed_creds(krb5_context, krb5_creds* creds,
                                                      krb5_principal client, krb5_ccache cache,
                                                      const char*) {
    WK_KRB5_FAULT(krb5_get_renewed_creds)
    krb5_creds match{};
    match.client = client;
    std::vector<std::string> lines;
    if (!readCache(cache, lines) || lines.size() < 2) {
        return kNotFound;
    }
    krb5_creds first{};
    if (!parseCred(lines[1], &first)) {
        return kNotFound;
    }
    match.server = first.server;
    krb5_error_code code = renew(cache, &match, creds);
    freeContents(&first);
    return code;
}
#endif

namespace {
struct Cursor {
    std::vector<std::string> lines;
    size_t next = 0;
};
}  // namespace

WK_KRB5_EXPORT krb5_error_code krb5_cc_start_seq_get(krb5_context, krb5_ccache cache,
                                                     krb5_cc_cursor* cursor) {
    WK_KRB5_FAULT(krb5_cc_start_seq_get)
    auto* walk = new Cursor;
    if (!readCache(cache, walk->lines)) {
        delete walk;
        return kNotFound;
    }
    *cursor = walk;
    return 0;
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_next_cred(krb5_context, krb5_ccache, krb5_cc_cursor* cursor,
                                                 krb5_creds* creds) {
    auto* walk = static_cast<Cursor*>(*cursor);
    while (walk->next < walk->lines.size()) {
        if (parseCred(walk->lines[walk->next++], creds)) {
            return 0;
        }
    }
    return kEnd;
}
WK_KRB5_EXPORT krb5_error_code krb5_cc_end_seq_get(krb5_context, krb5_ccache,
                                                   krb5_cc_cursor* cursor) {
    delete static_cast<Cursor*>(*cursor);
    *cursor = nullptr;
    return 0;
}
WK_KRB5_EXPORT const char* krb5_get_error_message(krb5_context, krb5_error_code code) {
    const char* text = code == kNotFound       ? "Matching credential not found"
                       : code == kNotRenewable ? "Ticket is not renewable any more"
                       : code == kFault        ? "Stand-in fault"
                                               : "Unknown code";
    return strdup(text);
}
WK_KRB5_EXPORT void krb5_free_error_message(krb5_context, const char* text) {
    free(const_cast<char*>(text));
}
WK_KRB5_EXPORT krb5_error_code krb5_unparse_name(krb5_context, krb5_principal principal,
                                                 char** name) {
    WK_KRB5_FAULT(krb5_unparse_name)
    *name = strdup(principalText(principal).c_str());
    return 0;
}
WK_KRB5_EXPORT void krb5_free_unparsed_name(krb5_context, char* name) {
    free(name);
}

// Present so that the library is complete; nothing of ours calls them.
#define WK_KRB5_FAILING(name)             \
    WK_KRB5_EXPORT int name(void*, ...) { \
        return kNotHere;                  \
    }
WK_KRB5_FAILING(krb5_get_default_realm)
WK_KRB5_FAILING(krb5_free_data)
WK_KRB5_FAILING(krb5_get_cred_via_tkt)
WK_KRB5_FAILING(krb5_auth_con_init)
WK_KRB5_FAILING(krb5_auth_con_setflags)
WK_KRB5_FAILING(krb5_auth_con_setaddrs)

#else

// The support, crypto and error-text libraries: present, nothing called.
extern "C" __attribute__((visibility("default"))) int wkKrb5StandInPart(void) {
    return 0;
}

#endif
