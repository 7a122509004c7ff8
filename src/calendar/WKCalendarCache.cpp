#include "calendar/WKCalendarCache.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKCalendarUtil.h"
#include "calendar/WKVYRCalendarMgr.h"
#include "calendar/expr/calLex.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKCalendarCache";

std::atomic<WKCalendarCache*> g_cache{nullptr};

Mutex& creationLock() {
    static Mutex lock;
    return lock;
}

char* copyText(const std::string& text) {
    return strdup(text.c_str());
}

}  // namespace

void WKCalendarCache::init() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entered ...", "WKCalendarCache::init()");
    MutexGuard guard(creationLock());
    if (g_cache.load() == nullptr) {
        g_cache.store(new WKCalendarCache());
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Finished ...", "WKCalendarCache::init()");
}

WKCalendarCache* WKCalendarCache::getCalendarCache() {
    WKCalendarCache* cache = g_cache.load();
    if (cache == nullptr) {
        throwSingletonMissing(kSource, "WKCalendarCache::getCalendarCache", __LINE__);
    }
    return cache;
}

bool WKCalendarCache::exists() {
    return g_cache.load() != nullptr;
}

void WKCalendarCache::recover() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entered ...", "WKCalendarCache::recover()");
    getCalendarCache()->buildCache();
    logMessage(kSource, LOG_DEBUG1, "%s: Finished ...", "WKCalendarCache::recover()");
}

void WKCalendarCache::startup() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entered ...", "WKCalendarCache::startup()");
    logMessage(kSource, LOG_DEBUG1, "%s: Finished ...", "WKCalendarCache::startup()");
}

void WKCalendarCache::cleanup() {
    MutexGuard guard(creationLock());
    delete g_cache.exchange(nullptr);
}

WKCalendarCache::WKCalendarCache() {
    calLookupHook = &WKCalendarCache::getCalendarEx;
    calReleaseHook = nullptr;
}

WKCalendarCache::~WKCalendarCache() {
    calLookupHook = nullptr;
    // Records refer to each other only through their parses, which hold no
    // count of their own in the daemon: any order frees them.
    m_calendars.clear();
}

std::string WKCalendarCache::ownerOf(const std::string& id) {
    size_t at = id.find('@');
    if (at == std::string::npos) {
        return "";
    }
    std::string owner = id.substr(at + 1);
    owner.erase(std::remove(owner.begin(), owner.end(), '@'), owner.end());
    return owner;
}

std::string WKCalendarCache::toId(const std::string& text) {
    std::string id = getCalendarId(text);
    return id.empty() ? text : id;
}

CalRecord* WKCalendarCache::accessCalendar(const std::string& name) {
    return accessCalendar(name, true);
}

bool WKCalendarCache::addCalendar(const std::string& id) {
    logMessage(kSource, LOG_DEBUG1, "WKCalendarCache::addCalendar: Entered ... calIndex = %s",
               id.c_str());
    return accessCalendar(id, false) != nullptr;
}

CalRecord* WKCalendarCache::accessCalendar(const std::string& name, bool countAccess) {
    std::string key = name;
    WKUtils::encodeCalendarNameDashes(key);
    escapeCalendarId(key);
    std::string id = toId(key);
    if (id.find('@') == std::string::npos) {
        logMessage(kSource, LOG_DEBUG2, "%s: no user ", "WKCalendarCache::accessCalendar");
        return nullptr;
    }
    std::string owner = ownerOf(id);
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found != m_calendars.end()) {
        if (countAccess) {
            ++found->second->m_accessCount;
        }
        return found->second->getRecord();
    }
    WKCalendarDef definition;
    if (WKCalendarStorageBase::getCalendarStorage()->getCalendarDef(id, definition) != 0) {
        logMessage(kSource, LOG_DEBUG2, "%s: calendar %s does not exist",
                   "WKCalendarCache::accessCalendar", name.c_str());
        return nullptr;
    }
    CalRecord* record = addCalendar(definition, id, owner);
    if (record != nullptr && countAccess) {
        ++m_calendars[id]->m_accessCount;
    }
    return record;
}

CalRecord* WKCalendarCache::addCalendar(const WKCalendarDef& definition, const std::string& id,
                                        const std::string& owner, bool stored) {
    // The calendar lock is held across the parse, before the library's lock:
    // the parse's look-ups take it again on this thread.
    MutexGuard guard(m_calendarLock);
    auto present = m_calendars.find(id);
    if (present != m_calendars.end()) {
        return present->second->getRecord();
    }
    resetStack(id);
    logMessage(kSource, LOG_DEBUG, "%s: zqwcalCreate accessed", "WKCalendarCache::addCalendar");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    std::string why;
    CalExprNode* parse =
        library->zqwcalCreate(definition.getExpression().c_str(), owner.c_str(), &why);
    if (parse == nullptr) {
        WKI18NMsg msg(26210, 4);
        msg << why;
        logMessage(kSource, LOG_WARNING, "%s: %s", "WKCalendarCache::addCalendar",
                   msg.getText().c_str());
        return nullptr;
    }
    auto* record = static_cast<CalRecord*>(calloc(1, sizeof(CalRecord)));
    if (record == nullptr) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "malloc()";
        logMessage(kSource, LOG_ERR, "%s: %s: %m", "WKCalendarCache::allocCalendar",
                   msg.getText().c_str());
        library->zqwfreeCalExpr(parse);
        logMessage(kSource, LOG_ERR, "%s", WKI18NMsg(26211, 3).getText().c_str());
        return nullptr;
    }
    record->created = time(nullptr);
    record->tree = parse;
    record->id = copyText(id);
    record->name = copyText(definition.getName());
    record->expr = copyText(definition.getExpression());
    record->description = copyText(definition.getDescription());
    if (record->id == nullptr || record->name == nullptr || record->expr == nullptr ||
        record->description == nullptr) {
        freeCalRecord(record);
        logMessage(kSource, LOG_ERR, "%s", WKI18NMsg(26212, 3).getText().c_str());
        return nullptr;
    }
    auto entry = std::make_unique<WKCalendarCacheEntry>(id, record);
    entry->m_stored = stored;
    m_calendars.emplace(id, std::move(entry));
    updateCalReferenceCounter(ownerOf(id), parse, true);
    return record;
}

void WKCalendarCache::updateCalReferenceCounter(const std::string& owner, CalExprNode* node,
                                                bool add) {
    // Every node and every calendar item is visited: a reference left
    // uncounted would let the referenced record be freed under this parse.
    if (node == nullptr) {
        return;
    }
    if (node->schedule != nullptr) {
        for (const DayItem* item = node->schedule->days; item != nullptr; item = item->next) {
            if (item->kind == CAL_DAY_CALENDAR) {
                countReference(owner, item, add);
            }
        }
    }
    updateCalReferenceCounter(owner, node->left, add);
    updateCalReferenceCounter(owner, node->right, add);
}

void WKCalendarCache::countReference(const std::string& owner, const DayItem* item, bool add) {
    // The record the parse linked names its entry exactly; the written name
    // may be an index or lack its owner.
    std::string id;
    if (item->record != nullptr && item->record->id != nullptr) {
        id = item->record->id;
    } else if (item->name != nullptr) {
        id = item->name;
        if (id.find('@') == std::string::npos) {
            id += "@" + owner;
        }
        id = toId(id);
    }
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found == m_calendars.end()) {
        WKI18NMsg msg(26209, 4);
        msg << id;
        logMessage(kSource, LOG_WARNING, "%s: %s", "WKCalendarCache::updateCalReferenceCounter",
                   msg.getText().c_str());
        return;
    }
    if (add) {
        ++found->second->m_referenceCount;
    } else if (--found->second->m_referenceCount == 0) {
        removeDirtyCalendar(id);
    }
}

void WKCalendarCache::removeEntry(CalendarMap::iterator entry, const WKUser& user) {
    std::string id = entry->first;
    // A storage failure leaves the entry where it is. A calendar that was
    // never stored has no file to delete: asking the storage would fail and
    // keep the entry for good.
    if (entry->second->m_stored) {
        WKCalendarStorageBase::getCalendarStorage()->deleteCalendarDef(id, user);
    }
    std::unique_ptr<WKCalendarCacheEntry> gone = std::move(entry->second);
    m_calendars.erase(entry);
    updateCalReferenceCounter(ownerOf(id), gone->getRecord()->tree, false);
}

void WKCalendarCache::removeCalendar(const std::string& id, const WKUser& user) {
    MutexGuard guard(m_calendarLock);
    logMessage(kSource, LOG_DEBUG1, "%s: Entered ... calIndex %s",
               "WKCalendarCache::removeCalendar", id.c_str());
    auto found = m_calendars.find(id);
    if (found == m_calendars.end()) {
        return;
    }
    if (!found->second->isUnused()) {
        found->second->m_marked = true;
        logMessage(kSource, LOG_DEBUG2, "%s: mark entry for deletion - %s",
                   "WKCalendarCache::removeCalendar", id.c_str());
        return;
    }
    logMessage(kSource, LOG_DEBUG2, "%s: removed entry", "WKCalendarCache::removeCalendar");
    removeEntry(found, user);
}

void WKCalendarCache::releaseCalendar(const std::string& id) {
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found == m_calendars.end()) {
        return;
    }
    WKCalendarCacheEntry& entry = *found->second;
    if (entry.m_accessCount > 0) {
        --entry.m_accessCount;
    }
    if (entry.m_accessCount == 0 && entry.m_marked && entry.m_referenceCount == 0) {
        logMessage(kSource, LOG_DEBUG2, "%s: entry removed - %s",
                   "WKCalendarCache::releaseCalendar", id.c_str());
        removeEntry(found, WKUser());
    }
}

void WKCalendarCache::removeDirtyCalendar(const std::string& id) {
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found == m_calendars.end()) {
        return;
    }
    if (found->second->isUnused() && found->second->m_marked) {
        logMessage(kSource, LOG_DEBUG2, "%s: removed entry",
                   "WKCalendarCache::removeDirtyCalendar");
        removeEntry(found, WKUser());
    }
}

size_t WKCalendarCache::size() {
    MutexGuard guard(m_calendarLock);
    return m_calendars.size();
}

std::string WKCalendarCache::getCalendarId(const std::string& index) {
    MutexGuard guard(m_indexLock);
    auto found = m_index.find(index);
    return found == m_index.end() ? std::string() : found->second;
}

void WKCalendarCache::setCalendarId(const std::string& index, const std::string& id) {
    MutexGuard guard(m_indexLock);
    m_index[index] = id;
}

void WKCalendarCache::removeCalendarId(const std::string& index) {
    MutexGuard guard(m_indexLock);
    m_index.erase(index);
}

int64_t WKCalendarCache::getNextCalendarNumber() {
    return ++m_counter;
}

bool WKCalendarCache::getCounts(const std::string& id, int& accesses, int& references,
                                bool& marked) {
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found == m_calendars.end()) {
        return false;
    }
    accesses = found->second->m_accessCount;
    references = found->second->m_referenceCount;
    marked = found->second->m_marked;
    return true;
}

void WKCalendarCache::resetStack(const std::string& first) {
    MutexGuard guard(m_stackLock);
    m_stack.clear();
    m_stack.push_back(first);
}

bool WKCalendarCache::checkCalExpr(const std::string& expression, const std::string& user,
                                   std::string* why) {
    MutexGuard guard(m_calendarLock);
    resetStack("");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    CalExprNode* parse = library->zqwcalCreate(expression.c_str(), user.c_str(), why);
    if (parse == nullptr) {
        return false;
    }
    library->zqwfreeCalExpr(parse);
    return true;
}

int WKCalendarCache::getDaysByExpr(const std::string& expression, const std::string& user, int year,
                                   std::list<std::string>& days, std::string* why) {
    MutexGuard guard(m_calendarLock);
    resetStack("");
    logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDaysByExpr: zqwcalCreate accessed");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    CalExprNode* parse = library->zqwcalCreate(expression.c_str(), user.c_str(), why);
    if (parse == nullptr) {
        return 1;
    }
    int result = getDays(parse, year, days);
    logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDaysByExpr: zqwfreeCalExpr accessed");
    library->zqwfreeCalExpr(parse);
    return result;
}

int WKCalendarCache::getDaysByName(const std::string& name, const std::string& owner, int year,
                                   std::list<std::string>& days) {
    std::string index = name + "@" + owner;
    logMessage(kSource, LOG_DEBUG1, "WKCalendarCache::getDaysByName: Entered ... calendar name %s",
               index.c_str());
    std::string id = toId(index);
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    if (found == m_calendars.end() || found->second->getRecord() == nullptr ||
        found->second->getRecord()->tree == nullptr) {
        return 2;
    }
    return getDays(found->second->getRecord()->tree, year, days);
}

int WKCalendarCache::getDays(CalExprNode* parse, int year, std::list<std::string>& days) {
    logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDays: zqwgetCalDays accessed");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    MutexGuard guard(m_calendarLock);
    DayList* list = library->zqwgetCalDays(WKVYRCalendarMgr::makeDayKey(year, 0, 1),
                                           WKVYRCalendarMgr::makeDayKey(year, 11, 31), parse);
    for (DayList* day = list; day != nullptr; day = day->next) {
        char text[32];
        snprintf(text, sizeof(text), "%d/%d", static_cast<int>((day->day % 10000) / 100),
                 static_cast<int>(day->day % 100));
        logMessage(kSource, LOG_DEBUG2, "getDaysByExpr: %s", text);
        days.emplace_back(text);
    }
    dayListFree(list);
    return 0;
}

CalRecord* WKCalendarCache::getCalendarEx(const char* name) {
    WKCalendarCache* cache = g_cache.load();
    if (cache == nullptr || name == nullptr) {
        return nullptr;
    }
    logMessage(kSource, LOG_DEBUG2, "getCalendarEx: name = %s", name);
    std::string text = cache->toId(name);
    if (!cache->addCalNameToStack(text)) {
        return nullptr;
    }
    return cache->getCalendarExpr(text);
}

bool WKCalendarCache::addCalNameToStack(const std::string& text) {
    MutexGuard guard(m_stackLock);
    for (const std::string& entry : m_stack) {
        logMessage(kSource, LOG_DEBUG2, "WKCalendarCache::addCalNameToStack: stack %s",
                   entry.c_str());
        if (entry == text) {
            logMessage(kSource, LOG_DEBUG2,
                       "WKCalendarCache::addCalNameToStack: cyclic dependency was found %s and %s",
                       entry.c_str(), text.c_str());
            return false;
        }
    }
    m_stack.push_back(text);
    return true;
}

CalRecord* WKCalendarCache::getCalendarExpr(const std::string& text) {
    std::string key = text;
    escapeCalendarId(key);
    std::string id = toId(key);
    if (id.find('@') == std::string::npos) {
        logMessage(kSource, LOG_DEBUG2, "%s: no user", "WKCalendarCache::getCalendarExpr");
        return nullptr;
    }
    MutexGuard guard(m_calendarLock);
    auto found = m_calendars.find(id);
    return found == m_calendars.end() ? nullptr : found->second->getRecord();
}

void WKCalendarCache::buildCache() {
    const char* const op = "WKCalendarCache::buildCache";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered ...", op);
    WKCalendarStorageBase* storage = WKCalendarStorageBase::getCalendarStorage();
    std::list<std::string> names;
    storage->getCalendarIndex(names);
    if (names.empty()) {
        logMessage(kSource, LOG_DEBUG2, "%s: nothing in calendar store", op);
        return;
    }
    logMessage(kSource, LOG_DEBUG2, "%s: got %d calendars", op, static_cast<int>(names.size()));
    std::vector<std::pair<std::string, WKCalendarDef>> definitions;
    for (const std::string& name : names) {
        logMessage(kSource, LOG_DEBUG2, "%s: looking at %s ", op, name.c_str());
        WKCalendarDef definition;
        try {
            if (storage->getCalendarDef(name, definition) != 0) {
                logMessage(kSource, LOG_DEBUG1, "%s: fail to read calendar def %s", op,
                           name.c_str());
                continue;
            }
        } catch (const WKException&) {
            logMessage(kSource, LOG_DEBUG1, "%s: fail to read calendar def %s", op, name.c_str());
            continue;
        }
        logMessage(kSource, LOG_DEBUG2, "%s: got id = %s creation time = %s", op,
                   definition.getId().c_str(), definition.getCreationTime().c_str());
        definitions.emplace_back(name, definition);
    }
    logMessage(kSource, LOG_DEBUG2, "%s: sorting calendars by creation time ...", op);
    std::stable_sort(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) {
        return strtoll(a.second.getCreationTime().c_str(), nullptr, 10) <
               strtoll(b.second.getCreationTime().c_str(), nullptr, 10);
    });
    for (const auto& [fileName, definition] : definitions) {
        logMessage(kSource, LOG_DEBUG2, "%s: adding calendar %s", op, definition.getName().c_str());
        // The file name is the id in the store's escaped form, the form the
        // cache keys its calendars by.
        setCalendarId(definition.getIndex(), fileName);
        if (!addCalendar(fileName)) {
            WKI18NMsg msg(26209, 4);
            msg << definition.getIndex();
            logMessage(kSource, LOG_WARNING, "%s: %s", op, msg.getText().c_str());
        }
    }
    // An older version is on disk only because a calendar still refers to
    // it: it leaves with its last reference, as it would have without the
    // restart.
    MutexGuard guard(m_calendarLock);
    for (auto& [id, entry] : m_calendars) {
        std::string current = getCalendarId(calIdToName(id));
        if (!current.empty() && current != id) {
            entry->m_marked = true;
        }
    }
}
