#pragma once

#include "batchlib/liveconf/keyLists.h"

// What checking a request does for each object type: build its key list,
// find its key action table, and judge the whole request once each value has
// passed the value grammar.

// An object check: the request, its filled key list, the caller's message
// buffer (4096 bytes) and the check mode (the senders pass 1); 0 or more
// when the request may go on, -1 with the reasons in the buffer.
typedef int (*LiC_objectCheck)(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                               char* msgBuffer, int mode);
typedef LiC_keyListEntry* (*LiC_keyListBuilder)(void);
typedef const LiC_keyActionRow* (*LiC_keyActionGetter)(int* rows);

typedef struct LiC_objectOps {
    LiC_keyListBuilder buildKeyList;  // null: the type takes no key-value string
    LiC_keyActionGetter keyActions;
    LiC_objectCheck check;
} LiC_objectOps;

// LIC_NUM_OBJECT_TYPES entries indexed by object type.
const LiC_objectOps* LiC_getObjectOps(void);

// The object checks of users, user groups and queues.
int LiC_parseCheckKeyValues4User(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                 char* msgBuffer, int mode);
int LiC_parseCheckKeyValues4UserGrp(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                    char* msgBuffer, int mode);
int LiC_parseCheckKeyValues4Queue(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                  char* msgBuffer, int mode);

// The object checks of hosts, host groups, limits and guaranteed pools.
int LiC_parseCheckKeyValues4Host(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                 char* msgBuffer, int mode);
int LiC_checkHostGroupMember(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                             char* msgBuffer, int mode);
int LiC_parseCheckKeyValues4Limit(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                  char* msgBuffer, int mode);
int LiC_parseCheckKeyValues4GuarPool(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                     char* msgBuffer, int mode);

// A load threshold "loadSched[/loadStop]" of the key at the index: 0 when
// good or absent, else the number of bad parts (1 or 2) with their messages.
int LiC_checkLoadThreshold(LiC_keyListEntry* keyList, int index, char* msgBuffer, float low,
                           float high);

// One share of a guaranteed pool's DISTRIBUTION.
enum { LIC_SHARE_NUMBER = 1, LIC_SHARE_PERCENT = 2 };
typedef struct LiC_distributionEntry {
    char* name;
    int share;
    int kind;  // LIC_SHARE_NUMBER or LIC_SHARE_PERCENT
} LiC_distributionEntry;
// The entries of the DISTRIBUTION value and their count; null (count 0) when
// there is no value or at the first bad item (with its message). The caller
// frees the names and the array.
LiC_distributionEntry* LiC_checkGuarPoolDistribution(const LiC_keyListEntry* keyList,
                                                     char* msgBuffer, int* count);
