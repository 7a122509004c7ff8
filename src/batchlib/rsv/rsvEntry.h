#pragma once

#include <stdint.h>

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
