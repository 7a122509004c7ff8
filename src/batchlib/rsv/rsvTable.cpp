/*
 * Keeps reservations in a table by id, together with per-host planners that record the slots taken
 * over a window. Adding asks the planners what the hosts have left, builds the entry, shares out
 * hosts or slots and stamps them; removing takes the stamps back, and restoring stamps an existing
 * entry again. Table and planners must agree, so the steps whose failure is handled come before
 * the stamping and the insert. A separate name table holds placeholders, which stay for as long as
 * they count jobs.
 */
#include "batchlib/rsv/rsvTable.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/containers.h"
#include "batchlib/rsv/rsvPlanner.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/rsv/rsvRequests.h"

namespace {

bool advrsv() {
    return (logclass & LC_ADVRSV) != 0;
}

bool traceOn() {
    return (logclass & (LC_ADVRSV | LC_TRACE)) != 0;
}

// Reduces the option bit to 0 or 1 for the planner calls.
int recurringOf(int options) {
    return (options & RsvOpt_Recurring) != 0;
}

// Stamps one host's cells over a window, the planners kept.
void stampHost(RsvTimeTbl* table, const char* host, const char* window, int recurring, ResCellOp op,
               int amount) {
    ResPlannerList_forWindow(ResPlannerList_get(table, host), table, host, window, recurring, op,
                             &amount, 1, nullptr);
}

// Accepts null, so a caller can use it when the entry could not be created at all.
void dropEntry(RsvEnt* entry) {
    if (entry != nullptr) {
        RsvEnt_destroy(entry);
        free(entry);
    }
}

// The first free id of the prefix's numbers, starting after its last one;
// the number goes to *number. Empty when every number is taken.
std::string freeId(RsvTimeTbl* table, const char* prefix, const char* idName, int limit,
                   int* number) {
    // With a limit of 100 and a last number of 99 the search starts at (99 + 1) % 100 = 0, and a
    // negative last number starts at 0 too. The limit is the divisor, so it must be above zero.
    int last = RsvId_get_(prefix);
    int n = last < 0 ? 0 : (last + 1) % limit;
    for (int tries = 0; tries < limit; ++tries) {
        std::string id = std::string(idName) + "#" + std::to_string(n);
        if (h_getEnt_(table->nameTbl, id.c_str()) == nullptr) {
            *number = n;
            return id;
        }
        n = (n + 1) % limit;
    }
    return std::string();
}

// Gives the reservation its hosts: whole hosts, or slots host after host.
// False when memory runs out (nothing stamped then).
bool allocate(RsvTimeTbl* table, RsvEnt* entry, RsvReservable* hosts, int numHosts, int minimum,
              int maximum, int wholeHost) {
    int recurring = recurringOf(entry->options);
    // For whole hosts the minimum counts hosts; below, minimum and maximum count slots.
    if (wholeHost) {
        int take = numHosts < minimum ? numHosts : minimum;
        if (take <= 0) {
            return true;
        }
        entry->alloc = static_cast<RsvAlloc*>(
            rsvAlloc_(static_cast<size_t>(take), sizeof(RsvAlloc), "Rsv_allocHost"));
        if (entry->alloc == nullptr) {
            return false;
        }
        // All names are copied before the first stamp, so a failure has just the i copies made so
        // far to release and no planner to put back.
        for (int i = 0; i < take; ++i) {
            entry->alloc[i].host = strdup(hosts[i].host);
            if (entry->alloc[i].host == nullptr) {
                RsvAlloc_free(&entry->alloc, i);
                return false;
            }
            // The count is the host's full slot limit, although the host counts as one towards the
            // minimum.
            entry->alloc[i].count = hosts[i].slots;
        }
        entry->numReses = take;
        for (int i = 0; i < take; ++i) {
            stampHost(table, entry->alloc[i].host, entry->timeWindow, recurring,
                      ResCell_reserveWholeHost, entry->alloc[i].count);
        }
        return true;
    }
    int used = 0;
    int found = 0;
    // The first pass finds how many hosts are needed. With hosts offering 4, 4 and 4 slots, a
    // minimum of 6 stops after two: found is 8 and used is 2.
    for (int i = 0; i < numHosts && found < minimum; ++i) {
        if (hosts[i].slots > 0) {
            found += hosts[i].slots;
            ++used;
        }
    }
    // In that example a maximum of 10 gives 8 and a maximum of 6 gives 6; hosts past the minimum
    // are not drawn in. As amount never exceeds found, the second pass fits in the used elements.
    int amount = maximum < found ? maximum : found;
    if (used == 0) {
        return true;
    }
    entry->alloc =
        static_cast<RsvAlloc*>(rsvAlloc_(static_cast<size_t>(used), sizeof(RsvAlloc), "Rsv_alloc"));
    if (entry->alloc == nullptr) {
        return false;
    }
    int given = 0;
    int n = 0;
    for (int i = 0; i < numHosts && given < amount; ++i) {
        if (hosts[i].slots <= 0) {
            continue;
        }
        // The last host may give a part of its slots: for an amount of 6 the shares are 4 and then
        // 2.
        int share = hosts[i].slots < amount - given ? hosts[i].slots : amount - given;
        entry->alloc[n].host = strdup(hosts[i].host);
        if (entry->alloc[n].host == nullptr) {
            RsvAlloc_free(&entry->alloc, n);
            return false;
        }
        entry->alloc[n].count = share;
        given += share;
        ++n;
    }
    // Set once the array is complete, so an entry never claims elements that a failure above has
    // released.
    entry->numReses = n;
    for (int i = 0; i < n; ++i) {
        stampHost(table, entry->alloc[i].host, entry->timeWindow, recurring, ResCell_add,
                  entry->alloc[i].count);
    }
    return true;
}

}  // namespace

// The count must be the number of filled elements, as their host names are owned by the array. The
// caller's pointer is cleared, so a second call does nothing.
void RsvReservable_free(RsvReservable** array, int count) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].host);
    }
    free(*array);
    *array = nullptr;
}

// Offers the asked hosts that have room in the window and stamps nothing. The result is the number
// of hosts for a whole-host reservation, otherwise the number of slots, or -1 with vyqerrno set.
// *hosts and *numHosts are written on success alone; the caller then owns the array and releases
// it with RsvReservable_free.
int RsvTimeTbl_getReservableAlloc(RsvTimeTbl* table, addRsvRequest* request, int* numHosts,
                                  RsvReservable** hosts, RsvEnt* entry) {
    static const char* const kName = "RsvTimeTbl_getReservableAlloc";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kName);
    }
    if (table == nullptr || request == nullptr || numHosts == nullptr || hosts == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    int asked = request->numAskedHosts > 0 ? request->numAskedHosts : 0;
    // One element is requested even for an empty host list, so a null result means that memory ran
    // out.
    auto* out = static_cast<RsvReservable*>(rsvAlloc_(static_cast<size_t>(asked > 0 ? asked : 1),
                                                      sizeof(RsvReservable), "ResAlloc_new"));
    if (out == nullptr) {
        vyqerrno = 55;
        return -1;
    }
    int wholeHost = entry != nullptr ? RsvEnt_isWholeHost_(entry)
                                     : rsvIsWholeHostUnit_(request->options, request->text3);
    int recurring = recurringOf(request->options);
    int kept = 0;
    int total = 0;
    for (int i = 0; i < asked; ++i) {
        const char* name = request->askedHosts[i];
        if (name == nullptr) {
            continue;
        }
        ResPlannerList* list = ResPlannerList_get(table, name);
        char* official = rsvOfficialName_(name);
        RsvHostData* data = official != nullptr ? rsvHostData_(official) : nullptr;
        // An unknown host is passed over instead of failing the request; the caller judges by the
        // total whether enough is left.
        if (data == nullptr) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG, "%s: Cannot get hData for host <%s>", kName, name);
            }
            free(official);
            continue;
        }
        int limit = rsvHostLimit_(data);
        int reserved = 0;
        ResPlannerList_forWindow(list, table, name, request->timeWindow, recurring, ResCell_max,
                                 &reserved, 0, entry);
        // One asked host with a slot already reserved in the window refuses the whole system
        // reservation, where other requests go on to the next host.
        if (reserved > 0 && (request->options & RsvOpt_System)) {
            free(official);
            RsvReservable_free(&out, kept);
            vyqerrno = 190;
            return -1;
        }
        // A whole host cannot be shared, so a single reserved slot in the window rules it out.
        if (reserved > 0 && wholeHost) {
            if (advrsv()) {
                vy_syslog(LOG_DEBUG,
                          "%s: host <%s> nReservedSlots <%d> nEligibleSlots <%d> skip for host AR",
                          kName, official, reserved, limit);
            }
            free(official);
            continue;
        }
        int slots = 0;
        if (wholeHost) {
            slots = limit;
            total += 1;
        } else {
            // More reserved than the limit would give negative slots and lower the total. A host
            // with exactly its limit reserved stays in the list with 0 slots, and allocate passes
            // over it.
            if (limit < reserved) {
                free(official);
                continue;
            }
            slots = limit - reserved;
            // With a limit of 8 and 3 reserved, 5 slots are left; a minimum of 4 cuts the offer to
            // 4. One host therefore never offers more than a positive minimum.
            if (request->procRange[0] > 0 && slots > request->procRange[0]) {
                slots = request->procRange[0];
            }
            total += slots;
        }
        RsvReservable& r = out[kept++];
        // The array takes over the official name, which is why this path does not free it as the
        // skipping paths do.
        r.host = official;
        r.slots = slots;
        r.allocIndex = -1;
        // Records which of the entry's present shares lies on this host, compared by official
        // name; -1 means none, or no entry given.
        for (int j = 0; entry != nullptr && j < entry->numReses; ++j) {
            if (strcmp(entry->alloc[j].host, official) == 0) {
                r.allocIndex = j;
                break;
            }
        }
    }
    *numHosts = kept;
    *hosts = out;
    return total;
}

// Returns the new entry, which the table then holds, or null with vyqerrno set and neither table
// nor planners changed.
RsvEnt* RsvTimeTbl_addrsvEntry(RsvTimeTbl* table, addRsvRequest* request, const char* creator,
                               int uid) {
    static const char* const kName = "RsvTimeTbl_addrsvEntry";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: rsvEntering this routine...", kName);
    }
    if (table == nullptr || request == nullptr) {
        vyqerrno = 52;
        return nullptr;
    }
    int system = (request->options & RsvOpt_System) != 0;
    // The creator names the ids and fills a fixed field: a name that does not
    // fit is refused rather than cut.
    if (creator != nullptr && strlen(creator) >= sizeof(RsvEnt{}.creator)) {
        vyqerrno = 35;
        return nullptr;
    }
    int wholeHost = rsvIsWholeHostUnit_(request->options, request->text3);
    int empty = (request->options & RsvOpt_Empty) != 0;
    int minimum = request->procRange[0];
    int maximum = request->procRange[1];
    RsvReservable* hosts = nullptr;
    int numHosts = 0;
    if (!empty) {
        int total = RsvTimeTbl_getReservableAlloc(table, request, &numHosts, &hosts, nullptr);
        if (total < 0) {
            return nullptr;
        }
        // Total and minimum are in the same unit, hosts or slots. A total of zero is refused even
        // when the minimum is 0.
        if (total < minimum || total == 0) {
            RsvReservable_free(&hosts, numHosts);
            vyqerrno = wholeHost ? 660 : 190;
            return nullptr;
        }
        // A system reservation takes all that was offered: with three whole hosts both bounds
        // become 3, and allocate uses all three.
        if (system) {
            minimum = maximum = total;
        }
    }
    RsvEnt* entry = RsvEnt_new(request->options, "", request->timeWindow);
    if (entry == nullptr) {
        RsvReservable_free(&hosts, numHosts);
        vyqerrno = 55;
        return nullptr;
    }
    entry->uid = uid;
    if (creator != nullptr) {
        strcpy(entry->creator, creator);
    }
    entry->state = RSV_STATE_NEW;
    // Used by the failures after the entry exists. The error number is set last, so the releases
    // before it cannot overwrite it.
    auto fail = [&](int number) -> RsvEnt* {
        RsvReservable_free(&hosts, numHosts);
        dropEntry(entry);
        vyqerrno = number;
        return nullptr;
    };
    if (request->text3 != nullptr && (entry->rsvUnit = strdup(request->text3)) == nullptr) {
        return fail(55);
    }
    // A system reservation named for nobody belongs to its creator.
    const char* owners = request->name;
    // The strspn test holds for an empty text as well as for one made of blanks and tabs.
    if (system && (owners == nullptr || strspn(owners, " \t") == strlen(owners))) {
        owners = creator;
    }
    if (owners == nullptr || RsvEnt_setUser(table, owners, nullptr, entry) != 0 ||
        entry->numUsers == 0) {
        return fail(192);
    }
    int number = -1;
    // The prefix is the key under which the last number is kept. System reservations count under
    // "-", while their ids read like "system#0".
    const char* prefix = system ? "-" : creator;
    if ((request->options & RsvOpt_Named) && request->rsvName != nullptr &&
        *request->rsvName != '\0') {
        entry->rsvId = strdup(request->rsvName);
    } else {
        if (prefix == nullptr || *prefix == '\0') {
            return fail(192);
        }
        // A user's generated ids run from 0 to 99999 before they wrap round.
        int limit = system ? rsvPerUserLimit_() : 100000;
        std::string id = freeId(table, prefix, system ? "system" : creator, limit, &number);
        if (id.empty()) {
            return fail(192);
        }
        entry->rsvId = strdup(id.c_str());
    }
    if (entry->rsvId == nullptr) {
        return fail(55);
    }
    if (request->text2 != nullptr && *request->text2 != '\0' &&
        (entry->description = strdup(request->text2)) == nullptr) {
        return fail(55);
    }
    if (request->PKVPs != nullptr && copyParamList(&entry->params, request->PKVPs) == 0) {
        return fail(55);
    }
    // Kept as the last step that can fail, because it stamps the planners: fail drops the entry
    // but takes no stamps back.
    if (!empty && !allocate(table, entry, hosts, numHosts, minimum, maximum, wholeHost)) {
        return fail(55);
    }
    int isNew = 0;
    h_addEnt_(table->nameTbl, entry->rsvId, &isNew)->hData = entry;
    // The counter moves after the insert, so a failed add uses up no number. A reservation named
    // by the request leaves number at -1 and the counter as it was.
    if (number >= 0) {
        RsvId_set_(prefix, number);
    }
    // The entry has its own copies of the host names, so the offers can go.
    RsvReservable_free(&hosts, numHosts);
    RsvTimeTbl_logStat(table);
    return entry;
}

// Returns 0, or 191 when the id is not in the table or an argument is null.
int RsvTimeTbl_removeEntry(RsvTimeTbl* table, const char* rsvId) {
    static const char* const kName = "RsvTimeTbl_removeEntry";
    if (advrsv()) {
        vy_syslog(LOG_DEBUG1, "%s: entering...", kName);
    }
    hEnt* h = table != nullptr && rsvId != nullptr ? h_getEnt_(table->nameTbl, rsvId) : nullptr;
    if (h == nullptr) {
        return 191;
    }
    auto* entry = static_cast<RsvEnt*>(h->hData);
    // The operation must mirror the one that stamped the entry: clear for whole hosts, sub for
    // added slots. It comes before the destroy because it needs the entry's hosts and window.
    rsvStampEntry_(table, entry, RsvEnt_isWholeHost_(entry) ? ResCell_clear : ResCell_sub, 0);
    RsvPlannerHooks* hooks = RsvPlanner_getHooks();
    // The hook is optional, and the result is ignored: an id without a placeholder does not fail
    // the removal.
    if (hooks->rsvNameTable != nullptr) {
        RsvTimeTbl_removeNameEntry(hooks->rsvNameTable(), rsvId);
    }
    RsvEnt_destroy(entry);
    // Removed by its handle, not by name: rsvId may point into the entry just destroyed, so it is
    // not read again.
    h_removeEnt_(table->nameTbl, h);
    RsvTimeTbl_logStat(table);
    return 0;
}

// Enters a reservation that already has its id and hosts. After 0 the table holds the entry; after
// -1 it is still the caller's.
int RsvTimeTbl_restoreEntry(RsvTimeTbl* table, RsvEnt* entry) {
    static const char* const kName = "RsvTimeTbl_restoreEntry";
    if (table == nullptr || entry == nullptr) {
        if (logclass & (LC_ADVRSV | LC_RESOURCE | LC_TRACE)) {
            vy_syslog(LOG_DEBUG, "%s: input parameters are NULL", kName);
        }
        return -1;
    }
    if (advrsv()) {
        vy_syslog(LOG_DEBUG1, "%s: entering...", kName);
    }
    // An id met twice, or an entry with nothing to hold, is not entered; the
    // planners stay untouched by it.
    if (entry->rsvId == nullptr || h_getEnt_(table->nameTbl, entry->rsvId) != nullptr ||
        (entry->numReses == 0 && (entry->options & RsvOpt_Empty) == 0)) {
        return -1;
    }
    int recurring = recurringOf(entry->options);
    if (RsvEnt_isWholeHost_(entry) && RsvPlanner_getHooks()->hostByName != nullptr) {
        for (int i = 0; i < entry->numReses; ++i) {
            RsvAlloc& a = entry->alloc[i];
            RsvHostData* data = rsvHostData_(a.host);
            // The host's limit may differ from the recorded count: with 4 recorded and a limit of
            // 8 now, the entry is changed to 8 and 8 is stamped. A host that cannot be found keeps
            // its recorded count.
            int limit = data != nullptr ? rsvHostLimit_(data) : a.count;
            if (limit != a.count && advrsv()) {
                vy_syslog(LOG_DEBUG,
                          "%s: host <%s> MXJ changed. Update AR <%s> alloc on this host from <%d> "
                          "slots to new number <%d>",
                          kName, a.host, entry->rsvId, a.count, limit);
            }
            a.count = limit;
            stampHost(table, a.host, entry->timeWindow, recurring, ResCell_reserveWholeHost, limit);
        }
    } else {
        // Slot reservations keep their recorded shares, even where a host's limit has changed
        // since.
        for (int i = 0; i < entry->numReses; ++i) {
            stampHost(table, entry->alloc[i].host, entry->timeWindow, recurring, ResCell_add,
                      entry->alloc[i].count);
        }
    }
    int isNew = 0;
    h_addEnt_(table->nameTbl, entry->rsvId, &isNew)->hData = entry;
    // Tells the id counter about the restored id. freeId also looks in the table, so an id
    // restored here is not generated again while it is entered.
    RsvId_setCur(entry->rsvId);
    return 0;
}

// Returns 0 also when an argument is null or the name is already there, so repeated calls keep the
// first placeholder and its job count. 55 means that memory ran out.
int RsvTimeTbl_addNameEntry(hTable* names, const char* rsvId) {
    if (advrsv()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine... ( rsvId: <%s> )",
                  "RsvTimeTbl_addNameEntry", rsvId != nullptr ? rsvId : "NULL");
    }
    if (names == nullptr || rsvId == nullptr || h_getEnt_(names, rsvId) != nullptr) {
        return 0;
    }
    RsvEnt* placeholder = RsvEnt_new(RsvOpt_Named, rsvId, "");
    if (placeholder == nullptr || (placeholder->rsvId = strdup(rsvId)) == nullptr) {
        dropEntry(placeholder);
        return 55;
    }
    int isNew = 0;
    h_addEnt_(names, rsvId, &isNew)->hData = placeholder;
    return 0;
}

int RsvTimeTbl_removeNameEntry(hTable* names, const char* rsvId) {
    // An empty table counts as success, while a name missing from a filled table gives 191.
    if (names == nullptr || h_tabEmpty_(names) || rsvId == nullptr) {
        return 0;
    }
    if (advrsv()) {
        vy_syslog(LOG_DEBUG, "%s: remove rsvId <%s> from rsvNameTbl", "RsvTimeTbl_removeNameEntry",
                  rsvId);
    }
    hEnt* h = h_getEnt_(names, rsvId);
    if (h == nullptr) {
        return 191;
    }
    auto* placeholder = static_cast<RsvEnt*>(h->hData);
    // A placeholder that still counts jobs stays in the table, and the call returns 0 all the
    // same.
    if (placeholder->numJobs == 0) {
        RsvEnt_destroy(placeholder);
        h_removeEnt_(names, h);
    }
    return 0;
}
