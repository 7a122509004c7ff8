#pragma once

#include <cstdint>
#include <map>
#include <string>

// One entry of the history log: who did what to which object, and when. Its
// file line is six quoted fields (category name, user, time, key, action,
// action data), each followed by one blank; history files written by one
// release are read by the next, so the form stays as it is.
class WKHistoryRecord {
  public:
    enum Category { DAEMON = 0, CALENDAR = 1, FLOWDEF = 2, FLOW = 3, JOB = 4, ALARM = 5 };

    WKHistoryRecord() = default;
    // Stamped with the current time.
    WKHistoryRecord(int category, const std::string& user, const std::string& key,
                    const std::string& action, const std::string& actionData);
    WKHistoryRecord(int category, const std::string& user, const std::string& key,
                    const std::string& action, const std::string& actionData, int64_t time);
    WKHistoryRecord(const WKHistoryRecord& other) = default;
    WKHistoryRecord& operator=(const WKHistoryRecord& other) = default;
    virtual ~WKHistoryRecord() = default;

    // The history-file line without its newline; it ends with a blank.
    virtual std::string toLogString() const;
    // The "historyRec" element as text: "time", "user", "key", "action" and
    // one "actionData" per item of the action data (items separated by "|").
    // Every text is escaped (WKUtils::escapeXML), so the element is always
    // well-formed whatever the names and actions hold.
    virtual std::string toXML() const;

    // Fills the category tables once during start-up, before the history log
    // exists; afterwards they are only read.
    static void initCategoryNames();
    // The empty name for a number the table does not hold.
    static std::string getCategoryName(int category);

    int getCategory() const { return m_category; }
    const std::string& getUser() const { return m_user; }
    const std::string& getKey() const { return m_key; }
    const std::string& getAction() const { return m_action; }
    const std::string& getActionData() const { return m_actionData; }
    int64_t getTime() const { return m_time; }

  private:
    static std::map<int, std::string>& categoryNames();
    static std::map<std::string, int>& categoryNumbers();

    int m_category = DAEMON;
    std::string m_user;
    std::string m_key;
    std::string m_action;
    std::string m_actionData;
    int64_t m_time = 0;
};
