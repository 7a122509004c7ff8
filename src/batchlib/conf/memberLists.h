#pragma once

#include "batchlib/conf/userGroups.h"

// Lists of users or hosts in queue and partition values (USERS, HOSTS, a
// partition's HOSTS) checked word by word against the tables the users and
// hosts readers left: refused words are reported and dropped.

// Kinds of list: 1 users, 2 hosts of a queue, 4 hosts of a host partition.
enum { LIST_USERS = 1, LIST_QUEUE_HOSTS = 2, LIST_PARTITION_HOSTS = 4 };
// The option that refuses remote names in host lists.
enum { LIST_NO_REMOTE = 0x4000 };

// A new text of the accepted words (kind 2: as written, each followed by a
// blank, or "none"; kinds 1 and 4: the member list built from them), or null:
// nothing accepted, or a fatal error (vyqerrno 55, or 23 for a host name too
// long). Each refused word is also removed from the configured text, when
// one is given.
char* parseGroups(const char* list, const char* fileName, int* lineNum, const char* context,
                  int kind, int options, char** configured);
// A queue's USERS value: the accepted included members (nothing when they
// hold "all"), a blank, and the accepted exclusions each after "~". Null only
// when memory ran out (vyqerrno 55).
char* extractUserList(const char* users, const char* fileName, int* lineNum, int options);
// 1 when the name is a member of the group, through nested groups; 2 for a
// remote name in a host group that holds "allremote"; else 0.
int isGroupMemberDeep(const char* name, const groupConfEnt* group, int kind, int allCounts);
// 0 for a word without a trailing "!"; else the "!" is removed, 1, and the
// flag cleared when the name holds "@" or is a batch host.
int checkFirstExecHost(char* word, int* notBatchHost);
