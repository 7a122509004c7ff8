#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKException.h"
#include "exception/WKAlarmDef.h"
#include "instance/WKAlarmNotifications.h"

// The alarm definitions the daemon knows, by name, read from the files of the
// alarms directory ("alarms" under QN_WORK_DIR): one file per alarm, named
// after it with the suffix ".alarm". Created at start-up after the
// notification agents are registered, whose methods the reader checks every
// alarm against, and read again when an administrator asks for it.
class WKAlarmManager final : public WKAlarmNotifications {
  public:
    // Creates the manager and reads the alarm files; rejected files do not
    // stop it. WKAlarmException 20004 when QN_WORK_DIR is not configured.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKAlarmManager* getAlarmManager();
    static void cleanup();

    ~WKAlarmManager() = default;
    WKAlarmManager(const WKAlarmManager&) = delete;
    WKAlarmManager& operator=(const WKAlarmManager&) = delete;

    // Appends the names of all definitions in ascending byte order.
    void getAlarms(std::list<std::string>& names);
    // The definition kept under the name; WKAlarmException 20002 for none.
    Ref<WKAlarmDef> getAlarmDef(const std::string& name);
    // The notification data of that definition, for the instances' alarm jobs.
    std::string getNotificationData(const std::string& alarm) override {
        return getAlarmDef(alarm)->getNotificationData();
    }
    // Replaces every definition by those of the alarm files. A directory that
    // cannot be read keeps the definitions as they were. WKAlarmException
    // 20001 when a file was rejected; the alarms read stay in force.
    void readAlarmConfiguration();

    const std::string& getAlarmsDirectory() const { return m_alarmsDir; }

  private:
    WKAlarmManager();

    void getAlarmsDir();
    // Reads one alarm file into its definition; null when it was rejected
    // (and logged) or could not be opened (rejected then says so).
    // The definition of the file, or none; a refused file adds its reasons.
    Ref<WKAlarmDef> readAlarmFile(const std::string& fileName,
                                  std::vector<WKAlarmException>& rejected);

    Mutex m_lock;
    std::map<std::string, Ref<WKAlarmDef>> m_definitions;
    std::string m_alarmsDir;
};
