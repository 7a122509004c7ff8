#include "batchlib/comm/procHelpers.h"

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/sockets.h"

int totsockets_ = 0;
int currentsocket_ = 0;
unsigned char rootuid_ = 0;
int cli_nios_fd[2] = {-1, -1};

namespace {

const int kFirstReservedSocket = 20;
const int kSerialWrap = 32760;

int g_kernelVersion = -1;
std::string g_oomProcDir = "/proc";
int g_reqSerial = 0;
int g_stampSerial = 1;
int g_serialPid = -1;
int g_crossPlatform = -1;
int g_clockTicks = -1;
long g_lastArena = 0;
long g_lastInUse = 0;
long g_lastFree = 0;

bool logTrace() {
    return (logclass & LC_TRACE) != 0;
}

// The out-of-memory file of this process and the value that protects it; false
// when the kernel offers neither file.
bool oomFile(std::string& path, const char*& name, int& value) {
    std::string base = g_oomProcDir + "/" + std::to_string(getpid()) + "/";
    if (access((base + "oom_score_adj").c_str(), F_OK) == 0) {
        path = base + "oom_score_adj";
        name = "oom_score_adj";
        value = -1000;
        return true;
    }
    if (access((base + "oom_adj").c_str(), F_OK) == 0) {
        path = base + "oom_adj";
        name = "oom_adj";
        value = -17;
        return true;
    }
    return false;
}

// 1 written whole, 0 written short, -1 not opened.
int writeValue(const std::string& path, int value) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[32];
    int length = snprintf(text, sizeof text, "%d", value);
    ssize_t written = write(fd, text, static_cast<size_t>(length));
    close(fd);
    return written == length ? 1 : 0;
}

}  // namespace

int kernelVersionOf_(const char* release) {
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (release == nullptr || sscanf(release, "%d.%d.%d", &major, &minor, &patch) < 1) {
        return 0;
    }
    return major * 65536 + minor * 256 + patch;
}

int kernelVersion_(void) {
    if (g_kernelVersion < 0) {
        struct utsname names {};
        g_kernelVersion = uname(&names) == 0 ? kernelVersionOf_(names.release) : 0;
    }
    return g_kernelVersion;
}

void setOomProcDir_(const char* dir) {
    g_oomProcDir = dir != nullptr ? dir : "/proc";
}

void setOomProtect(int verbose) {
    int version = kernelVersion_();
    // Kernels before 2.6.11 have no out-of-memory adjustment.
    if (version != 0 && version < 132619) {
        return;
    }
    std::string path;
    const char* name = nullptr;
    int value = 0;
    if (!oomFile(path, name, value)) {
        return;
    }
    int rc = writeValue(path, value);
    if (!verbose) {
        return;
    }
    if (rc == 1) {
        vy_syslog(LOG_DEBUG, "Set %s to %d.", name, value);
    } else if (rc == 0) {
        vy_syslog(LOG_DEBUG, "%s: Write %s failed.", "setOomProtect", path.c_str());
    } else {
        vy_syslog(LOG_DEBUG, "%s: open %s failed.", "setOomProtect", path.c_str());
    }
}

void CancelOomProtect(void) {
    std::string path;
    const char* name = nullptr;
    int value = 0;
    if (!oomFile(path, name, value)) {
        return;
    }
    int rc = writeValue(path, 0);
    if (rc != 1 && errno != EACCES && logTrace()) {
        vy_syslog(LOG_DEBUG3, rc < 0 ? "%s: open %s failed,%s." : "%s: Write %s failed,%s.",
                  "CancelOomProtect", path.c_str(), strerror(errno));
    }
}

int opensocks_(int wanted) {
    totsockets_ = wanted >= 1 && wanted <= 256 ? wanted : 15;
    bool comm = (logclass & LC_COMM) != 0;
    if (comm) {
        vy_syslog(LOG_DEBUG, "%s: try to allocate num <%d> of socks", "opensocks_", totsockets_);
    }
    int done = 0;
    for (; done < totsockets_; ++done) {
        int target = kFirstReservedSocket + done;
        int sock = CreateSock_(AF_INET, SOCK_STREAM, 0);
        if (sock < 0) {
            if (comm) {
                vy_syslog(LOG_DEBUG, "%s: CreateSock_ failed, iter:<%d> %s", "opensocks_", done,
                          strerror(errno));
            }
            break;
        }
        if (sock == target) {
            continue;
        }
        // The lowest free descriptor from the target up: when it is not the
        // target, someone holds the target, and it is left alone.
        int taken = fcntl(sock, F_DUPFD_CLOEXEC, target);
        if (taken != target) {
            int saved = taken < 0 ? errno : EBUSY;
            if (taken >= 0) {
                close(taken);
            }
            if (comm) {
                vy_syslog(LOG_DEBUG, "%s: dup2() failed, old:<%d>, new<%d>, iter:<%d>  %s",
                          "opensocks_", sock, target, done, strerror(saved));
            }
            close(sock);
            vyerrno = 7;
            break;
        }
        close(sock);
    }
    if (done < totsockets_) {
        totsockets_ = done;
        if (done == 0) {
            return -1;
        }
    }
    currentsocket_ = kFirstReservedSocket;
    if (comm) {
        vy_syslog(LOG_DEBUG, "%s: returning num=<%d>", "opensocks_", totsockets_);
    }
    return totsockets_;
}

int isLibraryFd_(int fd) {
    if (fd < 0) {
        return 0;
    }
    // The channels kept open to the load daemons (local, master, any host).
    for (int slot = 0; slot < 3; ++slot) {
        if (limchans_[slot] >= 0 && chanSocketOf_(limchans_[slot]) == fd) {
            return 1;
        }
    }
    if (isConnSock_(fd)) {
        return 1;
    }
    if (fd == cli_nios_fd[0]) {
        return 1;
    }
    if (rootuid_ && currentsocket_ > 0 && fd >= currentsocket_ && fd <= totsockets_ + 19) {
        return 1;
    }
    return 0;
}

int vyrSetXUid(int /*context*/, uid_t real, uid_t effective, uid_t /*saved*/, vyUidCall_ call) {
    if (logTrace()) {
        vy_syslog(LOG_DEBUG3, "%s: entering...", "vyrSetXUid");
    }
    if (call == VY_UIDCALL(setuid)) {
        return setuid(real);
    }
    if (call == VY_UIDCALL(seteuid)) {
        return seteuid(effective);
    }
    if (call == VY_UIDCALL(setreuid)) {
        return setreuid(real, effective);
    }
    return 0;
}

void vyrExecLog(const char* command) {
    const char* mls = genParams_[GP_VYR_MLS_LOG].paramValue;
    if (mls == nullptr || (mls[0] != 'y' && mls[0] != 'Y')) {
        return;
    }
    char user[40] = "";
    if (getVYRUser_(user, sizeof user) < 0) {
        user[0] = '\0';
    }
    syslog(LOG_INFO, "%s: user - %s cmd - '%s'", "vyrExecLog", user,
           command != nullptr ? command : "");
}

int execWith_(const char* path, char** argv, vyExecFn_ fn) {
    return fn(path, argv);
}

void vyrSetPgid(void) {
    if (setpgid(0, getpid()) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyrSetPgid", "setpgid");
    }
}

int Bind_(int sock, struct sockaddr* addr, socklen_t length) {
    auto portOf = [addr]() -> int {
        if (addr->sa_family == AF_INET) {
            return ntohs(reinterpret_cast<sockaddr_in*>(addr)->sin_port);
        }
        if (addr->sa_family == AF_INET6) {
            return ntohs(reinterpret_cast<sockaddr_in6*>(addr)->sin6_port);
        }
        return 0;
    };
    auto setPort = [addr](int port) {
        if (addr->sa_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(addr)->sin_port = htons(static_cast<uint16_t>(port));
        } else if (addr->sa_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = htons(static_cast<uint16_t>(port));
        }
    };
    if (addr == nullptr) {
        return -1;
    }
    if (portOf() != 0) {
        return bind(sock, addr, length) == 0 ? 0 : -1;
    }
    int port = 0;
    for (int retry = 0;; ++retry) {
        if (bind(sock, addr, length) == 0) {
            return 0;
        }
        if (errno != EADDRINUSE) {
            return -1;
        }
        if (retry >= 100) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "Bind_", "bind", 100);
            return -1;
        }
        if (retry == 0) {
            port = static_cast<int>((getpid() & 0xffff) | (time(nullptr) & 0xffff)) & 0xffff;
            if (port < 1024) {
                port += 1024;
            }
        } else {
            port = (port + 1) & 0xffff;
            if (port < 1024) {
                port = 1024;
            }
        }
        vy_syslog(LOG_ERR, "%s: retry <%d> times, port <%d> will be bound", "Bind_", retry + 1,
                  port);
        setPort(port);
    }
}

int isMasterCrossPlatform(void) {
    if (g_crossPlatform >= 0) {
        return g_crossPlatform;
    }
    const char* failed = nullptr;
    std::string masterType;
    std::string localType;
    const char* master = vy_getmastername();
    if (master == nullptr) {
        failed = "vy_getmastername";
    } else {
        // The host type lives in one static buffer: each is copied at once.
        std::string name = master;
        const char* type = vy_gethosttype(name.c_str());
        if (type == nullptr) {
            failed = "vy_gethosttype";
        } else {
            masterType = type;
            type = vy_gethosttype(nullptr);
            if (type == nullptr) {
                failed = "vy_gethosttype";
            } else {
                localType = type;
            }
        }
    }
    if (failed != nullptr) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), "isMasterCrossPlatform()", failed);
        return 0;
    }
    bool masterNT = strncasecmp(masterType.c_str(), "NT", 2) == 0;
    bool localNT = strncasecmp(localType.c_str(), "NT", 2) == 0;
    g_crossPlatform = masterNT != localNT ? 1 : 0;
    return g_crossPlatform;
}

void resetCrossPlatform_(void) {
    g_crossPlatform = -1;
}

int isRootOrClusterAdmin_(const struct vyUidName_* user) {
    static std::vector<std::string> admins;
    if (user == nullptr) {
        return 0;
    }
    if (user->uid == 0) {
        return 1;
    }
    // Taken afresh each time: the administrators change with the cluster file.
    admins.clear();
    int count = 0;
    clusterInfoEnt* clusters = vy_clusterinfo(nullptr, &count, nullptr, 0, 0);
    if (clusters != nullptr && count > 0) {
        for (int i = 0; i < clusters[0].nAdmins; ++i) {
            admins.emplace_back(clusters[0].admins[i] != nullptr ? clusters[0].admins[i] : "");
        }
    }
    if (user->name == nullptr) {
        return 0;
    }
    bool domains = genParams_[GP_VYR_USER_DOMAIN].paramValue != nullptr;
    std::string name = domains ? stripUserDomain_(user->name) : user->name;
    for (const std::string& admin : admins) {
        if (name == (domains ? std::string(stripUserDomain_(admin.c_str())) : admin)) {
            return 1;
        }
    }
    return 0;
}

const char* versionBanner_(void) {
    static char banner[512];
    const char* product = isPlatformCompat_() ? "VYR Platform" : "VYR";
    snprintf(banner, sizeof banner,
             "%s 10.1.0.0, " __DATE__
             "\n"
             "Copyright the VYR batch system authors. All rights reserved.\n"
             "Use is subject to the license terms.\n\n"
             "  binary type: linux-x86_64\n",
             product);
    return banner;
}

void handleVersionOption_(int argc, char** argv) {
    versionOptionStep_(argc, argv, versionBanner_());
}

char* fixDisplayVar_(char* entry) {
    static char fixed[4096];
    if (entry == nullptr || strncmp(entry, "DISPLAY=", 8) != 0) {
        return entry;
    }
    const char* value = entry + 8;
    const char* rest = nullptr;
    if (strncmp(value, "unix:", 5) == 0) {
        rest = value + 4;
    } else if (strncmp(value, "localhost:", 10) == 0) {
        rest = value + 9;
    } else if (value[0] == ':') {
        rest = value;
    } else {
        return entry;
    }
    const char* host = vy_getmyhostname2();
    if (host == nullptr || snprintf(fixed, sizeof fixed, "%s=%s%s", "DISPLAY", host, rest) >=
                               static_cast<int>(sizeof fixed)) {
        return entry;
    }
    return fixed;
}

int clearLdVarsForRoot_(void) {
    if (getuid() != 0) {
        return 0;
    }
    if (getenv("LD_LIBRARY_PATH") != nullptr && setEnv_("LD_LIBRARY_PATH", " ") != 0) {
        return -1;
    }
    if (getenv("LD_PRELOAD") != nullptr && setEnv_("LD_PRELOAD", " ") != 0) {
        return -2;
    }
    return 0;
}

int clockTicks_(void) {
    if (g_clockTicks < 0) {
        g_clockTicks = static_cast<int>(sysconf(_SC_CLK_TCK));
    }
    return g_clockTicks;
}

void resetReqSerial_(int pid) {
    g_reqSerial = 0;
    g_serialPid = pid;
}

int nextReqSerial_(void) {
    if (g_reqSerial == 0) {
        int pid = g_serialPid >= 0 ? g_serialPid : getpid();
        g_reqSerial = (pid % 1638) * 20 + 1;
        return g_reqSerial;
    }
    ++g_reqSerial;
    if (g_reqSerial >= kSerialWrap) {
        g_reqSerial = 1;
    }
    return g_reqSerial;
}

int stampReqSerial_(int* value) {
    if (value != nullptr) {
        *value = static_cast<int>(static_cast<unsigned>(*value) |
                                  (static_cast<unsigned>(g_stampSerial) << 16));
    }
    ++g_stampSerial;
    if (g_stampSerial >= kSerialWrap) {
        g_stampSerial = 1;
    }
    return g_stampSerial;
}

void clearVYRHeader_(struct VYRHeader* header) {
    if (header == nullptr) {
        return;
    }
    header->refcode = 0;
    header->version = 34;
    header->pktnum = 0;
    header->reserved0 = 0;
    header->length = 0;
    header->reserved1 = 0;
}

void dumpmallinfo(int level, const char* tag) {
    struct mallinfo2 info = mallinfo2();
    long arena = static_cast<long>(info.arena);
    long inUse = static_cast<long>(info.uordblks);
    long freeBytes = static_cast<long>(info.fordblks);
    vy_syslog(level,
              "%s %s: sbrk_total %d sbrk_malloc %d sbrk_free %d sbrk_unuse_chunks %d "
              "sbrk_release %d sbrk_change_total %d sbrk_change_malloc %d sbrk_change_free %d "
              "mmap_chunks %d mmap_total %d",
              "dumpmallinfo", tag != nullptr ? tag : "_self_", static_cast<int>(arena),
              static_cast<int>(inUse), static_cast<int>(freeBytes), static_cast<int>(info.ordblks),
              static_cast<int>(info.keepcost), static_cast<int>(arena - g_lastArena),
              static_cast<int>(inUse - g_lastInUse), static_cast<int>(freeBytes - g_lastFree),
              static_cast<int>(info.hblks), static_cast<int>(info.hblkhd));
    g_lastArena = arena;
    g_lastInUse = inUse;
    g_lastFree = freeBytes;
}
