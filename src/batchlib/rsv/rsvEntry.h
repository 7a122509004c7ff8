#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/base/vyList.h"
#include "batchlib/comm/commonRecords.h"

// The reservation planner's entry and the commands that run around a
// reservation's window.

// One command event: before the window (1, "pre") or after it (2, "post"),
// with an offset in minutes when hasOffset is set.
enum { RSV_EXEC_PRE = 1, RSV_EXEC_POST = 2 };
typedef struct rsvExecEvent {
    int kind;
    int hasOffset;
    int* offset;
} rsvExecEvent;

typedef struct rsvExecInfo {
    char* command;
    int numEvents;
    struct rsvExecEvent* events;
} rsvExecInfo;

// Releases the offsets, the events, the command and the record and clears
// the pointer; 0, or -1 when an event with an offset has a kind other than
// pre or post (everything is released all the same).
int freeRsvAllocList(struct rsvExecInfo** info);

// A host allocation of a reservation: the host, the slots reserved, and the
// slots its running and suspended jobs use.
typedef struct RsvAlloc {
    char* host;
    int count;
    int runSlots;
    int suspSlots;
} RsvAlloc;

// One advance reservation.
typedef struct RsvEnt {
    int64_t rsvReqTime;
    int64_t activeTime;
    char* version;
    int options;
    int uid;
    char* rsvId;
    char* name;
    int numReses;
    struct RsvAlloc* alloc;
    char* timeWindow;
    int64_t duration;
    char creator[40];
    int numJobs;
    vyList* jobs;
    int state;
    struct rsvExecInfo* execCmd;
    char* description;
    char* nextInstance;
    vyList* disabledDurations;
    char* rsvUnit;
    int numUsers;
    char** users;
    int modFlags;
    struct paramList params;
} RsvEnt;

// The option word of an entry and of an add or modification request.
enum {
    RsvOpt_User = 0x1,
    RsvOpt_Group = 0x2,
    RsvOpt_System = 0x4,
    RsvOpt_Recurring = 0x8,
    RsvOpt_Exec = 0x200,
    RsvOpt_DisableNoDate = 0x800,
    RsvOpt_Disable = 0x1000,
    RsvOpt_AddResources = 0x2000,
    RsvOpt_RemoveResources = 0x4000,
    RsvOpt_Description = 0x8000,
    RsvOpt_TimeWindow = 0x10000,
    RsvOpt_StateSelect = 0x20000,
    RsvOpt_ChangeUsers = 0x40000,
    RsvOpt_Named = 0x80000,
    RsvOpt_Empty = 0x800000,
    RsvOpt_Queues = 0x4000000,
    RsvOpt_Pre = 0x8000000,
    RsvOpt_PreTime = 0x10000000,
    RsvOpt_Post = 0x20000000,
    RsvOpt_PostTime = 0x40000000,
};

// Entry states.
enum { RSV_STATE_NEW = 0, RSV_STATE_INACTIVE = 1, RSV_STATE_ACTIVE = 4 };

// Bit of modFlags: a whole-host allocation followed its host's new limit.
enum { RSV_MOD_ALLOC_CHANGED = 0x2 };

// The version every entry the planner makes carries.
#define RSV_ENTRY_VERSION "10.1"

// A job attached to a reservation (element of the jobs list).
typedef struct RsvJob {
    vyListEntry* forw;
    vyListEntry* back;
    int64_t jobId;
} RsvJob;

// A day: day of month 1-31, weekday 0 (Sunday) to 6, month 0-11, full year.
typedef struct RsvDate {
    int mday;
    int wday;
    int mon;
    int year;
} RsvDate;

// Sunday to Saturday of one calendar week; all zero for the generic week.
typedef struct RsvWeek {
    RsvDate start;
    RsvDate end;
} RsvWeek;

// Whole days, both inclusive, on which a recurring reservation is off.
typedef struct RsvDisabledDuration {
    vyListEntry* forw;
    vyListEntry* back;
    RsvDate start;
    RsvDate end;
} RsvDisabledDuration;

// Ten minutes of one day of a host's weekly planner.
typedef struct ResCell {
    int count;
    int reserved;  // never changed by the planner; summaries read it
    int wholeHost;
} ResCell;

enum { RSV_DAYS = 7, RSV_CELLS = 144 };

typedef struct ResPlanner {
    vyListEntry* forw;
    vyListEntry* back;
    char* name;
    RsvWeek week;
    ResCell cells[RSV_DAYS][RSV_CELLS];
} ResPlanner;

// A host's planners: a vyList of ResPlanner, the generic week first.
typedef vyList ResPlannerList;

struct hTable;

// The reservations of a daemon: entries by id, planner lists by host, and the
// two files that keep them over a restart.
typedef struct RsvTimeTbl {
    struct hTable* nameTbl;
    struct hTable* plannerLists;
    char* entriesPath;
    char* idsPath;
} RsvTimeTbl;

typedef struct RsvPlannerSummary {
    int numFree;
    int numNonExclReserved;
    int numExclReserved;
} RsvPlannerSummary;

// What the planner reads of the embedding daemon's hosts and jobs. The daemon
// keeps one record per host and hands out the same one every time.
enum { RSV_HOST_UNAVAIL = 0x40 };
enum { RSV_NO_LIMIT = 2147483647 };
typedef struct RsvHostData {
    int maxJobs;  // RSV_NO_LIMIT for none
    int numCpus;
    int status;  // RSV_HOST_UNAVAIL; sign bit set for a host of another cluster
    int loadUnavail;
    int isRemote;
} RsvHostData;

// Status bits of a job that holds hosts, and its reservation flag word.
enum { RSV_JOB_HOLDS_HOSTS = 0x2 | 0x4 | 0x8 | 0x10 };
typedef struct RsvJobData {
    int status;
    int numExecHosts;
    struct RsvHostData** execHosts;
    int rsvFlags;
} RsvJobData;

// The ten host services the embedding daemon installs; slots 0 and 2 are
// never called.
typedef struct RsvPlannerHooks {
    void (*unused0)(void);
    void* (*allocate)(size_t count, size_t size, const char* label);
    void (*unused2)(void);
    char* (*copyText)(const char* text);
    RsvJobData* (*jobById)(int64_t jobId);
    RsvHostData* (*hostByName)(const char* host);
    char* (*officialName)(const char* host);
    struct hTable* (*rsvNameTable)(void);
    int (*rsvPerUser)(void);
    int (*queueExists)(const char* queue);
} RsvPlannerHooks;

void RsvPlanner_setHooks(const RsvPlannerHooks* hooks);
RsvPlannerHooks* RsvPlanner_getHooks(void);

// Hook 1 and 3, with the process allocator when the daemon left them out.
void* rsvAlloc_(size_t count, size_t size, const char* label);
char* rsvStrdup_(const char* text);
// Hook 5 and 6, null when not installed. The official name is a new text.
RsvHostData* rsvHostData_(const char* host);
char* rsvOfficialName_(const char* host);
// A host's slot limit: maxJobs, or its processors when unlimited.
int rsvHostLimit_(const RsvHostData* data);
// The reservations a user may hold: hook 8 when within 1..10000, else 100.
int rsvPerUserLimit_(void);

RsvTimeTbl* RsvTimeTbl_new(const char* entriesPath);
void RsvTimeTbl_free(RsvTimeTbl* table);

RsvEnt* RsvEnt_new(int options, const char* name, const char* timeWindow);
// Frees what the entry owns; the record stays the caller's.
void RsvEnt_destroy(RsvEnt* entry);
void RsvAlloc_free(RsvAlloc** slot, int count);
RsvAlloc* RsvEnt_DupAllocVector(const RsvEnt* entry);
int RsvEnt_jobEquals(vyListEntry* job, void* key, int hint);
void Rsv_markJob(int64_t jobId, int flag);
int RsvDate_fromTime(time_t when, RsvDate* date);
// Whole hosts: not a system reservation and the unit "host" in any case.
int RsvEnt_isWholeHost_(const RsvEnt* entry);
int rsvIsWholeHostUnit_(int options, const char* unit);
// The entry's users sorted by byte value.
void RsvEnt_sortUsers_(RsvEnt* entry);
