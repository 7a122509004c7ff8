/*
 * Keeps for each host a list of weekly grids of ten-minute cells, each with the slots reserved and
 * a whole-host mark. ResPlannerList_get finds or creates the list, ResPlannerList_forWindow picks
 * the planners a window concerns, and ResPlanner_applyWindow runs a ResCell operation on the cells
 * inside it. Stamping, clearing, finding a peak and summarizing thus share one path and differ in
 * the operation and its argument. A list starts with an undated planner for recurring
 * reservations; dated ones join it for the weeks one-off windows touch.
 */
#include "batchlib/rsv/rsvPlanner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

constexpr int kWeekCells = RSV_DAYS * RSV_CELLS;

bool debugOn() {
    return (logclass & (LC_ADVRSV | LC_TRACE)) != 0;
}

// The list is circular and its head stands in as an entry: a walk ends on coming back to it, at
// once if the list is empty.
vyListEntry* headOf(vyList* list) {
    return reinterpret_cast<vyListEntry*>(list);
}

// Without a week the start date stays as rsvAlloc_ leaves it; ResPlanner_applyWindow takes a start
// year of 0 to mean undated.
ResPlanner* newPlanner(const char* host, const RsvWeek* week) {
    auto* planner = static_cast<ResPlanner*>(rsvAlloc_(1, sizeof(ResPlanner), "ResPlanner_new"));
    if (planner == nullptr) {
        return nullptr;
    }
    // The fixed text takes 35 characters and the terminator one, so 48 is enough beside the host
    // name.
    size_t size = strlen(host) + 48;
    planner->name = static_cast<char*>(malloc(size));
    if (planner->name == nullptr) {
        free(planner);
        return nullptr;
    }
    snprintf(planner->name, size, "Resource Weekly Planner for host <%s>", host);
    if (week != nullptr) {
        planner->week = *week;
    }
    return planner;
}

// The planner must be unlinked already, or never have been in a list.
void freePlanner(vyListEntry* planner) {
    free(reinterpret_cast<ResPlanner*>(planner)->name);
    free(planner);
}

// Cells from (day1, cell1) up to before (day2, cell2), days 0 to 6.
void visit(ResPlanner* planner, int day1, int cell1, int day2, int cell2, ResCellOp op, void* arg) {
    // Day and cell become one running index, so a stretch over several days is a single loop. An
    // end cell of RSV_CELLS means the end of that day; a start at or after the end visits nothing.
    int from = std::max(0, day1 * RSV_CELLS + cell1);
    int to = std::min(kWeekCells, day2 * RSV_CELLS + cell2);
    for (int i = from; i < to; ++i) {
        op(&planner->cells[i / RSV_CELLS][i % RSV_CELLS], arg);
    }
}

struct WeekPoint {
    int day = 0;
    int cell = 0;
    int hour = 0;
    int minute = 0;
};

// A daily window whose start is later in the day than its end runs over
// midnight.
bool laterInDay(const WeekPoint& a, const WeekPoint& b) {
    // Compares clock times and not cells, because rounding can put different minutes in one cell.
    return a.hour > b.hour || (a.hour == b.hour && a.minute > b.minute);
}

bool readPoint(const char* text, bool isEnd, WeekPoint* point) {
    // This text stands for the edge of the week: its beginning as a start, the end of day 6 as an
    // end.
    if (strcmp(text, "0:0:0") == 0) {
        *point = isEnd ? WeekPoint{6, RSV_CELLS, 0, 0} : WeekPoint{};
        return true;
    }
    if (!RsvTime_parseWeekTime(text, &point->day, &point->hour, &point->minute)) {
        return false;
    }
    // A start rounds down and an end up, so a partly used cell is reserved whole: 9:05 to 9:15
    // gives 54 and 56, which visits cells 54 and 55. An end at exactly 9:10 gives 55.
    point->cell =
        isEnd ? point->hour * 6 + (point->minute + 9) / 10 : point->hour * 6 + point->minute / 10;
    return true;
}

// The week of the given Sunday day key.
void weekOfSunday(int sunday, RsvWeek* week) {
    rsvDateFromKey_(sunday, &week->start);
    rsvDateFromKey_(addDaysToDayKey(sunday, 6), &week->end);
}

ResPlanner* findPlanner(ResPlannerList* list, const RsvWeek* week) {
    for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
        auto* planner = reinterpret_cast<ResPlanner*>(e);
        if (ResPlanner_weekEquals(planner, week)) {
            return planner;
        }
    }
    return nullptr;
}

// Names are compared exactly; -1 means the entry does not reserve the host.
int allocIndex(const RsvEnt* entry, const char* host) {
    for (int i = 0; i < entry->numReses; ++i) {
        if (entry->alloc[i].host != nullptr && strcmp(entry->alloc[i].host, host) == 0) {
            return i;
        }
    }
    return -1;
}

// A planner for a week the host's list lacks carries the recurring
// reservations of the host from the start.
void stampRecurring(RsvTimeTbl* table, const char* host, ResPlanner* planner) {
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        auto* other = static_cast<RsvEnt*>(h->hData);
        // One-off reservations are passed over: stamping one with keep creates the planners of its
        // weeks, so a week without a planner has none to add.
        if ((other->options & RsvOpt_Recurring) == 0 || other->timeWindow == nullptr) {
            continue;
        }
        int i = allocIndex(other, host);
        if (i < 0) {
            continue;
        }
        int count = other->alloc[i].count;
        // Whole-host reservations keep their mark here as in every other
        // planner of the host.
        ResCellOp op = RsvEnt_isWholeHost_(other) ? ResCell_reserveWholeHost : ResCell_add;
        // Passing the other entry makes its own disabled days count, not those of the reservation
        // being handled.
        ResPlanner_applyWindow(planner, other->timeWindow, op, &count, other);
    }
}

}  // namespace

// Nothing bounds the count here, so each add needs a later sub with the same number, window and
// disabled days.
void ResCell_add(ResCell* cell, void* n) {
    cell->count += *static_cast<int*>(n);
}

void ResCell_sub(ResCell* cell, void* n) {
    cell->count -= *static_cast<int*>(n);
}

// Only raises the value, so one variable, started at 0 by the callers here, can run over several
// planners.
void ResCell_max(ResCell* cell, void* max) {
    int* value = static_cast<int*>(max);
    if (cell->count > *value) {
        *value = cell->count;
    }
}

// Assigns instead of adding: repeating the stamp changes nothing, but a count already in the cell
// is replaced.
void ResCell_reserveWholeHost(ResCell* cell, void* n) {
    cell->count = *static_cast<int*>(n);
    cell->wholeHost = 1;
}

void ResCell_clear(ResCell* cell, void*) {
    cell->count = 0;
    cell->wholeHost = 0;
}

void ResCell_summarize(ResCell* cell, void* summary) {
    auto* s = static_cast<RsvPlannerSummary*>(summary);
    // The mark is tested first because a whole-host cell can have a count as well. Each cell lands
    // in one counter, so the totals are cells, not slots.
    if (cell->wholeHost) {
        ++s->numExclReserved;
    } else if (cell->count != 0 || cell->reserved != 0) {
        ++s->numNonExclReserved;
    } else {
        ++s->numFree;
    }
}

// Creates the list on first use, so even a lookup can alter the table, which keeps the list. Null
// means a null argument or a failed allocation.
ResPlannerList* ResPlannerList_get(RsvTimeTbl* table, const char* host) {
    if (table == nullptr || host == nullptr) {
        return nullptr;
    }
    hEnt* found = h_getEnt_(table->plannerLists, host);
    if (found != nullptr) {
        return static_cast<ResPlannerList*>(found->hData);
    }
    std::string name = std::string("Planner list for host <") + host + ">";
    vyList* list = listCreate(name.c_str());
    if (list == nullptr) {
        return nullptr;
    }
    ResPlanner* generic = newPlanner(host, nullptr);
    if (generic == nullptr) {
        listDestroy(list, nullptr);
        return nullptr;
    }
    // The undated planner gives recurring reservations a place before any dated week exists.
    listInsertEntryAtBack(list, reinterpret_cast<vyListEntry*>(generic));
    int isNew = 0;
    h_addEnt_(table->plannerLists, host, &isNew)->hData = list;
    return list;
}

// Runs op on one week's cells; arg has to be of the type op expects. A window that cannot be read
// changes nothing. The entry serves to find disabled days and may be null.
void ResPlanner_applyWindow(ResPlanner* planner, const char* weekWindow, ResCellOp op, void* arg,
                            const RsvEnt* entry) {
    if (planner == nullptr || weekWindow == nullptr || op == nullptr) {
        return;
    }
    WeekPoint start;
    WeekPoint end;
    if (strcmp(weekWindow, "0:0:0-0:0:0") == 0) {
        end = WeekPoint{6, RSV_CELLS, 0, 0};
    } else {
        char left[RSV_WINDOW_MAX + 1];
        char right[RSV_WINDOW_MAX + 1];
        if (RsvTimeWindow_split(weekWindow, left, right) != 0 || !readPoint(left, false, &start) ||
            !readPoint(right, true, &end)) {
            return;
        }
    }
    int disabled[7] = {0};
    int previous[7] = {0};
    // Disabled dates need a dated week, so the undated planner is stamped on all days. The week
    // before is looked up too, because a run that began in it can reach into this one.
    if (planner->week.start.year != 0 && entry != nullptr && (entry->options & RsvOpt_Recurring) &&
        entry->disabledDurations != nullptr) {
        RsvWeek_disabledDays(&planner->week, entry, disabled);
        RsvWeek before{};
        weekOfSunday(addDaysToDayKey(rsvDateKey_(&planner->week.start), -7), &before);
        RsvWeek_disabledDays(&before, entry, previous);
    }
    // Day 0 at both ends means a window repeated daily.
    if (start.day == 0 && end.day == 0) {
        bool overnight = laterInDay(start, end);
        int endCell = end.cell;
        // Rounding can make the two parts overlap: 22:05 to 22:01 gives start cell 132 and end
        // cell 133, and cell 132 would be counted twice. The end is cut to 132.
        if (overnight && endCell > start.cell) {
            endCell = start.cell;
        }
        for (int d = 0; d < RSV_DAYS; ++d) {
            if (!overnight) {
                if (!disabled[d]) {
                    visit(planner, d, start.cell, d, endCell, op, arg);
                }
                continue;
            }
            if (!disabled[d]) {
                visit(planner, d, start.cell, d, RSV_CELLS, op, arg);
            }
            // The hours after midnight belong to the run begun the day before, so that day
            // decides; for day 0 it is day 6 of the previous week. With 22:00 to 6:00 and day 2
            // disabled, day 2 from cell 132 and day 3 up to cell 35 are skipped.
            int dayBefore = d == 0 ? previous[6] : disabled[d - 1];
            if (!dayBefore) {
                visit(planner, d, 0, d, endCell, op, arg);
            }
        }
        return;
    }
    // Day 7 is folded onto row 0, the Sunday that starts the week.
    int startDay = start.day % 7;
    int endDay = end.day == 7 ? 0 : end.day;
    // The run passes the week's end. Day 5 20:00 to day 1 6:00 covers row 5 from cell 120 through
    // row 6, then row 0 and row 1 up to cell 35. The second part is the tail of last week's run,
    // hence the test of previous.
    if (endDay < startDay) {
        if (!disabled[startDay]) {
            visit(planner, startDay, start.cell, 6, RSV_CELLS, op, arg);
        }
        if (!previous[startDay]) {
            visit(planner, 0, 0, endDay, end.cell, op, arg);
        }
    } else if (!disabled[startDay]) {
        // The day a run starts on decides for all of it; a disabled day in its middle does not cut
        // it.
        visit(planner, startDay, start.cell, endDay, end.cell, op, arg);
    }
}

// Keep matters for one-off weeks that have no planner: with 1 the planner made stays in the list,
// with 0 it serves this call alone, which suits reading and removing but does not preserve a
// stamp. With a null list or an unreadable window, arg stays as the caller set it.
void ResPlannerList_forWindow(ResPlannerList* list, RsvTimeTbl* table, const char* host,
                              const char* window, int recurring, ResCellOp op, void* arg, int keep,
                              const RsvEnt* entry) {
    if (list == nullptr || window == nullptr || op == nullptr) {
        return;
    }
    // A recurring window is a weekly pattern, so it goes to the list's undated and dated planners
    // alike.
    if (recurring) {
        ResPlannerList_purgeOutdated(list);
        for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
            ResPlanner_applyWindow(reinterpret_cast<ResPlanner*>(e), window, op, arg, entry);
        }
        return;
    }
    char left[RSV_WINDOW_MAX + 1];
    char right[RSV_WINDOW_MAX + 1];
    int64_t start = 0;
    int64_t end = 0;
    if (RsvTimeWindow_split(window, left, right) != 0 || !rsvParseEpoch_(left, &start) ||
        !rsvParseEpoch_(right, &end)) {
        return;
    }
    int startKey = timeToDayKey(static_cast<time_t>(start));
    int endKey = timeToDayKey(static_cast<time_t>(end));
    int weeks = countWeeks(startKey, endKey);
    // Bounds the planners one window can create; no part of a longer window is applied.
    if (weeks > RSV_MAX_ONCE_WEEKS) {
        vy_syslog(LOG_ERR, "%s: time window <%s> spans %d weeks, more than %d; not planned",
                  "ResPlannerList_forWindow", window, weeks, RSV_MAX_ONCE_WEEKS);
        return;
    }
    RsvDate first{};
    rsvDateFromKey_(startKey, &first);
    // wday counts from Sunday: a Wednesday has 3 and goes back three days.
    int sunday = addDaysToDayKey(startKey, -first.wday);
    for (int k = 0; k < weeks; ++k) {
        RsvWeek week{};
        weekOfSunday(addDaysToDayKey(sunday, 7 * k), &week);
        int weekStart = rsvDateKey_(&week.start);
        int weekEnd = rsvDateKey_(&week.end);
        // The real start is used in its own week and the real end in its own; other edges become
        // 0:0:0. Wednesday 10:00 to Tuesday 12:00 of the next week splits into Wednesday 10:00 to
        // the week's end, and the week's start to Tuesday 12:00.
        std::string from = startKey >= weekStart && startKey <= weekEnd
                               ? RsvTime_toWeekTime(static_cast<time_t>(start))
                               : "0:0:0";
        std::string to = endKey >= weekStart && endKey <= weekEnd
                             ? RsvTime_toWeekTime(static_cast<time_t>(end))
                             : "0:0:0";
        std::string weekWindow = from + "-" + to;
        ResPlanner* planner = findPlanner(list, &week);
        bool made = false;
        if (planner == nullptr) {
            planner = newPlanner(host != nullptr ? host : "", &week);
            if (planner == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", "ResPlannerList_forWindow", "calloc");
                return;
            }
            made = true;
            // Done before op runs, so that peaks and summaries see the recurring reservations even
            // in a planner freed below.
            if (table != nullptr && host != nullptr) {
                stampRecurring(table, host, planner);
            }
            if (keep) {
                listInsertEntryAtBack(list, reinterpret_cast<vyListEntry*>(planner));
            }
        }
        ResPlanner_applyWindow(planner, weekWindow.c_str(), op, arg, entry);
        if (made && !keep) {
            freePlanner(reinterpret_cast<vyListEntry*>(planner));
        }
    }
}

int ResPlanner_isOutdated(const ResPlanner*, const RsvWeek*) {
    return 0;
}

void ResPlannerList_purgeOutdated(ResPlannerList* list) {
    if (list == nullptr) {
        return;
    }
    RsvWeek* now = RsvWeek_current();
    vyListEntry* e = list->forw;
    while (e != headOf(list)) {
        // Read first, because the entry may be freed.
        vyListEntry* next = e->forw;
        if (ResPlanner_isOutdated(reinterpret_cast<ResPlanner*>(e), now)) {
            listRemoveEntry(list, e);
            freePlanner(e);
        }
        e = next;
    }
}

int ResPlanner_weekEquals(const ResPlanner* planner, const RsvWeek* week) {
    // A week is known by its first day, so the end is not compared.
    const RsvDate& a = planner->week.start;
    const RsvDate& b = week->start;
    return a.mday == b.mday && a.wday == b.wday && a.mon == b.mon && a.year == b.year;
}

// Adds to the counters, so the caller has to zero the summary first. It is left untouched for a
// host without data.
void Rsv_getPlannerSummary(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                           const RsvEnt* entry, RsvPlannerSummary* summary) {
    static const char* const kName = "Rsv_getPlannerSummary";
    if (table == nullptr || host == nullptr || summary == nullptr ||
        rsvHostData_(host) == nullptr) {
        return;
    }
    // The planner list is looked up under this name; the string is freed here at the end.
    char* official = rsvOfficialName_(host);
    if (official == nullptr) {
        return;
    }
    if (debugOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering for host <%s>", kName, official);
    }
    ResPlannerList_forWindow(ResPlannerList_get(table, official), table, official, window,
                             recurring, ResCell_summarize, summary, 0, entry);
    if (debugOn()) {
        vy_syslog(LOG_DEBUG,
                  "%s: leaving. summary: numExclReserved <%d> numNonExclReserved <%d> numFree <%d>",
                  kName, summary->numExclReserved, summary->numNonExclReserved, summary->numFree);
    }
    free(official);
}

// Yields the peak of single cells, not their sum: 2, 5 and 3 give 5. The entry lends its disabled
// days but is not left out of the count; its own slots must be removed beforehand if they should
// not weigh.
int rsvMaxReserved_(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                    const RsvEnt* entry) {
    int max = 0;
    ResPlannerList_forWindow(ResPlannerList_get(table, host), table, host, window, recurring,
                             ResCell_max, &max, 0, entry);
    return max;
}

int Rsv_getMaxAvailonHost(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                          const RsvEnt* entry) {
    if (table == nullptr || host == nullptr) {
        return 0;
    }
    RsvHostData* data = rsvHostData_(host);
    if (data == nullptr) {
        return 0;
    }
    // Negative when more is reserved than the limit allows. The 0 returned above for an unknown
    // host reads the same as a full one.
    return rsvHostLimit_(data) - rsvMaxReserved_(table, host, window, recurring, entry);
}

// Compares the host's peak with its job limit and reports an excess in the log; no count is
// changed.
void RsvTimeTbl_checkHost(RsvTimeTbl* table, const char* host) {
    static const char* const kName = "RsvTimeTbl_checkHost";
    RsvHostData* data = rsvHostData_(host);
    if (table == nullptr || data == nullptr) {
        return;
    }
    // The whole week of every planner: every cell.
    int max = 0;
    ResPlannerList* list = ResPlannerList_get(table, host);
    for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
        // No entry is passed, so disabled days hide no cell from the peak.
        ResPlanner_applyWindow(reinterpret_cast<ResPlanner*>(e), "0:0:0-0:0:0", ResCell_max, &max,
                               nullptr);
    }
    if (data->maxJobs >= max) {
        return;
    }
    if (data->loadUnavail || (data->status & RSV_HOST_UNAVAIL)) {
        vy_syslog(LOG_WARNING,
                  "%s: More slots reserved in advance reservation than are available because the "
                  "host <%s> status is UNAVAIL. Current MXJ is <%d> and the number of reserved "
                  "slots is <%d> \n",
                  kName, host, data->maxJobs, max);
    } else {
        vy_syslog(LOG_WARNING,
                  "%s: host <%s> has been over-reserved by advance reservations, some jobs may not "
                  "be able to start.  Use vqrsvs(1) command to check the reservations\n",
                  kName, host);
    }
}

void RsvTimeTbl_checkEntries(RsvTimeTbl* table) {
    if (table == nullptr) {
        return;
    }
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        auto* entry = static_cast<RsvEnt*>(h->hData);
        for (int i = 0; i < entry->numReses; ++i) {
            if (rsvHostData_(entry->alloc[i].host) == nullptr) {
                vy_syslog(LOG_ERR,
                          "%s: host <%s> reserved by reservation <%s> not longer exists. "
                          "Configuration changed?",
                          "RsvTimeTbl_checkEntries", entry->alloc[i].host, entry->rsvId);
            }
        }
    }
    // Names are copied out first because RsvTimeTbl_checkHost goes through ResPlannerList_get,
    // which can insert into this table, and the walk should be over by then.
    std::vector<std::string> hosts;
    for (hEnt* h = h_walkFirst_(table->plannerLists, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        hosts.emplace_back(h->keyname);
    }
    for (const std::string& host : hosts) {
        RsvTimeTbl_checkHost(table, host.c_str());
    }
}

// Fills duplicate with the entry and private copies of its hosts' planners, so changes to the
// copied cells do not reach the original table. After -1 the duplicate may be partly filled.
int Rsv_dupTimeTbl4CurrRsv(RsvTimeTbl* table, RsvEnt* entry, RsvTimeTbl* duplicate) {
    static const char* const kName = "Rsv_dupTimeTbl4CurrRsv";
    if (table == nullptr || entry == nullptr || duplicate == nullptr || entry->rsvId == nullptr) {
        return -1;
    }
    if (h_getEnt_(duplicate->nameTbl, entry->rsvId) != nullptr) {
        if (logclass & LC_ADVRSV) {
            vy_syslog(LOG_DEBUG, "%s: The rsvID <%s> is already in duplicated TimeTable", kName,
                      entry->rsvId);
        }
        return -1;
    }
    auto* copy = static_cast<RsvEnt*>(malloc(sizeof(RsvEnt)));
    if (copy == nullptr) {
        return -1;
    }
    *copy = *entry;
    int isNew = 0;
    // The copy is shallow: its id, window, allocations and disabled list are the original's
    // memory. Dropping the copy must not free them, and it must not outlive them.
    h_addEnt_(duplicate->nameTbl, entry->rsvId, &isNew)->hData = copy;
    for (int i = 0; i < entry->numReses; ++i) {
        const char* host = entry->alloc[i].host;
        ResPlannerList* list = ResPlannerList_get(table, host);
        if (list == nullptr) {
            return -1;
        }
        ResPlannerList_purgeOutdated(list);
        // A host may occur once in the allocation; a second occurrence, or a list already in the
        // duplicate, ends the copy here.
        if (h_getEnt_(duplicate->plannerLists, host) != nullptr) {
            vy_syslog(LOG_ERR, "%s: cannot find the planner list of <%s>", kName, host);
            return -1;
        }
        vyList* listCopy = listCreate(list->name);
        if (listCopy == nullptr) {
            vy_syslog(LOG_ERR, "%s: cannot duplicate the planner list of  <%s>", kName, host);
            return -1;
        }
        h_addEnt_(duplicate->plannerLists, host, &isNew)->hData = listCopy;
        for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
            auto* planner = reinterpret_cast<ResPlanner*>(e);
            auto* plannerCopy = static_cast<ResPlanner*>(malloc(sizeof(ResPlanner)));
            if (plannerCopy != nullptr) {
                *plannerCopy = *planner;
                // The struct copy still points to the original's name, so it gets its own text;
                // otherwise freeing both planners would free one string twice. The insertion below
                // sets the list links.
                plannerCopy->name = strdup(planner->name);
            }
            if (plannerCopy == nullptr || plannerCopy->name == nullptr) {
                free(plannerCopy);
                vy_syslog(LOG_ERR, "%s: cannot duplicate the planner list of  <%s>", kName, host);
                return -1;
            }
            listInsertEntryAtBack(listCopy, reinterpret_cast<vyListEntry*>(plannerCopy));
        }
    }
    return 0;
}

// The entry still belongs to the table; a caller must not free it.
RsvEnt* RsvTimeTbl_getEntry(RsvTimeTbl* table, const char* rsvId) {
    if (table == nullptr || rsvId == nullptr) {
        return nullptr;
    }
    hEnt* h = h_getEnt_(table->nameTbl, rsvId);
    return h != nullptr ? static_cast<RsvEnt*>(h->hData) : nullptr;
}

// On success the table takes over entry and pointers to the old one become invalid; on -1 the
// caller still owns it. Planner cells are not adjusted.
int RsvTimeTbl_replaceEntry(RsvTimeTbl* table, const char* rsvId, RsvEnt* entry) {
    if (table == nullptr || rsvId == nullptr) {
        return -1;
    }
    hEnt* h = h_getEnt_(table->nameTbl, rsvId);
    if (h == nullptr) {
        return -1;
    }
    auto* old = static_cast<RsvEnt*>(h->hData);
    // Putting the same entry back must not destroy it.
    if (old != entry) {
        RsvEnt_destroy(old);
        free(old);
    }
    h->hData = entry;
    return 0;
}

void rsvStampEntry_(RsvTimeTbl* table, const RsvEnt* entry, ResCellOp op, int keep) {
    int recurring = (entry->options & RsvOpt_Recurring) != 0;
    for (int i = 0; i < entry->numReses; ++i) {
        // A fresh copy for each host, since op gets a writable pointer. Op has to take an int or
        // ignore its argument, so ResCell_summarize does not fit here.
        int count = entry->alloc[i].count;
        const char* host = entry->alloc[i].host;
        ResPlannerList_forWindow(ResPlannerList_get(table, host), table, host, entry->timeWindow,
                                 recurring, op, &count, keep, entry);
    }
}
