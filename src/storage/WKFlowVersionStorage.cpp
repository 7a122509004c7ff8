#include "storage/WKFlowVersionStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKFlowVersionStorage";
const char* const kRecordEnd = "E_O_RECORD";
const char* const kHistorySuffix = ".ver";
const char* const kOldSuffix = ".old";
// Histories of older formats are converted; those of 9.107 carry their users.
constexpr double kCurrentFormat = 9.13;
constexpr double kFormatWithUsers = 9.107;

std::unique_ptr<WKFlowVersionStorage> g_storage;

// The size of a regular file; -1 for none.
off_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

void logCatalogue(const char* function, int number, const std::string* parameter) {
    WKI18NMsg msg(number, 4);
    if (parameter != nullptr) {
        msg << *parameter;
    }
    logMessage(kSource, 4, "%s: %s", function, msg.getText().c_str());
}

}  // namespace

void WKFlowVersionStorage::init() {
    // A storage that cannot be made leaves the one before in place, current.
    std::unique_ptr<WKFlowVersionStorage> made(new WKFlowVersionStorage());
    setCurrent(made.get());
    g_storage = std::move(made);
}

WKFlowVersionStorage* WKFlowVersionStorage::getFlowVersionStorage() {
    if (g_storage == nullptr) {
        throwSingletonMissing(kSource, "WKFlowVersionStorage::getFlowVersionStorage()", __LINE__);
    }
    return g_storage.get();
}

void WKFlowVersionStorage::cleanup() {
    setCurrent(nullptr);
    g_storage.reset();
}

WKFlowVersionStorage::WKFlowVersionStorage() {
    _getVersionHistoryDir();
}

void WKFlowVersionStorage::_getVersionHistoryDir() {
    static const char* const kFn = "WKFlowVersionStorage::_getVersionHistoryDir()";
    logMessage(kSource, 8, "%s: Entered", kFn);
    std::string workDir;
    // An empty value would put the histories under the root directory.
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        logMessage(kSource, 7, "%s: Unable to obtain mandatory version history directory", kFn);
        throw WKStorageException(6101, 3) << "QN_WORK_DIR";
    }
    _createDir(workDir);
    _createDir(workDir + "/storage");
    m_dir = workDir + "/storage" + "/flow_storage/";
    _createDir(m_dir);
    logMessage(kSource, 7, "%s: version history directory is %s", kFn, m_dir.c_str());
    logMessage(kSource, 8, "%s: Finished", kFn);
}

void WKFlowVersionStorage::_createDir(const std::string& path) {
    if (!makeStorageDirectory(path)) {
        logMessage(kSource, 7, "%s: Unable to obtain mandatory version history directory %s",
                   "WKFlowVersionStorage::_createDir()", path.c_str());
        throw WKStorageException(6101, 3) << path;
    }
}

std::string WKFlowVersionStorage::makeFileName(const std::string& fileName) const {
    return m_dir + fileName;
}

std::string WKFlowVersionStorage::_historyPath(const std::string& name) const {
    return makeFileName(name + kHistorySuffix);
}

bool WKFlowVersionStorage::addVersion(const std::string& name, const WKFlowVersion& version) {
    static const char* const kFn = "WKFlowVersionStorage::addVersion()";
    logMessage(kSource, 7, "%s: Entered", kFn);
    const std::string path = _historyPath(name);
    MutexGuard guard(m_lock);
    Append append;
    append.before = fileSize(path);
    try {
        appendWholeRecord(path, [&version](WKArchive& ar) {
            version.WriteObject(ar);
            ar << kRecordEnd;
        });
    } catch (const WKStorageException&) {
        logMessage(kSource, 7, "%s: failed to store flow to %s", kFn, path.c_str());
        return false;
    }
    append.after = fileSize(path);
    append.version = version.getVersion();
    append.submitted = version.getSubmissionTime();
    m_lastAppends[name] = append;
    logMessage(kSource, 7, "%s: Finished", kFn);
    return true;
}

void WKFlowVersionStorage::withdrawVersion(const std::string& name, const WKFlowVersion& version) {
    static const char* const kFn = "WKFlowVersionStorage::withdrawVersion()";
    const std::string path = _historyPath(name);
    MutexGuard guard(m_lock);
    auto last = m_lastAppends.find(name);
    if (last == m_lastAppends.end()) {
        return;
    }
    const Append append = last->second;
    m_lastAppends.erase(last);
    // Only a record that is still the last one is ours to take back: a
    // history rewritten or appended to since keeps what it has.
    if (append.version != version.getVersion() || append.submitted != version.getSubmissionTime() ||
        fileSize(path) != append.after) {
        logMessage(kSource, 7, "%s: the last record of %s is not version %s, kept", kFn,
                   path.c_str(), version.getVersion().c_str());
        return;
    }
    // A history the append began goes whole, as if never begun; one that was
    // there is cut back to what it held.
    const int cut =
        append.before < 0 ? unlink(path.c_str()) : truncate(path.c_str(), append.before);
    if (cut != 0) {
        logMessage(kSource, 3, "%s: cannot take version %s back out of %s: %m", kFn,
                   version.getVersion().c_str(), path.c_str());
    }
}

void WKFlowVersionStorage::getVersionHistory(const std::string& name,
                                             std::list<WKFlowVersion>& versions) {
    static const char* const kFn = "WKFlowVersionStorage::getVersionHistory()";
    logMessage(kSource, 7, "%s: Entered", kFn);
    const std::string path = _historyPath(name);
    MutexGuard guard(m_lock);
    try {
        std::unique_ptr<WKArchive> ar;
        try {
            ar = std::make_unique<WKArchive>(path, WKArchive::READ);
        } catch (const WKStorageException&) {
            logMessage(kSource, 7, "%s: Cannot open %s for read.", kFn, path.c_str());
            return;
        }
        for (;;) {
            try {
                WKFlowVersion version;
                version.ReadObject(*ar);
                std::string end;
                *ar >> end;
                logMessage(kSource, 8, "%s: %s %d", kFn, version.getVersion().c_str(),
                           static_cast<int>(version.getSubmissionTime()));
                versions.push_back(version);
            } catch (const WKStorageException& e) {
                if (e.getCode() == 6005) {
                    logMessage(kSource, 8, "%s: EOF on read, exited", kFn);
                    break;
                }
                logMessage(kSource, 8, "%s: corrupted record", kFn);
                if (!ar->skipToLine(kRecordEnd)) {
                    logCatalogue(kFn, 26114, nullptr);
                    break;
                }
            }
        }
        ar->close();
    } catch (const std::exception& e) {
        std::string what = e.what();
        logCatalogue(kFn, 26032, &what);
        return;
    } catch (...) {
        logCatalogue(kFn, 26079, nullptr);
        return;
    }
    logMessage(kSource, 7, "%s: Finished", kFn);
}

void WKFlowVersionStorage::deleteVersionHistory(const std::string& name) {
    const std::string path = _historyPath(name);
    MutexGuard guard(m_lock);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        logMessage(kSource, 7, "WKFlowVersionStorage::deleteVersionHistory(): cannot remove %s: %m",
                   path.c_str());
    }
}

double WKFlowVersionStorage::getFormatVersion(const std::string& name) {
    static const char* const kFn = "WKFlowVersionStorage::getFormatVersion()";
    logMessage(kSource, 7, "%s: Entered", kFn);
    MutexGuard guard(m_lock);
    WKArchive ar(_historyPath(name), WKArchive::READ);
    double format = ar.getVersion();
    ar.close();
    logMessage(kSource, 10, "%s: Finished, the flow version file's format version is %f", kFn,
               format);
    return format;
}

bool WKFlowVersionStorage::recoverVersion(const std::string& name, const WKFlowVersion& version) {
    logMessage(kSource, 7, "%s: Entered", "WKFlowVersionStorage::recoverVersion()");
    MutexGuard guard(m_lock);
    std::list<WKFlowVersion> history;
    getVersionHistory(name, history);
    if (!history.empty()) {
        return false;
    }
    return addVersion(name, version);
}

void WKFlowVersionStorage::updateVersion(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowVersionStorage::updateVersion()";
    logMessage(kSource, 7, "%s: Entered", kFn);
    // The whole conversion is one file access: an append of another thread
    // must not land between the move aside and the rewrite.
    MutexGuard guard(m_lock);
    const double format = getFormatVersion(name);
    if (WKUtils::compareDouble(format, kCurrentFormat) >= 0) {
        logMessage(kSource, 10,
                   "%s: Entered, the flow version file's format is new, no need to update", kFn);
        return;
    }
    logMessage(kSource, 10, "%s: Entered, the flow version file's format is old need to update",
               kFn);
    const bool replaceUser = WKUtils::compareDouble(format, kFormatWithUsers) != 0;
    std::list<WKFlowVersion> history;
    getVersionHistory(name, history);
    if (history.empty()) {
        return;
    }
    const std::string path = _historyPath(name);
    const std::string old = path + kOldSuffix;
    if (renameRetrying(path, old) != 0) {
        logMessage(kSource, 10, "%s: Entered, fail to rename flow version file", kFn);
        return;
    }
    for (WKFlowVersion& version : history) {
        if (replaceUser) {
            version.setUser(user);
        }
        if (!addVersion(name, version)) {
            logMessage(kSource, 10, "%s: Entered, exception happens, recover flow version file",
                       kFn);
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, path.c_str());
            }
            // The history lives on only in the ".old" file now: a restore that
            // keeps failing must not pass for a conversion that did nothing.
            if (renameRetrying(old, path) != 0) {
                int error = errno;
                WKI18NMsg msg(26017, 3);
                msg << old << path;
                errno = error;
                logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
                WKStorageException e(6139, 3);
                e << old << path;
                e.log();
                throw e;
            }
            return;
        }
    }
    if (unlink(old.c_str()) != 0) {
        logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, old.c_str());
    }
}
