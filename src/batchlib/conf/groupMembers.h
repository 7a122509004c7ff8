#pragma once

#include <grp.h>

#include "batchlib/base/hashTable.h"
#include "batchlib/conf/userGroups.h"

// The member words of a group the readers accepted (a UserGroup, HostGroup or
// ComputeUnit line, a partition's host list, an operating-system group),
// checked one by one and joined into the group's member text; the cached
// operating-system group database; the remote-cluster test; the check of a
// UserMap column.

// The readers' options as these checks read them.
enum {
    MEMBER_CONVERT_OS_GROUPS = 0x2,
    MEMBER_KEEP_TILDE = 0x8,
    MEMBER_COMPUTE_UNIT = 0x10,
    MEMBER_NO_HOST_CHECKS = 0x2000,
};
// Member kinds: 1 user group, 2 host group, 4 a partition's host list.
enum { MEMBER_USER_GROUP = 1, MEMBER_HOST_GROUP = 2, MEMBER_PARTITION_HOSTS = 4 };

// The clusters the users reader was given and the local one (either may be
// null); findCluster and the UserMap check answer from them.
void setKnownClusters(const char* localCluster, char** clusters, int count);
// The users reader's start of a pass: what it keeps (the list it is given,
// or the one it kept) is this pass's.
void noteUsersPass(void);
// The hosts reader's start: the list of the last pass is dropped; the one
// the users reader put in this pass, if it ran, is taken again.
void resetKnownClustersForPass(void);
// 1 for "allremote", or for a name whose text after "@" is a known cluster
// other than the local one; else 0.
int findCluster(const char* name);
// The clusters given with the users reader's list, in order, and the local
// cluster's name ("" when none was given).
int numKnownClusters(void);
const char* knownClusterAt(int index);
const char* readersLocalCluster(void);

// The GROUP_MEMBER words into the group: 0, or -1 when memory ran out. A
// marker of -3 (every host excluded) adds nothing but "all" forms.
int collectGroupMembers(groupConfEnt* group, const char* members, const char* fileName,
                        int* lineNum, int kind, int options, int allremoteOnly, int marker);
// Each word of the set checked and appended once to the group's member text
// ("allremote" ahead of "all"): 1, or 0 when memory ran out (vyqerrno 55).
int addMember(groupConfEnt* group, hTable* members, int kind, const char* fileName, int lineNum,
              const char* section, int options, int allTest, char** memberExpr);
// The operating-system group as a user group of the table (and of the users
// result) under the name (null: its own), or null when it has no valid user.
groupConfEnt* addUnixGrp(struct group* entry, const char* name, const char* fileName, int lineNum,
                         const char* section, int beforeLast);
// The group database read once, a name listed twice holding the members of
// both; a name it lacks is asked of the database directly.
struct group* getgrnamCached(const char* name);
// Forgets the cached group database (tests, or a reread).
void freeGrentryCache(void);
// 1 when the name is a member of the group's text, 2 for a remote name that
// "allremote" covers, else 0.
int isDirectMember(const char* name, const groupConfEnt* group, int kind, int allTest);
// The accepted words of a UserMap LOCAL or REMOTE column replace the text:
// 0, or -1 when memory ran out (vyqerrno 55).
int checkUMapUserEntry(char** users, const char* fileName, int* lineNum, int checkNames,
                       int allowAll, int remoteForm);

// 1 when a "~" word of the member text (not a pattern) excludes the host:
// the host itself, or a host group or partition holding it.
int isHostExcluded(const char* members, const char* host);
// The index of the word in the array (both cut at "+", a leading "~"
// dropped; with hostFlag the same host counts), or -1.
int findWordIndex(char** words, int count, const char* word, int hostFlag);
// Appends the word and a blank unless the list holds it already; 1.
int addWordOnce(char** list, const char* word, int hostFlag);
// The list rewritten from the array, each non-null word and a blank; 1.
int joinWords(char** list, char** words, int count);
