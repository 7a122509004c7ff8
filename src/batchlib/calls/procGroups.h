#pragma once

#include <cstdint>

struct valuePairList;

// Helpers for programs on an execution host: supplementary groups named in
// text, and the start time of a process for telling a reused process id.

// Makes the blank-separated group ids the process's supplementary groups
// after checking the user holds each one already: 0 or -1 (logged).
int setSpecifiedGroups(const char* groupIds);

struct userGroupsPair {
    char* userName;
    char* groups;
};
// The group list of the user's first pair, applied; 0 without one.
int setSupplementaryGroups(int count, const struct userGroupsPair* pairs, const char* userName);
// The group list stored under the id, applied; 0 without one.
int setSupplementaryGroupsById(const struct valuePairList* list, int id);

// Seconds since the epoch at which the process started; 0 when the boot time
// or the clock rate is unknown; -1 when there is no such process.
int64_t getProcessStartTime_(int pid);
// 1 when the stamp still belongs to the process now holding the id (the
// stamp is then renewed with newValue, or the current time for 0); 0 when a
// younger process has the id or nothing can be told.
int checkPidTimeStamp_(int pid, int64_t* stamp, int64_t newValue);
