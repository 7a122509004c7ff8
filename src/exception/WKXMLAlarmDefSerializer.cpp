#include "exception/WKXMLAlarmDefSerializer.h"

#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"

void WKXMLAlarmDefSerializer::serialize(const Ref<WKAlarmDef>& alarm) {
    const char* name = alarm->getName().c_str();
    logMessage(__FILE__, 9, "Adding Name for %s", name);
    appendValueElement(m_element, "Name", alarm->getName());
    logMessage(__FILE__, 9, "Adding Description for %s", name);
    if (!alarm->getDescription().empty()) {
        appendValueElement(m_element, "Description", alarm->getDescription());
    }
    logMessage(__FILE__, 9, "Adding Notification for %s", name);
    appendValueElement(m_element, "NotificationMethod", alarm->getNotificationMethod());
    appendValueElement(m_element, "NotificationData", alarm->getNotificationData());
}
