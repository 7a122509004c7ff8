#pragma once

#include <grp.h>

#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/userGroups.h"

// What the parameters and queues readers, the compute units and the live
// reconfiguration client ask of, or change in, the state the users and
// hosts readers leave. The default JL/U and exit rate are with the host
// defaults and the hosts reader; the hooks with the host patterns.

// Set by the parameters reader (0 until then).
extern int absoluteRunLimit;

int getNumUserGroups(void);
int isRemoteClusterName(const char* name);
int getAbsoluteRunLimit(void);
int isCondenseConfigured(void);
groupConfEnt* findHostGroup(const char* name);
hostPartition* findHostPartitionName(const char* name);
// The users result's entry of the name (the last of several), or null; the
// second form also null for an entry that is no share group.
groupConfEnt* findUserGroupEntry(const char* name);
groupConfEnt* findUserGroupInConf(const char* name);
// The hosts result's first entry of the name, or null.
groupConfEnt* findHostGroupEntry(const char* name);
hostPartition* findHostPartEntry(const char* name);
// 1 when the word is a word of the blank-separated list, a "+" suffix and a
// leading "~" ignored on both sides; null arguments give 0.
int isWordInList(const char* word, const char* list);
// Null for a null or empty text; else the conversion (or the bracket split).
void* convertToRegExpIfAny(const char* text);
char* expandBracketListIfAny(const char* text, int factor);

// Host-group member texts: the table's entries take those of the same
// positions in the result's entries; or every entry of a name takes the text
// (the table's, and with update the result's too). Both 1.
void applyHostGroupMembers(const hostsFileConf* conf);
int setHostGroupMembers(const char* name, const char* members);
int updateHostGroupMembers(const char* name, const char* members);
// The entry goes over the first table entry of its name, which takes its
// texts over; 0.
int replaceUserGroupEntry(const groupConfEnt* entry);
int replaceHostPartEntry(const hostPartition* entry);
// The record goes over every host-group table entry of its name (the
// readers keep one entry a name); the hosts result's entries that shared the
// replaced entry's texts follow it. The replaced texts are the caller's. 0.
int replaceHostGroupRecord(const groupConfEnt* record);

// The text fields of a queue entry that a live change may set.
typedef enum queueTextField {
    QUEUE_TEXT_DESCRIPTION,
    QUEUE_TEXT_USERS,
    QUEUE_TEXT_HOSTS,
    QUEUE_TEXT_ADMINISTRATORS,
    QUEUE_TEXT_RES_REQ,
} queueTextField;
// A copy of the text (null clears) in that field of the queues result's
// entry of the queue: 0; -1 for no such queue or field, or when memory ran
// out (vyqerrno 55, the field unchanged).
int setQueueEntryText(const char* queueName, queueTextField field, const char* text);
// A private copy of the queue's job-size list, replacing the previous one:
// 0 (nothing kept) for a null queue or an empty list, else the count kept;
// -1 when memory ran out (the previous copy then gone too).
int saveIntList(const queueInfoEnt* queue);
// The kept copy and its count (null and 0 when none).
const int* getSavedIntList(int* count);
// A users result that is not the reader's own: the record freed (with
// release, its contents too, and the pointer then set to the reader's own);
// else only the pointer cleared.
void freeUsersConfIfCopy(usersFileConf** conf);
void releaseUsersConf(usersFileConf** conf);

// Copies of group database entries: null when memory ran out.
struct group* dupUnixGrp(const struct group* entry);
void freeUnixGrp(struct group* entry);

// A name and the suffix after its "+", in one buffer.
typedef struct textCell {
    char* name;
    char* suffix;  // null without one
} textCell;
// The buffer's size, or 0 (vyerrno 23) when memory ran out.
int fillCell(textCell* cell, const char* text, const char* suffix);
void freeCell(textCell* cell);

// After a live change. A host of the cluster joins the host table and the
// hosts result: 0 when added, 1 when it was there or could not be added, 0
// for a name of no cluster host, -1 when memory ran out (vyqerrno 55).
int LiC_updateNewHost(const char* name);
// The users result's entry of the group, made (with its table entry) when
// missing; it counts as a share group. Null when it cannot be made.
groupConfEnt* LiC_addGroupInfoEnt(const char* name);
