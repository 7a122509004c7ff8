#include "storage/WKFlowStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"

namespace {

const char* const kSource = "WKFlowStorage";
const char* const kFlowDir = "/flow_storage/";
const char* const kErrorDir = "/error/";
const char* const kTagSeparator = "%%%%%";
const char* const kTargetSuffix = ".dat";
const char* const kAddSuffix = ".add";
const char* const kUpdateSuffix = ".update";

// Archives of these formats carry no index of depended items.
constexpr double kDependedVersion = 9.106;
constexpr double kOddDependedVersion = 8.11;

// A key becomes part of a file name as it is: one that could name a file
// outside the flow storage directory is no key at all.
bool isSafeKey(const std::string& key) {
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

// The flow name a key stands for: the text before its first tag separator.
std::string flowNameOfKey(const std::string& key) {
    size_t separator = key.find(kTagSeparator);
    return separator == std::string::npos ? key : key.substr(0, separator);
}

}  // namespace

void WKFlowStorage::create() {
    WKFlowStorageBase::registerFlowStorage(std::make_unique<WKFlowStorage>().release());
}

WKFlowStorage::WKFlowStorage() {
    umask(022);
    _getStorageDir();
    if (!_cleanTempFiles()) {
        logMessage(kSource, 7,
                   "%s: Temperory Files Not Found / Or Insufficient Permissions To Delete "
                   "Temperory Files.",
                   "WKFlowStorage::WKFlowStorage()");
    }
}

std::string WKFlowStorage::makeFileName(const std::string& directory, const std::string& name) {
    return directory + name;
}

void WKFlowStorage::_getStorageDir() {
    m_storageDir = makeStorageTree(kSource, "", 3, {kFlowDir, kErrorDir});
}

bool WKFlowStorage::_listFlowDir(const char* operation, std::vector<std::string>& names) {
    return listStorageFolder(kSource, operation, 4, m_storageDir + kFlowDir, names);
}

bool WKFlowStorage::_cleanTempFiles() {
    return sweepUnfinishedWrites(kSource, "WKFlowStorage::_cleanTempFiles()",
                                 m_storageDir + kFlowDir, m_storageDir + kErrorDir, nullptr);
}

std::string WKFlowStorage::_targetPath(const std::string& key) const {
    return makeFileName(m_storageDir + kFlowDir, key) + kTargetSuffix;
}

std::string WKFlowStorage::_errorPath(const std::string& name) const {
    return makeFileName(m_storageDir + kErrorDir, name);
}

bool WKFlowStorage::addFlow(const Ref<WKFlow>& flow) {
    return addFlow(flow != nullptr ? flow->ObservableReferable::getName() : std::string(), flow);
}

bool WKFlowStorage::addFlow(const std::string& key, const Ref<WKFlow>& flow) {
    return _addOrUpdateFlow(key, flow, false);
}

bool WKFlowStorage::updateFlow(const Ref<WKFlow>& flow) {
    return updateFlow(flow != nullptr ? flow->ObservableReferable::getName() : std::string(), flow);
}

bool WKFlowStorage::updateFlow(const std::string& key, const Ref<WKFlow>& flow) {
    return _addOrUpdateFlow(key, flow, true);
}

bool WKFlowStorage::_addOrUpdateFlow(const std::string& key, const Ref<WKFlow>& flow, bool update) {
    static const char* const kFn = "WKFlowStorage::_addOrUpdateFlow()";
    if (flow == nullptr) {
        logMessage(kSource, 7, "%s: NULL flow ", kFn);
        throw WKStorageException(6110, 3);
    }
    if (!isSafeKey(key)) {
        logMessage(kSource, 3, "%s: the key \"%s\" cannot name a file of the flow storage", kFn,
                   key.c_str());
        return false;
    }
    WKFlowStorageLockGuard guard(key, WKFlowStorageLockGuard::kWriteMode, *this);
    const std::string target = _targetPath(key);
    const char* suffix = update ? kUpdateSuffix : kAddSuffix;
    const std::string temporary = target + suffix;
    const std::string errorPath = _errorPath(key + kTargetSuffix + suffix);
    const bool exists = WKFile::isRegularFile(target);
    if (!update && exists) {
        logMessage(kSource, 7, "%s: flow %s already exists, exited", kFn, key.c_str());
        return false;
    }
    if (update && !exists) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        return false;
    }
    std::string cause;
    if (!_storeFlow(flow, temporary, errorPath, cause)) {
        // The cause is the writer's own refusal: the errno left behind by a
        // failure that was no system call's tells nothing ("Success"). The
        // flow is named as its user wrote it, the key as the file has it.
        WKStorageException e(6108, 3);
        e << key << cause << flow->getName();
        e.log();
        throw e;
    }
    if (renameRetrying(temporary, target) != 0) {
        int error = errno;
        WKI18NMsg msg(26017, 3);
        msg << temporary << target;
        errno = error;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        throw WKStorageException(6109, 3) << temporary << target;
    }
    return true;
}

bool WKFlowStorage::_storeFlow(const Ref<WKFlow>& flow, const std::string& temporaryPath,
                               const std::string& errorPath, std::string& cause) {
    logMessage(kSource, 8, "WKFlowStorage::_storeFlow(): saving flow %s to file %s, entered",
               flow->getName().c_str(), temporaryPath.c_str());
    // A temporary file that was not written whole is moved aside at once,
    // whatever stopped the writing.
    auto moveAside = [&temporaryPath, &errorPath]() {
        int error = errno;
        if (renameRetrying(temporaryPath, errorPath) != 0) {
            logMessage(kSource, 7, "WKFlowStorage::_storeFlow(): cannot move %s aside: %m",
                       temporaryPath.c_str());
        }
        errno = error;
    };
    try {
        WKArchive ar(temporaryPath, WKArchive::WRITE);
        ar << flow;
        ar.close();
    } catch (const WKStorageException& e) {
        logMessage(kSource, 7, "WKFlowStorage::_storeFlow(): failed to store flow to %s, exited",
                   temporaryPath.c_str());
        cause = e.getText();
        moveAside();
        return false;
    } catch (...) {
        moveAside();
        throw;
    }
    return true;
}

void WKFlowStorage::getFlow(const std::string& key, Ref<WKFlow>& flow) {
    static const char* const kFn = "WKFlowStorage::getFlow()";
    flow = nullptr;
    if (!isSafeKey(key)) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        return;
    }
    WKFlowStorageLockGuard guard(key, 0, *this);
    const std::string target = _targetPath(key);
    if (!WKFile::isRegularFile(target)) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        return;
    }
    logMessage(kSource, 8, "%s: loading flow %s from %s", kFn, key.c_str(), target.c_str());
    try {
        WKArchive ar(target, WKArchive::READ);
        ar >> flow;
        ar.close();
        if (flow == nullptr || flow->getName() != flowNameOfKey(key)) {
            logMessage(kSource, 7,
                       "%s: flow name %s in file name %s is not consistent to flow name %s in "
                       "content",
                       kFn, key.c_str(), target.c_str(),
                       flow != nullptr ? flow->getName().c_str() : "");
            throw WKStorageException(6135, 4);
        }
    } catch (...) {
        logMessage(kSource, 7, "%s: failed to load flow %s from %s, exited", kFn, key.c_str(),
                   target.c_str());
        flow = nullptr;
        if (renameRetrying(target, _errorPath(key + kTargetSuffix)) != 0) {
            logMessage(kSource, 3, "%s: cannot move %s to the error directory: %m", kFn,
                       target.c_str());
        }
        return;
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

bool WKFlowStorage::removeFlow(const std::string& key) {
    static const char* const kFn = "WKFlowStorage::removeFlow()";
    if (!isSafeKey(key)) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        return false;
    }
    WKFlowStorageLockGuard guard(key, WKFlowStorageLockGuard::kWriteMode, *this);
    const std::string target = _targetPath(key);
    if (!WKFile::isRegularFile(target)) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        return false;
    }
    if (unlink(target.c_str()) != 0) {
        logMessage(kSource, 7, "%s: failed to remove %s, exited: %m", kFn, target.c_str());
        throw WKStorageException(6107, 3) << target;
    }
    return true;
}

void WKFlowStorage::getAllFlowNames(std::vector<std::string>& names) {
    names.clear();
    Mutex& table = m_locks.tableLock();
    MutexGuard guard(table);
    std::vector<std::string> entries;
    if (!_listFlowDir("WKFlowStorage::getAllFlowNames()", entries)) {
        return;
    }
    for (const std::string& name : entries) {
        if (endsWith(name, kTargetSuffix)) {
            names.push_back(name.substr(0, name.size() - std::strlen(kTargetSuffix)));
        }
    }
}

void WKFlowStorage::restructFlowData(Ref<WKFlow>& flow) {
    static const char* const kFn = "WKFlowStorage::restructFlowData()";
    if (flow == nullptr) {
        return;
    }
    const std::string key = flow->ObservableReferable::getName();
    const std::string target = _targetPath(key);
    if (!isSafeKey(key) || !WKFile::isRegularFile(target)) {
        logMessage(kSource, 7, "%s: flow %s does not exist, exited", kFn, key.c_str());
        flow = nullptr;
        return;
    }
    logMessage(kSource, 8, "%s: loading flow %s from %s", kFn, key.c_str(), target.c_str());
    double version = 0;
    {
        WKArchive ar(target, WKArchive::READ);
        version = ar.getVersion();
        ar.close();
    }
    if (WKUtils::compareDouble(version, kDependedVersion) >= 0 ||
        WKUtils::compareDouble(version, kOddDependedVersion) == 0) {
        return;
    }
    flow->restructFlowData();
    logMessage(kSource, 8, "%s: restruct flow %s", kFn, flow->getName().c_str());
    if (!updateFlow(flow)) {
        // The file went away between the probe and the update.
        throw WKStorageException(6138, 3) << key;
    }
}

void WKFlowStorage::_writeLock(const std::string& key) {
    m_locks.lock(key, true);
}

void WKFlowStorage::_readLock(const std::string& key) {
    m_locks.lock(key, false);
}

void WKFlowStorage::_writeUnlock(const std::string& key) {
    _unlock(key, true, "WKFlowStorage::_writeUnlock()");
}

void WKFlowStorage::_readUnlock(const std::string& key) {
    _unlock(key, false, "WKFlowStorage::_readUnlock()");
}

void WKFlowStorage::_unlock(const std::string& key, bool write, const char* operation) {
    if (!m_locks.unlock(key, write)) {
        logMessage(kSource, 7, "%s: no lock entry for %s", operation, key.c_str());
        WKStorageException e(6102, 3);
        e.log();
        throw e;
    }
}
