#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "exception/WKAlarmDef.h"

// The alarm definitions the daemon knows, by name. The alarms subsystem
// creates the manager at start-up and fills it from the files of the alarms
// directory; until it does, getAlarmManager raises WKCommonException 2 and
// the requests about alarms answer that code.
class WKAlarmManager final {
  public:
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKAlarmManager* getAlarmManager();

    ~WKAlarmManager() = default;
    WKAlarmManager(const WKAlarmManager&) = delete;
    WKAlarmManager& operator=(const WKAlarmManager&) = delete;

    // Appends the names of all definitions in ascending byte order.
    void getAlarms(std::list<std::string>& names);
    // The definition kept under the name; WKAlarmException 20002 for none.
    Ref<WKAlarmDef> getAlarmDef(const std::string& name);
    // Reads every alarm file again.
    void readAlarmConfiguration();

  private:
    WKAlarmManager() = default;

    Mutex m_lock;
    std::map<std::string, Ref<WKAlarmDef>> m_definitions;
};
