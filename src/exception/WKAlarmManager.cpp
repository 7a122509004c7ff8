#include "exception/WKAlarmManager.h"

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "exception/WKNotificationAgentBase.h"

namespace {

const char* const kSource = "WKAlarmManager";
const char* const kReadFn = "WKAlarmManager::readAlarmConfiguration()";
const char kSuffix[] = ".alarm";

Mutex g_lifeLock;
std::unique_ptr<WKAlarmManager> g_manager;
std::atomic<WKAlarmManager*> g_current{nullptr};

// An alarm file is one whose first ".alarm" ends its name.
bool isAlarmFile(const std::string& name) {
    size_t at = name.find(kSuffix);
    return at != std::string::npos && at + sizeof kSuffix - 1 == name.size();
}

// Logs a catalogue message at level 3 as "%s: %s", with the system error
// when asked for; the message, for the reasons of a rejection.
WKAlarmException logCatalogue(int number, const std::vector<std::string>& parameters,
                              bool withError = false) {
    int saved = errno;
    WKAlarmException msg(number, 3);
    for (const std::string& parameter : parameters) {
        msg << parameter;
    }
    std::string text = msg.getText();
    errno = saved;
    if (withError) {
        logMessage(kSource, 3, "%s: %s: %m", kReadFn, text.c_str());
    } else {
        logMessage(kSource, 3, "%s: %s", kReadFn, text.c_str());
    }
    return msg;
}

// What the lines of one alarm file set, and why it is refused.
struct AlarmFields {
    std::string name;
    std::string description;
    std::string method;
    std::string data;
    std::vector<WKAlarmException> reasons;
};

// A "NOTIFICATION" value: the method before the first "[", the data after it
// up to the next "]".
void readNotification(const std::string& value, AlarmFields& alarm) {
    size_t open = value.find('[');
    if (open == std::string::npos || value.find(']') == std::string::npos) {
        return;
    }
    size_t close = value.find(']', open + 1);
    alarm.method = value.substr(0, open);
    alarm.data =
        value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    logMessage(kSource, 9, "%s Notification = %s Data = %s", kReadFn, alarm.method.c_str(),
               alarm.data.c_str());
    if (alarm.method.empty()) {
        return;
    }
    WKNotificationAgentBase* agent = WKNotificationAgentBase::getNotificationAgent(alarm.method);
    if (agent == nullptr) {
        // An alarm that no agent can ever raise is refused when it is read,
        // not found out when a flow needs it.
        alarm.reasons.push_back(logCatalogue(26109, {alarm.name, alarm.method}));
        alarm.data.clear();
    } else if (!agent->acceptsAddress(alarm.data)) {
        // The author is told which word to mend where one word is at fault.
        const std::string word = agent->refusedWord(alarm.data);
        alarm.reasons.push_back(word.empty() ? logCatalogue(26110, {alarm.name})
                                             : logCatalogue(26646, {alarm.name, word}));
        alarm.data.clear();
    }
}

}  // namespace

void WKAlarmManager::init() {
    MutexGuard guard(g_lifeLock);
    if (g_manager == nullptr) {
        g_manager.reset(new WKAlarmManager());
        g_current.store(g_manager.get());
        WKAlarmNotifications::install(g_manager.get());
    }
}

WKAlarmManager* WKAlarmManager::getAlarmManager() {
    WKAlarmManager* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKAlarmManager::getAlarmManager", __LINE__);
    }
    return manager;
}

void WKAlarmManager::cleanup() {
    MutexGuard guard(g_lifeLock);
    WKAlarmNotifications::install(nullptr);
    g_current.store(nullptr);
    g_manager.reset();
}

WKAlarmManager::WKAlarmManager() {
    getAlarmsDir();
    try {
        readAlarmConfiguration();
    } catch (const WKException&) {
        // Rejected alarm files were logged one by one; the daemon goes on.
    }
}

void WKAlarmManager::getAlarmsDir() {
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work)) {
        logMessage(kSource, 7, "%s Unable to obtain directory where alarms are stored.",
                   "WKAlarmManager::getAlarmsDir()");
        throw WKAlarmException(20004, 3);
    }
    m_alarmsDir = work + "/alarms";
    logMessage(kSource, 7, "Alarms directory is %s", m_alarmsDir.c_str());
}

void WKAlarmManager::getAlarms(std::list<std::string>& names) {
    MutexGuard guard(m_lock);
    for (const auto& entry : m_definitions) {
        names.push_back(entry.first);
    }
}

Ref<WKAlarmDef> WKAlarmManager::getAlarmDef(const std::string& name) {
    MutexGuard guard(m_lock);
    auto it = m_definitions.find(name);
    if (it == m_definitions.end()) {
        throw WKAlarmException(20002, 3) << name;
    }
    return it->second;
}

void WKAlarmManager::readAlarmConfiguration() {
    DIR* dir = opendir(m_alarmsDir.c_str());
    if (dir == nullptr) {
        logMessage(kSource, 7, "%s: Unable to obtain the alarms directory %s: %m", kReadFn,
                   m_alarmsDir.c_str());
        return;
    }
    // The listing is taken before the lock, so a lookup waits only for the files.
    std::vector<std::string> files;
    try {
        errno = 0;
        while (struct dirent* entry = readdir(dir)) {
            if (isAlarmFile(entry->d_name)) {
                files.emplace_back(entry->d_name);
            }
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "malloc()";
        std::string text = msg.getText();
        errno = ENOMEM;
        logMessage(kSource, 3, "%s: %s: %m", kReadFn, text.c_str());
        closedir(dir);
        return;
    }
    closedir(dir);

    MutexGuard guard(m_lock);
    m_definitions.clear();
    std::vector<WKAlarmException> rejections;
    for (const std::string& file : files) {
        Ref<WKAlarmDef> alarm = readAlarmFile(file, rejections);
        if (alarm == nullptr) {
            continue;
        }
        logMessage(kSource, 9, "%s Adding alarm %s", kReadFn, alarm->getName().c_str());
        m_definitions[alarm->getName()] = alarm;
    }
    if (!rejections.empty()) {
        // The reasons go with it: the client who asked for the re-read sees
        // which file was refused and why.
        WKAlarmException refused(20001, 3);
        refused << m_alarmsDir;
        for (const WKAlarmException& reason : rejections) {
            refused.addNested(reason);
        }
        throw refused;
    }
}

Ref<WKAlarmDef> WKAlarmManager::readAlarmFile(const std::string& fileName,
                                              std::vector<WKAlarmException>& rejected) {
    logMessage(kSource, 9, "%s Reading alarm file %s", kReadFn, fileName.c_str());
    WKFile file;
    if (!file.open(m_alarmsDir + "/" + fileName, WKFile::READ)) {
        (void)logCatalogue(26021, {fileName}, true);
        return Ref<WKAlarmDef>();
    }
    size_t dot = fileName.find('.');
    if (dot == std::string::npos) {
        (void)logCatalogue(26108, {fileName});
        return Ref<WKAlarmDef>();
    }
    AlarmFields alarm;
    alarm.name = fileName.substr(0, dot);
    std::string line;
    while (file.readLine(line)) {
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        WKUtils::trim(key);
        WKUtils::trim(value);
        logMessage(kSource, 10, "%s, Reading %s=%s", kReadFn, key.c_str(), value.c_str());
        if (key == "DESCRIPTION") {
            alarm.description = value;
        } else if (key == "ALARM_TYPE") {
            alarm.name = value;
        } else if (key == "NOTIFICATION") {
            readNotification(value, alarm);
        }
    }
    (void)file.close();
    if (alarm.name.empty() || alarm.method.empty() || alarm.data.empty()) {
        for (const WKAlarmException& reason : alarm.reasons) {
            rejected.push_back(reason);
        }
        rejected.push_back(logCatalogue(26111, {fileName}));
        return Ref<WKAlarmDef>();
    }
    return new WKAlarmDef(alarm.name, alarm.description, alarm.method, alarm.data);
}
