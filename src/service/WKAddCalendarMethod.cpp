#include "service/WKAddCalendarMethod.h"

#include <syslog.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarFile.h"
#include "calendar/WKCalendarStorageBase.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKCalendarService.h"

namespace {

// An expression or a name the calendar cannot be kept under: the answer says
// which and why, and so does the log.
void refuse(WKOutParams& out, const WKCalendarException& e) {
    e.log();
    out.setParam(WKOutParams::ERROR_MESSAGES, e);
    out.setParam(WKOutParams::RETURN, WKCalendarService::kBadExpression);
}

}  // namespace

void WKAddCalendarMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, LOG_DEBUG, "WKAddCalendar invoked");
    std::string name;
    std::string expression;
    std::string ownerText;
    std::string description;
    try {
        in.getParam("calendar_name", name);
        in.getParam("calendar_expr", expression);
        in.getParam("calendar_owner", ownerText);
        in.getParam("calendar_desc", description);
    } catch (const WKParamException& missing) {
        refuseMissing(out, missing);
        return;
    }
    WKCalendarDef definition;
    definition.setName(name);
    const std::string written = expression;
    WKUtils::encodeCalendarNameDashes(expression);
    definition.setExpression(expression);
    WKUser owner(ownerText, false);
    definition.setOwner(owner);
    definition.setDescription(description);
    definition.setCreationTime(std::to_string(static_cast<unsigned>(time(nullptr))));

    if (!WKCalendarService::checkCalendarAccess(1, name, owner, *caller)) {
        if (caller->isGuest()) {
            logMessage(kSource, LOG_DEBUG1, "WKAddCalendar access denied for guest account");
            out.setParam(WKOutParams::RETURN, WKCalendarService::kGuestRefused);
        } else {
            out.setParam(WKOutParams::RETURN, WKCalendarService::kRefused);
        }
        return;
    }
    WKUtils::encodeHyphen(ownerText);
    definition.setOwner(WKUser(ownerText, false));
    std::string ownerName = definition.getOwner().getUserName();
    // Name and owner become the calendar's file name: one that could lead
    // out of the calendar folder, or hide as a dot file, is refused like an
    // expression that does not parse.
    for (const std::string* part : {&name, &ownerName}) {
        if (!WKCalendarFile::isStorableName(*part)) {
            refuse(out, WKCalendarException(18059, 3) << *part);
            return;
        }
    }
    // The file name adds the owner and a version stamp to the name, and a
    // file system holds it to 255 bytes: a longer name would fail only at
    // its file, with a text about that file.
    if (name.size() > WKCalendarFile::kMaxNameLength) {
        refuse(out, WKCalendarException(26513, 3)
                        << name.substr(0, 40) + "..." << std::to_string(name.size())
                        << std::to_string(WKCalendarFile::kMaxNameLength));
        return;
    }
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    // Two replacements of one calendar would both find the same previous
    // version; one at a time, each finds the other's.
    MutexGuard serialised(cache->getReplaceLock());
    // An expression that names this calendar, itself or through others, is
    // refused naming the calendars of the circle.
    std::string why;
    std::string circle;
    if (!cache->checkCalExpr(definition.getExpression(), ownerName, definition.getIndex(), &why,
                             &circle)) {
        if (!circle.empty()) {
            refuse(out, WKCalendarException(26643, 3) << definition.getIndex() << circle);
        } else {
            refuse(out, WKCalendarException(26210, 3) << why);
        }
        return;
    }
    // A calendar that selects no day at all would be kept and never come:
    // refused as a date its month does not have is.
    if (!cache->namesSomeDay(definition.getExpression(), ownerName)) {
        refuse(out, WKCalendarException(26644, 3)
                        << definition.getIndex() << written << std::to_string(CAL_FIRST_YEAR)
                        << std::to_string(CAL_LAST_YEAR));
        return;
    }
    char number[64];
    snprintf(number, sizeof(number), "%s%lld", "_____",
             static_cast<long long>(cache->getNextCalendarNumber()));
    std::string id = name + number + "@" + ownerName;
    definition.setId(id);
    try {
        std::string index = definition.getIndex();
        std::string previousId = cache->getCalendarId(index);
        if (!previousId.empty()) {
            cache->removeCalendar(previousId, *caller);
        }
        cache->setCalendarId(index, id);
        WKCalendarStorageBase* storage = WKCalendarStorageBase::getCalendarStorage();
        storage->setCalendarDef(id, definition, *caller);
        if (!cache->addCalendar(id)) {
            logMessage(kSource, LOG_ERR, "%s: Calendar <%s> Not Found.",
                       "WKAddCalendarMethod::invoke()", id.c_str());
        }
        if (!previousId.empty()) {
            storage->updateReferenceCalendar(previousId, WKUser());
        }
    } catch (const WKCalendarException& e) {
        out.setParam(WKOutParams::ERROR_MESSAGES, e);
        out.setParam(WKOutParams::RETURN, WKCalendarService::kStorageFailed);
        return;
    }
    out.setParam(WKOutParams::RETURN, WKCalendarService::kDone);
}
