#pragma once

#include "batchlib/rsv/rsvEntry.h"

// Weekly planners: per host, grids of 7 days by 144 ten-minute cells into
// which reservations are stamped, and the questions answered by visiting the
// same cells with a reading operation.

typedef void (*ResCellOp)(ResCell* cell, void* arg);

// The argument of add, sub and reserveWholeHost is an int*, of max the int*
// that collects the maximum, of summarize an RsvPlannerSummary*.
void ResCell_add(ResCell* cell, void* n);
void ResCell_sub(ResCell* cell, void* n);
void ResCell_max(ResCell* cell, void* max);
void ResCell_reserveWholeHost(ResCell* cell, void* n);
void ResCell_clear(ResCell* cell, void* unused);
void ResCell_summarize(ResCell* cell, void* summary);

ResPlannerList* ResPlannerList_get(RsvTimeTbl* table, const char* host);
// The operation on every cell the week window covers ("start-end" of two
// times of the week, "0:0:0" standing for the week's start or end).
void ResPlanner_applyWindow(ResPlanner* planner, const char* weekWindow, ResCellOp op, void* arg,
                            const RsvEnt* entry);
// The operation over every week the window touches: every planner of the
// list for a recurring window; for a one-time window its calendar weeks,
// planners made for the weeks the list lacks kept only with the keep flag.
void ResPlannerList_forWindow(ResPlannerList* list, RsvTimeTbl* table, const char* host,
                              const char* window, int recurring, ResCellOp op, void* arg, int keep,
                              const RsvEnt* entry);
int ResPlanner_isOutdated(const ResPlanner* planner, const RsvWeek* week);
void ResPlannerList_purgeOutdated(ResPlannerList* list);
int ResPlanner_weekEquals(const ResPlanner* planner, const RsvWeek* week);

void Rsv_getPlannerSummary(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                           const RsvEnt* entry, RsvPlannerSummary* summary);
int Rsv_getMaxAvailonHost(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                          const RsvEnt* entry);
// The highest count of the window's cells on the host's list (0 for none).
int rsvMaxReserved_(RsvTimeTbl* table, const char* host, const char* window, int recurring,
                    const RsvEnt* entry);
void RsvTimeTbl_checkHost(RsvTimeTbl* table, const char* host);
void RsvTimeTbl_checkEntries(RsvTimeTbl* table);
int Rsv_dupTimeTbl4CurrRsv(RsvTimeTbl* table, RsvEnt* entry, RsvTimeTbl* duplicate);

RsvEnt* RsvTimeTbl_getEntry(RsvTimeTbl* table, const char* rsvId);
int RsvTimeTbl_replaceEntry(RsvTimeTbl* table, const char* rsvId, RsvEnt* entry);

// Stamps (or takes out) every allocation of the entry over its window: the
// operation with the allocation's count (whole-host entries: clear and
// reserveWholeHost are given the count too).
void rsvStampEntry_(RsvTimeTbl* table, const RsvEnt* entry, ResCellOp op, int keep);
