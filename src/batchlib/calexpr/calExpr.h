#pragma once

#include <cstdint>

// Calendar expressions: the tree a parse builds and its evaluation into the
// sorted days that fall inside a window of day keys (both ends included).

// A sorted, singly linked list of day keys. Operations consume or return lists
// as each says; a result is freed with dayListFree.
typedef struct DayList {
    int64_t day;
    struct DayList* next;
} DayList;

// Start, end and step of an index selection. A negative start or end counts
// from the end (-1 the last); 2147483647 ("*") is the open end.
typedef struct IndexRange {
    int start;
    int end;
    int step;
} IndexRange;

typedef struct NumberRange {
    int start;
    int end;
    struct NumberRange* next;
} NumberRange;

enum {
    CAL_YEAR_FISCAL = 1,
    CAL_YEAR_LIST = 2,
    CAL_YEAR_ALL = 3,
    CAL_YEAR_ALL_FISCAL = 4,
    CAL_YEAR_RANGE = 5,
};

typedef struct YearItem {
    int kind;
    IndexRange* range;
    // The dates of a "range" item; 2147483647 for no end.
    int64_t first;
    int64_t last;
    struct YearItem* next;
} YearItem;

enum {
    // 0 to 11: the month of that index
    CAL_MONTH_WEEK = 12,
    CAL_MONTH_NTH = 13,
    CAL_MONTH_SPAN = 14,
    CAL_MONTH_ALL = 15,
    CAL_MONTH_QUARTER = 16,
};

typedef struct MonthItem {
    int kind;
    IndexRange* range;
    struct MonthItem* next;
} MonthItem;

enum {
    // 0 to 6: the week day of that index, Sunday 0
    CAL_DAY_OF_MONTH = 7,
    CAL_DAY_WEEKDAYS = 8,
    CAL_DAY_EVERY_INDEXED = 9,
    CAL_DAY_ALL = 10,
    CAL_DAY_CALENDAR = 11,
};

struct CalRecord;

typedef struct DayItem {
    int kind;
    struct CalRecord* record;
    char* name;
    IndexRange* range;
    struct DayItem* next;
} DayItem;

typedef struct CalSchedule {
    YearItem* years;
    MonthItem* months;
    DayItem* days;
} CalSchedule;

enum {
    CAL_NODE_SCHEDULE = 0,
    CAL_NODE_NOT = 1,
    CAL_NODE_AND = 2,
    CAL_NODE_OR = 3,
    CAL_NODE_EXCEPT = 4,
    CAL_NODE_DATES = 5,
};

typedef struct CalExprNode {
    int kind;
    struct CalExprNode* left;
    struct CalExprNode* right;
    CalSchedule* schedule;
    DayList* dates;
} CalExprNode;

// A calendar as the calendar cache keeps it. The expression library reads and
// writes the status (-1 invalid; else 1 when today was a calendar day at the
// last calUpdate, 0 when not), the nearest days around today (0 for none), the
// tree and the reference count; the texts and the creation time are the
// cache's. freeCalRecord frees the four texts, the tree and the record.
typedef struct CalRecord {
    int status;
    int lastDay;
    int nextDay;
    CalExprNode* tree;
    int refCount;
    char* id;
    char* name;
    char* description;
    char* expr;
    int64_t created;
} CalRecord;

// Problems found by the last parse.
enum {
    CAL_ERR_YEAR = 1,
    CAL_ERR_MONTH = 2,
    CAL_ERR_DAY = 3,
    CAL_ERR_CALENDAR = 4,
    CAL_ERR_SYNTAX = 5,
    CAL_ERR_MEMORY = 7,
    // An evaluation that would need more work than any year's answer does.
    CAL_ERR_WORK = 8,
};
extern int calerrno;

// The years calendars are written and evaluated for. Day keys of an int hold
// far more, but the week-day arithmetic is right only from 1752 on and every
// year beyond these four digits only lengthens what an evaluation may walk.
enum { CAL_FIRST_YEAR = 1900, CAL_LAST_YEAR = 9999 };

// Reads a whole decimal number that fits an int (an optional sign, blanks
// around it): 0 with the value, or -1 (the value untouched) for anything
// else, a number out of the int range included.
int calReadInt(const char* text, int* value);
// 1 for a year within CAL_FIRST_YEAR to CAL_LAST_YEAR.
int calYearInRange(int year);

// Resolves a calendar name written in an expression; null when there is none.
typedef CalRecord* (*CalLookupHook)(const char* name);
// Told of each referenced record when a tree is freed.
typedef void (*CalReleaseHook)(CalRecord* record);
extern CalLookupHook calLookupHook;
extern CalReleaseHook calReleaseHook;

// Parses an expression of the user: the tree, or null when the parse fails or
// a check found a problem (yyerr and calerrno then say which).
CalExprNode* calCreate(const char* text, const char* user);
int calparse(CalExprNode** tree);
void freeCalExpr(CalExprNode* tree);
DayList* getCalDays(int from, int to, CalExprNode* tree);
// The same days into *days; 0, or the calerrno of why there are none
// (CAL_ERR_WORK, CAL_ERR_MEMORY), read under the library lock.
int getCalDaysChecked(int from, int to, CalExprNode* tree, DayList** days);
// The days as a new array; the count, with the array null when it is 0.
int getCalDaysArray(CalExprNode* tree, int from, int to, int** days);
// current: the day when listed, else 0; last: the greatest listed day before
// it, else 0; next: the smallest after it, else 2147483647.
void nearestCalendarDays(DayList* list, int day, int* last, int* current, int* next);
void calUpdate(CalRecord* record, int day);
CalRecord* calRef(CalRecord* record);
void freeCalRecord(CalRecord* record);

// The last month of a fiscal year, from 1 (default 7, July): fiscal year y runs
// from the month after it in year y - 1; 0 or 12 for calendar years. 0 when
// set; -1 for a value outside 0 to 12, which is refused.
int setCalFyMonth(int month);
int getCalFyMonth(void);

// The batch library's own interface to the same expressions: the parse user
// is the calling process's user, only a syntax error fails a parse (checks
// write yyerr only), the fiscal year begins after July, calUpdate looks two
// years ahead, and "range" periods start on the range's first day.
CalExprNode* vy_calCreate(const char* text);
DayList* vy_getCalDays(int from, int to, CalExprNode* tree);
int vy_getCalDaysArray(CalExprNode* tree, int from, int to, int** days);
void vy_calUpdate(CalRecord* record, int day);
// The days of the record from 1 January of last year to 31 December of the
// year after next.
int vy_calWindowDays(CalRecord* record, int** days);

// Sorted day lists.
DayList* dayListUnion(DayList* a, DayList* b);
DayList* dayListIntersect(DayList* a, DayList* b);
DayList* dayListSubtract(DayList* a, DayList* b);
DayList* dayListInsert(int64_t day, DayList* list);
DayList* dayListRemove(int64_t day, DayList* list);
int dayListContains(int64_t day, const DayList* list);
DayList* dayListClip(int64_t from, int64_t to, DayList* list);
int64_t dayListNth(int i, const DayList* list);
int dayListLength(const DayList* list);
DayList* dayListFromDates(const DayList* dates);
void dayListFree(DayList* list);
DayList* allDays(int from, int to);
