/*
 * Keeps the finished-instance cache on disk as a journal of add and remove entries appended to one
 * file below the work directory. Reading returns the entries in file order and leaves it to the
 * caller to apply them. A snapshot goes into a temporary file, and from then until
 * updateCacheStorage or abortUpdateCacheStorage, each change is appended to both files under
 * m_lock, with m_tempOpen marking that period. A file that breaks the layout is deleted together
 * with the temporary and the numbered old files.
 */
#include "manager/WKInstanceManagerCacheStorage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKInstanceManagerCacheStorage";

// Writer and reader share these tags. Changing one makes existing files malformed, and reading a
// malformed file deletes it.
const char* const kCacheBegin = "<CACHE>";
const char* const kCacheEnd = "</CACHE>";
const char* const kAddBegin = "<AddToCache>";
const char* const kAddEnd = "</AddToCache>";
const char* const kRemoveBegin = "<RemoveFromCache>";
const char* const kRemoveEnd = "</RemoveFromCache>";

// A cache file that breaks the entry layout: the catalogue message that says
// where.
struct LayoutError {
    int message;
};

// Callers log with "%m" after building this text, so errno is put back in case the catalogue
// look-up changed it; otherwise the log could give the wrong cause.
std::string catalogueText(int code, int severity, const std::vector<std::string>& parameters) {
    int saved = errno;
    WKI18NMsg msg(code, severity);
    for (const std::string& parameter : parameters) {
        msg << parameter;
    }
    std::string text = msg.getText();
    errno = saved;
    return text;
}

// Only a wrong tag raises LayoutError. The end of the file comes out of the archive as its own
// exception, which readCachedInstances tells apart.
void expectText(WKArchive& ar, const char* expected, int message) {
    std::string text;
    ar >> text;
    if (text != expected) {
        throw LayoutError{message};
    }
}
}  // namespace

WKInstanceManagerCacheStorage::WKInstanceManagerCacheStorage(const std::string& fileName,
                                                             const std::string& folderName)
    : m_fileName(fileName) {
    const char* label = "WKInstanceManagerCacheStorage::WKInstanceManagerCacheStorage()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    // The mask holds for the whole process, not only for this storage: files created with mode
    // 0666 end up as 0644.
    umask(022);
    // Sets m_folder, so it has to run before the path of the cache file is put together.
    _getCacheFileDir(folderName);
    m_cacheFile = m_folder + "/" + m_fileName;
    if (WKFile::isRegularFile(m_cacheFile)) {
        m_fileExisted = true;
        try {
            WKArchive ar(m_cacheFile, WKArchive::READ);
            // Another version is noted but not refused: readCachedInstances hands the file's
            // version to the read of each record.
            if (ar.getVersion() != WKArchive::kVersion) {
                m_versionCurrent = false;
                logMessage(kSource, 5, "%s: cache file version mismatch", label);
            }
        } catch (...) {
            // A damaged first line is found again, and dealt with, when the
            // cache reads the file.
        }
    }
    logMessage(kSource, LOG_DEBUG1, "%s: finished", label);
}

void WKInstanceManagerCacheStorage::_getCacheFileDir(const std::string& folderName) {
    const char* label = "WKInstanceManagerCacheStorage::_getCacheFileDir()";
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        std::string text = catalogueText(26172, 4, {});
        logMessage(kSource, 4, "%s: %s", label, text.c_str());
        WKStorageException error(6114, 3);
        error.log();
        throw error;
    }
    // mkdir makes one level at a time, so parents come first: for /w and folder f the order is /w,
    // /w/storage, /w/storage/f. The parent of the work directory must already exist.
    _createDir(workDir);
    _createDir(workDir + "/storage");
    m_folder = workDir + "/storage/" + folderName;
    _createDir(m_folder);
    logMessage(kSource, 7, "%s: finished %s", label, m_folder.c_str());
}

void WKInstanceManagerCacheStorage::_createDir(const std::string& path) {
    // EEXIST counts as success, so a restart gets through; a directory that exists keeps its mode.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::string text = catalogueText(26173, 3, {path});
        logMessage(kSource, 3, "%s: %s: %m", "WKInstanceManagerCacheStorage::_createDir()",
                   text.c_str());
        throw WKStorageException(6114, 3) << path;
    }
}

void WKInstanceManagerCacheStorage::writeCachedInstance(const WKCachedInstance& record, int kind) {
    const char* label = "WKInstanceManagerCacheStorage::writeCachedInstance()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    _writeEntry(m_cacheFile, &record, kind);
    logMessage(kSource, LOG_DEBUG1, "%s: finished", label);
}

void WKInstanceManagerCacheStorage::writeTempCachedInstance(const WKCachedInstance& record) {
    const char* label = "WKInstanceManagerCacheStorage::writeTempCachedInstance()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    MutexGuard guard(m_lock);
    _appendEntry(getTempFile(), &record, WKCacheEntry::kAdd);
    // Set after the append, so a failed first write does not start the copying in _writeEntry. The
    // lock is still held, so no change slips in between.
    m_tempOpen = true;
    logMessage(kSource, LOG_DEBUG1, "%s: finished", label);
}

// An empty snapshot still needs a file: updateCacheStorage replaces the cache only when the
// temporary file exists, and without one the old entries would stay.
void WKInstanceManagerCacheStorage::writeEmptyTempCache() {
    const char* label = "WKInstanceManagerCacheStorage::writeEmptyTempCache()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    MutexGuard guard(m_lock);
    _appendEntry(getTempFile(), nullptr, WKCacheEntry::kAdd);
    m_tempOpen = true;
    logMessage(kSource, LOG_DEBUG1, "%s: finished", label);
}

void WKInstanceManagerCacheStorage::_writeEntry(const std::string& target,
                                                const WKCachedInstance* record, int kind) {
    // Checked before any file is opened, because _putEntry would write every kind other than kAdd
    // as a removal.
    if (kind != WKCacheEntry::kAdd && kind != WKCacheEntry::kRemove) {
        throw WKStorageException(6009, 2);
    }
    MutexGuard guard(m_lock);
    // The live file comes first; if this append throws, the temporary file does not get the change
    // either.
    _appendEntry(target, record, kind);
    // A change made after a snapshot wrote its file and before the file is
    // put in place would otherwise be lost with the file it replaces.
    if (m_tempOpen && target == m_cacheFile) {
        _appendEntry(getTempFile(), record, kind);
    }
}

// A null record opens (and so creates) the file without writing an entry.
void WKInstanceManagerCacheStorage::_appendEntry(const std::string& target,
                                                 const WKCachedInstance* record, int kind) {
    WKArchive ar(target, WKArchive::APPEND);
    if (record != nullptr) {
        _putEntry(ar, *record, kind);
    }
    ar.close();
}

// An addition carries the whole record, a removal only the id. Removing 42 writes <CACHE>,
// <RemoveFromCache>, 42, </RemoveFromCache>, </CACHE>.
void WKInstanceManagerCacheStorage::_putEntry(WKArchive& ar, const WKCachedInstance& record,
                                              int kind) {
    ar << kCacheBegin;
    if (kind == WKCacheEntry::kAdd) {
        ar << kAddBegin;
        record.write(ar);
        ar << kAddEnd;
    } else {
        ar << kRemoveBegin << record.id << kRemoveEnd;
    }
    ar << kCacheEnd;
}

// Writes the whole snapshot through one open archive while holding the lock. A concurrent change
// waits and is then appended behind the snapshot, so replaying in order gives the newer state. An
// empty map still creates the file.
void WKInstanceManagerCacheStorage::writeTempCachedInstances(
    const std::map<long, WKCachedInstance>& records) {
    const char* label = "WKInstanceManagerCacheStorage::writeTempCachedInstance()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    MutexGuard guard(m_lock);
    WKArchive ar(getTempFile(), WKArchive::APPEND);
    for (const auto& entry : records) {
        _putEntry(ar, entry.second, WKCacheEntry::kAdd);
    }
    ar.close();
    m_tempOpen = true;
    logMessage(kSource, LOG_DEBUG1, "%s: finished", label);
}

// Appends to the list as it reads, so after kMalformed the entries before the damage are still in
// it. A missing file gives kNoFile and deletes nothing.
int WKInstanceManagerCacheStorage::readCachedInstances(const std::string& path,
                                                       std::list<WKCacheEntry>& entries) {
    const char* label = "WKInstanceManagerCacheStorage::readCachedInstances";
    logMessage(kSource, LOG_DEBUG1, "%s: <%s>, entered", label, path.c_str());
    if (!WKFile::isRegularFile(path)) {
        return kNoFile;
    }
    std::unique_ptr<WKArchive> ar;
    try {
        ar = std::make_unique<WKArchive>(path, WKArchive::READ);
    } catch (...) {
        clearCacheFiles();
        return kMalformed;
    }
    double version = ar->getVersion();
    int message = 0;
    // A cache file names the same few users over and over.
    WKUser::AccountLookupMemo accounts;
    try {
        // Has no exit of its own: the end of the file and every error leave it as exceptions.
        for (;;) {
            // Made anew on each pass, since a removal fills in only the id and would otherwise
            // keep fields of the entry before.
            WKCacheEntry entry;
            expectText(*ar, kCacheBegin, 26166);
            std::string kind;
            *ar >> kind;
            if (kind == kAddBegin) {
                entry.kind = WKCacheEntry::kAdd;
                entry.instance.read(*ar, version);
                expectText(*ar, kAddEnd, 26167);
            } else if (kind == kRemoveBegin) {
                entry.kind = WKCacheEntry::kRemove;
                *ar >> entry.instance.id;
                expectText(*ar, kRemoveEnd, 26167);
            } else {
                throw LayoutError{26168};
            }
            expectText(*ar, kCacheEnd, 26169);
            // Reached only after the closing tag, so a partly read entry never enters the list.
            entries.push_back(entry);
        }
    } catch (const LayoutError& error) {
        message = error.message;
    } catch (const WKStorageException& error) {
        // Code 6005 ends the read wherever it is raised: an entry cut short that way is dropped,
        // the earlier ones count, and the files stay.
        if (error.getCode() == 6005) {
            logMessage(kSource, 9, "%s: EOF on read, exited", label);
            return kReadToEnd;
        }
        message = 26170;
    } catch (...) {
        // Negative means malformed without a catalogue message; the log below takes only positive
        // numbers.
        message = -1;
    }
    // Closes the file before it is deleted.
    ar.reset();
    if (message > 0) {
        std::string text = catalogueText(message, 4, {path});
        logMessage(kSource, 4, "%s: %s", label, text.c_str());
    }
    // Throws 6001 instead of returning kMalformed when a file cannot be deleted.
    clearCacheFiles();
    return kMalformed;
}

int WKInstanceManagerCacheStorage::readCache(std::list<WKCacheEntry>& entries) {
    return readCachedInstances(m_cacheFile, entries);
}

int WKInstanceManagerCacheStorage::readOldCache(int number, std::list<WKCacheEntry>& entries) {
    if (number <= 0) {
        return kNoFile;
    }
    return readCachedInstances(_oldFile(number), entries);
}

// The number follows the name directly: Cache and 3 give Cache3.
std::string WKInstanceManagerCacheStorage::_oldFile(int number) const {
    return m_folder + "/" + m_fileName + std::to_string(number);
}

// Finds the range of numbered files: Cache3 and Cache7 give 3 to 7. With none, or when the folder
// cannot be opened, the result is 1 to 1, so callers always get a usable range.
void WKInstanceManagerCacheStorage::_getFileIndex(int& lowest, int& highest) {
    const char* label = "WKInstanceManagerCacheStorage::_getFileIndex()";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    lowest = 0;
    highest = 1;
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr) {
        std::string text = catalogueText(26171, 4, {m_folder});
        logMessage(kSource, 4, "%s: %s: %m", label, text.c_str());
    } else {
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &closedir);
        while (struct dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.compare(0, m_fileName.size(), m_fileName) != 0) {
                continue;
            }
            // The leading digits after the file name: Cache12.update gives 12,
            // Cache and Cache.update give 0. A number beyond int is no file
            // this storage wrote.
            long number = std::strtol(name.c_str() + m_fileName.size(), nullptr, 10);
            // Zero also stands for a name without digits, and the upper bound catches the LONG_MAX
            // that strtol returns on overflow, before the cast to int.
            if (number <= 0 || number > 1000000) {
                continue;
            }
            int value = static_cast<int>(number);
            if (value > highest) {
                highest = value;
            }
            if (lowest == 0 || value < lowest) {
                lowest = value;
            }
        }
    }
    // Logged before the fallback, so a lowest of 0 in the log means that no numbered file was
    // found.
    logMessage(kSource, LOG_DEBUG1, "%s: <%d - %d>, finished", label, lowest, highest);
    if (lowest == 0) {
        lowest = 1;
    }
}

void WKInstanceManagerCacheStorage::_removeOldCacheFiles() {
    int lowest = 0;
    int highest = 0;
    _getFileIndex(lowest, highest);
    // The range may have gaps, so the result of unlink is ignored: with 3 and 7 present, 4 to 6
    // simply fail.
    for (int number = lowest; number <= highest; ++number) {
        (void)unlink(_oldFile(number).c_str());
    }
}

// A missing file counts as removed; only a failed unlink throws.
void WKInstanceManagerCacheStorage::_removeFile(const std::string& path, const char* label) {
    if (WKFile::isRegularFile(path) && unlink(path.c_str()) != 0) {
        std::string text = catalogueText(26089, 3, {path});
        logMessage(kSource, 3, "%s: %s: %m", label, text.c_str());
        throw WKStorageException(6001, 0) << path;
    }
}

void WKInstanceManagerCacheStorage::clearTempCacheFile() {
    // Lowered first, so that copying stops even when the removal throws.
    m_tempOpen = false;
    _removeFile(getTempFile(), "WKInstanceManagerCacheStorage::clearTempCacheFile");
}

// Takes no lock itself. A failure on the cache file leaves the temporary and numbered files in
// place.
void WKInstanceManagerCacheStorage::clearCacheFiles() {
    _removeFile(m_cacheFile, "WKInstanceManagerCacheStorage::clearCacheFiles");
    clearTempCacheFile();
    _removeOldCacheFiles();
}

void WKInstanceManagerCacheStorage::_renameTempToCache(const char* label) {
    std::string temp = getTempFile();
    if (WKFile::renameFile(temp, m_cacheFile, false) != 0) {
        std::string text = catalogueText(26017, 3, {temp, m_cacheFile});
        logMessage(kSource, 3, "%s: %s: %m", label, text.c_str());
        throw WKStorageException(6001, 0) << temp;
    }
}

void WKInstanceManagerCacheStorage::updateCacheStorage() {
    MutexGuard guard(m_lock);
    m_tempOpen = false;
    if (WKFile::isRegularFile(getTempFile())) {
        _renameTempToCache("WKInstanceManagerCacheStorage::updateCacheStorage");
    }
    // Runs only once the rename has succeeded, as a failure throws past it; without a temporary
    // file the cache file stays and the old ones still go.
    _removeOldCacheFiles();
}

// Drops the snapshot when a cache file exists. Without one the snapshot is the only copy left, so
// it becomes the cache.
void WKInstanceManagerCacheStorage::abortUpdateCacheStorage() {
    const char* label = "WKInstanceManagerCacheStorage::abortUpdateCacheStorage";
    MutexGuard guard(m_lock);
    m_tempOpen = false;
    if (!WKFile::isRegularFile(getTempFile())) {
        return;
    }
    if (WKFile::isRegularFile(m_cacheFile)) {
        _removeFile(getTempFile(), label);
    } else {
        _renameTempToCache(label);
    }
}
