#include "common/WKStorageFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"

namespace {

// A rename that keeps meeting a busy target is given up after this many tries.
constexpr int kRenameAttempts = 5;

bool isPassing(int error) {
    return error == EINTR || error == EBUSY || error == EAGAIN;
}

}  // namespace

bool makeStorageDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        // An existing directory is the usual case; the test below decides.
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool endsWith(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool listDirectory(const std::string& directory, std::vector<std::string>& names) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), &closedir);
    if (dir == nullptr) {
        return false;
    }
    for (;;) {
        // readdir tells the end from a failure only through errno.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            return errno == 0;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
}

int renameRetrying(const std::string& from, const std::string& to) {
    return renameRetrying(from, to, kRenameAttempts, std::chrono::milliseconds(0));
}

namespace {

int retrying(const std::function<int()>& step, int attempts, std::chrono::milliseconds pause) {
    for (int attempt = 1;; ++attempt) {
        if (step() == 0) {
            return 0;
        }
        int error = errno;
        if (!isPassing(error) || attempt >= attempts) {
            errno = error;
            return -1;
        }
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace

int renameRetrying(const std::string& from, const std::string& to, int attempts,
                   std::chrono::milliseconds pause) {
    return retrying([&] { return rename(from.c_str(), to.c_str()); }, attempts, pause);
}

int exchangeRetrying(const std::string& from, const std::string& to, int attempts,
                     std::chrono::milliseconds pause) {
    return retrying(
        [&] { return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE); },
        attempts, pause);
}

bool syncFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool synced = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return synced;
}

bool hasJournal(const std::string& deviceName, const std::string& journals) {
    if (deviceName.empty()) {
        return false;
    }
    // The journal of a device is "NAME-INODE" there, for as long as the file
    // system is mounted with it.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(journals.c_str()), closedir);
    if (dir == nullptr) {
        return false;
    }
    const std::string prefix = deviceName + "-";
    while (const struct dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

namespace {

enum class FileSystem { kXfs, kExt4, kExt4WithoutJournal, kOther };

FileSystem fileSystemOf(int fd) {
    constexpr unsigned long kExt4 = 0xEF53;
    constexpr unsigned long kXfs = 0x58465342;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) {
        return FileSystem::kOther;
    }
    const unsigned long type = static_cast<unsigned long>(fs.f_type);
    if (type == kXfs) {
        return FileSystem::kXfs;
    }
    if (type != kExt4) {
        return FileSystem::kOther;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return FileSystem::kOther;
    }
    char link[PATH_MAX];
    const std::string block = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                              std::to_string(minor(st.st_dev));
    const ssize_t n = readlink(block.c_str(), link, sizeof link - 1);
    if (n <= 0) {
        return FileSystem::kOther;
    }
    link[n] = '\0';
    const std::string target(link);
    return hasJournal(target.substr(target.rfind('/') + 1), "/proc/fs/jbd2")
               ? FileSystem::kExt4
               : FileSystem::kExt4WithoutJournal;
}

}  // namespace

bool fileSyncKeepsItsName(int fd) {
    // An ext4 made or mounted without its journal writes a file's sync
    // without the folder's entry: its rename needs the folder's own sync.
    const FileSystem fs = fileSystemOf(fd);
    return fs == FileSystem::kXfs || fs == FileSystem::kExt4;
}

bool isExt4WithoutJournal(int fd) {
    return fileSystemOf(fd) == FileSystem::kExt4WithoutJournal;
}

void appendWholeRecord(const std::string& path, const std::function<void(WKArchive&)>& write) {
    struct stat st {};
    const bool existed = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const off_t before = existed ? st.st_size : 0;
    try {
        WKArchive ar(path, WKArchive::APPEND);
        write(ar);
        ar.close();
    } catch (const WKStorageException&) {
        // The archive is closed by now; what reached the file would read as a
        // damaged record in front of the next good one.
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
            truncate(path.c_str(), before) != 0) {
            logMessage("WKStorageFiles", 3, "appendWholeRecord: cannot cut %s back to %ld: %m",
                       path.c_str(), static_cast<long>(before));
        }
        throw;
    }
}

void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    Mutex failureLock;
    std::exception_ptr failure;
    auto drain = [&]() {
        for (size_t item = next++; item < count; item = next++) {
            try {
                work(item);
            } catch (...) {
                MutexGuard guard(failureLock);
                if (failure == nullptr) {
                    failure = std::current_exception();
                }
            }
        }
    };
    const size_t helpers = threads > 1 && count > 1 ? std::min(threads, count) - 1 : 0;
    std::vector<std::thread> started;
    started.reserve(helpers);
    for (size_t n = 0; n < helpers; ++n) {
        try {
            started.emplace_back(drain);
        } catch (const std::system_error&) {
            // No thread to be had: the threads already there do the rest.
            break;
        }
    }
    drain();
    for (std::thread& helper : started) {
        helper.join();
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
}

namespace {
void makeStorageFolder(const char* className, const char* article, int severity,
                       const std::string& path) {
    if (!makeStorageDirectory(path)) {
        logMessage(className, 7,
                   "%s::_createDir(): Unable to obtain %smandatory data storage directory %s",
                   className, article, path.c_str());
        throw WKStorageException(6101, severity) << path;
    }
}
}  // namespace

std::string makeStorageTree(const char* className, const char* article, int severity,
                            const std::vector<const char*>& folders) {
    std::string workDir;
    // An empty value would put the storage under the root directory.
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        logMessage(className, 7,
                   "%s::_getStorageDir(): Unable to obtain %smandatory data storage directory",
                   className, article);
        throw WKStorageException(6101, severity) << "QN_WORK_DIR";
    }
    makeStorageFolder(className, article, severity, workDir);
    const std::string storageDir = workDir + "/storage";
    logMessage(className, 7, "%s::_getStorageDir(): storage directory is %s", className,
               storageDir.c_str());
    makeStorageFolder(className, article, severity, storageDir);
    for (const char* folder : folders) {
        makeStorageFolder(className, article, severity, storageDir + folder);
    }
    return storageDir;
}

bool listStorageFolder(const char* className, const char* operation, int memoryLevel,
                       const std::string& directory, std::vector<std::string>& names) {
    if (listDirectory(directory, names)) {
        return true;
    }
    int error = errno;
    if (error == ENOMEM) {
        WKI18NMsg msg(26015, memoryLevel);
        msg << __LINE__ << "malloc()";
        errno = error;
        logMessage(className, memoryLevel, "%s: %s: %m", operation, msg.getText().c_str());
    }
    errno = error;
    logMessage(className, 7, "%s: Unable to obtain the data storage directory %s: %m", operation,
               directory.c_str());
    names.clear();
    return false;
}

bool sweepUnfinishedWrites(const char* className, const char* operation,
                           const std::string& directory, const std::string& errorDirectory,
                           std::set<std::string>* kept) {
    static const std::string kTarget = ".dat";
    static const std::string kAddEnding = kTarget + ".add";
    static const std::string kUpdateEnding = kTarget + ".update";
    std::vector<std::string> entries;
    if (!listStorageFolder(className, operation, 4, directory, entries)) {
        return false;
    }
    for (const std::string& name : entries) {
        if (!endsWith(name, kUpdateEnding) && !endsWith(name, kAddEnding)) {
            if (kept != nullptr && endsWith(name, kTarget)) {
                kept->insert(name);
            }
            continue;
        }
        logMessage(className, 8, "%s: moving %s to error directory", operation, name.c_str());
        if (renameRetrying(directory + name, errorDirectory + name) != 0) {
            logMessage(className, 7, "%s: cannot move %s to the error directory: %m", operation,
                       name.c_str());
        }
    }
    return true;
}
