/*
 * Turns a time event text into a calendar binding, lists of hours and minutes and a duration, and
 * from these works out when the event last occurred and occurs next. Each instance holds one
 * access to a record of the shared WKCalendarCache: bindCalendar takes it and releaseCalendar
 * gives it back, also for copies and instances read from an archive. checkAndUpdate moves the
 * stored times forward and tells whether an occurrence is to be published. m_mutex guards the
 * moving times and counters, since an archive may be written on another thread meanwhile.
 */
#include "calendar/WKTimeInstance.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKVYRCalendarMgr.h"
#include "calendar/WKZoneCache.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {
// The owner of the timers' internal calendars (see WKTimer).
const char* const kTimerUser = "internalwktimer";

const char* const kSource = "WKTimeInstance";

// Logs the refusal and throws it. The parameter fills the message's text and is null where the
// message takes none, as for 18004.
[[noreturn]] void fail(int code, const char* operation, const char* what,
                       const std::string* parameter) {
    logMessage(kSource, 9, "%s: %s", operation, what);
    WKCalendarException e(code, 3);
    if (parameter != nullptr) {
        e << *parameter;
    }
    e.log();
    throw e;
}

// The parser's arrays carry their length in front: {2, 9, 17} becomes the list 9, 17. The array is
// freed here, and a null one gives an empty list.
std::shared_ptr<const std::vector<int>> takeList(int* counted) {
    auto list = std::make_shared<std::vector<int>>();
    if (counted != nullptr) {
        list->assign(counted + 1, counted + 1 + counted[0]);
        free(counted);
    }
    return list;
}

// A zone a time-event text names must be one ICU knows, or "Server": any
// other would silently run the event on the daemon's clock. What is echoed of
// a refused text is cut, since a client may send a name of any length.
void checkTimeZone(const std::string& expression) {
    // Finds the zone behind the first "+" after the first ":", the same place where initFromExpr
    // cuts it, so the zone checked is the zone stored. A "+" inside the calendar name does not
    // count, and a text without a zone passes.
    size_t colon = expression.find(':');
    size_t plus = colon == std::string::npos ? colon : expression.find('+', colon);
    if (plus == std::string::npos) {
        return;
    }
    std::string zone = expression.substr(plus + 1);
    if (zone == "Server" || WKZoneCache::instance().isKnown(zone)) {
        return;
    }
    static constexpr size_t kShown = 120;
    auto cut = [](const std::string& text) {
        return text.size() > kShown ? text.substr(0, kShown) + "..." : text;
    };
    logMessage(kSource, 9, "%s: %s", "WKTimeInstance::fromString", "unknown time zone");
    WKCalendarException e(18021, 3);
    e << cut(expression) << cut(zone);
    e.log();
    throw e;
}

}  // namespace

// The lists start empty and not null, because checkAndUpdate calls empty() on them without testing
// the pointers.
WKTimeInstance::WKTimeInstance()
    : m_hours(std::make_shared<std::vector<int>>()),
      m_minutes(std::make_shared<std::vector<int>>()) {}

// A copy takes an access of its own, so both instances can give theirs back independently. Copying
// can therefore throw WKCalendarException, when the cache or the calendar is gone.
WKTimeInstance::WKTimeInstance(const WKTimeInstance& other) {
    copyFrom(other);
    getCalendarFromCache();
}

WKTimeInstance& WKTimeInstance::operator=(const WKTimeInstance& other) {
    if (this != &other) {
        copyFrom(other);
        getCalendarFromCache();
    }
    return *this;
}

// Leaves out m_Calendar and m_heldId, which stand for the other instance's access: copied, they
// would lead to one access being given back twice. The hour and minute lists are shared, which is
// sound because they are replaced as a whole and not changed.
void WKTimeInstance::copyFrom(const WKTimeInstance& other) {
    m_exprString = other.m_exprString;
    m_calName = other.m_calName;
    m_user = other.m_user;
    m_calId = other.m_calId;
    m_timeZone = other.m_timeZone;
    m_kind = other.m_kind;
    m_hours = other.m_hours;
    m_minutes = other.m_minutes;
    m_duration = other.m_duration;
    m_lastEvent = other.m_lastEvent;
    m_nextEvent = other.m_nextEvent;
    m_RemainDuration = other.m_RemainDuration;
    m_lastPublished = other.m_lastPublished;
    m_numOccurrence = other.m_numOccurrence;
    m_maxOccurrence = other.m_maxOccurrence;
    m_hasNextEvent = other.m_hasNextEvent;
}

WKTimeInstance::~WKTimeInstance() {
    logMessage(kSource, 8, "%s: Entered ...", "WKTimeInstance::~WKTimeInstance");
    try {
        releaseCalendar();
    } catch (const WKException&) {
        // A destructor must not throw; the storage has logged what failed.
    }
    logMessage(kSource, 8, "%s: Finished ...", "WKTimeInstance::~WKTimeInstance");
}

void WKTimeInstance::releaseCalendar() {
    if (m_heldId.empty()) {
        return;
    }
    // The members are cleared before the cache is called, so a second release does nothing, even
    // when the first one threw, and m_Calendar does not point to a record that may have left the
    // cache.
    std::string id = m_heldId;
    m_heldId.clear();
    m_Calendar = nullptr;
    if (!WKCalendarCache::exists()) {
        logMessage(kSource, 9, "%s: WKCalendarCache not initialised ",
                   "WKTimeInstance::~WKTimeInstance");
        return;
    }
    WKCalendarCache::getCalendarCache()->releaseCalendar(id);
}

// Splits "hol:9:30@bob" into the expression "hol:9:30" and the user "bob". Without an "@" the user
// is "UNKNOWN"; a further "@" starts the user again, so "hol:9:30@bob@ann" belongs to "ann". An
// empty user, as in "hol:9:30@", or an empty expression throws WKCommonException 18.
void WKTimeInstance::fromString(const std::string& text) {
    std::string expression;
    std::string user = "UNKNOWN";
    bool inUser = false;
    for (char c : text) {
        if (c == '@') {
            inUser = true;
            user.clear();
        } else if (inUser) {
            user += c;
        } else {
            expression += c;
        }
    }
    if (user.empty() || expression.empty()) {
        logMessage(kSource, 7, "%s: Finished..., user: <%s>, expr: <%s>",
                   "WKTimeInstance::fromString", user.c_str(), expression.c_str());
        throw WKCommonException(18, 3);
    }
    WKUser owner(user);
    logMessage(kSource, 9, "%s: found user=%s and expr=%s", "WKTimeInstance::fromString",
               user.c_str(), expression.c_str());
    // Checked before any member is assigned, so a refused zone leaves the instance as it was.
    checkTimeZone(expression);
    initFromExpr(expression, owner.getName());
    MutexGuard guard(m_mutex);
    // -1 makes the next checkAndUpdate treat the event as seen for the first time, which lets it
    // publish an occurrence whose window is already open.
    m_nextEvent = -1;
    m_lastEvent = -1;
    m_RemainDuration = 0;
    m_numOccurrence = 0;
    m_exprString = expression;
    m_user = user;
    m_kind = 2;
}

// For "hol:9:30#5+Server" the calendar is "hol", the zone "Server", the occurrence limit 5 and the
// time text ":9:30". fromString and the archive reader both come through here; the stored event
// times are left alone, so those read from an archive survive.
void WKTimeInstance::initFromExpr(const std::string& expression, const std::string& user) {
    const char* const op = "WKTimeInstance::initFromExpr";
    logMessage(kSource, 9, "%s: Entered ... expr = %s user = %s", op, expression.c_str(),
               user.c_str());
    size_t colon = expression.find(':');
    // Without a ":" nothing names the calendar either.
    if (colon == 0 || colon == std::string::npos) {
        fail(18001, op, "error in time expression string", &expression);
    }
    std::string calName = expression.substr(0, colon);
    std::string rest = expression.substr(colon);
    std::string timePart = rest;
    // The zone is cut off before the limit is looked for and takes everything after the "+", so a
    // "#" limit has to stand in front of it.
    size_t plus = rest.find('+');
    if (plus != std::string::npos) {
        m_timeZone = rest.substr(plus + 1);
        timePart = rest.substr(0, plus);
    }
    m_maxOccurrence = 0;
    std::string timeText = timePart;
    if (timePart.find('#') != std::string::npos) {
        // The number between the marks is the limit, and text behind a following mark is joined to
        // the time again. Without a "#" the limit stays 0, which checkAndUpdate takes as
        // unlimited.
        WKStringTokenizer tokens(timePart, "#@");
        timeText = tokens.nextToken();
        m_maxOccurrence = atoi(tokens.nextToken().c_str());
        timeText += tokens.nextToken();
    }
    // A fixed name stands in for the calendar's own, so the parser sees just the time part and the
    // characters of the real name cannot affect the result.
    std::string parsed = "dummCalName" + timeText;
    char* calendar = nullptr;
    int* hours = nullptr;
    int* minutes = nullptr;
    int duration = 0;
    int result =
        WKVYRCalendarMgr::parseTimeExpr(parsed.c_str(), &calendar, &hours, &minutes, &duration);
    // The parser's arrays and name are taken over and freed before its result is looked at, so the
    // refusals below leak nothing.
    auto hourList = takeList(hours);
    auto minuteList = takeList(minutes);
    bool named = calendar != nullptr && calendar[0] != '\0';
    free(calendar);
    // The refusal quotes the expression with its calendar: the time part
    // alone (":25:61") does not tell the author which event is wrong.
    if (result < 0) {
        fail(18020, op, "fail to parse time expression", &expression);
    }
    if (duration <= 0) {
        fail(18020, op, "invalid duration value", &expression);
    }
    if (!named) {
        fail(18001, op, "error in time expression string", &timeText);
    }
    if (hourList->empty() || minuteList->empty()) {
        fail(18020, op, "fail to parse time expression", &expression);
    }
    m_calName = calName;
    m_user = user;
    // A known id goes before the name. An instance read from an archive thus binds to the calendar
    // version it was stored with and not to whatever the name stands for now. If the binding
    // throws, the lists and the duration below keep their former values.
    bindCalendar(m_calId.empty() ? calName + "@" + user : m_calId, op, true);
    m_hours = hourList;
    m_minutes = minuteList;
    // The parser counts minutes, the instance seconds: 5 becomes 300.
    m_duration = duration * 60 < 60 ? 60 : duration * 60;
}

void WKTimeInstance::getCalendarFromCache() {
    if (m_calId.empty() && m_calName.empty()) {
        // Never built: nothing to bind.
        return;
    }
    bindCalendar(m_calId.empty() ? m_calName + "@" + m_user : m_calId,
                 "WKTimeInstance::getCalendarFromCache", false);
}

// Takes an access to the calendar under this key and makes it the one the instance holds, throwing
// 18002 without a cache and 18003 for an unknown calendar. In both cases the previous binding
// stays. The id the record reports replaces the key in m_calId, so later copies ask for that very
// version.
void WKTimeInstance::bindCalendar(const std::string& key, const char* operation,
                                  bool logMissingCache) {
    if (!WKCalendarCache::exists()) {
        if (logMissingCache) {
            logMessage(kSource, 9, "%s: WKCalendarCache not initialised ", operation);
        }
        WKCalendarException e(18002, 3);
        if (logMissingCache) {
            e.log();
        }
        throw e;
    }
    CalRecord* record = WKCalendarCache::getCalendarCache()->accessCalendar(key);
    if (record == nullptr) {
        fail(18003, operation, "calendar does not exist", &key);
    }
    // The new access is held before the old one is given back, so a calendar
    // that only this instance keeps does not leave in between.
    std::string id = record->id != nullptr ? record->id : key;
    releaseCalendar();
    m_Calendar = record;
    m_heldId = id;
    m_calId = id;
    // Tested after m_heldId is set: even though this throws, the access is on record and
    // releaseCalendar will give it back.
    if (record->tree == nullptr) {
        fail(18004, operation, "returned calendar expression is null", nullptr);
    }
}

// The day key holds year, month and day as decimal digits with the month counted from 0, as struct
// tm wants it: 20240115 is 15 February 2024.
int64_t WKTimeInstance::makeTime(int dayKey, int hour, int minute, int second) {
    int year = dayKey / 10000;
    int month = dayKey % 10000 / 100;
    int day = dayKey % 100;
    if (year <= 0 && month <= 0 && day <= 0) {
        // A day of 0 or -1 stands for no such day: both split into parts that are not positive.
        // The 0 returned is what checkAndUpdate reads as no occurrence.
        return 0;
    }
    struct tm broken {};
    broken.tm_year = year - 1900;
    broken.tm_mon = month;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // Leaves it to the conversion to find out whether daylight saving time applies on that day.
    broken.tm_isdst = -1;
    return static_cast<int64_t>(WKSystemSyncMgr::mktime(&broken));
}

// Compares now with the stored next occurrence, recalculates last and next from the calendar and
// returns true when an occurrence is to be published. updated is set once the times have been
// recalculated and is left untouched on the early returns. With count false the times still move,
// but neither the occurrence counter nor m_lastPublished does.
bool WKTimeInstance::checkAndUpdate(int64_t now, int nowHHMM, int today, bool count,
                                    bool& updated) {
    const char* const op = "WKTimeInstance::checkAndUpdate";
    if (m_Calendar == nullptr) {
        logMessage(kSource, 10, "%s: Finished ..., m_Calendar == 0", op);
        return false;
    }
    if (m_maxOccurrence != 0 && m_numOccurrence >= m_maxOccurrence) {
        logMessage(kSource, 9, "%s: m_numOccurrence %d, return false", op, m_numOccurrence);
        resetNextEvent();
        return false;
    }
    if (m_Calendar->tree == nullptr || m_hours->empty() || m_minutes->empty()) {
        logMessage(kSource, 10, "%s: Finished ..., calE == 0", op);
        return false;
    }
    int64_t storedNext = getNextEvent();
    logMessage(kSource, 10,
               "%s: now: <%d> nowTm: <%lld> m_lastEvent: <%lld> m_nextEvent: <%lld> "
               "m_RemainDuration:<%lld>",
               op, nowHHMM, static_cast<long long>(now), static_cast<long long>(m_lastEvent),
               static_cast<long long>(storedNext), static_cast<long long>(m_RemainDuration));
    bool publish = false;
    bool first = false;
    if (storedNext > 0 && now < storedNext) {
        logMessage(kSource, 8, "%s: Finished ..., not turn yet", op);
        return false;
    }
    // The window includes its start but not its end. With a next event at 9:00 and 300 seconds,
    // 9:04:59 publishes and 9:05:00 does not: a missed occurrence is passed over and the times
    // move on.
    if (storedNext > 0 && now < storedNext + m_duration) {
        logMessage(kSource, 10, "%s: within time frame, pub_flag=true", op);
        publish = true;
    } else if (storedNext < 0) {
        logMessage(kSource, 10, "%s: m_NextEvent < 0, first = true", op);
        first = true;
    }
    int current = 0;
    int previous = 0;
    int following = -1;
    // Gives the calendar days around today. A current of 0 is handled below as a day without
    // occurrences, and following starts as -1, which makeTime turns into 0.
    if (WKVYRCalendarMgr::getNearestDays(m_Calendar->tree, today, current, previous, following) !=
        0) {
        logMessage(kSource, 8, "%s: Finished ..., !TIME_EVENT_OK", op);
        return false;
    }
    const std::vector<int>& hours = *m_hours;
    const std::vector<int>& minutes = *m_minutes;
    // Times of day are compared as hour * 100 + minute, so 9:05 is 905. Front and back serve as
    // earliest and latest, which relies on both lists being in ascending order.
    int firstHHMM = hours.front() * 100 + minutes.front();
    int lastHHMM = hours.back() * 100 + minutes.back();
    int64_t last = 0;
    int64_t next = 0;
    if (current != 0 && nowHHMM < firstHHMM) {
        last = makeTime(previous, hours.back(), minutes.back(), 0);
        next = makeTime(current, hours.front(), minutes.front(), 0);
    } else if (current != 0 && nowHHMM < lastHHMM) {
        // Cannot stay 0 in this branch: the first slot is not later than now, so the loop passes
        // it and stores its time.
        int64_t before = 0;
        bool found = false;
        for (int h : hours) {
            for (int m : minutes) {
                // With hours 9, 13 and minutes 0, 30 the slots are 900, 930, 1300 and 1330. At 930
                // the first later one is 1300, so next is 13:00 and last is 9:30: a slot reached
                // this very minute counts as last.
                if (h * 100 + m > nowHHMM) {
                    next = makeTime(current, h, m, 0);
                    last = before;
                    found = true;
                    break;
                }
                before = makeTime(current, h, m, 0);
            }
            if (found) {
                break;
            }
        }
    } else if (current != 0) {
        last = makeTime(current, hours.back(), minutes.back(), 0);
        next = makeTime(following, hours.front(), minutes.front(), 0);
    } else {
        last = makeTime(previous, hours.back(), minutes.back(), 0);
        next = makeTime(following, hours.front(), minutes.front(), 0);
    }
    // The window of the last occurrence ends where the next one begins. With 300 seconds but slots
    // one minute apart it closes after 60; without a next occurrence it keeps its full length. For
    // a last event at 9:00, 300 seconds and a now of 9:02, remain is 180.
    int64_t windowEnd =
        next > 0 ? last + std::min<int64_t>(m_duration, next - last) : last + m_duration;
    int64_t remain = windowEnd - now > 0 ? windowEnd - now : 0;
    logMessage(kSource, 9, "%s: m_RemainDuration = %lld ", op, static_cast<long long>(remain));
    logMessage(kSource, 9, "%s: next event in %lld secs ", op, static_cast<long long>(next - now));
    {
        // An instance file being written reads these on another thread.
        MutexGuard guard(m_mutex);
        m_lastEvent = last;
        m_nextEvent = next;
        if (next <= 0) {
            m_hasNextEvent = false;
        }
        // Kept for a first evaluation alone, where it opens the second way to publish below. In
        // later passes the stored next event decides.
        m_RemainDuration = first ? remain : 0;
    }
    updated = true;
    if (publish) {
        logMessage(kSource, 9, "%s: PUBLISHING TIME EVENT last=%lld next=%lld", op,
                   static_cast<long long>(last), static_cast<long long>(next));
        logMessage(kSource, 8, "%s: Finished ...,pub_flag=true", op);
        if (count) {
            MutexGuard guard(m_mutex);
            m_lastPublished = m_lastEvent;
            ++m_numOccurrence;
            logMessage(kSource, 10, "%s: m_numOccurrence %d", op, m_numOccurrence);
        }
        return true;
    }
    // A first evaluation found a window still open, as when an event is registered shortly after
    // its time.
    if (m_RemainDuration > 0) {
        MutexGuard guard(m_mutex);
        // m_lastPublished stops an occurrence already counted as published from going out again
        // when the next event was reset in between.
        if (m_lastEvent > 0 && m_lastPublished < m_lastEvent && now < m_lastEvent + m_duration) {
            logMessage(kSource, 9, "%s: PUBLISHING TIME EVENT2 last=%lld next=%lld", op,
                       static_cast<long long>(last), static_cast<long long>(next));
            logMessage(kSource, 8, "%s: Finished ...,true,firsttime", op);
            m_RemainDuration = 0;
            if (count) {
                m_lastPublished = m_lastEvent;
                ++m_numOccurrence;
                logMessage(kSource, 10, "%s: m_numOccurrence %d", op, m_numOccurrence);
            }
            return true;
        }
        logMessage(kSource, 8, "%s: Finished ...,false", op);
        return false;
    }
    logMessage(kSource, 8, "%s: Finished ...,m_RemainDuration <= 0", op);
    return false;
}

int64_t WKTimeInstance::getLastEvent() {
    MutexGuard guard(m_mutex);
    return m_lastEvent;
}

// A kind of 0 reports -1, the same value as after a reset; fromString sets the kind to 2.
int64_t WKTimeInstance::getNextEvent() {
    if (m_kind == 0) {
        return -1;
    }
    MutexGuard guard(m_mutex);
    return m_nextEvent;
}

void WKTimeInstance::resetNextEvent() {
    MutexGuard guard(m_mutex);
    m_nextEvent = -1;
}

void WKTimeInstance::resetLastPublished() {
    MutexGuard guard(m_mutex);
    m_lastPublished = -1;
}

std::string WKTimeInstance::getCalendarExpression() const {
    return m_Calendar != nullptr && m_Calendar->expr != nullptr ? m_Calendar->expr : "";
}

std::string WKTimeInstance::getCalendarDescription() const {
    return m_Calendar != nullptr && m_Calendar->description != nullptr ? m_Calendar->description
                                                                       : "";
}

std::string WKTimeInstance::getCalendarCreationTime() const {
    return m_Calendar != nullptr ? WKUtils::timeText(static_cast<time_t>(m_Calendar->created)) : "";
}

// The order of the fields is the file format: operator>> reads them back by position, so a field
// added or moved here needs the matching change there, bound to the archive version.
WKArchive& operator<<(WKArchive& ar, WKTimeInstance& instance) {
    logMessage(kSource, 8, "WKArchive<<WKTimeInstance&: Entered ...");
    ar << "<WKTimeInstance>";
    ar << instance.m_exprString << instance.m_calName << instance.m_user << instance.m_timeZone
       << instance.m_calId;
    ar << instance.m_kind << instance.m_duration;
    // One consistent reading: the calendar's thread moves these while an
    // instance holding the event is written.
    int64_t last = 0;
    int64_t next = 0;
    int64_t remain = 0;
    int64_t published = 0;
    int occurrences = 0;
    {
        MutexGuard guard(instance.m_mutex);
        last = instance.m_lastEvent;
        next = instance.m_nextEvent;
        remain = instance.m_RemainDuration;
        published = instance.m_lastPublished;
        occurrences = instance.m_numOccurrence;
    }
    ar << static_cast<long>(last) << static_cast<long>(next) << static_cast<long>(remain)
       << static_cast<long>(published);
    ar << occurrences << instance.m_maxOccurrence;
    // Fills the place that operator>> reads into its unused variable; without it the closing tag
    // would be read one field too early.
    ar << 0L;
    ar << "</WKTimeInstance>";
    logMessage(kSource, 8, "WKArchive<<WKTimeInstance&: Leaving ...");
    return ar;
}

namespace {

// Reads one text and throws WKStorageException with the file's name unless it is the expected tag,
// so a shifted or cut record is noticed at its edges.
void verifyTag(WKArchive& ar, const char* tag, int code, const char* what) {
    std::string text;
    ar >> text;
    if (text != tag) {
        logMessage(kSource, 9, "WKArchive>>WKTimeInstance&: %s", what);
        WKStorageException e(code, 3);
        e << ar.getFileName();
        e.log();
        throw e;
    }
}

}  // namespace

WKArchive& operator>>(WKArchive& ar, WKTimeInstance& instance) {
    logMessage(kSource, 8, "WKArchive>>WKTimeInstance&: Entered ...");
    verifyTag(ar, "<WKTimeInstance>", 6049, "Begin not found");
    // Versions are floating-point numbers; the small tolerance lets a value just below 7.1 through
    // rounding still count as 7.1.
    bool current = ar.getVersion() >= 7.1 - 1e-9;
    ar >> instance.m_exprString >> instance.m_calName >> instance.m_user;
    if (current) {
        ar >> instance.m_timeZone >> instance.m_calId;
    } else {
        // Records before 7.1 hold no id, so the name with its owner serves as the key and
        // bindCalendar replaces it with the id found.
        instance.m_calId = instance.m_calName + "@" + instance.m_user;
    }
    long last = 0;
    long next = 0;
    long remain = 0;
    ar >> instance.m_kind >> instance.m_duration >> last >> next >> remain;
    instance.m_lastEvent = last;
    instance.m_nextEvent = next;
    instance.m_RemainDuration = remain;
    if (current) {
        long published = 0;
        ar >> published >> instance.m_numOccurrence >> instance.m_maxOccurrence;
        instance.m_lastPublished = published;
    }
    long unused = 0;
    // Archives before 5.4 have one more number at this place; it is read to keep the position and
    // then ignored.
    if (ar.getVersion() < 5.4 - 1e-9) {
        ar >> unused;
    }
    ar >> unused;
    verifyTag(ar, "</WKTimeInstance>", 6050, "failed to verify sentinal");
    // A timer's calendar lives in memory only: after a restart the time
    // event of a timer set before it has no calendar, which is no fault.
    if (instance.m_user == kTimerUser && WKCalendarCache::exists()) {
        int accesses = 0;
        int references = 0;
        bool marked = false;
        const std::string key = instance.m_calId.empty()
                                    ? instance.m_calName + "@" + instance.m_user
                                    : instance.m_calId;
        // Asked first because initFromExpr would log the missing calendar as an error before
        // throwing; here it leaves a trace line and the same 6051.
        if (!WKCalendarCache::getCalendarCache()->getCounts(key, accesses, references, marked)) {
            logMessage(kSource, 9, "WKArchive>>WKTimeInstance&: timer calendar %s is gone",
                       key.c_str());
            throw WKStorageException(6051, 3);
        }
    }
    // The calendar is bound again: the lists and the access are not stored.
    try {
        // A calendar refusal becomes WKStorageException 6051, the same error that a missing timer
        // calendar gives above.
        instance.initFromExpr(instance.m_exprString, instance.m_user);
    } catch (const WKCalendarException& e) {
        logMessage(kSource, 9, "WKArchive>>WKTimeInstance&: caught WKCalendarException %d",
                   e.getCode());
        throw WKStorageException(6051, 3);
    }
    logMessage(kSource, 8, "WKArchive>>WKTimeInstance&: Leaving ...");
    return ar;
}
