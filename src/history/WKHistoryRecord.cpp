/*
 * Turns a history entry into its two text forms, a line of quoted fields and an XML element, and
 * keeps the tables between category numbers and names. The line names its category through a table
 * that initCategoryNames must have filled first; until then that field is written as a quoted
 * blank. The XML form leaves the category out.
 */
#include "history/WKHistoryRecord.h"

#include <ctime>

#include "common/WKDateTime.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"

namespace {

// A value that already begins with a double quote counts as quoted; an empty
// one is written as a quoted blank so that no field is empty on disk.
std::string quoted(const std::string& value) {
    if (value.empty()) {
        return "\" \" ";
    }
    if (value[0] == '"') {
        return value + " ";
    }
    return "\"" + value + "\" ";
}

}  // namespace

WKHistoryRecord::WKHistoryRecord(int category, const std::string& user, const std::string& key,
                                 const std::string& action, const std::string& actionData)
    : WKHistoryRecord(category, user, key, action, actionData,
                      static_cast<int64_t>(time(nullptr))) {}

WKHistoryRecord::WKHistoryRecord(int category, const std::string& user, const std::string& key,
                                 const std::string& action, const std::string& actionData,
                                 int64_t time)
    : m_category(category),
      m_user(user),
      m_key(key),
      m_action(action),
      m_actionData(actionData),
      m_time(time) {}

std::string WKHistoryRecord::toLogString() const {
    // Works on a copy, so getActionData still returns the original quotes. With every quote
    // replaced, quoted() always wraps the data: a"b goes out as "aquotequoteb".
    std::string data = m_actionData;
    // The action data is the one free-text field: its double quotes would end
    // the field early, so they travel as a word of their own.
    WKUtils::replaceAll(data, "\"", "quotequote");
    // A JOB record of user u1 at time 100 with key k, action Start and no data gives "JOB" "u1"
    // "100" "k" "Start" " " and a final blank.
    return quoted(getCategoryName(m_category)) + quoted(m_user) +
           quoted(std::to_string(static_cast<long>(m_time))) + quoted(m_key) + quoted(m_action) +
           quoted(data);
}

std::string WKHistoryRecord::toXML() const {
    std::string xml = "<historyRec><time>" + WKDateTime(static_cast<time_t>(m_time)).toString() +
                      "</time><user>" + WKUtils::escapeXML(m_user) + "</user><key>" +
                      WKUtils::escapeXML(m_key) + "</key><action>" + WKUtils::escapeXML(m_action) +
                      "</action>";
    WKStringTokenizer items(m_actionData, "|");
    // An empty token ends the loop, so no empty actionData element is written.
    for (std::string item = items.nextToken(); !item.empty(); item = items.nextToken()) {
        xml += "<actionData>" + WKUtils::escapeXML(item) + "</actionData>";
    }
    return xml + "</historyRec>";
}

std::map<int, std::string>& WKHistoryRecord::categoryNames() {
    // Never deleted, so the table stays readable while static objects are destroyed at exit.
    static auto* names = new std::map<int, std::string>();
    return *names;
}

std::map<std::string, int>& WKHistoryRecord::categoryNumbers() {
    static auto* numbers = new std::map<std::string, int>();
    return *numbers;
}

void WKHistoryRecord::initCategoryNames() {
    std::map<int, std::string>& names = categoryNames();
    names[DAEMON] = "DAEMON";
    names[CALENDAR] = "CALENDAR";
    names[FLOWDEF] = "FLOWDEF";
    names[FLOW] = "FLOW";
    names[JOB] = "JOB";
    names[ALARM] = "ALARM";
    for (const auto& entry : names) {
        categoryNumbers()[entry.second] = entry.first;
    }
}

std::string WKHistoryRecord::getCategoryName(int category) {
    // Uses find because operator[] would insert an unknown number and so change a table that is
    // meant only to be read.
    const std::map<int, std::string>& names = categoryNames();
    auto it = names.find(category);
    return it != names.end() ? it->second : std::string();
}
