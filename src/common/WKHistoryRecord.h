#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// One entry of the history log: who did what to which object, and when. Its
// file line is six quoted fields (category name, user, time, key, action,
// action data), each followed by one blank; history files written by one
// release are read by the next, so the form stays as it is.
class WKHistoryRecord {
  public:
    enum Category { DAEMON = 0, CALENDAR = 1, FLOWDEF = 2, FLOW = 3, JOB = 4, ALARM = 5 };

    // Items of the action data whose values are times in seconds.
    static constexpr const char* kStartTime = "STARTTIME";
    static constexpr const char* kFinishTime = "FINISHTIME";

    // The six fields of one file line as they stand in the line, not yet
    // unescaped; valid while the line is.
    struct LineFields {
        int category = DAEMON;
        int64_t time = 0;
        std::string_view user;
        std::string_view key;
        std::string_view action;
        std::string_view actionData;
    };

    WKHistoryRecord() = default;
    // Stamped with the current time.
    WKHistoryRecord(int category, const std::string& user, const std::string& key,
                    const std::string& action, const std::string& actionData);
    WKHistoryRecord(int category, const std::string& user, const std::string& key,
                    const std::string& action, const std::string& actionData, int64_t time);
    // Reads one history-file line, with or without its newline. Throws
    // WKHistoryException 12051, 12054, 12055 or 12056 for a line that is no
    // record.
    explicit WKHistoryRecord(const std::string& line);
    explicit WKHistoryRecord(const LineFields& fields);
    WKHistoryRecord(const WKHistoryRecord& other) = default;
    WKHistoryRecord& operator=(const WKHistoryRecord& other) = default;
    virtual ~WKHistoryRecord() = default;

    // The fixed-width display text: one line for the record, then one line
    // per action-data item, indented.
    virtual std::string toText() const;
    // The history-file line without its newline; it ends with a blank.
    virtual std::string toLogString() const;
    // The "historyRec" element as text: "time", "user", "key", "action" and
    // one "actionData" per item of the action data (items separated by "|").
    // Every text is escaped (WKUtils::escapeXML), so the element is always
    // well-formed whatever the names and actions hold.
    virtual std::string toXML() const;

    // Splits a file line into its fields without copying: 0, or the number
    // of the error the line constructor raises (nothing is logged). Readers
    // of many lines test them here and build records only of those they keep.
    static int scanLine(std::string_view line, LineFields& fields);
    // The catalogue-independent text logged for an error of scanLine.
    static const char* errorText(int number);

    // Fills the category tables once during start-up, before the history log
    // exists; afterwards they are only read.
    static void initCategoryNames();
    // The empty name for a number the table does not hold.
    static std::string getCategoryName(int category);
    // The number of a category name (exact case); -1 for no category.
    static int getCategoryNumber(std::string_view name);

    int getCategory() const { return m_category; }
    const std::string& getUser() const { return m_user; }
    const std::string& getKey() const { return m_key; }
    const std::string& getAction() const { return m_action; }
    const std::string& getActionData() const { return m_actionData; }
    int64_t getTime() const { return m_time; }
    // When the job step the record tells of happened, as its batch record (or
    // the job's back-end) gave it, in seconds; 0 for a record of no such
    // step. Not part of the line: the history log tells by it a step read
    // again after a restart from the same step made again (a requeued run).
    int64_t getStepTime() const { return m_stepTime; }
    void setStepTime(int64_t seconds) { m_stepTime = seconds; }

  private:
    static std::map<int, std::string>& categoryNames();
    static std::map<std::string, int, std::less<>>& categoryNumbers();
    // Each action-data item, a time item converted by the converter.
    static void forEachItem(const std::string& actionData,
                            const std::function<std::string(int64_t)>& timeText,
                            const std::function<void(const std::string&, bool)>& consume);

    int m_category = DAEMON;
    std::string m_user;
    std::string m_key;
    std::string m_action;
    std::string m_actionData;
    int64_t m_time = 0;
    int64_t m_stepTime = 0;
};
