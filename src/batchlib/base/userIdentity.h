#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <time.h>

// Batch-system user names and the operating-system accounts they stand for.
// Five mapping calls translate between the two, served by the site's identity
// library dudodoro.so in VYR_SERVERDIR (loaded only when owned by root and
// closed to writing by group and others) or by built-in defaults. On top of
// them: password lookups with retries and a cache of them.

typedef int (*vyrUserFn_)(char* buffer, int size);
typedef int (*vyrUserByNameFn_)(const char* name, char* buffer, int size);
typedef int (*vyrUserByUidFn_)(uid_t uid, char* buffer, int size);
typedef int (*osUserNameFn_)(const char* vyrName, char* buffer, int size);
typedef int (*osUidFn_)(const char* vyrName, uid_t* uid);

typedef struct idLib_ {
    int tried;
    int failed;
    void* handle;
    vyrUserFn_ getVYRUser;
    vyrUserByNameFn_ getVYRUserByName;
    vyrUserByUidFn_ getVYRUserByUid;
    osUserNameFn_ getOSUserName;
    osUidFn_ getOSUid;
} idLib_;

// The entries of the user cache: the time of the last lookup and a copy that
// holds only the name, the uid and the gid, or null for a user not found.
typedef struct userCacheEntry_ {
    time_t lastLookup;
    struct passwd* copy;
} userCacheEntry_;

extern int nPERF_Getpwvyruser;

int initIdLib(idLib_* lib);
// The mapping calls: 0, or -1 with vyerrno (83 when the site's library was
// refused, 29 no such user, 3 buffer too small).
int getVYRUser_(char* buffer, int size);
int getVYRUserByName_(const char* osName, char* buffer, int size);
int getVYRUserByUid_(uid_t uid, char* buffer, int size);
int getOSUserName_(const char* vyrName, char* buffer, int size);
int getOSUid_(const char* vyrName, uid_t* uid);
// The default batch name of a uid: 0, 29 or 3.
int defGetVYRUser(uid_t uid, char* buffer, int size);
// Returns the old mode; 3 for a value other than 0 or 1.
int setExecDomainMode_(int mode);
int isUserDomain_(const char* domain);
int isDomainOfUser_(const char* name);
const char* stripUserDomain_(const char* name);
struct passwd* getpwnamRetry_(const char* name);
struct group* getgrnamRetry_(const char* name);
// The password entry of the mapped account (the C library's static record).
struct passwd* getpwvyruser_(const char* vyrName);
struct passwd* getpwvyruserOnce_(const char* vyrName);
// The same under the name the submission code uses: null with vyerrno 83
// (the mapping failed) or 29 (no such account).
struct passwd* getPwNam_(const char* vyrName);
struct passwd* my_getpwnamRetry(const char* vyrName, const char* caller);
// The cached lookup (one thread), and its thread-safe form returning a copy
// that the caller frees with freePwCopy_.
struct passwd* getpwvyruserEnh(const char* vyrName);
struct passwd* getpwvyruserEnh_mt(const char* vyrName);
struct passwd* getpwvyruser_r(const char* vyrName);
void freePwCopy_(struct passwd* copy);
void inituserCache(void);
int updateUserCacheEntry(userCacheEntry_* entry, const struct passwd* pw);
int initUserTable(void);
void freeUserCacheEntry_(void* entry);
// The account database behind getpwnamRetry_, getgrnamRetry_ and the group
// enumeration below: the C library's unless a hook replaces it (tests). Each
// hook member may be null, leaving that call to the C library.
typedef struct accountDbHook_ {
    struct passwd* (*getpwnam)(const char* name);
    struct group* (*getgrnam)(const char* name);
    void (*setgrent)(void);
    struct group* (*getgrent)(void);
    void (*endgrent)(void);
} accountDbHook_;
// The hook is copied; null restores the C library.
void setAccountDbHook_(const accountDbHook_* hook);
void setgrent_(void);
struct group* getgrent_(void);
void endgrent_(void);
// Forgets the identity library and the cache (tests).
void resetUserIdentity_(void);
