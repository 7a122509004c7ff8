#pragma once

#include <string>

#include "common/Referable.h"

// A named notification that flows can raise: a description, the notification
// method (the agent's name) and what that method needs (an address list or a
// script's command line). Never changed once made; a re-read replaces it.
class WKAlarmDef : public Referable {
  public:
    WKAlarmDef(const std::string& name, const std::string& description,
               const std::string& notificationMethod, const std::string& notificationData)
        : m_name(name),
          m_description(description),
          m_notificationMethod(notificationMethod),
          m_notificationData(notificationData) {}
    virtual ~WKAlarmDef() = default;

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getNotificationMethod() const { return m_notificationMethod; }
    const std::string& getNotificationData() const { return m_notificationData; }

  private:
    std::string m_name;
    std::string m_description;
    std::string m_notificationMethod;
    std::string m_notificationData;
};
