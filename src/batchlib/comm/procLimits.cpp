#include "batchlib/comm/procLimits.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"

namespace {

const unsigned int kInfiniteLow = 0xffffffffu;
const unsigned int kInfiniteHigh = 2147483647u;

rlim_t g_openFileMax = 0;

typedef long long (*jobCreateFn)(long long, uid_t, int);
typedef long long (*jobGetjidFn)(pid_t);
typedef int (*jobKilljidFn)(long long, int, int);

bool g_paggFirst = true;
void* g_paggHandle = nullptr;
jobCreateFn g_jobCreate = nullptr;
jobGetjidFn g_jobGetjid = nullptr;
jobKilljidFn g_jobKilljid = nullptr;

char g_cwd[4096];

rlim_t openFileMax() {
    if (g_openFileMax != 0) {
        return g_openFileMax;
    }
    long value = sysconf(_SC_OPEN_MAX);
    return value < 0 ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

void encodeValue(unsigned long long value, unsigned int* low, unsigned int* high) {
    if (value == static_cast<unsigned long long>(RLIM_INFINITY)) {
        *low = kInfiniteLow;
        *high = kInfiniteHigh;
        return;
    }
    *low = static_cast<unsigned int>(value & 0xffffffffu);
    *high = static_cast<unsigned int>(value >> 32);
}

unsigned long long decodeValue(unsigned int low, unsigned int high) {
    if (low == kInfiniteLow && high == kInfiniteHigh) {
        return static_cast<unsigned long long>(RLIM_INFINITY);
    }
    return (static_cast<unsigned long long>(high) << 32) | low;
}

void logLimit(const char* format, int limitNum, unsigned long long cur, unsigned long long max,
              const vyrLimit* limit) {
    if ((logclass & LC_TRACE) == 0) {
        return;
    }
    vy_syslog(LOG_DEBUG3, vyFmtM_(format), limitNum, static_cast<long long>(cur),
              static_cast<unsigned long long>(cur), static_cast<long long>(max),
              static_cast<unsigned long long>(max), static_cast<int>(limit->curl), limit->curl,
              static_cast<int>(limit->curh), limit->curh, static_cast<int>(limit->maxl),
              limit->maxl, static_cast<int>(limit->maxh), limit->maxh,
              static_cast<int>(RLIM_INFINITY), static_cast<unsigned>(RLIM_INFINITY));
}

const char kEncodeFormat[] =
    "rlimitEncode_: limit %d rlim_cur %lld %llx rlim_max %lld %llx curl %d %x curh %d %x maxl %d "
    "%x maxh %d %x rlim_inf %d %x\r";
const char kDecodeFormat[] =
    "rlimitDecode_: limit %d rlim_cur %lld %llx rlim_max %lld %llx curl %d %x curh %d %x maxl %d "
    "%x maxh %d %x rlim_inf %d %x\r";
const char kDecode64Format[] =
    "rlimitDecode64_: limit %d rlim_cur %lld %llx rlim_max %lld %llx curl %d %x curh %d %x maxl "
    "%d %x maxh %d %x rlim_inf %d %x\r";

void decodeBoth(const vyrLimit* in, unsigned long long* cur, unsigned long long* max, int limitNum,
                unsigned long long cap) {
    *cur = decodeValue(in->curl, in->curh);
    *max = decodeValue(in->maxl, in->maxh);
    if (limitNum == 6 || limitNum == 7) {
        if (*cur > cap) {
            *cur = cap;
        }
        if (*max > cap) {
            *max = cap;
        }
    }
}

}  // namespace

int xdr_vyrLimit(XDR* xdrs, struct vyrLimit* limit) {
    return xdr_u_int(xdrs, &limit->curl) && xdr_u_int(xdrs, &limit->curh) &&
           xdr_u_int(xdrs, &limit->maxl) && xdr_u_int(xdrs, &limit->maxh);
}

void setOpenFileMax_(rlim_t value) {
    g_openFileMax = value;
}

int getProcessRLimits(struct vyrLimit limits[VY_RLIMIT_COUNT]) {
    const struct rlimit64 unlimited = {RLIM64_INFINITY, RLIM64_INFINITY};
    for (int slot = 0; slot < VY_RLIMIT_COUNT; ++slot) {
        rlimitEncode64_(&limits[slot], &unlimited, slot);
    }
    const struct {
        int slot;
        int resource;
    } read[] = {
        {VY_RLIMIT_CPU, RLIMIT_CPU},       {VY_RLIMIT_FSIZE, RLIMIT_FSIZE},
        {VY_RLIMIT_DATA, RLIMIT_DATA},     {VY_RLIMIT_STACK, RLIMIT_STACK},
        {VY_RLIMIT_CORE, RLIMIT_CORE},     {VY_RLIMIT_NOFILE, RLIMIT_NOFILE},
        {VY_RLIMIT_SWAP, RLIMIT_AS},       {VY_RLIMIT_RSS, RLIMIT_RSS},
        {VY_RLIMIT_PROCESS, RLIMIT_NPROC},
    };
    for (const auto& one : read) {
        struct rlimit64 value;
        if (getrlimit64(static_cast<__rlimit_resource>(one.resource), &value) != 0) {
            return -1;
        }
        rlimitEncode64_(&limits[one.slot], &value, one.slot);
    }
    return 0;
}

void rlimitEncode_(struct vyrLimit* out, const struct rlimit* in, int limitNum) {
    encodeValue(in->rlim_cur, &out->curl, &out->curh);
    encodeValue(in->rlim_max, &out->maxl, &out->maxh);
    logLimit(kEncodeFormat, limitNum, in->rlim_cur, in->rlim_max, out);
}

void rlimitEncode64_(struct vyrLimit* out, const struct rlimit64* in, int limitNum) {
    encodeValue(in->rlim_cur, &out->curl, &out->curh);
    encodeValue(in->rlim_max, &out->maxl, &out->maxh);
    logLimit(kEncodeFormat, limitNum, in->rlim_cur, in->rlim_max, out);
}

void rlimitDecode_(const struct vyrLimit* in, struct rlimit* out, int limitNum) {
    unsigned long long cap = openFileMax();
    if (cap < 1024) {
        cap = 1024;
    }
    unsigned long long cur = 0;
    unsigned long long max = 0;
    decodeBoth(in, &cur, &max, limitNum, cap);
    out->rlim_cur = static_cast<rlim_t>(cur);
    out->rlim_max = static_cast<rlim_t>(max);
    logLimit(kDecodeFormat, limitNum, cur, max, in);
}

void rlimitDecode64_(const struct vyrLimit* in, struct rlimit64* out, int limitNum) {
    unsigned long long cur = 0;
    unsigned long long max = 0;
    decodeBoth(in, &cur, &max, limitNum, openFileMax());
    out->rlim_cur = static_cast<rlim64_t>(cur);
    out->rlim_max = static_cast<rlim64_t>(max);
    logLimit(kDecode64Format, limitNum, cur, max, in);
}

int initPAGGHandler(void) {
    if (!g_paggFirst) {
        return g_paggHandle != nullptr ? 0 : -1;
    }
    g_paggFirst = false;
    const char* path = "/usr/lib/libjob.so";
    g_paggHandle = dlopen(path, RTLD_LAZY);
    if (g_paggHandle == nullptr) {
        if ((logclass & LC_TRACE) != 0) {
            const char* why = dlerror();
            vy_syslog(LOG_DEBUG, "%s dlopen %s failed <%s>", "initPAGGHandler()", path,
                      why != nullptr ? why : "");
        }
        return -1;
    }
    g_jobCreate = reinterpret_cast<jobCreateFn>(dlsym(g_paggHandle, "job_create"));
    g_jobGetjid = reinterpret_cast<jobGetjidFn>(dlsym(g_paggHandle, "job_getjid"));
    g_jobKilljid = reinterpret_cast<jobKilljidFn>(dlsym(g_paggHandle, "job_killjid"));
    const char* names[] = {"job_create", "job_getjid", "job_killjid"};
    const bool present[] = {g_jobCreate != nullptr, g_jobGetjid != nullptr,
                            g_jobKilljid != nullptr};
    for (int i = 0; i < 3; ++i) {
        if (!present[i]) {
            vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", "initPAGGHandler()", "dlsym",
                      names[i]);
        }
    }
    return 0;
}

int paggAvailable_(void) {
    return initPAGGHandler() == 0 ? 1 : 0;
}

long long createPAGGJob(const char* user) {
    if (user == nullptr) {
        vy_syslog(LOG_ERR, "%s argument username is a null pointer", "createPAGGJob()");
        return -1;
    }
    uid_t uid = 0;
    if (getOSUid_(user, &uid) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "createPAGGJob()", "getOSUid_");
        return -1;
    }
    if (initPAGGHandler() < 0 || g_jobCreate == nullptr) {
        return -1;
    }
    long long jid = g_jobCreate(0, uid, 0);
    if (jid == -1) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "createPAGGJob()", "job_create");
    }
    return jid;
}

long long getPAGGJob(pid_t pid) {
    if (pid < 1) {
        vy_syslog(LOG_ERR, "%s pid<%d> is not valid", "getPAGGJob", static_cast<int>(pid));
        return -1;
    }
    if (initPAGGHandler() < 0 || g_jobGetjid == nullptr) {
        return -1;
    }
    long long jid = g_jobGetjid(pid);
    if (jid == -1 && errno != ENODATA && errno != ESRCH && (logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", "getPAGGJob", "job_getjid");
    }
    return jid;
}

int killPAGGJob(long long jobId, int sig) {
    if (initPAGGHandler() < 0 || g_jobKilljid == nullptr) {
        return -1;
    }
    int rc = g_jobKilljid(jobId, sig, -1);
    if (rc == -1 && sig != 0 && (logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", "killPAGGJob()", "job_killjid");
    }
    if (rc != -1 && sig == SIGCONT) {
        if ((logclass & LC_SIGNAL) != 0) {
            vy_syslog(LOG_DEBUG,
                      "%s: we know sending SIGCONT with job_killjid() doesn't work, override "
                      "return code with failure",
                      "killPAGGJob()");
        }
        return -1;
    }
    return rc;
}

char* mygetwd_(char* buffer) {
    const char* pwd = getenv("PWD");
    if (pwd == nullptr) {
        pwd = getenv("CWD");
    }
    struct stat named {};
    struct stat here {};
    if (pwd != nullptr && stat(pwd, &named) == 0 && stat(".", &here) == 0 &&
        named.st_dev == here.st_dev && named.st_ino == here.st_ino && strlen(pwd) < 4096) {
        strcpy(buffer, pwd);
        return buffer;
    }
    if (getcwd(g_cwd, sizeof g_cwd) == nullptr) {
        return nullptr;
    }
    strncpy(buffer, g_cwd, 4096);
    buffer[4095] = '\0';
    return buffer;
}
