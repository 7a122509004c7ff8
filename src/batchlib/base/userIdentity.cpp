// Batch user names and the accounts they stand for.
#include "batchlib/base/userIdentity.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sysServices.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

int nPERF_Getpwvyruser = 0;

namespace {

constexpr time_t kFoundLife = 86400;
constexpr time_t kNotFoundLife = 60;

idLib_ g_lib{};
int g_execDomainMode = 0;
int g_retryCount = -1;
hTable g_userCache{};
bool g_cacheReady = false;
pthread_once_t g_cacheOnce = PTHREAD_ONCE_INIT;
vyRwLock_ rwlock_userCache{};
pthread_once_t g_rwOnce = PTHREAD_ONCE_INIT;

const char* genParam(int index) {
    return genParams_[index].paramValue;
}

int copyName(const char* name, char* buffer, int size) {
    if (buffer == nullptr || size <= 0 || strlen(name) >= static_cast<size_t>(size)) {
        return 3;
    }
    strcpy(buffer, name);
    return 0;
}

int defVyrUser(char* buffer, int size) {
    return defGetVYRUser(getuid(), buffer, size);
}

int defVyrUserByName(const char* name, char* buffer, int size) {
    return name == nullptr ? 3 : copyName(name, buffer, size);
}

int defOsUserName(const char* name, char* buffer, int size) {
    if (buffer == nullptr || size <= 0 || name == nullptr) {
        return 3;
    }
    buffer[0] = '\0';
    const char* backslash = strchr(name, '\\');
    const char* account = name;
    if (backslash != nullptr) {
        if (genParam(GP_VYR_USER_DOMAIN) == nullptr) {
            return 29;
        }
        if (isDomainOfUser_(name)) {
            account = backslash + 1;
        }
    }
    return copyName(account, buffer, size);
}

int defOsUid(const char* name, uid_t* uid) {
    struct passwd* pw = getpwnamRetry_(stripUserDomain_(name));
    if (pw == nullptr) {
        if (uid != nullptr) {
            *uid = static_cast<uid_t>(-1);
        }
        return 29;
    }
    if (uid != nullptr) {
        *uid = pw->pw_uid;
    }
    return 0;
}

void installDefaults(idLib_* lib) {
    lib->getVYRUser = defVyrUser;
    lib->getVYRUserByName = defVyrUserByName;
    lib->getVYRUserByUid = defGetVYRUser;
    lib->getOSUserName = defOsUserName;
    lib->getOSUid = defOsUid;
}

void clearFunctions(idLib_* lib) {
    lib->getVYRUser = nullptr;
    lib->getVYRUserByName = nullptr;
    lib->getVYRUserByUid = nullptr;
    lib->getOSUserName = nullptr;
    lib->getOSUid = nullptr;
}

int refuse(idLib_* lib) {
    lib->failed = 1;
    clearFunctions(lib);
    return -1;
}

// Runs the loader once and tells whether the mapping may go on.
bool libReady() {
    if (!g_lib.tried) {
        (void)initIdLib(&g_lib);
    }
    if (g_lib.failed) {
        vyerrno = 83;
        return false;
    }
    return true;
}

int mapResult(int result) {
    if (result != 0) {
        vyerrno = result;
        return -1;
    }
    return 0;
}

struct passwd* copyPw(const struct passwd* pw, const char* caller) {
    auto* copy = static_cast<struct passwd*>(calloc(1, sizeof(struct passwd)));
    char* name = copy != nullptr ? strdup(pw->pw_name) : nullptr;
    if (name == nullptr) {
        free(copy);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", caller, "calloc");
        return nullptr;
    }
    copy->pw_name = name;
    copy->pw_uid = pw->pw_uid;
    copy->pw_gid = pw->pw_gid;
    return copy;
}

void makeCache() {
    h_initTab(&g_userCache, 10000);
    g_cacheReady = true;
}

void makeRwLock() {
    rwlInit_(&rwlock_userCache);
}

bool fresh(const userCacheEntry_* entry, time_t now) {
    return now < entry->lastLookup + (entry->copy != nullptr ? kFoundLife : kNotFoundLife);
}

// The account name of a batch name in a 40-byte buffer; false after 83.
bool mapName(const char* vyrName, char* account) {
    if (vyrName == nullptr || getOSUserName_(vyrName, account, 40) < 0) {
        vyerrno = 83;
        return false;
    }
    return true;
}

}  // namespace

int initIdLib(idLib_* lib) {
    const char* fn = "initIdLib";
    lib->tried = 1;
    const char* serverDir = genParam(GP_VYR_SERVERDIR);
    if (serverDir == nullptr) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: No id library found, using defaults", fn);
        }
        installDefaults(lib);
        return 0;
    }
    std::string path = std::string(serverDir) + "/dudodoro.so";
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        const char* problem = nullptr;
        if (S_ISLNK(st.st_mode)) {
            problem = "%s: Library %s must not be a symbolic link";
        } else if (st.st_uid != 0) {
            problem = "%s: Library %s must be owned by root";
        } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            problem = "%s: Library %s must not be writable by group or other";
        }
        if (problem != nullptr) {
            vy_syslog(LOG_WARNING, problem, fn, path.c_str());
            return refuse(lib);
        }
    } else if (logclass & (LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", fn, "stat");
    }
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Loading library from path %s", fn, path.c_str());
    }
    lib->handle = loadLib_(path.c_str());
    if (lib->handle == nullptr) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: No id library loaded (%s), using defaults", fn,
                      getLibError_());
        }
        installDefaults(lib);
        return 0;
    }
    static const char* const kSymbols[] = {"getVYRUser_", "getVYRUserByName_", "getVYRUserByUid_",
                                           "getOSUserName_", "getOSUid_"};
    void* found[5] = {};
    for (int i = 0; i < 5; ++i) {
        found[i] = getLibSymbol_(lib->handle, kSymbols[i]);
        if (found[i] == nullptr) {
            vy_syslog(LOG_ERR, "%s: Error loading symbol %s from library %s: %s", fn, kSymbols[i],
                      path.c_str(), getLibError_());
            return refuse(lib);
        }
    }
    lib->getVYRUser = reinterpret_cast<vyrUserFn_>(found[0]);
    lib->getVYRUserByName = reinterpret_cast<vyrUserByNameFn_>(found[1]);
    lib->getVYRUserByUid = reinterpret_cast<vyrUserByUidFn_>(found[2]);
    lib->getOSUserName = reinterpret_cast<osUserNameFn_>(found[3]);
    lib->getOSUid = reinterpret_cast<osUidFn_>(found[4]);
    return 0;
}

int getVYRUser_(char* buffer, int size) {
    return libReady() ? mapResult(g_lib.getVYRUser(buffer, size)) : -1;
}

int getVYRUserByName_(const char* osName, char* buffer, int size) {
    return libReady() ? mapResult(g_lib.getVYRUserByName(osName, buffer, size)) : -1;
}

int getVYRUserByUid_(uid_t uid, char* buffer, int size) {
    return libReady() ? mapResult(g_lib.getVYRUserByUid(uid, buffer, size)) : -1;
}

int getOSUserName_(const char* vyrName, char* buffer, int size) {
    return libReady() ? mapResult(g_lib.getOSUserName(vyrName, buffer, size)) : -1;
}

int getOSUid_(const char* vyrName, uid_t* uid) {
    return libReady() ? mapResult(g_lib.getOSUid(vyrName, uid)) : -1;
}

int defGetVYRUser(uid_t uid, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 3;
    }
    buffer[0] = '\0';
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) {
        return 29;
    }
    const char* domain = getenv("VYR_EXECUTE_DOMAIN");
    std::string name = found->pw_name;
    if (g_execDomainMode == 1 && domain != nullptr && isUserDomain_(domain)) {
        name = std::string(domain) + "\\" + name;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s VYR_EXECUTE_DOMAIN=%s", "defGetVYRUser",
                  domain != nullptr ? domain : "not defined");
        vy_syslog(LOG_DEBUG, "%s (unix) vyrUserName is %s", "defGetVYRUser", name.c_str());
    }
    return copyName(name.c_str(), buffer, size);
}

int setExecDomainMode_(int mode) {
    if (mode != 0 && mode != 1) {
        return 3;
    }
    int old = g_execDomainMode;
    g_execDomainMode = mode;
    return old;
}

int isUserDomain_(const char* domain) {
    const char* list = genParam(GP_VYR_USER_DOMAIN);
    if (domain == nullptr || list == nullptr) {
        return 0;
    }
    std::string words = list;
    size_t p = 0;
    while ((p = words.find_first_not_of(": \t", p)) != std::string::npos) {
        size_t e = words.find_first_of(": \t", p);
        std::string word = words.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (strcasecmp(word.c_str(), domain) == 0) {
            return 1;
        }
        p = e;
    }
    return 0;
}

int isDomainOfUser_(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    char copy[80];
    snprintf(copy, sizeof copy, "%s", name);
    const char* p = copy;
    while (p[0] == '\\' && p[1] == '\\') {
        p += 2;
    }
    if (*p == '\\') {
        ++p;
    }
    std::string domain(p, strcspn(p, "\\"));
    return !domain.empty() && isUserDomain_(domain.c_str()) ? 1 : 0;
}

const char* stripUserDomain_(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const char* backslash = strchr(name, '\\');
    return backslash != nullptr && isDomainOfUser_(name) ? backslash + 1 : name;
}

namespace {
accountDbHook_ g_accountDb = {nullptr, nullptr, nullptr, nullptr, nullptr};

struct passwd* lookUpUser(const char* name) {
    return g_accountDb.getpwnam != nullptr ? g_accountDb.getpwnam(name) : getpwnam(name);
}

struct group* lookUpGroup(const char* name) {
    return g_accountDb.getgrnam != nullptr ? g_accountDb.getgrnam(name) : getgrnam(name);
}
}  // namespace

void setAccountDbHook_(const accountDbHook_* hook) {
    g_accountDb =
        hook != nullptr ? *hook : accountDbHook_{nullptr, nullptr, nullptr, nullptr, nullptr};
}

void setgrent_(void) {
    if (g_accountDb.setgrent != nullptr) {
        g_accountDb.setgrent();
    } else {
        setgrent();
    }
}

struct group* getgrent_(void) {
    return g_accountDb.getgrent != nullptr ? g_accountDb.getgrent() : getgrent();
}

void endgrent_(void) {
    if (g_accountDb.endgrent != nullptr) {
        g_accountDb.endgrent();
    } else {
        endgrent();
    }
}

struct passwd* getpwnamRetry_(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    struct passwd* pw = lookUpUser(name);
    return pw != nullptr ? pw : lookUpUser(name);
}

struct group* getgrnamRetry_(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    struct group* gr = lookUpGroup(name);
    return gr != nullptr ? gr : lookUpGroup(name);
}

struct passwd* getpwvyruser_(const char* vyrName) {
    ++nPERF_Getpwvyruser;
    char account[40];
    if (!mapName(vyrName, account)) {
        return nullptr;
    }
    errno = 0;
    struct passwd* pw = getpwnamRetry_(account);
    if (pw == nullptr) {
        vyerrno = 29;
    }
    return pw;
}

struct passwd* getPwNam_(const char* vyrName) {
    return getpwvyruser_(vyrName);
}

struct passwd* getpwvyruserOnce_(const char* vyrName) {
    char account[40];
    if (!mapName(vyrName, account)) {
        return nullptr;
    }
    errno = 0;
    struct passwd* pw = getpwnam(account);
    if (pw == nullptr) {
        vyerrno = 29;
    }
    return pw;
}

struct passwd* my_getpwnamRetry(const char* vyrName, const char* caller) {
    if (g_retryCount < 0) {
        const char* value = genParam(GP_VYR_GETPWNAM_RETRY);
        g_retryCount = 3;
        if (value != nullptr && isIntStr_(value) && atoi(value) >= 0) {
            g_retryCount = atoi(value);
        }
    }
    struct passwd* pw = getpwvyruser_(vyrName);
    for (int retries = 0; pw == nullptr && retries < g_retryCount; ++retries) {
        if (logclass & LC_EXEC) {
            vy_syslog(LOG_DEBUG1, "%s: getpwvyruser_(%s) failed %d times:%m",
                      caller != nullptr ? caller : "", vyrName != nullptr ? vyrName : "", retries);
        }
        usleep(1000 * 1000);
        pw = getpwvyruser_(vyrName);
    }
    return pw;
}

struct passwd* getpwvyruserEnh(const char* vyrName) {
    const char* fn = "getpwvyruserEnh";
    ++nPERF_Getpwvyruser;
    char account[40];
    if (!mapName(vyrName, account)) {
        return nullptr;
    }
    if (!g_cacheReady) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG3, "%s: initFlag, h_initTab", fn);
        }
        makeCache();
    }
    int isNew = 0;
    hEnt* ent = h_addEnt_(&g_userCache, account, &isNew);
    time_t now = time(nullptr);
    if (ent != nullptr && !isNew && ent->hData != nullptr) {
        auto* entry = static_cast<userCacheEntry_*>(ent->hData);
        if (fresh(entry, now)) {
            return entry->copy;
        }
    }
    struct passwd* pw = getpwvyruser_(vyrName);
    if (ent == nullptr) {
        vy_syslog(LOG_ERR, "%s: h_addEnt_() failed", fn);
        return pw;
    }
    if (ent->hData == nullptr) {
        ent->hData = calloc(1, sizeof(userCacheEntry_));
        if (ent->hData == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "calloc");
            vyerrno = 98;
            return pw;
        }
    }
    auto* entry = static_cast<userCacheEntry_*>(ent->hData);
    updateUserCacheEntry(entry, pw);
    // The cache keeps its own copy; the caller gets one that outlives the
    // C library's static record.
    return entry->copy;
}

struct passwd* getpwvyruserEnh_mt(const char* vyrName) {
    const char* fn = "getpwvyruserEnh_mt";
    char account[40];
    if (!mapName(vyrName, account)) {
        return nullptr;
    }
    if (!isThreadSafeLib_()) {
        vy_syslog(LOG_ERR, "%s: Must work under thread mode", fn);
        return nullptr;
    }
    pthread_once(&g_cacheOnce, inituserCache);
    pthread_once(&g_rwOnce, makeRwLock);
    time_t now = time(nullptr);
    rwlReadLock_(&rwlock_userCache);
    hEnt* found = h_getEnt_(&g_userCache, account);
    if (found != nullptr && found->hData != nullptr) {
        auto* entry = static_cast<userCacheEntry_*>(found->hData);
        if (fresh(entry, now)) {
            struct passwd* copy = entry->copy != nullptr ? copyPw(entry->copy, "duppw") : nullptr;
            rwlReadUnlock_(&rwlock_userCache);
            return copy;
        }
    }
    rwlReadUnlock_(&rwlock_userCache);
    struct passwd* pw = getpwvyruser_r(vyrName);
    rwlWriteLock_(&rwlock_userCache);
    int isNew = 0;
    hEnt* ent = h_addEnt_(&g_userCache, account, &isNew);
    if (ent == nullptr) {
        vy_syslog(LOG_ERR, "%s: h_addEnt_() failed", fn);
    } else {
        if (ent->hData == nullptr) {
            ent->hData = calloc(1, sizeof(userCacheEntry_));
        }
        if (ent->hData == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "calloc");
            vyerrno = 98;
        } else {
            updateUserCacheEntry(static_cast<userCacheEntry_*>(ent->hData), pw);
        }
    }
    rwlWriteUnlock_(&rwlock_userCache);
    return pw;
}

struct passwd* getpwvyruser_r(const char* vyrName) {
    if (!isThreadSafeLib_()) {
        ++nPERF_Getpwvyruser;
    }
    char account[40];
    if (!mapName(vyrName, account)) {
        return nullptr;
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
    char* scratch = static_cast<char*>(malloc(size));
    if (scratch == nullptr) {
        vyerrno = 98;
        return nullptr;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = getpwnam_r(account, &entry, scratch, size, &found);
    struct passwd* copy = nullptr;
    if (rc != 0) {
        vyerrno = 29;
    } else if (found != nullptr) {
        copy = copyPw(found, "duppw");
    }
    free(scratch);
    return copy;
}

void freePwCopy_(struct passwd* copy) {
    if (copy != nullptr) {
        free(copy->pw_name);
        free(copy);
    }
}

void inituserCache(void) {
    if (!g_cacheReady) {
        makeCache();
    }
}

int updateUserCacheEntry(userCacheEntry_* entry, const struct passwd* pw) {
    if (entry == nullptr) {
        return 3;
    }
    struct passwd* copy = nullptr;
    if (pw != nullptr) {
        copy = copyPw(pw, "updateUserCacheEntry");
        if (copy == nullptr) {
            return 98;
        }
    }
    freePwCopy_(entry->copy);
    entry->copy = copy;
    entry->lastLookup = time(nullptr);
    return 0;
}

void freeUserCacheEntry_(void* entry) {
    auto* cached = static_cast<userCacheEntry_*>(entry);
    if (cached != nullptr) {
        freePwCopy_(cached->copy);
        free(cached);
    }
}

int initUserTable(void) {
    const char* fn = "initUserTable";
    bool trace = (logclass & LC_TRACE) != 0;
    if (g_cacheReady) {
        if (trace) {
            vy_syslog(LOG_DEBUG3, "%s: rebuild userCache", fn);
        }
        h_freeTabWith_(&g_userCache, freeUserCacheEntry_);
        makeCache();
    } else {
        if (trace) {
            vy_syslog(LOG_DEBUG3, "%s: initFlag, h_initTab", fn);
        }
        makeCache();
    }
    setpwent();
    if (trace) {
        vy_syslog(LOG_DEBUG3, "%s: getpwent(), all table start", fn);
    }
    struct passwd* pw;
    while ((pw = getpwent()) != nullptr) {
        if (trace) {
            vy_syslog(LOG_DEBUG3, "%s: getpwent() ent=%s", fn, pw->pw_name);
        }
        int isNew = 0;
        hEnt* ent = h_addEnt_(&g_userCache, pw->pw_name, &isNew);
        if (ent == nullptr || !isNew) {
            continue;
        }
        auto* entry = static_cast<userCacheEntry_*>(calloc(1, sizeof(userCacheEntry_)));
        if (entry == nullptr || updateUserCacheEntry(entry, pw) != 0) {
            free(entry);
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "calloc");
            endpwent();
            return -1;
        }
        ent->hData = entry;
    }
    if (trace) {
        vy_syslog(LOG_DEBUG3, "%s: getpwent(), all table over", fn);
    }
    endpwent();
    return 0;
}

void resetUserIdentity_(void) {
    unloadLib_(g_lib.handle);
    g_lib = idLib_{};
    g_execDomainMode = 0;
    g_retryCount = -1;
    if (g_cacheReady) {
        h_freeTabWith_(&g_userCache, freeUserCacheEntry_);
        g_cacheReady = false;
    }
}
