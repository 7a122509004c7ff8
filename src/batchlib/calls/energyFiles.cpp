#include "batchlib/calls/energyFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/hwCounters.h"
#include "batchlib/xdr/nameLists.h"

namespace {

const char* const kAemNames[] = {"energy1_input",  "energy2_input",
                                 "power1_average", "power1_average_interval",
                                 "power2_average", "power2_average_interval",
                                 "power3_average", "power4_average",
                                 "power5_average", "power6_average",
                                 "power7_average", "power_cap",
                                 "temp1_input",    "temp2_input"};

bool traceLog() {
    return (logclass & LC_TRACE) != 0;
}

bool zidLog() {
    return logclassArray[LC2_ZID] != 0;
}

// The shared directory made ready: a real directory (never a link), with the
// sticky bit so that one user cannot replace another's files. False when it
// cannot be made so.
bool shareableDir(const char* dir) {
    struct stat st {};
    if (lstat(dir, &st) != 0) {
        if (errno != ENOENT || (mkdir(dir, 0700) != 0 && errno != EEXIST)) {
            return false;
        }
        if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        if (st.st_uid == geteuid() && chmod(dir, 01777) != 0) {
            return false;
        }
        return lstat(dir, &st) == 0 && (st.st_mode & S_ISVTX) != 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & S_ISVTX) == 0) {
        // Only its owner may make it safe; anyone else's open directory is
        // not used.
        return st.st_uid == geteuid() && chmod(dir, st.st_mode | S_ISVTX | 0777) == 0;
    }
    return true;
}

// The directory of the CPU accounting files: the user's own, mode 0700.
bool privateDir(const char* dir, const char* path) {
    struct stat st {};
    if (lstat(dir, &st) != 0) {
        if (errno != ENOENT) {
            vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", "writeResourceUsageFile", "access",
                      path);
            return false;
        }
        if (mkdir(dir, 0700) != 0) {
            vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", "writeResourceUsageFile", "mkdir",
                      path);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = ENOTDIR;
        vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", "writeResourceUsageFile", "access", path);
        return false;
    }
    if ((st.st_mode & 0700) != 0700 && chmod(dir, 0700) != 0) {
        vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", "writeResourceUsageFile", "chmod", path);
        return false;
    }
    return true;
}

// Opens the file for writing, truncated, never through a link.
FILE* openForWrite(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

FILE* openForRead(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

// A host name that could lead the path out of its directory is refused.
bool plainHost(const char* host) {
    return host != nullptr && *host != '\0' && strchr(host, '/') == nullptr &&
           strcmp(host, "..") != 0;
}

std::string energyPath(const char* host, int64_t jobId, long key, const char* kind) {
    char id[VY_JOBID_TEXT];
    return std::string(VY_ENERGY_DIR) + "/" + host + "." + jobId2StrBuf(jobId, id) + "." +
           std::to_string(key) + "." + kind;
}

std::string resourceDir(const char* host) {
    const char* tmp = vyTmpDir_ != nullptr ? vyTmpDir_ : "/tmp";
    return std::string(tmp) + "/." + host + ".resource";
}

std::string resourcePath(const char* host, const std::string& base) {
    return resourceDir(host) + "/" + base + ".cpuacct";
}

}  // namespace

int readAemFile_(const char* name, char* buffer, int size) {
    if (name == nullptr || buffer == nullptr || size < 2) {
        return 0;
    }
    char path[256];
    int fd = -1;
    for (const char* dir : {"/sys/devices/platform/aem.1/", "/sys/devices/platform/aem.0/"}) {
        snprintf(path, sizeof path, "%s%s", dir, name);
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            break;
        }
    }
    if (fd < 0) {
        return 0;
    }
    ssize_t got = read(fd, buffer, static_cast<size_t>(size - 1));
    close(fd);
    if (got <= 0) {
        return 0;
    }
    buffer[got] = '\0';
    return static_cast<int>(got);
}

float readAemValue_(int index) {
    if (index < 0 || index > 13) {
        return 0;
    }
    char buffer[256];
    if (readAemFile_(kAemNames[index], buffer, sizeof buffer) == 0) {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    float value = strtof(buffer, &end);
    return end == buffer || errno == ERANGE ? 0 : value;
}

uint64_t readAemEnergy_(void) {
    float value = readAemValue_(0);
    if (!(value > 0)) {
        return 0;
    }
    // Values of 2^63 and above do not fit the signed conversion.
    const float top = 9223372036854775808.0f;
    if (value >= top) {
        return static_cast<uint64_t>(value - top) + (1ULL << 63);
    }
    return static_cast<uint64_t>(value);
}

int updateCurrentPowerUsageFile(int64_t jobId, long key, const char* host, uint64_t raw,
                                double energy) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", __func__);
    }
    if (!plainHost(host)) {
        return -1;
    }
    std::string path = energyPath(host, jobId, key, "energy");
    if (!shareableDir(VY_ENERGY_DIR)) {
        if (traceLog()) {
            vy_syslog(LOG_DEBUG, "updateCurrentPowerUsageFile: Faile to create directory %s\n",
                      VY_ENERGY_DIR);
        }
        return -1;
    }
    FILE* file = openForWrite(path);
    if (file == nullptr) {
        if (traceLog()) {
            vy_syslog(LOG_DEBUG, "updateCurrentPowerUsageFile: Faile to write open %s\n",
                      path.c_str());
        }
        return -1;
    }
    int rc = fprintf(file, "%lf %lu\n", energy, static_cast<unsigned long>(raw));
    if (fclose(file) != 0 && rc >= 0) {
        rc = -1;
    }
    if (rc < 0) {
        if (traceLog()) {
            vy_syslog(LOG_DEBUG,
                      "updateCurrentPowerUsageFile: Faile to write energy data into %s, "
                      "return:%d\n",
                      path.c_str(), rc);
        }
        return rc;
    }
    return 0;
}

int readPowerUsageFromFile(int64_t jobId, long key, const char* host, double* energy,
                           uint64_t* raw) {
    if (!plainHost(host) || energy == nullptr || raw == nullptr) {
        return -1;
    }
    std::string path = energyPath(host, jobId, key, "energy");
    FILE* file = openForRead(path);
    if (file == nullptr) {
        if (traceLog()) {
            vy_syslog(LOG_DEBUG, "readPowerUsageFromFile: Faile to read open %s\n", path.c_str());
        }
        return -1;
    }
    double value = 0;
    unsigned long reading = 0;
    int got = fscanf(file, "%lf %lu", &value, &reading);
    fclose(file);
    if (got == 0) {
        if (traceLog()) {
            vy_syslog(LOG_DEBUG,
                      "readPowerUsageFromFile: Failed to read energy data from %s, errno:%d \n",
                      path.c_str(), errno);
        }
        return -2;
    }
    if (got >= 1) {
        *energy = value;
    }
    if (got == 2) {
        *raw = reading;
    }
    return 0;
}

int removeCurrentPowerUsageFile(int64_t jobId, long key, const char* host) {
    if (!plainHost(host)) {
        return -1;
    }
    unlink(energyPath(host, jobId, key, "energy").c_str());
    return 0;
}

int updateHardwareCounterFile(int64_t jobId, long key, const char* host, const double* values,
                              const uint64_t* raw) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", __func__);
    }
    if (host == nullptr) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: hostname is NULL", __func__);
        }
        return -1;
    }
    if (!plainHost(host)) {
        return -1;
    }
    std::string path = energyPath(host, jobId, key, "hwcounters");
    if (!shareableDir(VY_ENERGY_DIR)) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: Fail to create directory %s", __func__, VY_ENERGY_DIR);
        }
        return -1;
    }
    FILE* file = openForWrite(path);
    if (file == nullptr) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: Fail to open %s\n", __func__, path.c_str());
        }
        return -1;
    }
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        double value = values != nullptr ? values[i] : 0;
        unsigned long long reading = raw != nullptr ? raw[i] : 0;
        if (zidLog()) {
            vy_syslog(LOG_DEBUG3, "%s: line(%d): currHwCounter(%lf), lastHwCounter(%llu)", __func__,
                      i, value, reading);
        }
        int rc = fprintf(file, "%lf %llu\n", value, reading);
        if (rc < 0) {
            if (zidLog()) {
                vy_syslog(LOG_DEBUG, "%s: Fail to write hardware counter(%d) into %s, return:%d",
                          __func__, i, path.c_str(), rc);
            }
            fclose(file);
            return rc;
        }
    }
    return fclose(file) == 0 ? 0 : -1;
}

int readHardwareCounterFromFile(int64_t jobId, long key, const char* host, double* values,
                                uint64_t* raw) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...\n", __func__);
    }
    if (!plainHost(host) || values == nullptr || raw == nullptr) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: host name or hardware counter array is NULL", __func__);
        }
        return -1;
    }
    std::string path = energyPath(host, jobId, key, "hwcounters");
    FILE* file = openForRead(path);
    if (file == nullptr) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: Fail to open %s", __func__, path.c_str());
        }
        return -1;
    }
    // A line without a number repeats the line before; the first such line
    // gives zeros.
    double value = 0;
    unsigned long long reading = 0;
    char line[512];
    for (int i = 0; i < VY_HWC_COUNT; ++i) {
        if (fgets(line, sizeof line, file) == nullptr) {
            if (zidLog()) {
                vy_syslog(LOG_DEBUG, "%s: Fail to read hardware counter [%d] from %s, return:%d",
                          __func__, i, path.c_str(), -1);
            }
            break;
        }
        sscanf(line, "%lf %llu", &value, &reading);
        if (zidLog()) {
            vy_syslog(LOG_DEBUG3, "%s: line(%d): totalHwCounter(%lf), &currHwCounter(%llu)",
                      __func__, i, value, reading);
        }
        values[i] = value;
        raw[i] = reading;
    }
    fclose(file);
    return 0;
}

int removeHardwareCounterFile(int64_t jobId, long key, const char* host) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...\n", __func__);
    }
    if (!plainHost(host)) {
        if (zidLog()) {
            vy_syslog(LOG_DEBUG, "%s: host name is NULL", __func__);
        }
        return -1;
    }
    unlink(energyPath(host, jobId, key, "hwcounters").c_str());
    return 0;
}

int writeResourceUsageFile(const char* host, const char* base, uint64_t first, uint64_t second) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", __func__);
    }
    if (!plainHost(host) || base == nullptr || strchr(base, '/') != nullptr) {
        return -1;
    }
    std::string path = resourcePath(host, base);
    if (!privateDir(resourceDir(host).c_str(), path.c_str())) {
        return -1;
    }
    FILE* file = openForWrite(path);
    if (file == nullptr) {
        vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", __func__, "fopen", path.c_str());
        return -1;
    }
    int rc = fprintf(file, "%llu %llu\n", static_cast<unsigned long long>(first),
                     static_cast<unsigned long long>(second));
    if (fclose(file) != 0 && rc >= 0) {
        rc = -1;
    }
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", __func__, "fprintf", path.c_str());
        return rc;
    }
    return 0;
}

namespace {

std::string resourceBase(const char* jobIdText, int key, long key2) {
    return std::string("job.") + jobIdText + "." + std::to_string(key) + "." + std::to_string(key2);
}

}  // namespace

int readResourceUsageFromFile(const char* host, const char* jobIdText, int key, long key2,
                              uint64_t* first, uint64_t* second) {
    if (!plainHost(host) || jobIdText == nullptr || strchr(jobIdText, '/') != nullptr ||
        first == nullptr || second == nullptr) {
        return -1;
    }
    std::string path = resourcePath(host, resourceBase(jobIdText, key, key2));
    FILE* file = openForRead(path);
    if (file == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", __func__, "fopen", path.c_str());
        vy_syslog(LOG_DEBUG,
                  "%s: Do not remove the file %s as it will cause an incorrect cputime "
                  "collection.\n",
                  __func__, path.c_str());
        return -1;
    }
    unsigned long long a = 0;
    unsigned long long b = 0;
    int got = fscanf(file, "%llu %llu", &a, &b);
    fclose(file);
    if (got != 2) {
        vy_syslog(LOG_WARNING, "%s: %s(%s) failed, %m.", __func__, "fscanf", path.c_str());
        return -2;
    }
    *first = a;
    *second = b;
    return 0;
}

int removeResourceUsageFile(const char* host, const char* jobIdText, int key, long key2) {
    if (traceLog()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", __func__);
    }
    if (!plainHost(host) || jobIdText == nullptr || strchr(jobIdText, '/') != nullptr) {
        return 0;
    }
    unlink(resourcePath(host, resourceBase(jobIdText, key, key2)).c_str());
    return 0;
}
