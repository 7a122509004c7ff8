/*
 * Puts one process-wide object and its mutex in front of the calendar expression library. Making
 * the instance also hooks the library's local time conversion, so the static calls that depend on
 * the hook or the mutex fetch the instance first. A tree from zqwcalCreate can be evaluated
 * repeatedly, over a day range or around one day, until it is handed to zqwfreeCalExpr.
 */
#include "calendar/WKVYRCalendarMgr.h"

#include <syslog.h>

#include <atomic>

#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/dayKey.h"
#include "batchlib/calexpr/timeExpr.h"
#include "common/WKException.h"
#include "common/WKSystemSyncMgr.h"
#include "common/logMessage.h"

namespace {

std::atomic<WKVYRCalendarMgr*> g_instance{nullptr};

// Built on the first call, so the lock is ready even if a static initialiser elsewhere asks for
// the instance.
Mutex& creationLock() {
    static Mutex lock;
    return lock;
}

}  // namespace

// The second check is needed because another thread may have made the instance while this one
// waited. The release store pairs with the acquire load: whoever sees the pointer also sees the
// constructor's work.
WKVYRCalendarMgr* WKVYRCalendarMgr::getInstance() {
    WKVYRCalendarMgr* mgr = g_instance.load(std::memory_order_acquire);
    if (mgr == nullptr) {
        MutexGuard guard(creationLock());
        mgr = g_instance.load(std::memory_order_relaxed);
        if (mgr == nullptr) {
            mgr = new WKVYRCalendarMgr();
            g_instance.store(mgr, std::memory_order_release);
        }
    }
    return mgr;
}

WKVYRCalendarMgr::WKVYRCalendarMgr() {
    // The library's local time goes through the daemon's time lock like every
    // other conversion of the C library's time functions here.
    setCalLocaltimeHook(&WKSystemSyncMgr::localtime);
}

WKVYRCalendarMgr::~WKVYRCalendarMgr() = default;

CalExprNode* WKVYRCalendarMgr::zqwcalCreate(const char* expression, const char* user,
                                            std::string* why) {
    MutexGuard guard(m_lock);
    CalExprNode* tree = calCreate(expression, user);
    // The parser's account lives in one buffer for every parse: it is read
    // under the same lock.
    if (tree == nullptr && why != nullptr) {
        *why = yyerr;
    }
    return tree;
}

void WKVYRCalendarMgr::zqwfreeCalExpr(CalExprNode* tree) {
    freeCalExpr(tree);
}

DayList* WKVYRCalendarMgr::zqwgetCalDays(int from, int to, CalExprNode* tree) {
    MutexGuard guard(m_lock);
    return getCalDays(from, to, tree);
}

int WKVYRCalendarMgr::zqwgetCalDaysChecked(int from, int to, CalExprNode* tree, DayList** days) {
    MutexGuard guard(m_lock);
    return getCalDaysChecked(from, to, tree, days);
}

// A failed evaluation still returns 0, so the return value tells only whether there was a tree.
int WKVYRCalendarMgr::getNearestDays(CalExprNode* tree, int day, int& current, int& last,
                                     int& next) {
    if (tree == nullptr) {
        return 1;
    }
    // Months count from 0: day 20240315 gives year 2024 and a window from 1 January 2023 to 31
    // December 2025.
    int year = day / 10000;
    int from = makeDayKey(year - 1, 0, 1);
    int to = makeDayKey(year + 1, 11, 31);
    WKVYRCalendarMgr* mgr = getInstance();
    int problem = 0;
    {
        // The day list is searched and freed inside this block, so the library lock is released
        // before anything is logged.
        MutexGuard guard(mgr->m_lock);
        DayList* days = nullptr;
        problem = getCalDaysChecked(from, to, tree, &days);
        nearestCalendarDays(days, day, &last, &current, &next);
        dayListFree(days);
    }
    // A calendar past its work allowance gives no day to a time event
    // either; said once per look, so its silence is explained.
    if (problem == CAL_ERR_WORK) {
        logMessage("WKVYRCalendarMgr", LOG_WARNING, "WKVYRCalendarMgr::getNearestDays: %s",
                   WKI18NMsg(26422, 4).getText().c_str());
    }
    if (next == CAL_NO_DAY) {
        next = -1;
    }
    return 0;
}

// The leading :: selects the library's function; without it the call would resolve to this member
// and recurse.
int WKVYRCalendarMgr::parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes,
                                    int* duration) {
    WKVYRCalendarMgr* mgr = getInstance();
    MutexGuard guard(mgr->m_lock);
    return ::parseTimeExpr(text, calendar, hours, minutes, duration);
}

int WKVYRCalendarMgr::addDaysToDayKey(int key, int days) {
    return ::addDaysToDayKey(key, days);
}

int WKVYRCalendarMgr::makeDayKey(int year, int month, int day) {
    return ::makeDayKey(year, month, day);
}

// The instance is fetched only for its constructor's effect: the local time hook must be set
// before the library converts a time.
int WKVYRCalendarMgr::timeToDayKey(time_t seconds) {
    getInstance();
    return ::timeToDayKey(seconds);
}

int WKVYRCalendarMgr::timeToTimeKey(time_t seconds) {
    getInstance();
    return ::timeToTimeKey(seconds);
}
