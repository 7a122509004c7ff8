#pragma once

#include <list>
#include <string>

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKAddCalendarMethod.h"
#include "service/WKCalendarStatusMethod.h"
#include "service/WKDeleteCalendarMethod.h"
#include "service/WKGetAllCalendarsIndexMethod.h"
#include "service/WKGetAllCalendarsMethod.h"
#include "service/WKGetCalendarIndexMethod.h"
#include "service/WKGetCalendarMethod.h"

class WKUser;

// The clients' requests on calendar definitions: list, read, add or replace,
// delete, and a status query. Inside the store a "-" of an owner name is
// written "00__00__00"; owner names that arrive are encoded, and what goes
// out is decoded.
class WKCalendarService final : public WKServiceBase {
  public:
    // Return codes of the calendar requests.
    enum {
        kDone = 0,
        kRefused = 101,
        kNoSuchCalendar = 102,
        kStorageFailed = 103,
        kBadExpression = 104,
        kGuestRefused = 107,
    };

    WKCalendarService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

    // Type 0 (and 2) reads, 1 changes. Administrators may do anything; anyone
    // may read; a change is refused to the guest, granted to a group
    // administrator of the owner, and to the owner unless the owner
    // administers a user group while group administrators are limited.
    static bool checkCalendarAccess(int type, const std::string& name, const WKUser& owner,
                                    const WKUser& caller);
    // The stored calendars of one owner (or of "all") the caller may read:
    // whole ids, or the part before the owner.
    static std::list<std::string> getCalendarIndex(const std::string& ownerFilter,
                                                   const std::string& callerName, bool withIds);

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetCalendarIndexMethod m_getCalendarIndex{this};
    WKGetCalendarMethod m_getCalendar{this};
    WKAddCalendarMethod m_addCalendar{this};
    WKDeleteCalendarMethod m_deleteCalendar{this};
    WKCalendarStatusMethod m_calendarStatus{this};
    WKGetAllCalendarsMethod m_getAllCalendars{this};
    WKGetAllCalendarsIndexMethod m_getAllCalendarsIndex{this};
};
