#pragma once

#include "batchlib/base/hashTable.h"

// The process-wide tables the users, hosts and queues readers share: user
// entries, per-group limits, user groups, host groups and host partitions,
// with the building blocks that fill, search, expand and empty them. One
// reader runs at a time; each leaves its results here for the next.

enum { MAX_GROUPS = 4096, VY_MAX_GROUP_WORD = 4096 };

// Group flags.
enum {
    GROUP_FLAG_LAZY_FILL = 0x4,
    GROUP_FLAG_COMPUTE_UNIT = 0x10,
    GROUP_FLAG_UG_INDEXED = 0x100,
    GROUP_FLAG_UG_INDEXED2 = 0x400,
    GROUP_FLAG_NOT_SHARE_GROUP = 0x1000,
    GROUP_FLAG_HG_INDEXED = 0x10000,
};

// A user, or the limits a User section line gave a user group.
typedef struct userInfoEnt {
    char* user;
    float procJobLimit;  // JL/P; 2147483648.0 is no limit
    int maxJobs;         // INT_MAX is no limit, as for the other limits
    int unused[7];       // kept INT_MAX for the readers after us
    int maxPendJobs;
    int maxPendSlots;
    int priority;
} userInfoEnt;

typedef struct groupShare {
    char* name;
    int share;
} groupShare;

// A group as the readers build it: more than the group query's reply record
// carries (patterns, the member expression, flags, the compute-unit type).
typedef struct groupConfEnt {
    char* group;
    char* memberList;  // blank-separated words, or "all"
    char* adminList;
    int numShares;
    groupShare* shares;
    int numTexts;
    char** texts;
    char* pattern;
    char* negPattern;
    char* memberExpr;
    int flags;
    int cuType;
    int priority;   // 0 when not given, INT_MAX after an invalid value
    char* negList;  // a compute unit's plain negations, "~name" words
} groupConfEnt;

// A host partition of the hosts file: its hosts shared out among users.
typedef struct hostPartition {
    char name[64];
    char* members;  // the accepted host list
    int numShares;
    groupShare* shares;
    char* hostSpec;  // HOSTS as written before exclusions resolved, or "all"
} hostPartition;

typedef struct userPointer {
    char* name;
} userPointer;

typedef struct userMap {
    char* local;
    char* remote;
    char* direction;
} userMap;

// What the users reader returns; the records are held inline.
typedef struct usersFileConf {
    int numUgroups;
    groupConfEnt* ugroups;
    int numUsers;
    userInfoEnt* users;
    int numPointers;
    userPointer* pointers;
    int numUserMaps;
    userMap* userMaps;
} usersFileConf;

// The tables.
extern userInfoEnt** userEntries;
extern int numofusers;
extern groupConfEnt* usergroups[MAX_GROUPS];
extern int numofugroups;
extern groupConfEnt* hostgroups[MAX_GROUPS];
extern int numofhgroups;
extern hostPartition* hostPartitions;
extern int numofHostPartitions;
extern userPointer* userPointers;
extern int numofUserPointers;
extern userMap* userMaps;
extern int numofUserMaps;
// The user-group name index the users reader makes; null when absent.
extern hTable* ugNameIndex;
// Group name to the limits a User section gave it (made on first use).
extern hTable* uGroupDataTab;
// The users result (made by setDefaultUser when none exists).
extern usersFileConf* usersConf;

// The filler of lazily filled groups: the group, 0, its member text.
typedef void (*groupFillFn)(groupConfEnt* group, int mode, char* members);
void setGroupFillHook(groupFillFn fill);

// 1 when an entry was made or replaced; 0 for a null name, a kept definition
// (with a file name: logged, vyqerrno 98) or no memory (vyqerrno 55).
int addUser(const char* user, int maxJobs, int maxPendJobs, int maxPendSlots, const char* fileName,
            int replace, float procJobLimit, int priority);
void addGroupInfo(const char* group, int maxJobs, int maxPendJobs, int maxPendSlots, int priority,
                  float procJobLimit);
// The new record at the end of the table (before the last one with the
// before-last flag), the count grown; null (vyqerrno 55).
groupConfEnt* addGroup(groupConfEnt** table, const char* name, int* count, int beforeLast);
// kind 1 user groups, else host groups.
groupConfEnt* findGroup(const char* name, int kind);
hostPartition* findPartition(const char* name);
// A new array of new member names and the count. A word that is no group
// comes back alone; "all" anywhere below makes the result "all" alone. A
// group reaching itself, or nested deeper than the group tables could hold,
// gives null with the count -1 and vyqerrno 98.
char** expandGrp(const char* name, int* count, int kind);
// 1 when the word reaches "all", 0 when not, -1 at a group reaching itself.
// The visited table holds the groups on the current path (null: a private one).
int groupReachesAll(const char* word, int kind, hTable* visited);
// 1 when the member text reaches "*" or is made only of exclusions, 0 when
// not, -1 at a group reaching itself.
int groupReachesStar(const char* members, int kind, hTable* visited);
// Host groups (kind 2) only: 1 when the member text reaches "allremote".
int groupReachesAllremote(const char* members, int kind);
int hostGroupReachesAllremote(const char* members);
int hasStarWord(const char* members);
int hasAllremoteWord(const char* members);
// The number of blank-separated words and a new array of copies (null for
// none).
int Str2ArrayList(const char* text, char*** array);
// " p[x]s" for each non-empty piece x of p[a,b,...]s; null without "[...]".
// The result is sized to what it holds; the factor is kept for the callers.
char* splitBracketList(const char* text, int factor);
int isHostPattern(const char* name);
// The word and a blank appended unless it is already a word of the list
// (logged with the context). Null after freeing the list when memory runs out.
char* putIntoList(char** list, int* capacity, const char* word, const char* context);
// The text grown by the addition; the old text when memory runs out.
char* mycat(char* text, const char* addition, const char* caller);
// The users result and tables hold the one user "default", unlimited,
// priority 0. 0, or -1 (vyqerrno 97).
int setDefaultUser(void);
void freeUserTables(int deep);
void freeUsersConf(usersFileConf* conf, int deep);
void initGroupRecord(groupConfEnt* group);
void freeGroupRecord(groupConfEnt* group);
// The partition's texts and share entries; the record stays its owner's.
void freePartitionRecord(hostPartition* partition);
void freeUserInfo_(userInfoEnt* user);
// Name index mode (off at start): the look-ups of users and host groups go
// through hash tables, a miss in a table that holds every entry being final.
// The group sections keep two name sets and the hosts reader a host name
// table while it is on.
extern hTable* userNameIndex;
extern hTable* hostGroupIndex;
extern hTable* hostNameIndex;
extern hTable* groupSectionNames[2];
// Makes the five tables and the group-limits table (with rebuild, the old
// group-limits table and its records go first); nothing when already on.
void nameIndexOn(int rebuild);
// Empties the user and host-group indexes (their records stay) and frees the
// other three with their values.
void nameIndexOff(void);
// The host groups' index alone: the hosts reader keeps it whatever the mode,
// as the users reader keeps the user groups', since every member word of a
// group section asks for a host group by name.
void hostGroupIndexOn(void);
int nameIndexIsOn(void);
void setMemberRecheckSwitch(int on);
int getMemberRecheckSwitch(void);
