#pragma once

#include "batchlib/rsv/rsvEntry.h"

// Changing a reservation: its options, parameters, window and description, a
// new window checked against the planners, disabled dates of a recurring
// reservation, and a whole-host allocation that follows its host's limit.

struct modRsvRequest;

void RsvEnt_updateWithMod(RsvEnt* entry, struct modRsvRequest* request);
void RsvEnt_cleanModOptFlag(RsvEnt* entry);
int Rsv_chkupdRsv4NewTimeWindow(RsvTimeTbl* table, RsvEnt* entry, const char* window, int apply);
int RsvTimeTbl_addDurationToDisabledList(RsvTimeTbl* table, RsvEnt* entry,
                                         RsvDisabledDuration* duration);
void Rsv_updateAlloc4HostAR(RsvTimeTbl* table, RsvEnt* entry, RsvAlloc* alloc, int amount);
