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
