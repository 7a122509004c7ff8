#include "exception/WKAlarmManager.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKAlarmManager";
// Set by the alarms subsystem's start-up, which is not part of this build.
std::atomic<WKAlarmManager*> g_instance{nullptr};
}  // namespace

WKAlarmManager* WKAlarmManager::getAlarmManager() {
    WKAlarmManager* manager = g_instance.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKAlarmManager::getAlarmManager", __LINE__);
    }
    return manager;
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
        throw WKAlarmException(20002, 3);
    }
    return it->second;
}

void WKAlarmManager::readAlarmConfiguration() {
    // The reader of the alarm files comes with the alarms subsystem, together
    // with the start-up that creates this manager.
    logMessage(kSource, 7, "%s: the alarm files are not read by this build",
               "WKAlarmManager::readAlarmConfiguration()");
    throw WKCommonException(2, 3);
}
