#pragma once

#include "batchlib/rsv/rsvEntry.h"

// Putting reservations into a time table and taking them out, their owner
// names, their ids, and the two files that keep the table over a restart.

struct addRsvRequest;

// A host that can still take (part of) a reservation: its official name, the
// slots it can give, the matching allocation of an existing entry (-1 for
// none) and a further int kept at 0.
typedef struct RsvReservable {
    char* host;
    int slots;
    int allocIndex;
    int further;
} RsvReservable;

void RsvReservable_free(RsvReservable** array, int count);
int RsvTimeTbl_getReservableAlloc(RsvTimeTbl* table, struct addRsvRequest* request, int* numHosts,
                                  RsvReservable** hosts, RsvEnt* entry);
RsvEnt* RsvTimeTbl_addrsvEntry(RsvTimeTbl* table, struct addRsvRequest* request,
                               const char* creator, int uid);
// Owner names to add and to remove (words separated by blanks or tabs): 0 or
// the error number (35, 192, 659, 663, 55).
int RsvEnt_setUser(RsvTimeTbl* table, const char* add, const char* remove, RsvEnt* entry);
int RsvTimeTbl_removeEntry(RsvTimeTbl* table, const char* rsvId);
int RsvTimeTbl_restoreEntry(RsvTimeTbl* table, RsvEnt* entry);
int RsvTimeTbl_addNameEntry(struct hTable* names, const char* rsvId);
int RsvTimeTbl_removeNameEntry(struct hTable* names, const char* rsvId);

// The process-wide last numbers of the id prefixes.
void RsvId_setCur(const char* rsvId);
void RsvId_set_(const char* prefix, int last);
// The last number of the prefix, or -1 when it has none.
int RsvId_get_(const char* prefix);
void RsvId_clear_(void);

// Writes the entries file, then the ids file, each under a temporary name
// renamed over the old one once complete.
void RsvTimeTbl_logStat(RsvTimeTbl* table);
void RsvTimeTbl_logId(RsvTimeTbl* table);
void initRsvIdTbl(const char* idsPath);
void RsvEnt_setActive(RsvTimeTbl* table, RsvEnt* entry);
void RsvEnt_setInactive(RsvTimeTbl* table, RsvEnt* entry);
