#include "batchlib/res/resLimits.h"

#include <errno.h>
#include <mntent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"

namespace {

// Position = portable number; EAGAIN stands at 11 and 35, so the first wins
// on the way out.
constexpr int kPortableErrno[] = {
    0,           EPERM,           ENOENT,          ESRCH,        EINTR,        EIO,
    ENXIO,       E2BIG,           ENOEXEC,         EBADF,        ECHILD,       EAGAIN,
    ENOMEM,      EACCES,          EFAULT,          ENOTBLK,      EBUSY,        EEXIST,
    EXDEV,       ENODEV,          ENOTDIR,         EISDIR,       EINVAL,       ENFILE,
    EMFILE,      ENOTTY,          ETXTBSY,         EFBIG,        ENOSPC,       ESPIPE,
    EROFS,       EMLINK,          EPIPE,           EDOM,         ERANGE,       EAGAIN,
    EINPROGRESS, EALREADY,        ENOTSOCK,        EDESTADDRREQ, EMSGSIZE,     EPROTOTYPE,
    ENOPROTOOPT, EPROTONOSUPPORT, ESOCKTNOSUPPORT, EOPNOTSUPP,   EPFNOSUPPORT, EAFNOSUPPORT,
    EADDRINUSE,  EADDRNOTAVAIL,   ENETDOWN,        ENETUNREACH,  ENETRESET,    ECONNABORTED,
    ECONNRESET,  ENOBUFS,         EISCONN,         ENOTCONN,     ESHUTDOWN,    ETOOMANYREFS,
    ETIMEDOUT,   ECONNREFUSED,    ELOOP,           ENAMETOOLONG, EHOSTDOWN,    EHOSTUNREACH,
    ENOTEMPTY,   ESTALE,          EREMOTE,         EDEADLK,      ENOLCK,       ENOSYS,
};
constexpr int kPortableCount = static_cast<int>(sizeof kPortableErrno / sizeof kPortableErrno[0]);
static_assert(kPortableCount == 72, "the portable numbering has 72 places");

std::string& mountTable() {
    static std::string path = "/etc/mtab";
    return path;
}

}  // namespace

int getMyPriority_(int* priority) {
    errno = 0;
    int value = getpriority(PRIO_PROCESS, 0);
    if (value == -1 && errno != 0) {
        return 0;
    }
    if (priority != nullptr) {
        *priority = value;
    }
    return 1;
}

int setMyPriority_(int increment) {
    if (increment > 40) {
        increment = 40;
    } else if (increment < -40) {
        increment = -40;
    }
    errno = 0;
    return nice(increment) == -1 && errno != 0 ? 0 : 1;
}

int errnoToPortable_(int number) {
    if (number < 0) {
        return number;
    }
    for (int i = 0; i < kPortableCount; ++i) {
        if (kPortableErrno[i] == number) {
            return i;
        }
    }
    return number < kPortableCount ? 0 : number;
}

int portableToErrno_(int number) {
    if (number < 0 || number >= kPortableCount) {
        return number;
    }
    return kPortableErrno[number];
}

void setMountTable_(const char* path) {
    mountTable() = path != nullptr ? path : "/etc/mtab";
}

const char* vy_getmnthost(const char* path) {
    static char host[256];
    struct stat target;
    if (path == nullptr || stat(path, &target) != 0 || (target.st_mode & 0xC000) == 0) {
        return nullptr;
    }
    FILE* table = setmntent(mountTable().c_str(), "r");
    if (table == nullptr) {
        perror("MOUNTED");
        return nullptr;
    }
    std::string fsName;
    bool found = false;
    while (struct mntent* entry = getmntent(table)) {
        struct stat dir;
        if (strcmp(entry->mnt_type, "ignore") == 0 || strcmp(entry->mnt_type, "swap") == 0 ||
            stat(entry->mnt_dir, &dir) != 0) {
            continue;
        }
        if (dir.st_dev == target.st_dev) {
            fsName = entry->mnt_fsname;
            found = true;
            break;
        }
    }
    endmntent(table);
    if (!found) {
        return nullptr;
    }
    size_t colon = fsName.find(':');
    if (colon == std::string::npos) {
        const char* self = vy_getmyhostname2();
        if (self == nullptr) {
            return nullptr;
        }
        snprintf(host, sizeof host, "%s", self);
        return host;
    }
    std::string name = fsName.substr(0, colon);
    return ns_getHostNameByName_(name.c_str(), host, static_cast<int>(sizeof host));
}
