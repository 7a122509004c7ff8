#pragma once

#include "batchlib/rsv/rsvEntry.h"

// Adding hosts or slots to a reservation and removing them again, never the
// slots its jobs occupy.

struct hTable;
struct modRsvRequest;

// The removal options: hosts named in the asked-host set, a number to
// remove, "all" local hosts, "allremote" hosts.
enum {
    RSV_RM_NAMED = 0x1,
    RSV_RM_NUMBER = 0x2,
    RSV_RM_ALL = 0x4,
    RSV_RM_ALLREMOTE = 0x8,
};

// The asked-host set: official host names to 1, or 2 once a host of the
// reservation matched. Values are plain ints: free it with H_KEEP_VALUES.
int RsvHostSet_add(struct hTable* set, const char* host);
int RsvTimeTbl_modEntrywithAddHosts(RsvTimeTbl* table, struct modRsvRequest* request);
int RsvTimeTbl_modEntryWithRmHosts(RsvTimeTbl* table, struct modRsvRequest* request,
                                   struct hTable* set, int options);
int RsvTimeTbl_modHostARWithRmHosts(RsvTimeTbl* table, RsvEnt* entry, struct modRsvRequest* request,
                                    struct hTable* set, int options);
