// The entry points of calendar expressions: parsing, freeing, evaluating and
// the records of named calendars, in the daemon's build and the batch
// library's. Each holds the library lock for what it touches of the shared
// state.
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calEvalCtx.h"
#include "batchlib/calexpr/calLex.h"
#include "batchlib/calexpr/calParse.h"
#include "batchlib/calexpr/dayKey.h"

// Both hooks start out null. While calReleaseHook is null, freeing a tree drops its references to
// records without telling anyone.
CalLookupHook calLookupHook = nullptr;
CalReleaseHook calReleaseHook = nullptr;

namespace {

// The fiscal month of the daemon's evaluations. daemonCtx reads it once per evaluation, so a
// setCalFyMonth running meanwhile does not change one already under way.
std::atomic<int> g_fyMonth{7};

// The batch library's fiscal year ends with July, whatever the daemon sets.
const int kLibraryFyMonth = 7;

CalEvalCtx_ daemonCtx() {
    return CalEvalCtx_{g_fyMonth.load(), 1, CAL_EVAL_WORK};
}

CalEvalCtx_ libraryCtx() {
    return CalEvalCtx_{kLibraryFyMonth, 0, CAL_EVAL_WORK};
}

// Holds the library lock for a scope, so that early returns release it too. A copy would unlock a
// second time, hence no copying. Scopes nest on one thread (vy_calCreate holds one while create
// takes another), so calExprLock_ must admit its holder again.
class ExprLock {
  public:
    ExprLock() { calExprLock_(); }
    ~ExprLock() { calExprUnlock_(); }
    ExprLock(const ExprLock&) = delete;
    ExprLock& operator=(const ExprLock&) = delete;
};

// The lexer and parser work on process-wide variables, so they are set up and read back under one
// lock. A null text is parsed as an empty one. With checksFail, a text that parsed but left
// calerrno set gives null as well; without it the caller gets the tree and calerrno keeps the
// code.
CalExprNode* create(const char* text, const char* user, bool checksFail) {
    ExprLock lock;
    yybuff = const_cast<char*>(text == nullptr ? "" : text);
    yylineno = 1;
    calerrno = 0;
    calParseUser_ = user;
    CalExprNode* tree = nullptr;
    int rc = calparseUnlocked_(&tree);
    // The name belongs to the caller, so no pointer to it is kept past the parse.
    calParseUser_ = nullptr;
    if (rc != 0) {
        // After a failed parse no tree ties the nodes together, so the arena's list is what finds
        // them. On success that list is let go instead, and the tree owns its nodes from then on.
        arenaFreeAll_(&calAllocHead);
        return nullptr;
    }
    arenaDrop_(&calAllocHead);
    if (checksFail && calerrno != 0) {
        freeCalExpr(tree);
        return nullptr;
    }
    return tree;
}

void freeRange(IndexRange* range) {
    arenaFree_(range);
}

// Frees the three item lists and then the schedule itself. Each next pointer is read before its
// node goes.
void freeSchedule(CalSchedule* s, CalReleaseHook release) {
    if (s == nullptr) {
        return;
    }
    for (YearItem* y = s->years; y != nullptr;) {
        YearItem* next = y->next;
        freeRange(y->range);
        arenaFree_(y);
        y = next;
    }
    for (MonthItem* m = s->months; m != nullptr;) {
        MonthItem* next = m->next;
        freeRange(m->range);
        arenaFree_(m);
        m = next;
    }
    for (DayItem* d = s->days; d != nullptr;) {
        DayItem* next = d->next;
        // A day item that names a calendar may hold a record owned elsewhere. It is handed back
        // through the hook and not freed here.
        if (d->kind == CAL_DAY_CALENDAR && d->record != nullptr && release != nullptr) {
            release(d->record);
        }
        d->record = nullptr;
        arenaFree_(d->name);
        freeRange(d->range);
        arenaFree_(d);
        d = next;
    }
    arenaFree_(s);
}

// Children go before their node, by recursion as deep as the tree. When create drops a tree, the
// release hook runs with the library lock held.
void freeTree(CalExprNode* node, CalReleaseHook release) {
    if (node == nullptr) {
        return;
    }
    freeTree(node->left, release);
    freeTree(node->right, release);
    freeSchedule(node->schedule, release);
    for (DayList* d = node->dates; d != nullptr;) {
        DayList* next = d->next;
        arenaFree_(d);
        d = next;
    }
    arenaFree_(node);
}

// Turns a list into a malloc'd array that the caller frees, and uses up the list on every path.
// Both an empty list and a failed allocation return 0 with a null array; calerrno is
// CAL_ERR_MEMORY for the second.
int toArray(DayList* list, int** days) {
    *days = nullptr;
    int n = dayListLength(list);
    if (n == 0) {
        dayListFree(list);
        return 0;
    }
    auto* array = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
    if (array == nullptr) {
        dayListFree(list);
        calerrno = CAL_ERR_MEMORY;
        return 0;
    }
    int i = 0;
    for (DayList* d = list; d != nullptr; d = d->next) {
        array[i++] = static_cast<int>(d->day);
    }
    dayListFree(list);
    *days = array;
    return n;
}

// Fills in a record's last day, next day and status. The day passed in chooses the window of
// years, while the three results are measured against today. For 20240215 and yearsAfter 1 the
// window runs from 20230001 to 20251131. A status of -1 marks a record that is left as it is.
void update(CalRecord* record, int day, int yearsAfter, const CalEvalCtx_& ctx) {
    if (record == nullptr || record->status == -1) {
        return;
    }
    int year = dayKeyYear_(day);
    ExprLock lock;
    DayList* list = evalCalDays_(makeDayKey(year - 1, 0, 1), makeDayKey(year + yearsAfter, 11, 31),
                                 record->tree, &ctx);
    int last = 0;
    int current = 0;
    int next = CAL_NO_DAY;
    nearestCalendarDays(list, todayDayKey(), &last, &current, &next);
    dayListFree(list);
    record->lastDay = last;
    // In a record 0 stands for no day, so the search's CAL_NO_DAY is translated.
    record->nextDay = next == CAL_NO_DAY ? 0 : next;
    record->status = current != 0 ? 1 : 0;
}

// The login name of the process's user, which the batch library parses under.
const char* processUser() {
    // Looked up once and kept. A failed lookup leaves the name empty, so the next call tries
    // again. The buffer is shared, so callers hold the library lock.
    static char name[256];
    if (name[0] == '\0') {
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[1024];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) {
            // Copying one byte less than the buffer keeps the final zero of the static array, so a
            // long name is cut but still terminated.
            strncpy(name, found->pw_name, sizeof(name) - 1);
        }
    }
    return name;
}

}  // namespace

// Sets up nothing, unlike create: yybuff and yylineno must already be in place, and calerrno is
// not cleared first.
int calparse(CalExprNode** tree) {
    ExprLock lock;
    return calparseUnlocked_(tree);
}

CalExprNode* calCreate(const char* text, const char* user) {
    return create(text, user, true);
}

void freeCalExpr(CalExprNode* tree) {
    freeTree(tree, calReleaseHook);
}

DayList* getCalDays(int from, int to, CalExprNode* tree) {
    ExprLock lock;
    CalEvalCtx_ ctx = daemonCtx();
    return evalCalDays_(from, to, tree, &ctx);
}

// Reports this evaluation's own error: calerrno is cleared before, read after, and then put back
// to what the caller had. On an error the list is freed, so no partial result gets out.
int getCalDaysChecked(int from, int to, CalExprNode* tree, DayList** days) {
    ExprLock lock;
    CalEvalCtx_ ctx = daemonCtx();
    int before = calerrno;
    calerrno = 0;
    *days = evalCalDays_(from, to, tree, &ctx);
    int problem = calerrno;
    calerrno = before;
    if (problem != 0) {
        dayListFree(*days);
        *days = nullptr;
    }
    return problem;
}

// Reads one whole int with blanks or tabs around it, so "  -12 " gives -12. "12x", an empty text
// and 2147483648 give -1 and leave *value alone.
int calReadInt(const char* text, int* value) {
    if (text == nullptr) {
        return -1;
    }
    const char* at = text;
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    // strtoll would skip other white space, such as a newline, and would accept a text without
    // digits as 0. Asking for a digit right after the sign rules out both.
    const char* digits = *at == '-' || *at == '+' ? at + 1 : at;
    if (*digits < '0' || *digits > '9') {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    long long read = strtoll(at, &end, 10);
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (errno != 0 || *end != '\0' || read < INT_MIN || read > INT_MAX) {
        return -1;
    }
    *value = static_cast<int>(read);
    return 0;
}

int calYearInRange(int year) {
    return year >= CAL_FIRST_YEAR && year <= CAL_LAST_YEAR ? 1 : 0;
}

int getCalDaysArray(CalExprNode* tree, int from, int to, int** days) {
    ExprLock lock;
    CalEvalCtx_ ctx = daemonCtx();
    return toArray(evalCalDays_(from, to, tree, &ctx), days);
}

// Needs the list in ascending order, as it stops at the first later day. With 20240004, 20240009
// and 20240014 and the day 20240009, last is 20240004, current 20240009 and next 20240014. Sides
// without a day stay 0, or CAL_NO_DAY for next.
void nearestCalendarDays(DayList* list, int day, int* last, int* current, int* next) {
    *last = 0;
    *current = 0;
    *next = CAL_NO_DAY;
    for (DayList* d = list; d != nullptr; d = d->next) {
        if (d->day < day) {
            *last = static_cast<int>(d->day);
        } else if (d->day == day) {
            *current = day;
        } else {
            *next = static_cast<int>(d->day);
            break;
        }
    }
}

void calUpdate(CalRecord* record, int day) {
    update(record, day, 1, daemonCtx());
}

CalRecord* calRef(CalRecord* record) {
    if (record == nullptr || record->status == -1) {
        return nullptr;
    }
    ++record->refCount;
    return record;
}

// Frees at once without looking at refCount, so the caller must know that no holder is left. The
// texts and the record must come from malloc; the tree goes through freeCalExpr, which hands back
// the records it refers to.
void freeCalRecord(CalRecord* record) {
    if (record == nullptr) {
        return;
    }
    free(record->id);
    free(record->name);
    free(record->description);
    free(record->expr);
    freeCalExpr(record->tree);
    free(record);
}

// Takes 0 to 12; anything else returns -1 and keeps the old month.
int setCalFyMonth(int month) {
    if (month < 0 || month > 12) {
        return -1;
    }
    g_fyMonth.store(month);
    return 0;
}

int getCalFyMonth(void) {
    return g_fyMonth.load();
}

// The lock is taken here already because processUser fills a shared buffer before create gets to
// its own lock.
CalExprNode* vy_calCreate(const char* text) {
    ExprLock lock;
    return create(text, processUser(), false);
}

DayList* vy_getCalDays(int from, int to, CalExprNode* tree) {
    ExprLock lock;
    CalEvalCtx_ ctx = libraryCtx();
    return evalCalDays_(from, to, tree, &ctx);
}

int vy_getCalDaysArray(CalExprNode* tree, int from, int to, int** days) {
    ExprLock lock;
    CalEvalCtx_ ctx = libraryCtx();
    return toArray(evalCalDays_(from, to, tree, &ctx), days);
}

void vy_calUpdate(CalRecord* record, int day) {
    update(record, day, 2, libraryCtx());
}

// With today in 2024 the window is 20230001 to 20261131, the span vy_calUpdate uses for a day of
// this year. The caller frees the array.
int vy_calWindowDays(CalRecord* record, int** days) {
    *days = nullptr;
    if (record == nullptr) {
        return 0;
    }
    int year = dayKeyYear_(todayDayKey());
    return vy_getCalDaysArray(record->tree, makeDayKey(year - 1, 0, 1),
                              makeDayKey(year + 2, 11, 31), days);
}
