#pragma once

#include <string>

#include "security/WKSecurityDescriptor.h"

// One calendar definition, the record of the calendar storage, cache and
// services. The id names one stored version (name, "_____", number, "@",
// owner); in files and in the cache the expression names the calendars it
// refers to by their ids. The creation time is decimal seconds as text.
class WKCalendarDef {
  public:
    WKCalendarDef() = default;
    WKCalendarDef(const WKCalendarDef&) = default;
    WKCalendarDef& operator=(const WKCalendarDef&) = default;
    virtual ~WKCalendarDef() = default;

    const std::string& getId() const { return m_id; }
    void setId(const std::string& id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& getExpression() const { return m_expression; }
    void setExpression(const std::string& expression) { m_expression = expression; }
    const WKSecurityDescriptor& getSecurityDescriptor() const { return m_descriptor; }
    WKSecurityDescriptor& getSecurityDescriptor() { return m_descriptor; }
    const WKUser& getOwner() const { return m_descriptor.getOwner(); }
    void setOwner(const WKUser& owner) { m_descriptor.setOwner(owner); }
    const std::string& getDescription() const { return m_description; }
    void setDescription(const std::string& description) { m_description = description; }
    const std::string& getCreationTime() const { return m_creationTime; }
    void setCreationTime(const std::string& creationTime) { m_creationTime = creationTime; }
    // A version a client removed (deleted or replaced) while time events or
    // other calendars still held it: kept for them, current for nobody.
    bool isRemoved() const { return m_removed; }
    void setRemoved(bool removed) { m_removed = removed; }

    // The name by which clients and expressions refer to the calendar: its
    // name, "@" and the owner's user name.
    std::string getIndex() const { return m_name + "@" + getOwner().getUserName(); }

  private:
    std::string m_id;
    std::string m_name;
    std::string m_expression;
    WKSecurityDescriptor m_descriptor;
    std::string m_description;
    std::string m_creationTime;
    bool m_removed = false;
};
