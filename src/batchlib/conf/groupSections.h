#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/conf/userGroups.h"

// The UserGroup section of the users file and the HostGroup section of the
// hosts file: names, members (external ones too), user shares, fair-share
// policies, CONDENSE, administrators with rights, priority.

// Group flags the sections set.
enum {
    GROUP_FLAG_CONDENSE_N = 0x1,
    GROUP_FLAG_CONDENSE_Y = 0x2,
    GROUP_FLAG_EGROUP = 0x20,
};

// Administrator rights, by value: 1 "usershares", 2 "full".
typedef struct adminRight {
    const char* name;
    int value;
} adminRight;
extern const adminRight adminRights[];
extern const int numAdminRights;

// Set when any group said CONDENSE Y.
extern int groupCondenseConfigured;

// The section into the table (usergroups: user groups, hostgroups: host
// groups): 1 when read to its end, 0 when refused or on a fatal error
// (vyqerrno 55).
int do_Groups(groupConfEnt** table, confHandle* handle, const char* fileName, int* lineNum,
              int* count, int options);
// USER_SHARES of a group: 1, or 0 (vyqerrno 55, or 98 when refused).
int doUserGroupShares(groupConfEnt* group, const char* shares, const char* fileName, int* lineNum,
                      int options);
// One administrator word: 1 when added (live: also when it names the group
// itself), else 0. Live mode reports into the message buffer with vyqerrno
// 431 instead of logging.
int addAdminMember(groupConfEnt* group, const char* word, const char* fileName, int lineNum,
                   int live, char* msgBuffer);
