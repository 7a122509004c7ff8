#pragma once

#include <ctime>
#include <string>

#include "batchlib/calexpr/calExpr.h"
#include "common/Mutex.h"

// The daemon's one door to the calendar expression library, whose lexer,
// grammars and error state are process-wide: every parse and evaluation goes
// through here under one lock. Freeing a tree and the day-key arithmetic touch
// no shared state and run without it.
class WKVYRCalendarMgr {
  public:
    // Created on first use and never deleted.
    static WKVYRCalendarMgr* getInstance();

    virtual ~WKVYRCalendarMgr();
    WKVYRCalendarMgr(const WKVYRCalendarMgr&) = delete;
    WKVYRCalendarMgr& operator=(const WKVYRCalendarMgr&) = delete;

    // The tree of an expression of the user, null when it does not parse.
    // Null when the expression does not parse; why, when given, gets the
    // parser's account of the failure.
    CalExprNode* zqwcalCreate(const char* expression, const char* user, std::string* why = nullptr);
    void zqwfreeCalExpr(CalExprNode* tree);
    DayList* zqwgetCalDays(int from, int to, CalExprNode* tree);
    // The same days into *days: 0, or why there are none (CAL_ERR_WORK for an
    // evaluation past its work allowance, CAL_ERR_MEMORY).
    int zqwgetCalDaysChecked(int from, int to, CalExprNode* tree, DayList** days);
    // The days of the tree around a day, within the years before and after
    // it: current is the day itself when it is a calendar day, else 0; last
    // the nearest before it, else 0; next the nearest after, else -1. 1 for
    // no tree (the outputs untouched), else 0.
    static int getNearestDays(CalExprNode* tree, int day, int& current, int& last, int& next);
    // See parseTimeExpr of the expression library: 0 or -1.
    static int parseTimeExpr(const char* text, char** calendar, int** hours, int** minutes,
                             int* duration);

    static int addDaysToDayKey(int key, int days);
    static int makeDayKey(int year, int month, int day);
    static int timeToDayKey(time_t seconds);
    static int timeToTimeKey(time_t seconds);

  private:
    WKVYRCalendarMgr();

    Mutex m_lock{LockRank::kCalendarLibrary};
};
