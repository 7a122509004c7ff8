#include "common/WKPersistentCounter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKPersistentCounter";
}  // namespace

WKPersistentCounter::WKPersistentCounter() {
    _load("/persistent_counter");
}

WKPersistentCounter::WKPersistentCounter(const std::string& name) {
    _load("/" + name);
}

void WKPersistentCounter::_load(const std::string& fileName) {
    MutexGuard guard(m_lock);
    m_fileName = fileName;
    _getStorageDir();
    try {
        _loadCounter();
    } catch (const WKStorageException& e) {
        logMessage(kSource, 7,
                   "WKPersistentCounter::WKPersistentCounter(): caught exception %d, set counter "
                   "to 0",
                   e.getCode());
        m_value = 0;
        _storeCounter();
    }
}

void WKPersistentCounter::_getStorageDir() {
    logMessage(kSource, 8, "WKPersistentCounter::_getStorageDir(): entered");
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work)) {
        logMessage(kSource, 7,
                   "WKPersistentCounter::_getStorageDir(): Unable to obtain the mandatory data "
                   "storage directory.");
        throw WKStorageException(6101, 1) << "QN_WORK_DIR";
    }
    _createDir(work);
    m_storageDir = work + "/storage";
    _createDir(m_storageDir);
    logMessage(kSource, 8, "WKPersistentCounter::_getStorageDir(): finished: %s",
               m_storageDir.c_str());
}

void WKPersistentCounter::_createDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        // An existing directory is the usual case; the test below decides.
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        logMessage(kSource, 7,
                   "WKPersistentCounter::_createDir(): Unable to obtain the mandatory data "
                   "storage directory %s",
                   path.c_str());
        throw WKStorageException(6101, 3) << path;
    }
}

void WKPersistentCounter::_loadCounter() {
    WKArchive archive(_path(), WKArchive::READ);
    long value = 0;
    archive >> value;
    archive.close();
    m_value = value;
}

void WKPersistentCounter::_storeCounter() {
    std::string target = _path();
    std::string temporary = target + ".update";
    try {
        WKArchive archive(temporary, WKArchive::WRITE);
        archive << static_cast<long>(m_value);
        archive.close();
    } catch (const WKStorageException& e) {
        // The archive's failure names the reason; errno may have been reset
        // by the archive's own clean-up since ("Success").
        const std::vector<std::string>& reason = e.getParameters();
        WKStorageException failure(6111, 1);
        failure << temporary << (reason.size() >= 2 ? reason[1] : e.getText());
        failure.log();
        throw failure;
    }
    if (WKFile::renameFile(temporary, target, false) != 0) {
        WKI18NMsg msg(26017, 3);
        msg << temporary << target;
        logMessage(kSource, 3, "%s: %s: %m", "WKPersistentCounter::_storeCounter",
                   msg.getText().c_str());
        WKStorageException failure(6112, 1);
        failure << temporary << target;
        failure.log();
        throw failure;
    }
}

int64_t WKPersistentCounter::operator++() {
    MutexGuard guard(m_lock);
    ++m_value;
    _storeCounter();
    logMessage(kSource, 9, "WKPersistentCounter::++(): %ld", static_cast<long>(m_value));
    return m_value;
}

int64_t WKPersistentCounter::operator--() {
    MutexGuard guard(m_lock);
    --m_value;
    _storeCounter();
    return m_value;
}

int64_t WKPersistentCounter::operator()() {
    MutexGuard guard(m_lock);
    logMessage(kSource, 9, "WKPersistentCounter::(): %ld", static_cast<long>(m_value));
    return m_value;
}
