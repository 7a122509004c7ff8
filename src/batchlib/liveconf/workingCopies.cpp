#include "batchlib/liveconf/workingCopies.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/persistState.h"

namespace {

const size_t kBlock = 16384;

bool fitsPath(const std::string& path) {
    return path.size() + 1 <= LIC_NAME_BUF_SIZE;
}

// Runs the file work under the administrator identity and always returns
// to the daemon's.
struct ManagerIdentity {
    ManagerIdentity() {
        if (LiC_Psis_chToManagerUser != nullptr) {
            LiC_Psis_chToManagerUser();
        }
    }
    ~ManagerIdentity() {
        if (LiC_Psis_chToBatchUser != nullptr) {
            LiC_Psis_chToBatchUser();
        }
    }
    ManagerIdentity(const ManagerIdentity&) = delete;
    ManagerIdentity& operator=(const ManagerIdentity&) = delete;
};

// The group of files the administrators share; refused when not root,
// which leaves the daemon's own group.
void giveGroupZero(int fd, const char* path) {
    int rc = fd >= 0 ? fchown(fd, static_cast<uid_t>(-1), 0) : lchown(path, static_cast<uid_t>(-1), 0);
    if (rc != 0 && LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", "LiC_giveGroupZero", "chown", path);
    }
}

// A new file next to the target, made only by us: never an existing file
// or a link someone placed there.
int openTemp(const std::string& target, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(attempt);
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes the flushed temporary file the target in one step.
bool publish(int fd, const std::string& tempPath, const std::string& target) {
    bool ok = fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tempPath.c_str(), target.c_str()) == 0) {
        return true;
    }
    unlink(tempPath.c_str());
    return false;
}

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

int LiC_fileExists(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (access(path, F_OK) == 0) {
            return 1;
        }
    }
    return 0;
}

int LiC_fileOpenableRW(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        close(fd);
    }
    return 1;
}

int LiC_makeDir(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (mkdir(path, 0755) == 0) {
            return 1;
        }
    }
    return 0;
}

int LiC_makeDirPath(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    if (LiC_fileExists(path)) {
        return 0;
    }
    if (!LiC_makeDir(path)) {
        std::string parent = path;
        size_t cut = parent.rfind('/');
        if (cut == std::string::npos) {
            cut = parent.rfind('\\');
        }
        if (cut == std::string::npos || cut == 0) {
            return -1;
        }
        parent.resize(cut);
        if (LiC_makeDirPath(parent.c_str()) != 0 || !LiC_makeDir(path)) {
            return -1;
        }
    }
    giveGroupZero(-1, path);
    return 0;
}

int LiC_dirWritable(const char* dir) {
    if (dir == nullptr) {
        return 0;
    }
    std::string probe = std::string(dir) + "/.test";
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return 1;
        }
        // A probe left by a crash (or planted) is removed, never followed.
        if (errno != EEXIST || unlink(probe.c_str()) != 0) {
            return 0;
        }
    }
    return 0;
}

int LiC_checkWorkingDir(const char* dir) {
    static const char fn[] = "LiC_checkWorkingDir";
    if (LiC_Psis_persistCheckMode) {
        return 0;
    }
    if (dir == nullptr) {
        return -1;
    }
    int rc = 0;
    {
        ManagerIdentity manager;
        if (LiC_makeDirPath(dir) != 0) {
            LiC_setPersistFailFlag(7, dir);
            rc = -1;
        } else if (!LiC_dirWritable(dir)) {
            LiC_setPersistFailFlag(4, dir);
            rc = -1;
        }
    }
    if (rc == 0) {
        LiC_setPersistFailFlag(0, nullptr);
        return 0;
    }
    char message[LIC_FAIL_MSG_SIZE];
    LiC_copyPersistFailState(message, sizeof message);
    vy_syslog(LOG_WARNING, "%s: %s", fn, message);
    return -1;
}

int LiC_copyFile(const char* source, const char* target) {
    static const char fn[] = "LiC_copyFile";
    if (source == nullptr || target == nullptr) {
        return -1;
    }
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    struct stat status;
    if (fstat(in, &status) != 0) {
        close(in);
        return -1;
    }
    std::string tempPath;
    int out = openTemp(target, tempPath);
    if (out < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "open");
        close(in);
        return -1;
    }
    // Reads and writes may each move fewer bytes than asked.
    char buffer[kBlock];
    off_t copied = 0;
    bool ok = true;
    while (ok && copied < status.st_size) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "fread");
            ok = false;
        } else if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "fwrite");
            ok = false;
        } else {
            copied += n;
        }
    }
    close(in);
    if (!ok) {
        close(out);
        unlink(tempPath.c_str());
        return -1;
    }
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (futimens(out, times) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "utime");
    }
    if (!publish(out, tempPath, target)) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "fclose");
        return -1;
    }
    return 0;
}

int LiC_dumpObjectConfFile(LiC_operationTable* entry) {
    if (entry == nullptr || entry->fileName == nullptr || LiC_Psis_confWorkingDir == nullptr) {
        return -1;
    }
    LiC_lineListReg* reg = LiC_getLineListReg(entry->fileId);
    if (reg == nullptr || reg->lineList == nullptr) {
        return -1;
    }
    std::string dir = LiC_Psis_confWorkingDir;
    std::string copyPath = dir + "/" + entry->fileName;
    std::string backupPath = copyPath + ".bak";
    if (!fitsPath(backupPath)) {
        LiC_setPersistFailFlag(5, copyPath.c_str());
        return -1;
    }
    ManagerIdentity manager;
    const char* reading =
        LiC_Psis_whichFileReading != nullptr ? LiC_Psis_whichFileReading(entry->fileName) : nullptr;
    hEnt* readEnt = reading != nullptr && LiC_ConfCheckSum != nullptr
                        ? h_getEnt_(LiC_ConfCheckSum, reading)
                        : nullptr;
    auto* readSum = readEnt != nullptr ? static_cast<LiC_confControlSum*>(readEnt->hData) : nullptr;
    if (readSum != nullptr && !readSum->copied) {
        if (LiC_copyFile(reading, backupPath.c_str()) != 0) {
            LiC_setPersistFailFlag(5, backupPath.c_str());
            return -1;
        }
        giveGroupZero(-1, backupPath.c_str());
        readSum->copied = 1;
    }
    // A crash or a full disk part way leaves the old copy whole: the lines go
    // to a new file that replaces the copy only once all are on disk.
    std::string tempPath;
    int fd = openTemp(copyPath, tempPath);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(tempPath.c_str());
        }
        LiC_setPersistFailFlag(5, copyPath.c_str());
        return -1;
    }
    LiC_Psis_writeFailed = 0;
    listDisplay(reg->lineList, LIST_TRAVERSE_FORWARD, LiC_printLineEntry, file);
    bool ok = !LiC_Psis_writeFailed && fflush(file) == 0 && fsync(fd) == 0;
    giveGroupZero(fd, tempPath.c_str());
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(tempPath.c_str(), copyPath.c_str()) != 0) {
        unlink(tempPath.c_str());
        LiC_setPersistFailFlag(5, copyPath.c_str());
        return -1;
    }
    hEnt* copyEnt = LiC_ConfCheckSum != nullptr ? h_getEnt_(LiC_ConfCheckSum, copyPath.c_str())
                                                : nullptr;
    if (copyEnt == nullptr) {
        (void)LiC_CreateAConfControlSum(copyPath.c_str(), entry->fileName, 1);
    } else if (stat(copyPath.c_str(), &static_cast<LiC_confControlSum*>(copyEnt->hData)->statSnapshot) !=
               0) {
        LiC_setPersistFailFlag(5, copyPath.c_str());
        return -1;
    }
    return 0;
}

int LiC_CheckObjectConfControlSum(void) {
    static const char fn[] = "LiC_CheckObjectConfControlSum";
    if (LiC_ConfCheckSum == nullptr) {
        return 0;
    }
    bool failed = false;
    {
        ManagerIdentity manager;
        hWalk walk;
        for (hEnt* ent = h_walkFirst_(LiC_ConfCheckSum, &walk); ent != nullptr && !failed;
             ent = h_walkNext_(&walk)) {
            auto* sum = static_cast<LiC_confControlSum*>(ent->hData);
            const char* path = ent->keyname;
            if (sum == nullptr) {
                continue;
            }
            if (!LiC_fileExists(path)) {
                if (sum->statSnapshot.st_size != 0) {
                    LiC_setPersistFailFlag(8, path);
                    failed = true;
                }
                continue;
            }
            if (sum->inWorkingDir) {
                if (!LiC_fileOpenableRW(path)) {
                    LiC_setPersistFailFlag(4, path);
                    failed = true;
                    continue;
                }
            } else if (!sum->copied && LiC_Psis_confWorkingDir != nullptr &&
                       sum->fileName != nullptr) {
                std::string copy = std::string(LiC_Psis_confWorkingDir) + "/" + sum->fileName;
                if (LiC_fileExists(copy.c_str())) {
                    LiC_setPersistFailFlag(8, copy.c_str());
                    failed = true;
                    continue;
                }
            }
            struct stat now;
            if (stat(path, &now) != 0) {
                if (sum->statSnapshot.st_size != 0) {
                    vy_syslog(LOG_ERR, "%s: %s(%s) failed.", fn, "stat", path);
                    LiC_setPersistFailFlag(4, path);
                    failed = true;
                }
                continue;
            }
            if (!sameStatus(now, sum->statSnapshot)) {
                LiC_setPersistFailFlag(8, path);
                failed = true;
            }
        }
    }
    if (failed) {
        char message[LIC_FAIL_MSG_SIZE];
        LiC_copyPersistFailState(message, sizeof message);
        vy_syslog(LOG_DEBUG, "%s: %s", "LiC_CheckObjectConfControlSum()", message);
        return -1;
    }
    LiC_setPersistFailFlag(0, nullptr);
    return 0;
}

void LiC_createConfControlSums(void) {
    if (LiC_Psis_confMappingFile == nullptr || LiC_Psis_persistCheckMode ||
        LiC_Psis_whichFileReading == nullptr || LiC_ConfCheckSum == nullptr) {
        return;
    }
    ManagerIdentity manager;
    vyList* ops = LiC_Psis_confMappingFile->listOfOperationTable;
    for (auto* o = reinterpret_cast<LiC_operationTable*>(ops->forw);
         o != reinterpret_cast<LiC_operationTable*>(ops); o = o->forw) {
        if (o->fileName == nullptr ||
            (LiC_Psis_daemonType == 2 && strncmp(o->fileName, "vyr.cluster.", 12) == 0)) {
            continue;
        }
        const char* path = LiC_Psis_whichFileReading(o->fileName);
        if (path != nullptr && LiC_fileExists(path) &&
            (LiC_ConfCheckSum == nullptr || h_getEnt_(LiC_ConfCheckSum, path) == nullptr)) {
            (void)LiC_CreateAConfControlSum(path, o->fileName, 0);
        }
    }
}
