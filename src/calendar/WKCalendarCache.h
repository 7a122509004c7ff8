#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/calexpr/calExpr.h"
#include "calendar/WKCalendarCacheEntry.h"
#include "calendar/WKCalendarDef.h"
#include "common/Mutex.h"
#include "common/WKPersistentCounter.h"

class WKCalendarDef;
class WKUser;

// The process-wide cache of named calendars. Each calendar is parsed once and
// kept with two counts: the time events that use it (accesses) and the other
// cached calendars whose parse refers to it (references). A calendar a client
// removed while either count is not zero is only marked, and leaves when the
// last of them lets it go; its file goes with it.
//
// Keys: the calendar id (name, "_____", number, "@", owner) names one version
// and keys the calendar map; the index (name, "@", owner) is what clients and
// expressions name, and the index map gives the id of its current version.
//
// Locks: the replacement lock serialises a client's replacement of a calendar
// with the re-linking it causes; the calendar lock guards the calendar map
// and every count, and is always taken before the expression library's lock,
// under which a parse looks sub-calendars up; the index and stack locks are
// innermost.
class WKCalendarCache final {
  public:
    static void init();
    // Throws WKCommonException 2 after message 26001 when init was not called.
    static WKCalendarCache* getCalendarCache();
    static bool exists();
    // Loads every stored calendar, oldest first.
    static void recover();
    static void startup();
    static void cleanup();

    ~WKCalendarCache();
    WKCalendarCache(const WKCalendarCache&) = delete;
    WKCalendarCache& operator=(const WKCalendarCache&) = delete;

    // The record of a calendar (index or id), loaded when not cached, with one
    // access counted; null when it does not exist or does not parse. Each
    // record returned is given back with releaseCalendar.
    CalRecord* accessCalendar(const std::string& name);
    // The same look-up and load without counting an access.
    bool addCalendar(const std::string& id);
    // Parses the definition and caches it under the id; unqualified
    // sub-calendar names are looked up for the owner. Null when it does not parse.
    // A calendar that has no stored definition (a timer's internal calendar)
    // leaves the cache without a file delete.
    CalRecord* addCalendar(const WKCalendarDef& definition, const std::string& id,
                           const std::string& owner, bool stored = true);
    void removeCalendar(const std::string& id, const WKUser& user);
    void releaseCalendar(const std::string& id);

    std::string getCalendarId(const std::string& index);
    void setCalendarId(const std::string& index, const std::string& id);
    void removeCalendarId(const std::string& index);
    int64_t getNextCalendarNumber();

    // Results of the day queries.
    enum {
        kDaysDone = 0,
        kDaysBadExpression = 1,
        kDaysNoCalendar = 2,
        // The evaluation needs more work than any year's days do.
        kDaysTooMuchWork = 3,
        // The year lies outside CAL_FIRST_YEAR to CAL_LAST_YEAR.
        kDaysBadYear = 4,
    };

    // Whether the expression parses; why, when given, gets the parser's
    // account of a failure.
    bool checkCalExpr(const std::string& expression, const std::string& user,
                      std::string* why = nullptr);
    // The same for the expression the calendar index (name "@" owner) is
    // to have: one that names the calendar itself, directly or through
    // others, is refused too; *circle then names the calendars of the
    // circle in the order they name each other, from the index back to it
    // ("a@root -> b@root -> a@root"), and *why says so (catalogue message
    // 26643).
    bool checkCalExpr(const std::string& expression, const std::string& user,
                      const std::string& index, std::string* why, std::string* circle = nullptr);
    // Whether the expression, which must parse, selects a day of some year
    // calendars are evaluated for. One that names other calendars counts as
    // naming days, since theirs may change, and so does one too costly to
    // evaluate.
    bool namesSomeDay(const std::string& expression, const std::string& user);
    // The days of one year; why as above when the expression does not parse.
    // Neither holds the calendar lock while it evaluates: the calendars
    // evaluated are counted as accessed meanwhile.
    int getDaysByExpr(const std::string& expression, const std::string& user, int year,
                      std::list<std::string>& days, std::string* why = nullptr);
    int getDaysByName(const std::string& name, const std::string& owner, int year,
                      std::list<std::string>& days);
    // Evaluates under the library's lock only; the caller keeps the parse
    // and what it names alive.
    int getDays(CalExprNode* parse, int year, std::list<std::string>& days);

    // The expression library's look-up of a calendar named in a parse.
    static CalRecord* getCalendarEx(const char* name);

    // The counts of a cached calendar; false when it is not cached.
    bool getCounts(const std::string& id, int& accesses, int& references, bool& marked);
    // The number of calendars cached.
    size_t size();
    // Held by a client's replacement of a calendar for the whole of it.
    Mutex& getReplaceLock() { return m_replaceLock; }

  private:
    using CalendarMap = std::map<std::string, std::unique_ptr<WKCalendarCacheEntry>>;

    WKCalendarCache();

    CalRecord* accessCalendar(const std::string& name, bool countAccess);
    // Counts an access to each cached calendar the parse names and lists
    // their ids, each to be released. Under the calendar lock.
    void pinReferences(const CalExprNode* node, std::vector<std::string>& pinned);
    // Whether a calendar the parse names is the calendar index, or names it
    // through the calendars it names in turn; seen holds the records looked
    // at, and path gets the indexes of the calendars from the parse's to the
    // index. Under the calendar lock.
    bool namesIndex(const CalExprNode* node, const std::string& index,
                    std::vector<const CalRecord*>& seen, std::vector<std::string>& path);
    void buildCache();
    // Where each stored calendar is in the start-up load.
    struct StartupLoad {
        enum State { kWaiting, kLoading, kLoaded, kFailed };
        std::map<std::string, size_t> position;
        std::vector<State> state;
    };
    // Loads the i-th stored calendar after those it names; one that cannot
    // be loaded is reported, a circle of names as such.
    void loadStored(const std::vector<std::pair<std::string, WKCalendarDef>>& definitions, size_t i,
                    StartupLoad& load);
    // Notes a name a start-up parse looked up in vain (as the id it maps to).
    void noteMissing(const std::string& text);
    void updateCalReferenceCounter(const std::string& owner, CalExprNode* node, bool add);
    void countReference(const std::string& owner, const DayItem* item, bool add);
    // Deletes the stored definition (if any), then forgets the entry and the
    // references of its parse. Under the calendar lock.
    void removeEntry(CalendarMap::iterator entry, const WKUser& user);
    void removeDirtyCalendar(const std::string& id);
    void resetStack(const std::string& first);
    bool addCalNameToStack(const std::string& text);
    CalRecord* getCalendarExpr(const std::string& text);
    // The id an index maps to, or the text itself.
    std::string toId(const std::string& text);
    static std::string ownerOf(const std::string& id);

    Mutex m_replaceLock{LockRank::kCalendarReplace};
    CalendarMap m_calendars;
    Mutex m_calendarLock{LockRank::kCalendarCache};
    Mutex m_indexLock{LockRank::kCalendarLookup};
    std::vector<std::string> m_stack;
    Mutex m_stackLock{LockRank::kCalendarLookup};
    std::map<std::string, std::string> m_index;
    // The start-up load: parse failures are quiet until final, and the names
    // a parse missed are noted (under the stack lock).
    bool m_loading = false;
    bool m_noteMissing = false;
    std::vector<std::string> m_missing;
    std::string m_lastProblem;
    WKPersistentCounter m_counter{"calendar_cnt"};
};
