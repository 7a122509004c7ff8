/*
 * Grows a reservation by slots or whole hosts and shrinks it again, keeping two records in step:
 * the entry's allocation vector and the table's planners for each host, which stampOver() updates
 * over a time window. Both directions work in the same order: find the entry, choose hosts, refuse
 * what cannot be done, build a complete new vector, and last change planners and entry. Refusals
 * return -1 with the reason in vyqerrno. Removal first records its decisions in one RemovalMark
 * per allocation. Whole-host reservations take their own path, which counts hosts where the other
 * counts slots.
 */
#include "batchlib/rsv/rsvHosts.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/rsv/rsvPlanner.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/rsv/rsvTable.h"

namespace {

// Either log class is enough here, while advrsv() needs LC_ADVRSV itself: with LC_TRACE alone the
// entry traces appear but the detail messages do not.
bool traceOn() {
    return (logclass & (LC_ADVRSV | LC_TRACE)) != 0;
}

bool advrsv() {
    return (logclass & LC_ADVRSV) != 0;
}

// The decision about one allocation, held at the same index as in entry->alloc. The walks fill
// these in without touching the entry, so a request refused halfway changes no allocation.
struct RemovalMark {
    bool remove = false;
    int stay = 0;
    int removed = 0;
};

// Lets a caller set the error number and leave in one statement, as in return fail(311).
int fail(int number) {
    vyqerrno = number;
    return -1;
}

// The start of a routine that modifies the reservation a request names:
// the entry trace, then the reservation (null when the table has none of
// that id). -1 (vyqerrno 52) for a missing table or request.
int enterModify(const char* name, RsvTimeTbl* table, modRsvRequest* request, RsvEnt** entry) {
    // The trace comes before the argument test, so a call refused with 52 shows in the log as
    // well.
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", name);
    }
    if (table == nullptr || request == nullptr) {
        return fail(52);
    }
    *entry = RsvTimeTbl_getEntry(table, request->rsvId);
    return 0;
}

bool isLocal(const RsvHostData* data) {
    return data->status >= 0;
}

// Whether the host counts as named: in the set (marked as matched), or
// covered by "all" or "allremote".
bool namedHost(hTable* set, const char* host, const RsvHostData* data, int options) {
    // The match depends on the allocation holding the same official name that RsvHostSet_add()
    // used as the key.
    hEnt* h = set != nullptr ? h_getEnt_(set, host) : nullptr;
    if (h != nullptr) {
        // The value is a number kept in the pointer itself, not memory to be freed. The mark stays
        // in the set even when the request is refused later.
        h->hData = reinterpret_cast<void*>(static_cast<intptr_t>(2));
        return true;
    }
    // With both options set, either test is enough. A host with a negative status that is not
    // remote has to be named in the set to count.
    return (isLocal(data) && (options & RSV_RM_ALL)) ||
           (data->isRemote && (options & RSV_RM_ALLREMOTE));
}

// A mark per allocation that keeps all its slots: what a walk that stops
// early does not reach stays as it was.
std::vector<RemovalMark> keepAll(const RsvEnt* entry) {
    std::vector<RemovalMark> marks(static_cast<size_t>(entry->numReses));
    for (int i = 0; i < entry->numReses; ++i) {
        marks[static_cast<size_t>(i)].stay = entry->alloc[i].count;
    }
    return marks;
}

// The allocations not marked for removal, with the slots that stay.
bool keepUnmarked(RsvEnt* entry, const std::vector<RemovalMark>& marks, const char* label) {
    // The new vector is finished before the old one goes, so a false return leaves the entry as it
    // was.
    int left = 0;
    for (const RemovalMark& m : marks) {
        left += m.remove ? 0 : 1;
    }
    // At least one element is asked for, so that a null result means failure and not an empty
    // vector.
    auto* kept = static_cast<RsvAlloc*>(
        rsvAlloc_(static_cast<size_t>(left > 0 ? left : 1), sizeof(RsvAlloc), label));
    if (kept == nullptr) {
        return false;
    }
    int n = 0;
    for (int i = 0; i < entry->numReses; ++i) {
        if (marks[static_cast<size_t>(i)].remove) {
            continue;
        }
        // The struct copy shares the old host string, so it gets its own copy at once; otherwise
        // the name would be lost when the old vector is freed below.
        kept[n] = entry->alloc[i];
        kept[n].host = strdup(entry->alloc[i].host);
        kept[n].count = marks[static_cast<size_t>(i)].stay;
        if (kept[n].host == nullptr) {
            // n counts the finished elements. The one whose strdup() failed has a null host and is
            // left out.
            RsvAlloc_free(&kept, n);
            return false;
        }
        ++n;
    }
    RsvAlloc_free(&entry->alloc, entry->numReses);
    entry->alloc = kept;
    entry->numReses = n;
    return true;
}

// Applies one operation to a host's planners over a window. amount is this function's own copy, so
// whatever ResPlannerList_forWindow() writes through the pointer does not reach the caller.
void stampOver(RsvTimeTbl* table, const RsvEnt* entry, const char* host, const char* window,
               int recurring, ResCellOp op, int amount, int keep) {
    ResPlannerList_forWindow(ResPlannerList_get(table, host), table, host, window, recurring, op,
                             &amount, keep, entry);
}

// Shares new slots among hosts, some of which the reservation may already hold. The first half
// builds the new vector and does everything that can fail; the second changes the planners and the
// entry. False means memory ran out before that second half began.
bool reallocSlots(RsvTimeTbl* table, RsvEnt* entry, const addRsvRequest& request,
                  RsvReservable* hosts, int numHosts) {
    static const char* const kName = "Rsv_reallocwithAddHosts";
    int recurring = (request.options & RsvOpt_Recurring) != 0;
    int minimum = request.procRange[0];
    // A maximum of 0 or less is treated as equal to the minimum.
    int maximum = request.procRange[1] > 0 ? request.procRange[1] : minimum;
    // The hosts walked to find the slots (new ones only when they give any);
    // every one is given its share (perhaps none) below, so each allocation
    // taken out of the planners goes back in.
    std::vector<int> chosen;
    int found = 0;
    int added = 0;
    // The walk stops as soon as the minimum is covered, and the maximum then caps what is handed
    // out. With a range of 4 to 6 and hosts offering 3, 3 and 5, it takes the first two and hands
    // out 6. With a minimum of 4 and no maximum it takes the same two and hands out 3 and 1.
    for (int i = 0; i < numHosts && found < minimum; ++i) {
        if (hosts[i].allocIndex < 0 && hosts[i].slots <= 0) {
            continue;
        }
        chosen.push_back(i);
        found += hosts[i].slots;
        added += hosts[i].allocIndex < 0 ? 1 : 0;
    }
    int amount = maximum < found ? maximum : found;
    // Chosen hosts that the reservation already holds reuse their place, so just the new ones
    // enlarge the vector.
    int size = entry->numReses + added;
    auto* next = static_cast<RsvAlloc*>(
        rsvAlloc_(static_cast<size_t>(size > 0 ? size : 1), sizeof(RsvAlloc), kName));
    if (next == nullptr) {
        return false;
    }
    std::vector<bool> matched(static_cast<size_t>(entry->numReses), false);
    int n = 0;
    for (int i : chosen) {
        int index = hosts[i].allocIndex;
        next[n].host = strdup(hosts[i].host);
        if (next[n].host == nullptr) {
            RsvAlloc_free(&next, n);
            return false;
        }
        // A host already held brings its count and job usage along. Nothing is set here for a new
        // one, so the later addition to a.count relies on rsvAlloc_() giving zeroed elements.
        if (index >= 0) {
            next[n].count = entry->alloc[index].count;
            next[n].runSlots = entry->alloc[index].runSlots;
            next[n].suspSlots = entry->alloc[index].suspSlots;
            matched[static_cast<size_t>(index)] = true;
        }
        ++n;
    }
    // The allocations that were not chosen follow with their contents unchanged. Chosen hosts come
    // first, so the order can change and an index into the old vector must not be used on the new
    // one.
    for (int i = 0; i < entry->numReses; ++i) {
        if (!matched[static_cast<size_t>(i)]) {
            next[n] = entry->alloc[i];
            next[n].host = strdup(entry->alloc[i].host);
            if (next[n].host == nullptr) {
                RsvAlloc_free(&next, n);
                return false;
            }
            ++n;
        }
    }
    // Nothing can fail from here: the planners change.
    int given = 0;
    // next begins with the chosen hosts in the order of chosen, so k fits both.
    for (size_t k = 0; k < chosen.size(); ++k) {
        const RsvReservable& host = hosts[chosen[k]];
        RsvAlloc& a = next[k];
        // An allocation already held is taken out at its old count and put back at its new one: 4
        // slots that gain 3 are subtracted as 4 and added as 7.
        if (host.allocIndex >= 0) {
            stampOver(table, entry, a.host, request.timeWindow, recurring, ResCell_sub, a.count, 1);
        }
        // Once amount is used up the share is 0, and an allocation already held goes back in at
        // its old count.
        int share = host.slots < amount - given ? host.slots : amount - given;
        given += share;
        a.count += share;
        stampOver(table, entry, a.host, request.timeWindow, recurring, ResCell_add, a.count, 1);
    }
    // Until here the entry passed to the stamps still holds its old vector.
    RsvAlloc_free(&entry->alloc, entry->numReses);
    entry->alloc = next;
    entry->numReses = n;
    return true;
}

// Appends up to procRange[0] complete hosts after the present allocations; the maximum plays no
// part. As in reallocSlots(), the planners are stamped after the last step that can fail.
bool reallocWholeHosts(RsvTimeTbl* table, RsvEnt* entry, const addRsvRequest& request,
                       RsvReservable* hosts, int numHosts) {
    int take = numHosts < request.procRange[0] ? numHosts : request.procRange[0];
    int size = entry->numReses + take;
    auto* next = static_cast<RsvAlloc*>(
        rsvAlloc_(static_cast<size_t>(size > 0 ? size : 1), sizeof(RsvAlloc), "Rsv_allocHost"));
    if (next == nullptr) {
        return false;
    }
    for (int i = 0; i < entry->numReses; ++i) {
        // These copies take over the host strings of the old vector. That is why the failure path
        // below frees just the newly copied names, and why the success path releases the old
        // vector with plain free().
        next[i] = entry->alloc[i];
    }
    for (int i = 0; i < take; ++i) {
        RsvAlloc& a = next[entry->numReses + i];
        a.host = strdup(hosts[i].host);
        if (a.host == nullptr) {
            for (int j = 0; j < i; ++j) {
                free(next[entry->numReses + j].host);
            }
            free(next);
            return false;
        }
        a.count = hosts[i].slots;
    }
    int recurring = (request.options & RsvOpt_Recurring) != 0;
    for (int i = 0; i < take; ++i) {
        RsvAlloc& a = next[entry->numReses + i];
        stampOver(table, nullptr, a.host, request.timeWindow, recurring, ResCell_reserveWholeHost,
                  a.count, 1);
    }
    free(entry->alloc);
    entry->alloc = next;
    entry->numReses = size;
    return true;
}

// The host data of a reserved host; null, said in the log, for a host the
// configuration no longer has.
RsvHostData* reservedHostData(const char* caller, const RsvEnt* entry, const RsvAlloc& a) {
    RsvHostData* data = rsvHostData_(a.host);
    if (data == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: host <%s> reserved by reservation <%s> no longer exists. Configuration "
                  "changed?",
                  caller, a.host, entry->rsvId);
    }
    return data;
}

}  // namespace

// Enters a host under its official name, so that two spellings with one official name share an
// entry. Adding a host again returns 0 and leaves its value alone, even a 2 from an earlier match.
// Errors are 52 for a missing argument, 23 when no official name is found and 55 when the table
// gives no entry.
int RsvHostSet_add(hTable* set, const char* host) {
    if (set == nullptr || host == nullptr) {
        return fail(52);
    }
    char* official = rsvOfficialName_(host);
    if (official == nullptr) {
        return fail(23);
    }
    int isNew = 0;
    hEnt* h = h_addEnt_(set, official, &isNew);
    free(official);
    if (h == nullptr) {
        return fail(55);
    }
    if (isNew) {
        h->hData = reinterpret_cast<void*>(static_cast<intptr_t>(1));
    }
    return 0;
}

// Adds what request->add asks for and returns 0, or -1 on failure: 311 for an unknown reservation,
// 190 (slots) or 660 (whole hosts) when the minimum cannot be met, 55 when the new vector cannot
// be built.
int RsvTimeTbl_modEntrywithAddHosts(RsvTimeTbl* table, modRsvRequest* request) {
    static const char* const kName = "RsvTimeTbl_modEntrywithAddHosts";
    RsvEnt* entry = nullptr;
    if (enterModify(kName, table, request, &entry) < 0) {
        return -1;
    }
    if (entry == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: reservation <%s> is not found", kName,
                  request->rsvId != nullptr ? request->rsvId : "");
        return fail(311);
    }
    // The hosts join the reservation's own window: a request that names none
    // is answered over it.
    addRsvRequest asked = request->add;
    if (asked.timeWindow == nullptr || *asked.timeWindow == '\0') {
        asked.timeWindow = entry->timeWindow;
        // asked is a copy, so the caller's request stays as it came. The recurring bit has to come
        // from the reservation along with the window, because the two are stamped together; the
        // other option bits stay as asked.
        asked.options = (asked.options & ~RsvOpt_Recurring) | (entry->options & RsvOpt_Recurring);
    }
    RsvReservable* hosts = nullptr;
    int numHosts = 0;
    int total = RsvTimeTbl_getReservableAlloc(table, &asked, &numHosts, &hosts, entry);
    // No error number is set here, so the caller sees whatever RsvTimeTbl_getReservableAlloc()
    // left in vyqerrno.
    if (total < 0) {
        return -1;
    }
    int wholeHost = RsvEnt_isWholeHost_(entry);
    if (total < asked.procRange[0]) {
        RsvReservable_free(&hosts, numHosts);
        return fail(wholeHost ? 660 : 190);
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "Rsv_reallocwithAddHosts");
    }
    bool ok = wholeHost ? reallocWholeHosts(table, entry, asked, hosts, numHosts)
                        : reallocSlots(table, entry, asked, hosts, numHosts);
    // The helpers made their own copies of the host names they keep, so the list can go on success
    // and failure alike.
    RsvReservable_free(&hosts, numHosts);
    return ok ? 0 : fail(55);
}

// Removes free slots, or named hosts without jobs, and returns the number of slots taken away. A
// whole-host reservation is passed on and yields a number of hosts instead. One walk fills the
// marks, the checks after it may still refuse, and the entry and planners change at the end.
int RsvTimeTbl_modEntryWithRmHosts(RsvTimeTbl* table, modRsvRequest* request, hTable* set,
                                   int options) {
    static const char* const kName = "RsvTimeTbl_modEntryWithRmHosts";
    RsvEnt* entry = nullptr;
    if (enterModify(kName, table, request, &entry) < 0) {
        return -1;
    }
    if (entry == nullptr) {
        if (advrsv()) {
            vy_syslog(LOG_DEBUG, "%s: rsvId <%s>  not found", kName,
                      request->rsvId != nullptr ? request->rsvId : "");
        }
        return fail(311);
    }
    // With no allocations there is nothing to remove: 327 when RsvOpt_Empty is set, 311 otherwise.
    if (entry->numReses == 0) {
        if (entry->options & RsvOpt_Empty) {
            return fail(327);
        }
        vy_syslog(LOG_DEBUG, "%s: rsvId <%s> has no allocation", kName, entry->rsvId);
        return fail(311);
    }
    if (RsvEnt_isWholeHost_(entry)) {
        return RsvTimeTbl_modHostARWithRmHosts(table, entry, request, set, options);
    }
    bool named = (options & RSV_RM_NAMED) != 0;
    bool number = (options & RSV_RM_NUMBER) != 0;
    int minimum = request->add.procRange[0];
    int maximum = request->add.procRange[1];
    int reserved = 0;
    for (int i = 0; i < entry->numReses; ++i) {
        reserved += entry->alloc[i].count;
    }
    int toRemove = 0;
    // The target is the maximum when there is one, else the minimum. The minimum has to fit in
    // what is reserved, while the maximum is cut to fit: with 10 slots reserved, a range of 4 to
    // 20 gives a target of 10.
    if (number) {
        if (minimum > 0 && minimum > reserved) {
            vy_syslog(LOG_DEBUG,
                      "%s: rsvId <%s> has <%d> slots while requested to remove minNumProcs <%d>",
                      kName, entry->rsvId, reserved, minimum);
            return fail(190);
        }
        toRemove = minimum;
        if (maximum > 0) {
            toRemove = maximum;
            if (toRemove > reserved) {
                vy_syslog(
                    LOG_DEBUG,
                    "%s: rsvId <%s> has <%d> slots while requested to remove maxNumProcs <%d>",
                    kName, entry->rsvId, reserved, maximum);
                toRemove = reserved;
            }
        }
        if (advrsv()) {
            vy_syslog(LOG_DEBUG, "%s: rsvId <%s> min <%d> max <%d> nRequested <%d> nReserved <%d>",
                      kName, entry->rsvId, minimum, maximum, toRemove, reserved);
        }
    }
    std::vector<RemovalMark> marks = keepAll(entry);
    int still = toRemove;
    int totalCount = 0;
    int totalUsed = 0;
    bool blocked = false;
    bool anyNamed = false;
    bool sawLocal = false;
    bool sawRemote = false;
    for (int i = 0; i < entry->numReses; ++i) {
        RsvAlloc& a = entry->alloc[i];
        RemovalMark& mark = marks[static_cast<size_t>(i)];
        RsvHostData* data = reservedHostData(kName, entry, a);
        // A host the configuration has lost keeps its allocation, because its mark still says to
        // keep all slots.
        if (data == nullptr) {
            continue;
        }
        if (named) {
            // Noted before the name test, so these flags describe the hosts of the reservation and
            // not just the requested ones.
            sawLocal = sawLocal || isLocal(data);
            sawRemote = sawRemote || data->isRemote != 0;
            if (!namedHost(set, a.host, data, options)) {
                if (advrsv()) {
                    vy_syslog(LOG_DEBUG, "%s: skipping host <%s>, not requested", kName, a.host);
                }
                continue;
            }
            anyNamed = true;
        }
        int used = a.runSlots + a.suspSlots;
        if (number) {
            // The name test has already run for this host, so anyNamed stays right after the
            // target is met. totalCount and totalUsed cover just the hosts visited until then.
            if (still == 0) {
                continue;
            }
            // Takes what is free on this host, up to what is still wanted. With 8 slots, 3 in use
            // and 6 wanted, 5 go, 3 stay and still drops to 1. The allocation itself goes when
            // nothing stays.
            int free = a.count - used;
            totalCount += a.count;
            totalUsed += used;
            int give = free < still ? free : still;
            // More slots in use than reserved would make free negative, and subtracting that would
            // raise still.
            if (give < 0) {
                give = 0;
            }
            mark.removed = give;
            mark.stay = a.count - give;
            still -= give;
            mark.remove = mark.stay == 0;
        } else if (named) {
            if (used == 0) {
                mark.removed = a.count;
                mark.stay = 0;
                mark.remove = true;
            } else {
                // Without a number, a named host goes whole or not at all. The walk continues, so
                // that the checks for unmatched names can answer before this one does.
                blocked = true;
            }
        }
    }
    if (named) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "Rsv_rmHosts_checkHostsInRsv");
            if (set == nullptr || h_tabEmpty_(set)) {
                vy_syslog(LOG_DEBUG, "%s: empty task tab", "Rsv_rmHosts_checkHostsInRsv");
            }
        }
        // The request has to match something: at least one named host, and a remote or local host
        // in the reservation when that whole group was asked for.
        if (!anyNamed || ((options & RSV_RM_ALLREMOTE) && !sawRemote) ||
            ((options & RSV_RM_ALL) && !sawLocal)) {
            return fail(327);
        }
        if (!number) {
            if ((options & RSV_RM_ALL) && (options & RSV_RM_ALLREMOTE)) {
                return fail(317);
            }
            if (blocked) {
                return fail(330);
            }
        }
    }
    int removed = 0;
    int flagged = 0;
    for (const RemovalMark& m : marks) {
        flagged += m.remove ? 1 : 0;
        removed += m.removed;
    }
    if (number) {
        removed = toRemove - still;
        // Jobs stand in the way here: the visited hosts hold enough slots, but too many are in
        // use. Wanting 6 from hosts with 10 slots, 5 of them in use, yields 5 and ends with 330,
        // even if the minimum is 4.
        if (totalUsed > 0 && toRemove <= totalCount && (removed < toRemove || removed == 0)) {
            return fail(330);
        }
        // A short result passes when it reaches the minimum. With a range of 4 to 6 and idle named
        // hosts holding 5 slots in all, those 5 are removed. A target of 0 removes nothing and
        // gets 190.
        if (removed < 1 || (still > 0 && minimum > 0 && removed < minimum)) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG, "%s: Not enough processors", kName);
            }
            return fail(190);
        }
        // At least one slot has to stay in the reservation.
        if (removed >= reserved) {
            return fail(317);
        }
    } else if (flagged == 0) {
        // Reached when neither names nor a number were given, since nothing is marked then.
        return fail(327);
    }
    // At least one allocation has to stay too, so names that cover the whole reservation end here.
    if (flagged >= entry->numReses) {
        return fail(317);
    }
    int recurring = (entry->options & RsvOpt_Recurring) != 0;
    std::vector<RemovalMark> before = marks;
    // keepUnmarked() frees the entry's vector, yet the stamps still need the names of the dropped
    // hosts, so a full copy is taken first.
    RsvAlloc* old = RsvEnt_DupAllocVector(entry);
    if (old == nullptr || !keepUnmarked(entry, marks, kName)) {
        // A failed keepUnmarked() leaves numReses alone, so the count still fits old.
        RsvAlloc_free(&old, entry->numReses);
        vy_syslog(LOG_ERR, "%s: %s() failed.", kName, "calloc");
        return fail(55);
    }
    for (size_t i = 0; i < before.size(); ++i) {
        // Covers hosts that lose part of their slots as well as those dropped. The amount is what
        // was removed, not the old count.
        if (before[i].removed > 0) {
            stampOver(table, entry, old[i].host, entry->timeWindow, recurring, ResCell_sub,
                      before[i].removed, 0);
        }
    }
    // numReses may be smaller by now; the marks still have the old number of elements.
    RsvAlloc_free(&old, static_cast<int>(before.size()));
    return removed;
}

// The whole-host counterpart: procRange[0] counts hosts here, and a host goes entirely or stays.
// Returns the number of hosts removed, or -1 with vyqerrno set. A missing argument gives 35, where
// the slot routine gives 52.
int RsvTimeTbl_modHostARWithRmHosts(RsvTimeTbl* table, RsvEnt* entry, modRsvRequest* request,
                                    hTable* set, int options) {
    static const char* const kName = "RsvTimeTbl_modHostARWithRmHosts";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering... options = %d", kName, options);
    }
    if (request == nullptr || entry == nullptr || table == nullptr) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: leaving with bad args", kName);
        }
        return fail(35);
    }
    auto leave = [&](int number) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: leaving with error <%d>", kName, number);
        }
        return fail(number);
    };
    bool named = (options & RSV_RM_NAMED) != 0;
    bool number = (options & RSV_RM_NUMBER) != 0;
    bool all = (options & RSV_RM_ALL) != 0;
    bool allRemote = (options & RSV_RM_ALLREMOTE) != 0;
    int minimum = request->add.procRange[0];
    int setSize = set != nullptr ? set->numEnts : 0;
    if (number) {
        // Fewer names than hosts to remove cannot be enough, unless "all" or "allremote" widens
        // the choice beyond the set.
        if (named && !all && !allRemote && setSize < minimum) {
            vy_syslog(LOG_DEBUG, "%s: -n <%d> -m has <%d> hosts.", kName, minimum, setSize);
            return leave(660);
        }
        if (entry->numReses < minimum) {
            vy_syslog(LOG_DEBUG, "%s: -n <%d> nReserve <%d>. Remove more than reserved", kName,
                      minimum, entry->numReses);
            return leave(664);
        }
    } else if (all && allRemote && named) {
        vy_syslog(LOG_DEBUG, "%s: both 'all' and 'allremote' are specified in -m. Reject request",
                  kName);
        return leave(664);
    }
    std::vector<RemovalMark> marks = keepAll(entry);
    int flagged = 0;
    int inSet = 0;
    bool sawLocal = false;
    bool sawRemote = false;
    // With a number the walk stops once enough hosts are marked: if the first of five is busy and
    // the rest idle, a minimum of 2 marks the second and third. A minimum of 0 marks none and ends
    // in 330.
    for (int i = 0; i < entry->numReses && !(number && flagged >= minimum); ++i) {
        RsvAlloc& a = entry->alloc[i];
        RemovalMark& mark = marks[static_cast<size_t>(i)];
        RsvHostData* data = reservedHostData(kName, entry, a);
        if (data == nullptr) {
            continue;
        }
        int used = a.runSlots + a.suspSlots;
        if (!named) {
            if (used == 0) {
                vy_syslog(LOG_DEBUG1, "%s: host <%s> can be removed", kName, a.host);
                mark.remove = true;
                ++flagged;
            } else {
                vy_syslog(LOG_DEBUG1, "%s: skip host <%s> since it is used", kName, a.host);
            }
            continue;
        }
        sawLocal = sawLocal || isLocal(data);
        sawRemote = sawRemote || data->isRemote != 0;
        if (!namedHost(set, a.host, data, options)) {
            vy_syslog(LOG_DEBUG1, "%s: skip host <%s> since it is not in -m list", kName, a.host);
            continue;
        }
        ++inSet;
        if (used == 0) {
            vy_syslog(LOG_DEBUG1, "%s: host <%s> is in -m list and ok to be removed", kName,
                      a.host);
            mark.remove = true;
            ++flagged;
        } else if (number) {
            // When a number was asked for, a later idle host can make up for this busy one.
            vy_syslog(LOG_DEBUG1,
                      "%s: skip host <%s> since there are running/suspend jobs on it and -n is "
                      "specified",
                      kName, a.host);
        } else {
            vy_syslog(LOG_DEBUG1,
                      "%s: host <%s> in -m but cannot be removed since there are running/suspend "
                      "jobs on it",
                      kName, a.host);
            // Without a number every named host has to go, so the first busy one decides. The
            // marks are local, so leaving in the middle of the walk changes neither entry nor
            // planners.
            return leave(330);
        }
    }
    vy_syslog(LOG_DEBUG1, "%s: nRsvHostInAskedHostSet <%d> nRsvHostToBeRemove <%d> -n <%d>", kName,
              inSet, flagged, minimum);
    // Not tested when a number was given, because that walk may have stopped before it saw all
    // hosts.
    if (named && !number && ((allRemote && !sawRemote) || (all && !sawLocal) || inSet == 0)) {
        return leave(327);
    }
    if (flagged == 0) {
        return leave(330);
    }
    if (number && flagged < minimum) {
        return leave(660);
    }
    // One host has to stay, as in the slot routine, but the error number is 664 here.
    if (flagged >= entry->numReses) {
        return leave(664);
    }
    RsvAlloc* old = RsvEnt_DupAllocVector(entry);
    for (size_t i = 0; i < marks.size(); ++i) {
        marks[i].removed = marks[i].remove ? marks[i].stay : 0;
    }
    if (old == nullptr || !keepUnmarked(entry, marks, kName)) {
        RsvAlloc_free(&old, static_cast<int>(marks.size()));
        vy_syslog(LOG_ERR, "%s: %s() failed.", kName, "calloc/newAlloc");
        return leave(55);
    }
    int recurring = (entry->options & RsvOpt_Recurring) != 0;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].remove) {
            // The host leaves the window entirely, so the cells are cleared and no amount is
            // passed, unlike the ResCell_sub of the slot routine.
            stampOver(table, entry, old[i].host, entry->timeWindow, recurring, ResCell_clear, 0, 0);
        }
    }
    RsvAlloc_free(&old, static_cast<int>(marks.size()));
    return flagged;
}
