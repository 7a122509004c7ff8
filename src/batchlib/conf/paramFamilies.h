#pragma once

#include <sys/types.h>

#include "batchlib/conf/paramRules.h"

// The keyword families of the parameters reader beyond the numbers: each
// rule serves every keyword of its family and tells them apart by the row's
// keyword.

// Switches: "y" or "n", for some "yes" or "no" too.
void switchRule(ParamCtx* ctx);
// Names, paths, words out of a fixed set, and the obsolete keywords.
void textRule(ParamCtx* ctx);
// Values with an inner syntax: intervals with units, word lists that become
// bit sets, clock times, CPU lists, exit rate types, per-cluster factors.
void scheduleRule(ParamCtx* ctx);
// The event stream, pending reasons, scheduler metrics and diagnostics.
void eventRule(ParamCtx* ctx);
// The start-time estimator, the allocation planner with PLAN, and the
// cluster-wide ESTIMATED_RUNTIME.
void plannerRule(ParamCtx* ctx);

// Set to 1 whenever VYQ_SYNC_HOST_STAT_LIM has a valid value; never cleared.
extern int appendSyncHostStatMsgForExpress;
// DEFAULT_RESREQ_ORDER of the last read that gave one, trimmed; null when
// none.
extern char* config_resreq_order;
// The exit rate types EXIT_RATE_TYPE takes, in their order.
extern const char* const exitRateTypeNames[4];
// 1 until a read gives a valid minimum VQM_REFRESH_TIME.
int isMinRefreshDefault(void);
// The first name of the last ALLOW_EVENT_TYPE that was no event type, until
// the next check; null when there was none.
const char* unknownEventType(void);

// The administrators' user ids (the primary one first), as the hosting
// daemon registers them; EVENT_STREAM_FILE is checked only when the process
// runs as the primary administrator. A null list or a count of 0 clears it.
void setAdminIds(const uid_t* ids, int count);

// PLAN: delay[n] (0 to 525600), max_jobs[m] (1 or more) and rsched_time[t]
// (0 or more) groups, or y/yes, n/no. The three are first set to -1, -1 and
// 2147483647; 1 for yes or valid groups, 0 for no, -1 for anything else.
int parsePlanValue(const char* text, int* delay, int* maxJobs, int* rschedTime);
