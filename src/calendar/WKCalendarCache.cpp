#include "calendar/WKCalendarCache.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "batchlib/calexpr/calLex.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKCalendarUtil.h"
#include "calendar/WKVYRCalendarMgr.h"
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

// Calls visit with every item of the parse that names a calendar.
template <class Visit>
void forEachCalendarItem(const CalExprNode* node, Visit&& visit) {
    if (node == nullptr) {
        return;
    }
    if (node->schedule != nullptr) {
        for (const DayItem* item = node->schedule->days; item != nullptr; item = item->next) {
            if (item->kind == CAL_DAY_CALENDAR) {
                visit(item);
            }
        }
    }
    forEachCalendarItem(node->left, visit);
    forEachCalendarItem(node->right, visit);
}

// The version number an id carries after its last "_____"; -1 for none.
long long versionOf(const std::string& id) {
    size_t at = id.rfind('@');
    size_t mark = id.rfind("_____", at);
    if (at == std::string::npos || mark == std::string::npos) {
        return -1;
    }
    long long number = -1;
    const char* first = id.data() + mark + 5;
    const char* last = id.data() + at;
    auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last ? number : -1;
}

long long creationOf(const WKCalendarDef& definition) {
    const std::string& text = definition.getCreationTime();
    long long seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() ? seconds : 0;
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
        m_lastProblem = why;
        // At start-up a calendar read before one it names is tried again
        // once that one is loaded: only what stays unloaded is reported.
        logMessage(kSource, m_loading ? LOG_DEBUG2 : LOG_WARNING, "%s: %s",
                   "WKCalendarCache::addCalendar", msg.getText().c_str());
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
    // The calendar was made when its definition says, not when this daemon
    // loaded it: a restart does not make it new. A definition without a
    // time of its own (a timer's) is made now.
    const long long madeAt = creationOf(definition);
    record->created =
        madeAt > 0 ? static_cast<int64_t>(madeAt) : static_cast<int64_t>(time(nullptr));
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
    // A version removed while in use comes back from the store only for its
    // users: it leaves with the last of them.
    entry->m_marked = definition.isRemoved();
    m_calendars.emplace(id, std::move(entry));
    updateCalReferenceCounter(ownerOf(id), parse, true);
    return record;
}

void WKCalendarCache::updateCalReferenceCounter(const std::string& owner, CalExprNode* node,
                                                bool add) {
    // Every node and every calendar item is visited: a reference left
    // uncounted would let the referenced record be freed under this parse.
    forEachCalendarItem(node, [&](const DayItem* item) { countReference(owner, item, add); });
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
        // Kept in the store as well: a start must not make it current again.
        if (found->second->m_stored && !found->second->m_marked) {
            WKCalendarStorageBase::getCalendarStorage()->markCalendarRemoved(id);
        }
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
    return checkCalExpr(expression, user, "", why);
}

bool WKCalendarCache::checkCalExpr(const std::string& expression, const std::string& user,
                                   const std::string& index, std::string* why,
                                   std::string* circle) {
    MutexGuard guard(m_calendarLock);
    resetStack("");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    CalExprNode* parse = library->zqwcalCreate(expression.c_str(), user.c_str(), why);
    if (parse == nullptr) {
        return false;
    }
    // A calendar that names itself, at once or through others, closes a
    // circle the next start could not load (each of it waits for the
    // other): it is refused, naming the calendars of the circle.
    std::vector<std::string> path;
    if (!index.empty()) {
        std::vector<const CalRecord*> seen;
        (void)namesIndex(parse, index, seen, path);
    }
    library->zqwfreeCalExpr(parse);
    if (path.empty()) {
        return true;
    }
    path.insert(path.begin(), index);
    std::string chain;
    for (const std::string& name : path) {
        chain += (chain.empty() ? "" : " -> ") + name;
    }
    WKI18NMsg msg(26643, 4);
    msg << index << chain;
    if (why != nullptr) {
        *why = msg.getText();
    }
    if (circle != nullptr) {
        *circle = chain;
    }
    logMessage(kSource, LOG_WARNING, "%s: %s", "WKCalendarCache::checkCalExpr",
               msg.getText().c_str());
    return false;
}

bool WKCalendarCache::namesSomeDay(const std::string& expression, const std::string& user) {
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    CalExprNode* parse = nullptr;
    {
        MutexGuard guard(m_calendarLock);
        resetStack("");
        parse = library->zqwcalCreate(expression.c_str(), user.c_str(), nullptr);
    }
    if (parse == nullptr) {
        return true;
    }
    bool namesCalendar = false;
    forEachCalendarItem(parse, [&](const DayItem*) { namesCalendar = true; });
    // Most calendars have days near now; one that has none is looked for in
    // every year, a decade at a time, each well within what an evaluation
    // may walk.
    constexpr int kDecade = 10;
    const time_t now = time(nullptr);
    struct tm today {};
    (void)localtime_r(&now, &today);
    const int thisYear = today.tm_year + 1900;
    bool found = namesCalendar;
    auto hasDays = [&](int first) {
        const int last = std::min(first + kDecade - 1, static_cast<int>(CAL_LAST_YEAR));
        DayList* days = nullptr;
        const int problem =
            library->zqwgetCalDaysChecked(WKVYRCalendarMgr::makeDayKey(first, 0, 1),
                                          WKVYRCalendarMgr::makeDayKey(last, 11, 31), parse, &days);
        const bool some = problem != 0 || days != nullptr;
        dayListFree(days);
        return some;
    };
    if (!found && calYearInRange(thisYear)) {
        found = hasDays(thisYear);
    }
    for (int first = CAL_FIRST_YEAR; !found && first <= CAL_LAST_YEAR; first += kDecade) {
        found = hasDays(first);
    }
    library->zqwfreeCalExpr(parse);
    return found;
}

int WKCalendarCache::getDaysByExpr(const std::string& expression, const std::string& user, int year,
                                   std::list<std::string>& days, std::string* why) {
    if (!calYearInRange(year)) {
        return kDaysBadYear;
    }
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    CalExprNode* parse = nullptr;
    std::vector<std::string> pinned;
    {
        // The look-ups of the parse need the calendar lock; the evaluation
        // does not, once the calendars the parse names are pinned.
        MutexGuard guard(m_calendarLock);
        resetStack("");
        logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDaysByExpr: zqwcalCreate accessed");
        parse = library->zqwcalCreate(expression.c_str(), user.c_str(), why);
        if (parse == nullptr) {
            return kDaysBadExpression;
        }
        pinReferences(parse, pinned);
    }
    int result = getDays(parse, year, days);
    logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDaysByExpr: zqwfreeCalExpr accessed");
    library->zqwfreeCalExpr(parse);
    for (const std::string& id : pinned) {
        releaseCalendar(id);
    }
    return result;
}

int WKCalendarCache::getDaysByName(const std::string& name, const std::string& owner, int year,
                                   std::list<std::string>& days) {
    std::string index = name + "@" + owner;
    logMessage(kSource, LOG_DEBUG1, "WKCalendarCache::getDaysByName: Entered ... calendar name %s",
               index.c_str());
    if (!calYearInRange(year)) {
        return kDaysBadYear;
    }
    std::string id = toId(index);
    CalExprNode* tree = nullptr;
    {
        MutexGuard guard(m_calendarLock);
        auto found = m_calendars.find(id);
        if (found == m_calendars.end() || found->second->getRecord() == nullptr ||
            found->second->getRecord()->tree == nullptr) {
            return kDaysNoCalendar;
        }
        // Counted as an access, the calendar (and what it names) stays while
        // it is evaluated without the lock.
        ++found->second->m_accessCount;
        tree = found->second->getRecord()->tree;
    }
    int result = getDays(tree, year, days);
    releaseCalendar(id);
    return result;
}

void WKCalendarCache::pinReferences(const CalExprNode* node, std::vector<std::string>& pinned) {
    forEachCalendarItem(node, [&](const DayItem* item) {
        if (item->record == nullptr || item->record->id == nullptr) {
            return;
        }
        auto found = m_calendars.find(item->record->id);
        if (found != m_calendars.end()) {
            ++found->second->m_accessCount;
            pinned.emplace_back(found->first);
        }
    });
}

bool WKCalendarCache::namesIndex(const CalExprNode* node, const std::string& index,
                                 std::vector<const CalRecord*>& seen,
                                 std::vector<std::string>& path) {
    bool found = false;
    forEachCalendarItem(node, [&](const DayItem* item) {
        const CalRecord* record = item->record;
        if (found || record == nullptr || record->id == nullptr ||
            std::find(seen.begin(), seen.end(), record) != seen.end()) {
            return;
        }
        seen.push_back(record);
        path.push_back(calIdToName(record->id));
        found = path.back() == index || namesIndex(record->tree, index, seen, path);
        if (!found) {
            path.pop_back();
        }
    });
    return found;
}

int WKCalendarCache::getDays(CalExprNode* parse, int year, std::list<std::string>& days) {
    if (!calYearInRange(year)) {
        return kDaysBadYear;
    }
    logMessage(kSource, LOG_DEBUG, "WKCalendarCache::getDays: zqwgetCalDays accessed");
    WKVYRCalendarMgr* library = WKVYRCalendarMgr::getInstance();
    DayList* list = nullptr;
    int problem =
        library->zqwgetCalDaysChecked(WKVYRCalendarMgr::makeDayKey(year, 0, 1),
                                      WKVYRCalendarMgr::makeDayKey(year, 11, 31), parse, &list);
    if (problem != 0) {
        logMessage(kSource, LOG_WARNING, "WKCalendarCache::getDays: %s",
                   WKI18NMsg(26422, 4).getText().c_str());
        return kDaysTooMuchWork;
    }
    for (DayList* day = list; day != nullptr; day = day->next) {
        char text[32];
        snprintf(text, sizeof(text), "%d/%d", static_cast<int>((day->day % 10000) / 100),
                 static_cast<int>(day->day % 100));
        logMessage(kSource, LOG_DEBUG2, "getDaysByExpr: %s", text);
        days.emplace_back(text);
    }
    dayListFree(list);
    return kDaysDone;
}

void WKCalendarCache::loadStored(
    const std::vector<std::pair<std::string, WKCalendarDef>>& definitions, size_t i,
    StartupLoad& load) {
    const char* const op = "WKCalendarCache::buildCache";
    if (load.state[i] != StartupLoad::kWaiting) {
        return;
    }
    load.state[i] = StartupLoad::kLoading;
    const auto& [fileName, definition] = definitions[i];
    // Loaded in version order, a name resolves to the version that was
    // current when the calendar naming it was made, as before the restart; a
    // version loaded ahead of its turn never displaces a newer one. The file
    // name is the id in the store's escaped form, the form the cache keys
    // its calendars by.
    std::string current = getCalendarId(definition.getIndex());
    if (current.empty() || versionOf(current) <= versionOf(fileName)) {
        setCalendarId(definition.getIndex(), fileName);
    }
    std::string problem;
    std::vector<std::string> missing;
    logMessage(kSource, LOG_DEBUG2, "%s: adding calendar %s", op, definition.getName().c_str());
    // A calendar is loaded after every stored one it names, whatever their
    // times and their order on disk: a failed parse names what it missed,
    // those are loaded first, and the parse is tried again.
    for (;;) {
        {
            MutexGuard guard(m_stackLock);
            m_missing.clear();
            m_noteMissing = true;
        }
        bool loaded = addCalendar(fileName);
        problem = m_lastProblem;
        missing.clear();
        {
            MutexGuard guard(m_stackLock);
            m_noteMissing = false;
            missing.swap(m_missing);
        }
        if (loaded) {
            load.state[i] = StartupLoad::kLoaded;
            return;
        }
        bool progressed = false;
        for (const std::string& id : missing) {
            auto found = load.position.find(id);
            if (found == load.position.end()) {
                continue;
            }
            size_t j = found->second;
            if (load.state[j] == StartupLoad::kLoading) {
                // A stored circle, made by an older run that took one: none
                // of it can be loaded, and each is reported.
                WKI18NMsg msg(26423, 3);
                msg << definition.getIndex() << definitions[j].second.getIndex();
                logMessage(kSource, LOG_ERR, "%s: %s", op, msg.getText().c_str());
                load.state[i] = StartupLoad::kFailed;
                return;
            }
            loadStored(definitions, j, load);
            progressed = progressed || load.state[j] == StartupLoad::kLoaded;
        }
        if (!progressed) {
            break;
        }
    }
    load.state[i] = StartupLoad::kFailed;
    for (const std::string& id : missing) {
        auto found = load.position.find(id);
        if (found != load.position.end() && load.state[found->second] == StartupLoad::kFailed) {
            WKI18NMsg msg(26424, 3);
            msg << definition.getIndex() << definitions[found->second].second.getIndex();
            logMessage(kSource, LOG_ERR, "%s: %s", op, msg.getText().c_str());
            return;
        }
    }
    WKI18NMsg parseMsg(26210, 4);
    parseMsg << problem;
    logMessage(kSource, LOG_WARNING, "%s: %s", op, parseMsg.getText().c_str());
    WKI18NMsg msg(26209, 4);
    msg << definition.getIndex();
    logMessage(kSource, LOG_WARNING, "%s: %s", op, msg.getText().c_str());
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
    CalRecord* record = cache->getCalendarExpr(text);
    if (record == nullptr) {
        cache->noteMissing(text);
    }
    return record;
}

void WKCalendarCache::noteMissing(const std::string& text) {
    std::string key = text;
    escapeCalendarId(key);
    MutexGuard guard(m_stackLock);
    if (m_noteMissing) {
        m_missing.push_back(toId(key));
    }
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
    // Each index's current version is its newest: the highest number of the
    // calendar counter, which orders versions made within one second too.
    logMessage(kSource, LOG_DEBUG2, "%s: sorting calendars by version ...", op);
    std::stable_sort(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) {
        long long va = versionOf(a.first);
        long long vb = versionOf(b.first);
        return va != vb ? va < vb : creationOf(a.second) < creationOf(b.second);
    });
    // A name a parse misses is found by id, or by index as the newest
    // version of it.
    StartupLoad load;
    for (size_t i = 0; i < definitions.size(); ++i) {
        load.position[definitions[i].first] = i;
        load.position[definitions[i].second.getIndex()] = i;
    }
    load.state.assign(definitions.size(), StartupLoad::kWaiting);
    m_loading = true;
    for (size_t i = 0; i < definitions.size(); ++i) {
        loadStored(definitions, i, load);
    }
    m_loading = false;
    // A version a client removed while in use was current only for the
    // load's look-ups, so that what names it found the version it was made
    // with: the name is no calendar's now.
    MutexGuard guard(m_calendarLock);
    for (const auto& [fileName, definition] : definitions) {
        if (definition.isRemoved() && getCalendarId(definition.getIndex()) == fileName) {
            removeCalendarId(definition.getIndex());
        }
    }
    // Any other version that is not current is on disk only because
    // something still refers to it: it leaves with its last user, as it would
    // have without the restart. Its file is marked too (one an earlier daemon
    // left carries no mark), so that no later start makes it current once
    // the current version is gone.
    for (const auto& [fileName, definition] : definitions) {
        auto found = m_calendars.find(fileName);
        if (found == m_calendars.end() || found->second->m_marked ||
            getCalendarId(definition.getIndex()) == fileName) {
            continue;
        }
        found->second->m_marked = true;
        try {
            storage->markCalendarRemoved(fileName);
        } catch (const WKException&) {
            // Logged by the store; the version stays marked in memory.
        }
    }
}
