/*
 * Applies a modification to one reservation and keeps the weekly planners of its hosts in step.
 * The entry's own fields and the counts it left in the planner cells are changed separately. Cells
 * are found through the entry's current window and disabled dates, so a reservation has to leave
 * the cells before either changes and go back in afterwards. Rsv_chkupdRsv4NewTimeWindow therefore
 * takes the old window from the entry and must run before RsvEnt_updateWithMod stores the new one.
 */
#include "batchlib/rsv/rsvModify.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvPlanner.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

bool traceOn() {
    return (logclass & (LC_ADVRSV | LC_TRACE)) != 0;
}

bool advrsv() {
    return (logclass & LC_ADVRSV) != 0;
}

struct ParamBit {
    const char* name;
    int bit;
};
const ParamBit kParamBits[] = {{"queues", RsvOpt_Queues},
                               {"pre", RsvOpt_Pre},
                               {"pretime", RsvOpt_PreTime},
                               {"post", RsvOpt_Post},
                               {"posttime", RsvOpt_PostTime}};
constexpr int kAllParamBits =
    RsvOpt_Queues | RsvOpt_Pre | RsvOpt_PreTime | RsvOpt_Post | RsvOpt_PostTime;

// Gives 0 for a null or unlisted name, which adds nothing to a mask.
int bitOf(const char* name) {
    for (const ParamBit& p : kParamBits) {
        if (name != nullptr && strcmp(name, p.name) == 0) {
            return p.bit;
        }
    }
    return 0;
}

// A null text stays null and counts as copied. After a false result the target may be partly
// filled; the caller releases it with its list.
bool copyParam(paramEntry* to, const paramEntry& from) {
    to->flags = from.flags;
    to->key = from.key != nullptr ? strdup(from.key) : nullptr;
    to->value = from.value != nullptr ? strdup(from.value) : nullptr;
    to->extra = from.extra != nullptr ? strdup(from.extra) : nullptr;
    return (from.key == nullptr || to->key != nullptr) &&
           (from.value == nullptr || to->value != nullptr) &&
           (from.extra == nullptr || to->extra != nullptr);
}

// The request's parameters first, then the entry's that the request does not
// replace. False when memory runs out (the entry keeps its list).
bool mergeParams(RsvEnt* entry, const paramList* request, int m) {
    // Enough for both lists if nothing is replaced.
    int size = request->numParams + entry->params.numParams;
    paramList merged{};
    merged.timeStamp = strdup(entry->params.timeStamp != nullptr ? entry->params.timeStamp : "");
    merged.params = static_cast<paramEntry*>(rsvAlloc_(static_cast<size_t>(size > 0 ? size : 1),
                                                       sizeof(paramEntry), "RsvEnt_updateWithMod"));
    if (merged.timeStamp == nullptr || merged.params == nullptr) {
        freeParamList(&merged);
        return false;
    }
    int options = entry->options;
    int named = 0;
    for (int i = 0; i < request->numParams; ++i) {
        // numParams goes up before the outcome is known, so freeParamList also reaches the texts
        // of a half-copied parameter.
        if (!copyParam(&merged.params[merged.numParams++], request->params[i])) {
            freeParamList(&merged);
            return false;
        }
        int bit = bitOf(request->params[i].key);
        options |= bit;
        named |= bit;
    }
    for (const ParamBit& p : kParamBits) {
        if ((m & p.bit) && !(named & p.bit)) {
            options &= ~p.bit;
            break;
        }
    }
    for (int i = 0; i < entry->params.numParams; ++i) {
        int bit = bitOf(entry->params.params[i].key);
        // A name whose bit is set in m is dropped, whether or not the request brought a new value.
        // With pre set, an entry holding queues and pre ends up with the request's pre, then its
        // own queues. Names without a bit are carried over.
        if (bit != 0 && (m & bit)) {
            continue;
        }
        if (!copyParam(&merged.params[merged.numParams++], entry->params.params[i])) {
            freeParamList(&merged);
            return false;
        }
    }
    freeParamList(&entry->params);
    // The entry takes over merged's pointers, so merged must not be freed after this.
    entry->params = merged;
    entry->options = options;
    return true;
}

// The entry's cells out of (or back into) the planners over its window.
void unstamp(RsvTimeTbl* table, RsvEnt* entry) {
    // Whole-host cells hold an assigned limit and can be cleared; a slot reservation takes away
    // just its own count and leaves that of others. Keep is 0 since a week without a planner has
    // nothing to take out.
    rsvStampEntry_(table, entry, RsvEnt_isWholeHost_(entry) ? ResCell_clear : ResCell_sub, 0);
}

void restamp(RsvTimeTbl* table, RsvEnt* entry) {
    rsvStampEntry_(table, entry,
                   RsvEnt_isWholeHost_(entry) ? ResCell_reserveWholeHost : ResCell_add, 0);
}

int keyOf(const RsvDate& date) {
    return rsvDateKey_(&date);
}

// Whether two ranges of days overlap or touch.
bool joins(const RsvDisabledDuration* a, const RsvDisabledDuration* b) {
    // The added day makes neighbours count: March 1-5 and March 6-8 join, March 1-5 and March 7-8
    // stay apart.
    return keyOf(a->start) <= addDaysToDayKey(keyOf(b->end), 1) &&
           addDaysToDayKey(keyOf(a->end), 1) >= keyOf(b->start);
}

// Keeps the list sorted by start, with at least one day between ranges. Takes ownership of added,
// which ends up linked or freed. Returns 0, 55 when the list cannot be created, or 325 when an
// existing range already covers the new one.
int insertDuration(RsvEnt* entry, RsvDisabledDuration* added) {
    if (advrsv()) {
        vy_syslog(LOG_DEBUG, "%s: adding a disabled duration %d/%d/%d-%d/%d/%d to reservation %s",
                  "addDurationToDisabledList", added->start.year, added->start.mon,
                  added->start.mday, added->end.year, added->end.mon, added->end.mday,
                  entry->rsvId != nullptr ? entry->rsvId : "");
    }
    auto* node = reinterpret_cast<vyListEntry*>(added);
    if (entry->disabledDurations == nullptr) {
        entry->disabledDurations = listCreate("disabled durations");
        if (entry->disabledDurations == nullptr) {
            free(added);
            return 55;
        }
        listInsertEntryAtBack(entry->disabledDurations, node);
        return 0;
    }
    vyList* list = entry->disabledDurations;
    auto* head = reinterpret_cast<vyListEntry*>(list);
    int addedStart = keyOf(added->start);
    int addedEnd = keyOf(added->end);
    vyListEntry* before = head;
    for (vyListEntry* e = list->forw; e != head; e = e->forw) {
        auto* d = reinterpret_cast<RsvDisabledDuration*>(e);
        if (keyOf(d->start) <= addedStart && keyOf(d->end) >= addedEnd) {
            free(added);
            return 325;
        }
        // Stops at the first range starting two or more days after the new end. One starting on
        // the very next day is passed over, so it lies before the new node, where the joining loop
        // looks.
        if (keyOf(d->start) > addedEnd && keyOf(d->start) != addDaysToDayKey(addedEnd, 1)) {
            before = e;
            break;
        }
    }
    if (before == head) {
        listInsertEntryAtBack(list, node);
    } else {
        listInsertEntryBefore(list, before, node);
    }
    // The ranges before the new one that overlap or touch it join it.
    vyListEntry* e = node->back;
    // Adding 4-8 to 1-3, 5-6, 10-12 places it before 10-12; going back, 5-6 is swallowed and 1-3
    // moves the start to 1, leaving 1-8 and 10-12.
    while (e != head) {
        vyListEntry* previous = e->back;
        auto* d = reinterpret_cast<RsvDisabledDuration*>(e);
        if (joins(d, added)) {
            if (keyOf(d->start) < keyOf(added->start)) {
                added->start = d->start;
            }
            if (keyOf(d->end) > keyOf(added->end)) {
                added->end = d->end;
            }
            listRemoveEntry(list, e);
            free(e);
        }
        e = previous;
    }
    return 0;
}

}  // namespace

// Changes the entry's fields alone; no planner cell is touched. A failed allocation keeps the old
// text or parameter list, and the remaining changes still go ahead.
void RsvEnt_updateWithMod(RsvEnt* entry, modRsvRequest* request) {
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", "RsvEnt_updateWithMod");
    }
    if (entry == nullptr || request == nullptr) {
        return;
    }
    addRsvRequest& add = request->add;
    int m = add.options;
    // A reference, so mergeParams, which writes entry->options itself, and the steps here work on
    // the same word.
    int& e = entry->options;
    // The user and group bits are replaced as a pair: one that the request leaves out goes away.
    // Without ChangeUsers both keep their values.
    if (m & RsvOpt_ChangeUsers) {
        e = (e & ~(RsvOpt_User | RsvOpt_Group)) | RsvOpt_ChangeUsers |
            (m & (RsvOpt_User | RsvOpt_Group));
    } else {
        e &= ~RsvOpt_ChangeUsers;
    }
    if (add.PKVPs != nullptr && (m & kAllParamBits)) {
        if (!mergeParams(entry, add.PKVPs, m)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "RsvEnt_updateWithMod", "calloc");
        }
    }
    // The two bits exclude each other; 0x2000000 wins if both are requested, and with neither the
    // entry keeps what it had.
    if (m & 0x2000000) {
        e = (e | 0x2000000) & ~0x1000000;
    } else if (m & 0x1000000) {
        e = (e | 0x1000000) & ~0x2000000;
    }
    if ((m & RsvOpt_TimeWindow) && add.timeWindow != nullptr) {
        char* window = strdup(add.timeWindow);
        if (window != nullptr) {
            free(entry->timeWindow);
            entry->timeWindow = window;
            // The duration is derived from the window text and has to change with it.
            entry->duration = RsvTimeWindow_duration_(window);
        }
        e |= RsvOpt_TimeWindow;
    } else {
        e &= ~RsvOpt_TimeWindow;
    }
    if (m & RsvOpt_StateSelect) {
        e |= RsvOpt_StateSelect;
        // Another exclusive pair: StateSelect without 0x100 means 0x40.
        e = (m & 0x100) ? ((e | 0x100) & ~0x40) : ((e | 0x40) & ~0x100);
    } else {
        e &= ~RsvOpt_StateSelect;
    }
    if ((m & RsvOpt_Description) && add.text2 != nullptr) {
        char* description = strdup(add.text2);
        if (description != nullptr) {
            free(entry->description);
            entry->description = description;
        }
    }
    // These bits follow the latest request both ways: one it lacks is cleared even if an earlier
    // request had set it.
    const int carried = RsvOpt_Disable | RsvOpt_AddResources | RsvOpt_RemoveResources;
    e = (e & ~carried) | (m & carried);
    if (entry->timeWindow != nullptr && *entry->timeWindow != '\0' && entry->numReses > 0) {
        e &= ~RsvOpt_Empty;
    }
}

void RsvEnt_cleanModOptFlag(RsvEnt* entry) {
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: enter...", "RsvEnt_cleanModOptFlag");
    }
    if (entry != nullptr) {
        entry->modFlags &= ~RSV_MOD_ALLOC_CHANGED;
    }
}

// The first pass takes the reservation out of its old window and tests the new one host by host;
// the second stamps the new window if apply is set. The old cells are not put back here, even with
// apply 0 or after a refusal, so the table passed in is changed either way. The caller replaces
// the entry's timeWindow.
int Rsv_chkupdRsv4NewTimeWindow(RsvTimeTbl* table, RsvEnt* entry, const char* window, int apply) {
    static const char* const kName = "Rsv_chkupdRsv4NewTimeWindow";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", kName);
    }
    if (table == nullptr || entry == nullptr || window == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    int wholeHost = RsvEnt_isWholeHost_(entry);
    int recurring = (entry->options & RsvOpt_Recurring) != 0;
    for (int i = 0; i < entry->numReses; ++i) {
        RsvAlloc& a = entry->alloc[i];
        int count = a.count;
        // Taken out first, so the reservation does not count against itself where the old and new
        // windows overlap.
        ResPlannerList_forWindow(ResPlannerList_get(table, a.host), table, a.host,
                                 entry->timeWindow, recurring,
                                 wholeHost ? ResCell_clear : ResCell_sub, &count, 0, entry);
        if (advrsv()) {
            vy_syslog(LOG_DEBUG1,
                      "%s: clear reservation <%s> reserved slots on host <%s> in time window <%s> ",
                      kName, entry->rsvId, a.host, entry->timeWindow);
        }
        RsvHostData* data = rsvHostData_(a.host);
        if (data == nullptr) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG, "%s: failed to get hData for host <%s>", kName, a.host);
            }
            vyqerrno = 23;
            return -1;
        }
        RsvPlannerSummary summary{};
        Rsv_getPlannerSummary(table, a.host, window, recurring, entry, &summary);
        if (wholeHost) {
            // A whole host needs the entire window free; one cell with slots or a whole-host mark
            // refuses it.
            if (summary.numNonExclReserved + summary.numExclReserved > 0) {
                if (advrsv()) {
                    vy_syslog(LOG_DEBUG,
                              "%s: host <%s> cannot be entirely reserved in time window <%s>: "
                              "numNonExclReserved <%d> numExclReserved <%d> numFree <%d>",
                              kName, a.host, window, summary.numNonExclReserved,
                              summary.numExclReserved, summary.numFree);
                }
                vyqerrno = 661;
                return -1;
            }
            continue;
        }
        if (summary.numExclReserved > 0) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG,
                          "%s: host <%s> is entirely reserved in the specified time window <%s>",
                          kName, a.host, window);
            }
            vyqerrno = 190;
            return -1;
        }
        int max = rsvMaxReserved_(table, a.host, window, recurring, entry);
        if (max > 0 && (entry->options & RsvOpt_System)) {
            vyqerrno = 190;
            return -1;
        }
        // The busiest cell decides for the whole window. With maxJobs 8 and a peak of 5, a count
        // of 3 passes and 4 is refused.
        if (data->maxJobs - max < a.count) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG,
                          "%s: host <%s> hData.maxJobs <%d> maxRsv <%d> alloc.count <%d> , less "
                          "than what I want and modification failed",
                          kName, a.host, data->maxJobs, max, a.count);
            }
            vyqerrno = 190;
            return -1;
        }
    }
    // Stamping waits until all hosts have passed, so a refusal above leaves none of them holding
    // the new window.
    for (int i = 0; apply && i < entry->numReses; ++i) {
        RsvAlloc& a = entry->alloc[i];
        ResPlannerList* list = ResPlannerList_get(table, a.host);
        if (wholeHost) {
            RsvHostData* data = rsvHostData_(a.host);
            if (data == nullptr) {
                vyqerrno = 23;
                return -1;
            }
            int limit = rsvHostLimit_(data);
            // The allocation follows the host's present limit: a count of 8 with a limit now 12
            // makes both cells and count 12 and flags the entry. Keep is 1 so that planners made
            // for new weeks stay in the list and the stamp lasts.
            ResPlannerList_forWindow(list, table, a.host, window, recurring,
                                     ResCell_reserveWholeHost, &limit, 1, entry);
            if (limit != a.count) {
                if (advrsv()) {
                    vy_syslog(LOG_DEBUG,
                              "%s: host <%s> MXJ change. Update reservation <%s> on this host "
                              "from <%d> to <%d>",
                              kName, a.host, entry->rsvId, a.count, limit);
                }
                a.count = limit;
                entry->modFlags |= RSV_MOD_ALLOC_CHANGED;
            }
        } else {
            int count = a.count;
            ResPlannerList_forWindow(list, table, a.host, window, recurring, ResCell_add, &count, 1,
                                     entry);
        }
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: leave...", kName);
    }
    return 0;
}

// Owns duration from the call on: it is freed on bad arguments or a refusal, and otherwise linked
// in the entry's list.
int RsvTimeTbl_addDurationToDisabledList(RsvTimeTbl* table, RsvEnt* entry,
                                         RsvDisabledDuration* duration) {
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", "RsvTimeTbl_addDurationToDisabledList");
    }
    if (table == nullptr || entry == nullptr || duration == nullptr ||
        (entry->options & RsvOpt_Recurring) == 0) {
        free(duration);
        vyqerrno = 52;
        return -1;
    }
    // Has to come before the list changes. Stamping skips disabled days, so removal with the new
    // list would leave counts on the days just disabled.
    unstamp(table, entry);
    int rc = insertDuration(entry, duration);
    // Back in with the days now disabled, or as before after a refusal.
    restamp(table, entry);
    if (rc != 0) {
        vyqerrno = rc;
        return -1;
    }
    return 0;
}

void Rsv_updateAlloc4HostAR(RsvTimeTbl* table, RsvEnt* entry, RsvAlloc* alloc, int amount) {
    static const char* const kName = "Rsv_updateAlloc4HostAR";
    if (advrsv()) {
        vy_syslog(LOG_DEBUG1, "%s: entering...", kName);
    }
    if (table == nullptr || entry == nullptr || alloc == nullptr) {
        return;
    }
    if (amount < 0) {
        vy_syslog(LOG_DEBUG, "%s: new amount <%d> seems invalid. Don't update", kName, amount);
        return;
    }
    // Cells are assigned, not added to, so the old amount needs no removal. The stored count is
    // what planners made later for a recurring reservation are stamped with.
    alloc->count = amount;
    ResPlannerList_forWindow(ResPlannerList_get(table, alloc->host), table, alloc->host,
                             entry->timeWindow, (entry->options & RsvOpt_Recurring) != 0,
                             ResCell_reserveWholeHost, &amount, 0, entry);
}
