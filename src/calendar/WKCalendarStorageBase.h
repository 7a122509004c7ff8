#pragma once

#include <list>
#include <string>

class WKCalendarDef;
class WKUser;

// Where calendar definitions are kept, behind one registered back-end (the
// calendar files). The cache reads and deletes through it, the calendar
// service writes, lists and re-links through it.
class WKCalendarStorageBase {
  public:
    WKCalendarStorageBase() = default;
    virtual ~WKCalendarStorageBase() = default;
    WKCalendarStorageBase(const WKCalendarStorageBase&) = delete;
    WKCalendarStorageBase& operator=(const WKCalendarStorageBase&) = delete;

    // The acting user may be empty; it names who did it in the history.
    virtual void deleteCalendarDef(const std::string& id, const WKUser& user) = 0;
    // 0, or -1 when there is no such calendar.
    virtual int getCalendarDef(const std::string& id, WKCalendarDef& definition) = 0;
    // Keeps with the stored calendar that a client removed it while it was
    // still in use, so a start does not make it current again; the mark goes
    // with the definition. Nothing for a calendar not stored.
    virtual void markCalendarRemoved(const std::string& id) = 0;
    virtual void setCalendarDef(const std::string& id, const WKCalendarDef& definition,
                                const WKUser& user) = 0;
    // Appends the stored ids, in the store's escaped form.
    virtual void getCalendarIndex(std::list<std::string>& names) = 0;
    // Writes anew every stored calendar that refers to the calendar whose
    // previous version had this id.
    virtual void updateReferenceCalendar(const std::string& replacedId, const WKUser& user) = 0;

    // Takes ownership and deletes the one registered before; a null storage
    // throws WKCommonException 2 after message 26195.
    static void registerCalendarStorage(WKCalendarStorageBase* storage);
    // Throws WKCommonException 2 after message 26001 when none is registered.
    static WKCalendarStorageBase* getCalendarStorage();
    static bool exists();
    static void cleanup();
};
