#include "common/WKCfgMgr.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <set>

#include "batchlib/base/confEnv.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKLogger.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

Mutex g_moduleLock;
std::atomic<WKCfgMgr*> g_instance{nullptr};
// Set at start-up, read by whichever thread re-reads qn.conf: both under g_moduleLock.
std::function<int()> g_cpuCountSource;

const WKSetting* const kDirectoryKeys[] = {
    &WKSettings::QN_STORAGE_DIR, &WKSettings::QN_VARIABLE_COMM_DIR, &WKSettings::QN_VARIABLE_DIR,
    &WKSettings::QN_ALARMS_DIR,  &WKSettings::QN_CALENDAR_DIR,      &WKSettings::QN_HISTORY_DIR};

const WKSetting* const kBatchKeys[] = {
    &WKSettings::VYR_CONFDIR,           &WKSettings::VYR_LOGDIR,
    &WKSettings::VYR_LOG_MASK,          &WKSettings::VYR_BINDIR,
    &WKSettings::VYQ_SHAREDIR,          &WKSettings::VYR_AUTH,
    &WKSettings::VYR_SERVERDIR,         &WKSettings::VYR_USER_DOMAIN,
    &WKSettings::VYQ_LOCALDIR,          &WKSettings::VYQ_KRB_TGT_FWD,
    &WKSettings::VYQ_KRB_CHECK_INTERVAL};

// putenv keeps the pointer, so the texts live for the rest of the process:
// held here, where they stay reachable, one copy of each text however often
// a refresh assigns it again. Another thread may still read a text an
// assignment replaced, so none is ever freed. None when memory ran out.
Mutex g_keptLock;

char* keptText(const std::string& text) {
    MutexGuard guard(g_keptLock);
    static auto* kept = new std::set<std::string>();
    try {
        return const_cast<char*>(kept->insert(text).first->c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool putenvKept(const std::string& assignment) {
    char* kept = keptText(assignment);
    return kept != nullptr && putenv(kept) == 0;
}

int localCpuCount() {
    std::function<int()> source;
    {
        MutexGuard guard(g_moduleLock);
        source = g_cpuCountSource;
    }
    return source ? source() : 0;
}

}  // namespace

void WKCfgMgr::init() {
    WKCfgMgr* mgr = new (std::nothrow) WKCfgMgr();
    if (mgr == nullptr) {
        throw WKCommonException(1, 3);
    }
    // A manager installed earlier may still be read by other threads; keep it.
    g_instance.store(mgr, std::memory_order_release);
}

WKCfgMgr* WKCfgMgr::getCfgMgr() {
    WKCfgMgr* mgr = g_instance.load(std::memory_order_acquire);
    if (mgr == nullptr) {
        MutexGuard guard(g_moduleLock);
        mgr = g_instance.load(std::memory_order_acquire);
        if (mgr == nullptr) {
            init();
            mgr = g_instance.load(std::memory_order_acquire);
        }
    }
    return mgr;
}

void WKCfgMgr::cleanup() {
    MutexGuard guard(g_moduleLock);
    delete g_instance.exchange(nullptr);
}

void WKCfgMgr::setLocalCpuCountSource(std::function<int()> source) {
    MutexGuard guard(g_moduleLock);
    g_cpuCountSource = std::move(source);
}

bool WKCfgMgr::getParam(const std::string& key, std::string& value) {
    MutexGuard guard(m_lock);
    auto it = m_params.find(key);
    if (it == m_params.end()) {
        return false;
    }
    value = it->second;
    return true;
}

std::map<std::string, std::string> WKCfgMgr::allParams() {
    MutexGuard guard(m_lock);
    return m_params;
}

void WKCfgMgr::replaceParams(std::map<std::string, std::string> params) {
    MutexGuard guard(m_lock);
    m_params.swap(params);
}

bool WKCfgMgr::hasParam(const std::string& key) {
    MutexGuard guard(m_lock);
    return m_params.count(key) != 0;
}

void WKCfgMgr::setParam(const std::string& key, const std::string& value) {
    MutexGuard guard(m_lock);
    m_params[key] = value;
}

bool WKCfgMgr::getBool(const std::string& key, bool& value) {
    std::string text;
    if (!getParam(key, text)) {
        return false;
    }
    return parseBool(text, value);
}

bool WKCfgMgr::parseBool(std::string text, bool& value) {
    WKUtils::trimWhitespace(text);
    text = WKUtils::toLower(text);
    if (text == "true" || text == "yes" || text == "y" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "no" || text == "n" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

std::vector<const WKSetting*> WKCfgMgr::unreadableBoolSettings() {
    std::vector<const WKSetting*> unreadable;
    for (const WKSetting* setting : WKSettings::all()) {
        std::string text;
        bool ignored = false;
        if (std::string(setting->type()) == "boolean" && setting->readText(text) &&
            !parseBool(text, ignored)) {
            unreadable.push_back(setting);
        }
    }
    return unreadable;
}

bool WKCfgMgr::getInt(const std::string& key, int& value) {
    std::string text;
    if (!getParam(key, text)) {
        return false;
    }
    value = atoi(text.c_str());
    return true;
}

bool WKCfgMgr::getNonNegInt(const std::string& key, int& value) {
    int v = 0;
    if (!getInt(key, v) || v < 0) {
        return false;
    }
    value = v;
    return true;
}

bool WKCfgMgr::readConfigFile(const std::string& path, const std::string& key) {
    WKFile file;
    if (!file.open(path, WKFile::READ)) {
        return false;
    }
    std::string line;
    while (file.readLine(line)) {
        WKUtils::trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        WKUtils::trim(name);
        if (key.empty()) {
            if (hasParam(name)) {
                continue;
            }
            WKUtils::trim(value);
            validateParameterValue(name, value);
            // Stored only when still absent: a value set meanwhile by another
            // thread (or the command line) is not overwritten.
            MutexGuard guard(m_lock);
            m_params.emplace(name, value);
        } else if (name == key) {
            WKUtils::trim(value);
            validateParameterValue(name, value);
            setParam(name, value);
            break;
        }
    }
    file.close();
    return true;
}

void WKCfgMgr::refresh(const std::string& fileName, bool full) {
    std::string dir;
    if (!getParam(WKSettings::QN_ENVDIR.key(), dir)) {
        WKI18NMsg msg(26005, 3);
        logMessage(__FILE__, 3, "%s: %s", "WKCfgMgr::refresh()", msg.getText().c_str());
    }
    std::string path = dir + "//" + fileName;
    if (!readConfigFile(path, std::string())) {
        logMessage(__FILE__, 3, "Error reading %s configuration file.", path.c_str());
        throw WKCommonException(5, 3) << path;
    }
    if (full) {
        if (!putenvKept("VYQ_NTRIES=2")) {
            throw WKCommonException(45, 3);
        }
        setVYRVersion();
        checkUXTConf();
        refreshVYR();
    }
    std::string home;
    if (!hasParam(WKSettings::QN_WORK_DIR.key()) && getParam(WKSettings::QN_HOME.key(), home)) {
        setParam(WKSettings::QN_WORK_DIR.key(), home + "/work");
    }
}

void WKCfgMgr::refresh(const std::string& fileName, const std::string& key) {
    std::string dir;
    if (!getParam(WKSettings::QN_ENVDIR.key(), dir)) {
        WKI18NMsg msg(26005, 3);
        logMessage(__FILE__, 3, "%s: %s", "WKCfgMgr::refresh()", msg.getText().c_str());
    }
    std::string path = dir + "//" + fileName;
    if (!readConfigFile(path, key)) {
        logMessage(__FILE__, 3, "Error reading %s configuration file.", path.c_str());
        throw WKCommonException(5, 3) << path;
    }
}

bool WKCfgMgr::readVersionFrom(const std::string& command) {
    std::string output;
    try {
        if (!getCommandOutput(command, "-V", nullptr, nullptr, output, false) || output.empty()) {
            return false;
        }
    } catch (const WKCommonException&) {
        // No pipe or process for the command: as good as a failed run.
        return false;
    }
    size_t comma = output.find(',');
    size_t vyr = output.find(" VYR ");
    if (comma == std::string::npos || vyr == std::string::npos || comma == vyr + 5) {
        return true;
    }
    m_vyrVersion = atof(output.c_str() + vyr + 5);
    return true;
}

void WKCfgMgr::setVYRVersion() {
    // The version command is looked up in the absolute folders of PATH, the way a
    // shell finds it, then in VYR_BINDIR. A bare name would run whatever "vyid"
    // lies in the daemon's current directory, as root.
    std::string candidate = findOnPath("vyid");
    if (!candidate.empty() && readVersionFrom(candidate)) {
        return;
    }
    std::string bindir;
    if (!WKEnvironment::VYR_BINDIR.read(bindir)) {
        throw WKCommonException(26014, 3) << "vyid";
    }
    std::string command = bindir + "//" + "vyid";
    if (!readVersionFrom(command)) {
        throw WKCommonException(26014, 3) << command;
    }
}

void WKCfgMgr::checkUXTConf() {
    if (!(m_vyrVersion > 0 && m_vyrVersion < 7.0)) {
        return;
    }
    std::string dir;
    if (!getParam(WKSettings::QN_ENVDIR.key(), dir)) {
        WKI18NMsg msg(26005, 3);
        logMessage(__FILE__, 3, "%s: %s", "WKCfgMgr::checkUXTConf()", msg.getText().c_str());
    }
    // putenv keeps the texts: they stay allocated for the life of the process.
    char* confDir = keptText("UXT_CONFDIR=" + dir);
    char* envDir = keptText("UXT_ENVDIR=" + dir);
    if (confDir == nullptr || envDir == nullptr) {
        int saved = ENOMEM;
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "malloc()";
        std::string text = msg.getText();
        errno = saved;
        logMessage(__FILE__, 3, "%s: %s: %m", "WKCfgMgr::checkUXTConf()", text.c_str());
        throw WKCommonException(1, 3);
    }
    if (putenv(envDir) != 0 || putenv(confDir) != 0) {
        throw WKCommonException(45, 3);
    }
}

void WKCfgMgr::refreshVYR() {
    std::string dir;
    if (!getParam(WKSettings::VYR_ENVDIR.key(), dir)) {
        dir = WKEnvironment::VYR_ENVDIR.value();
    }
    if (!putenvKept("VYR_ENVDIR=" + dir)) {
        logMessage(__FILE__, 3, "%s: Error to set the environment.", "WKCfgMgr::refreshVYR()");
    }
    const size_t n = sizeof kBatchKeys / sizeof kBatchKeys[0];
    paramRow table[n + 1];
    for (size_t i = 0; i < n; ++i) {
        table[i].paramName = kBatchKeys[i]->key();
        table[i].paramValue = nullptr;
    }
    table[n].paramName = nullptr;
    table[n].paramValue = nullptr;
    if (initenv_(table, dir.c_str()) < 0) {
        logMessage(__FILE__, 3, "Error retrieving VYR_ENVDIR configuration parameters. Exiting.");
        for (size_t i = 0; i < n; ++i) {
            free(table[i].paramValue);
        }
        throw WKCommonException(5, 3) << dir;
    }
    for (size_t i = 0; i < n; ++i) {
        if (table[i].paramValue != nullptr) {
            MutexGuard guard(m_lock);
            if (m_params.count(kBatchKeys[i]->key()) == 0) {
                m_params[kBatchKeys[i]->key()] = table[i].paramValue;
            }
        }
        free(table[i].paramValue);
    }
    int level = 0;
    if (!getInt(WKSettings::QN_DEBUG_LEVEL.key(), level) || level <= 0) {
        setParam(WKSettings::QN_DEBUG_LEVEL.key(), "1");
    }
    int port = 0;
    if (!getInt(WKSettings::QN_PORT.key(), port) || port <= 0) {
        int value = WKSettings::QN_PORT.defaultValue();
        struct servent entry {};
        struct servent* result = nullptr;
        char buffer[1024];
        if (getservbyname_r("taskweave", "tcp", &entry, buffer, sizeof buffer, &result) == 0 &&
            result != nullptr) {
            value = ntohs(static_cast<uint16_t>(result->s_port));
        }
        setParam(WKSettings::QN_PORT.key(), std::to_string(value));
    }
    if (!hasParam(WKSettings::QN_VERSION.key())) {
        setParam(WKSettings::QN_VERSION.key(), WKEnvironment::QN_VERSION.value());
    }
}

void WKCfgMgr::validateParameterValue(const std::string& key, std::string& value) {
    if (key != WKSettings::QN_LOCAL_JOBS_LIMIT.key()) {
        return;
    }
    int parsed = 0;
    if (WKUtils::parseInt(value, parsed) && parsed >= 0) {
        return;
    }
    int cpus = 0;
    try {
        cpus = localCpuCount();
    } catch (...) {
        // The host record stays unfilled; the limit falls back to one job.
    }
    int limit = cpus < 4 ? 1 : cpus - 2;
    if (!WKUtils::intToString(limit, value)) {
        value = "1";
    }
}

void WKCfgMgr::checkDirectoryParams() {
    for (const WKSetting* setting : kDirectoryKeys) {
        if (hasParam(setting->key())) {
            WKI18NMsg msg(26282, 4);
            msg << setting->key();
            logMessage(__FILE__, 4, "WKCfgMgr: %s", msg.getText().c_str());
        }
    }
}

bool WKCfgMgr::getJavaEnv(std::string& javaHome, std::string& javaLibDir) {
    static const char* const kFn = "WKCfgMgr::getJavaEnv()";
    // The environment wins over the configuration.
    auto take = [this](const WKSetting& fromEnvironment, const WKSetting& configured) {
        std::string value;
        if (!fromEnvironment.readText(value)) {
            getParam(configured.key(), value);
        }
        return value;
    };
    std::string home = take(WKEnvironment::QN_HOME, WKSettings::QN_HOME);
    std::string version = take(WKEnvironment::QN_VERSION, WKSettings::QN_VERSION);
    std::string arch = take(WKEnvironment::QN_ARCH, WKSettings::QN_ARCH);
    if (home.empty()) {
        logMessage(__FILE__, 3, "%s: Get QN_HOME Failed", kFn);
    }
    if (version.empty()) {
        logMessage(__FILE__, 3, "%s: Get QN_VERSION Failed", kFn);
    }
    if (arch.empty()) {
        logMessage(__FILE__, 3, "%s: Get QN_ARCH Failed", kFn);
    }
    if (home.empty() || version.empty() || arch.empty()) {
        return false;
    }
    javaHome = home + "/" + version + "/" + arch + "/" + "jre";
    javaLibDir = home + "/" + version + "/" + "lib" + "/" + "java";
    return true;
}

void WKCfgMgr::getHNXJavaOptions(std::string& options) {
    std::string url;
    if (getParam(WKSettings::QN_HNX_SERVER_URL.key(), url)) {
        size_t sep = url.find("://");
        if (sep != std::string::npos) {
            std::string protocol = url.substr(0, sep);
            std::string rest = url.substr(sep + 3);
            if (!protocol.empty() && !rest.empty()) {
                size_t colon = rest.find(':');
                if (colon == std::string::npos) {
                    options += " -DQN_HNX_PROTOCOL=" + protocol + " ";
                    options += " -DQN_HNX_HOST=" + rest + " ";
                    options += " -DQN_HNX_PORT=80 ";
                } else {
                    std::string host = rest.substr(0, colon);
                    std::string port = rest.substr(colon + 1);
                    if (!host.empty() && !port.empty()) {
                        options += " -DQN_HNX_PROTOCOL=" + protocol + " ";
                        options += " -DQN_HNX_HOST=" + host + " ";
                        options += " -DQN_HNX_PORT=" + port + " ";
                    }
                }
            }
        }
    }
    std::string path;
    if (getParam(WKSettings::QN_HNX_SERVICE_PATH.key(), path)) {
        options += " -DQN_HNX_SERVICE_PATH=" + path + " ";
    }
}

void WKCfgMgr::getHNXClientLogConfig(std::string& options) {
    const char* word = WKLogger::getLogger()->getLevel() > 6 ? "DEBUG" : "ERROR";
    options = std::string("-DWKSRV_LOG_LEVEL=") + word + " ";
    std::string dir;
    if (getParam(WKSettings::QN_LOGDIR.key(), dir)) {
        std::string host;
        WKUtils::getHostName(host);
        std::string path = dir + "/" + "hnx.client.log.";
        if (!host.empty()) {
            path += host;
        }
        options += "-DWKSRV_LOG_PATH=" + path + " ";
    } else {
        logMessage(__FILE__, 4, "%s: Get QN_LOGDIR Failed", "WKCfgMgr::getHNXClientLogConfig()");
    }
}
