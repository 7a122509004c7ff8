#include "trigger/WKVariableMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKVariableMgr";

Mutex g_lifeLock;
std::unique_ptr<WKVariableMgr> g_instance;
std::atomic<WKVariableMgr*> g_current{nullptr};

// Sets the process's file-creation mask, and the daemon's 022 again at the end
// of the scope.
class MaskScope final {
  public:
    explicit MaskScope(mode_t mask) { umask(mask); }
    ~MaskScope() { umask(022); }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;
};

[[noreturn]] void refuseDirectory(const std::string& directory) {
    WKVariableMgrException error(24001, 3);
    error << directory;
    error.log();
    throw error;
}

// Makes the directory when it is missing; it must then be a directory.
void createDir(const std::string& directory) {
    if (access(directory.c_str(), F_OK) != 0) {
        (void)mkdir(directory.c_str(), 0777);
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        logMessage(kSource, 9, "%s: Unable to obtain the mandatory variable directory %s",
                   "WKVariableMgr::setVarCommDir", directory.c_str());
        refuseDirectory(directory);
    }
}

bool isValidVarName(const std::string& name) {
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

bool isValidVarValue(const std::string& value) {
    for (char c : value) {
        if (iscntrl(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

WKVariableMgr::WKVariableMgr(const std::string& varCommDir) : m_varCommDir(varCommDir) {
    std::string value;
    if (WKCfgMgr::getCfgMgr()->getParam("QN_MAX_VAR_SUBSTITUTIONS", value)) {
        // A present value is taken as read; text that is no number reads as 0,
        // and 0 or less replaces nothing.
        m_maxVarSubstitutions = atoi(value.c_str());
    }
}

void WKVariableMgr::init() {
    g_lifeLock.lock();
    MutexGuard guard(g_lifeLock);
    if (g_instance != nullptr) {
        return;
    }
    logMessage(kSource, 8, "WKVariableMgr::init: Entered...");
    std::string work;
    if (!WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", work) || work.empty()) {
        logMessage(kSource, 9, "%s: Unable to obtain mandatory Variable directory",
                   "WKVariableMgr::setVarCommDir");
        refuseDirectory("QN_WORK_DIR");
    }
    // Jobs of every user write their variable files here.
    MaskScope mask(0);
    createDir(work);
    std::string varComm = work + "/var_comm";
    createDir(varComm);
    g_instance.reset(new WKVariableMgr(varComm));
    g_current.store(g_instance.get());
    logMessage(kSource, 8, "WKVariableMgr::init: Finished...");
}

WKVariableMgr* WKVariableMgr::getVariableMgr() {
    WKVariableMgr* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKVariableMgr::getVariableMgr", __LINE__);
    }
    return manager;
}

void WKVariableMgr::cleanup() {
    g_lifeLock.lock();
    MutexGuard guard(g_lifeLock);
    g_current.store(nullptr);
    g_instance.reset();
}

void WKVariableMgr::recover() {
    // A start-up that skipped init fails here, in its own step, rather than
    // at the first variable.
    logMessage(kSource, 8, "WKVariableMgr::recover: Entered...");
    (void)getVariableMgr();
    logMessage(kSource, 8, "WKVariableMgr::recover: Finished...");
}

void WKVariableMgr::startup() {
    (void)getVariableMgr();
}

WKVariableMgr::VariableMap WKVariableMgr::getVariableValues(const std::string& scope) {
    m_varLock.lock();
    MutexGuard guard(m_varLock);
    auto found = m_scopes.find(scope);
    return found == m_scopes.end() ? VariableMap() : found->second;
}

bool WKVariableMgr::addAndStoreVariables(const std::string& scope, const std::string& list,
                                         const WKUser&) {
    std::string key = scope == "0" ? std::string() : scope;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(';', at);
        std::string entry = list.substr(at, end == std::string::npos ? end : end - at);
        if (entry.empty()) {
            break;
        }
        size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        if (equals == std::string::npos || !isValidVarName(name) || !isValidVarValue(value)) {
            WKI18NMsg msg(26148, 4);
            msg << list;
            logMessage(kSource, 4, "%s: %s", "WKVariableMgr::addAndStoreVariables",
                       msg.getText().c_str());
            return false;
        }
        {
            m_varLock.lock();
            MutexGuard guard(m_varLock);
            m_scopes[key][name] = value;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return true;
}

void WKVariableMgr::processVarFile(const std::string& scope, const std::string& path) {
    static const char* const kFn = "WKVariableMgr::processVarFile";
    if (!WKFile::isRegularFile(path)) {
        return;
    }
    {
        WKFile file;
        if (!file.open(path, 0)) {
            WKI18NMsg msg(26021, 3);
            msg << path;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            return;
        }
        logMessage(kSource, 9, "%s: Processing scope <%s>, file <%s>", kFn, scope.c_str(),
                   path.c_str());
        std::string line;
        while (file.readLine(line)) {
            WKUtils::trim(line);
            if (!line.empty() && line[0] != '#') {
                if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
                    line = line.substr(1, line.size() - 2);
                }
                (void)addAndStoreVariables(scope, line, WKUser());
            }
        }
    }
    (void)unlink(path.c_str());
}

std::string WKVariableMgr::replaceReferences(const std::string& text,
                                             const std::string& replacement) const {
    std::string result = text;
    if (result.empty()) {
        return result;
    }
    size_t searchPos = result.size() - 1;
    for (int count = 0; count < m_maxVarSubstitutions; ++count) {
        size_t open = result.rfind("#{", searchPos);
        if (open == std::string::npos) {
            break;
        }
        size_t close = result.find('}', open + 2);
        if (close == std::string::npos) {
            break;
        }
        result = result.substr(0, open) + replacement + result.substr(close + 1);
        if (open == 0) {
            break;
        }
        searchPos = open - 1;
    }
    return result;
}
