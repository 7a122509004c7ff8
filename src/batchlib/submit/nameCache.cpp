#include "batchlib/submit/nameCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/calls/md5.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/submit/textUtils.h"

char* orgMasterName = nullptr;
char* orgClusterName = nullptr;

namespace {

constexpr size_t kBlockSize = 256;
constexpr time_t kLifetime = 86400;

#define CACHE_TRACE_(...)              \
    do {                               \
        if (logclass & LC_TRACE) {     \
            vy_syslog(7, __VA_ARGS__); \
        }                              \
    } while (0)

const char* tmpDir() {
    return vyTmpDir_ != nullptr ? vyTmpDir_ : getTmpDir_();
}

const char* confDir() {
    return genParams_[GP_VYR_CONFDIR].paramValue;
}

// The modification time of vyr.conf in the configuration directory; 0 when
// it cannot be read.
long confFileTime() {
    std::string path = std::string(confDir() != nullptr ? confDir() : "(null)") + "/vyr.conf";
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : 0;
}

// Only a regular file of the effective user is the cache: a file another
// user placed under the name is neither trusted, written nor removed.
bool ownRegularFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

void removeOwnFile(const char* path) {
    struct stat st {};
    if (lstat(path, &st) == 0 && st.st_uid == geteuid()) {
        (void)unlink(path);
    }
}

// The cache file opened for reading and writing, never through a symbolic
// link, and only when it is the user's own regular file; -1 otherwise.
int openCacheFile(const char* path, int createFlag) {
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | createFlag, 0644);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !ownRegularFile(st)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A non-blocking exclusive lock of the whole file; false when another
// process holds it.
bool lockWhole(int fd, const char* routine) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0) {
        return true;
    }
    int error = errno;
    CACHE_TRACE_("%s: Failed to get lock, return %d, error %d: %s", routine, -1, error,
                 strerror(error));
    return false;
}

void unlockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    (void)fcntl(fd, F_SETLK, &lock);
}

void replaceText(char** field, const char* value) {
    free(*field);
    *field = strdup(value);
}

}  // namespace

char* getCacheFileName(void) {
    static const char* const kRoutine = "getCacheFileName";
    CACHE_TRACE_("%s: Entering this routine...", kRoutine);
    const char* host = vy_getmyhostname2();
    if (host == nullptr) {
        host = "";
    }
    unsigned port = getLimPort_();
    char name[4096];
    snprintf(name, sizeof name, "%s/.%d.%u.%s.clientCache", tmpDir(), static_cast<int>(geteuid()),
             port, host);
    struct stat st {};
    if (lstat(name, &st) == 0) {
        removeOwnFile(name);
    }
    char digest[33] = "";
    const char* dir = confDir();
    if (dir == nullptr) {
        CACHE_TRACE_("%s: Failed to get VYR_CONFDIR", kRoutine);
    } else {
        MD5_CTX context;
        unsigned char sum[16];
        MD5Init(&context);
        MD5Update(&context, reinterpret_cast<const unsigned char*>(dir),
                  static_cast<unsigned>(strlen(dir) + 1));
        MD5Final(sum, &context);
        bytesToHex(sum, sizeof sum, digest);
    }
    snprintf(name, sizeof name, "%s/.%d.%u.%s.clientCache.%s", tmpDir(),
             static_cast<int>(geteuid()), port, host, digest);
    name[255] = '\0';
    char* copy = strdup(name);
    if (copy == nullptr) {
        vy_syslog(3, "%s: %s() failed.", kRoutine, "calloc");
    }
    return copy;
}

void updateMasterAndClusterNameForCache(void) {
    static const char* const kRoutine = "updateMasterAndClusterNameForCache";
    CACHE_TRACE_("%s: Entering this routine...", kRoutine);
    // A missing name is as unusable as an empty one: the block would carry
    // "(null)" for it.
    if (subCachedMasterName == nullptr || subCachedMasterName[0] == '\0' ||
        subCachedClusterName == nullptr || subCachedClusterName[0] == '\0') {
        CACHE_TRACE_("%s: master/cluster name is empty, don't update the cache file", kRoutine);
        return;
    }
    char* path = getCacheFileName();
    if (path == nullptr) {
        return;
    }
    int fd = openCacheFile(path, O_CREAT);
    free(path);
    if (fd < 0) {
        CACHE_TRACE_("%s: Cannot create cache file", kRoutine);
        return;
    }
    // Truncated only under the lock, so a reader holding it never sees the
    // file emptied under it.
    if (lockWhole(fd, kRoutine)) {
        char block[kBlockSize] = {};
        snprintf(block, sizeof block, "%ld:%s:%s", confFileTime(), subCachedMasterName,
                 subCachedClusterName);
        if (fchmod(fd, 0644) != 0 || ftruncate(fd, 0) != 0 ||
            pwrite(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block)) {
            CACHE_TRACE_("%s: Cannot create cache file", kRoutine);
        }
        unlockWhole(fd);
    }
    close(fd);
}

void getMasterAndClusterNameFromCache(void) {
    static const char* const kRoutine = "getMasterAndClusterNameFromCache";
    CACHE_TRACE_("%s: Entering this routine...", kRoutine);
    char* path = getCacheFileName();
    if (path == nullptr) {
        return;
    }
    int fd = openCacheFile(path, 0);
    if (fd < 0 || !lockWhole(fd, kRoutine)) {
        if (fd >= 0) {
            close(fd);
        }
        free(path);
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || time(nullptr) - st.st_mtime >= kLifetime) {
        // Removed while the lock is held: the file is still the one examined.
        (void)unlink(path);
        close(fd);
        free(path);
        return;
    }
    char block[kBlockSize + 1] = {};
    ssize_t got = pread(fd, block, kBlockSize, 0);
    if (got < 0) {
        CACHE_TRACE_("%s: Cannot read cache file %s", kRoutine, path);
        unlockWhole(fd);
        close(fd);
        free(path);
        return;
    }
    long savedTime = 0;
    int fields = 0;
    bool emptyName = false;
    char* cursor = block;
    while (cursor != nullptr && fields < 3) {
        char* field = strsep(&cursor, ":");
        if (fields == 0) {
            char* end = nullptr;
            long value = strtol(field, &end, 10);
            if (*field != '\0' && *end == '\0') {
                savedTime = value;
            }
        } else {
            emptyName = emptyName || *field == '\0';
            replaceText(fields == 1 ? &subCachedMasterName : &subCachedClusterName, field);
            replaceText(fields == 1 ? &orgMasterName : &orgClusterName, field);
        }
        ++fields;
    }
    bool drop = confFileTime() != savedTime || emptyName || fields != 3;
    if (drop) {
        (void)unlink(path);
    }
    unlockWhole(fd);
    close(fd);
    free(path);
}

void delCachedFile(void) {
    CACHE_TRACE_("%s: Entering this routine...", "delCachedFile");
    char* path = getCacheFileName();
    if (path != nullptr) {
        removeOwnFile(path);
        free(path);
    }
}

int checkCachedFileExist(void) {
    CACHE_TRACE_("%s: Entering this routine...", "checkCachedFileExist");
    char* path = getCacheFileName();
    if (path == nullptr) {
        return 0;
    }
    struct stat st {};
    int exists = lstat(path, &st) == 0 ? 1 : 0;
    free(path);
    return exists;
}
