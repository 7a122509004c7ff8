#include "service/WKCalendarService.h"

#include <syslog.h>

#include "calendar/WKCalendarStorageBase.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

WKCalendarService::WKCalendarService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {101, 27050, {"calendar_name|calendarName", "calendar_owner|calendarOwner"}, ""},
        {102, 27051, {"calendar_name|calendarName", "calendar_owner|calendarOwner"}, ""},
        {103, 27052, {"calendar_name|calendarName", "calendar_owner|calendarOwner"}, ""},
        {107, 27053, {}, ""},
    }));
    m_dispatcher.registerMethod(&m_getCalendarIndex);
    m_dispatcher.registerMethod(&m_getCalendar);
    m_dispatcher.registerMethod(&m_addCalendar);
    m_dispatcher.registerMethod(&m_deleteCalendar);
    m_dispatcher.registerMethod(&m_calendarStatus);
    m_dispatcher.registerMethod(&m_getAllCalendars);
    m_dispatcher.registerMethod(&m_getAllCalendarsIndex);
}

void WKCalendarService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKCalendarService", LOG_DEBUG, "WKCalendarService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}

bool WKCalendarService::checkCalendarAccess(int type, const std::string&, const WKUser& owner,
                                            const WKUser& caller) {
    WKAdminMgr* admins = WKAdminMgr::getAdminMgr();
    if (admins->isAdmin(caller)) {
        return true;
    }
    if (type == 0 || type == 2) {
        return true;
    }
    if (type != 1 || caller.isGuest()) {
        return false;
    }
    if (admins->isGroupAdminFor(caller, owner)) {
        return true;
    }
    if (caller.getUserName() == owner.getUserName()) {
        return !(admins->isGroupAdminFor(caller) && admins->isLimitGroupFlowOwner());
    }
    return false;
}

std::list<std::string> WKCalendarService::getCalendarIndex(const std::string& ownerFilter,
                                                           const std::string& callerName,
                                                           bool withIds) {
    std::list<std::string> result;
    std::list<std::string> names;
    WKCalendarStorageBase::getCalendarStorage()->getCalendarIndex(names);
    WKUser caller(callerName);
    for (const std::string& fileName : names) {
        try {
            size_t at = fileName.rfind('@');
            if (at == std::string::npos) {
                continue;
            }
            std::string namePart = fileName.substr(0, at);
            WKUser owner(fileName.substr(at + 1));
            if (ownerFilter != "all" && WKUser(ownerFilter).getUserName() != owner.getUserName()) {
                continue;
            }
            if (checkCalendarAccess(0, namePart, owner, caller)) {
                const std::string& entry = withIds ? fileName : namePart;
                logMessage("WKCalendarService", LOG_DEBUG2,
                           "WKCalendarService::getCalendarIndex adding %s ...", entry.c_str());
                result.push_back(entry);
            }
        } catch (const WKException&) {
            WKI18NMsg msg(26263, 4);
            msg << fileName;
            logMessage("WKCalendarService", LOG_WARNING, "%s: %s",
                       "WKCalendarService::getCalendarIndex", msg.getText().c_str());
        }
    }
    return result;
}
