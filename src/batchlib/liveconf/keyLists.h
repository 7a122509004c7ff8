#pragma once

#include "batchlib/liveconf/liveRequests.h"

// Which keys each object type takes in a live reconfiguration request, what
// kinds of value each key may show, and under which actions it may carry a
// value.

// The flags of a key list entry: the value kinds the key's value may show,
// and two rules.
enum {
    LIC_KIND_USER_SHARES = 0x1,     // USER_SHARES[[name, share] ...]
    LIC_KIND_SHARE_LIST = 0x2,      // [name, share] ...
    LIC_KIND_SHARE_INT = 0x4,       // an item whose share is an integer
    LIC_KIND_SHARE_PERCENT = 0x8,   // an item whose share is a percentage
    LIC_KIND_NUMBER = 0x10,         // a number among the items, or "-" or "!"
    LIC_KIND_PERCENT = 0x20,        // a percentage among the items
    LIC_KIND_GROUP_ADMIN = 0x40,    // name[rights]
    LIC_RULE_NO_ZERO_SHARE = 0x80,  // an integer share of 0 is not valid
    LIC_RULE_NO_KIND_OK = 0x8000,   // a value of no kind at all is valid
};

// Key positions, as the object checks address them.
enum {
    LIC_USER_NAME = 0,
    LIC_USER_MAX_JOBS,
    LIC_USER_JLP,
    LIC_USER_MAX_PEND_JOBS,
    LIC_USER_MAX_PEND_SLOTS,
    LIC_USER_PRIORITY,
    LIC_USER_KEYS,
};
enum {
    LIC_UGRP_USER_NAME = 0,
    LIC_UGRP_MAX_JOBS,
    LIC_UGRP_JLP,
    LIC_UGRP_MAX_PEND_JOBS,
    LIC_UGRP_MAX_PEND_SLOTS,
    LIC_UGRP_GROUP_NAME,
    LIC_UGRP_GROUP_MEMBER,
    LIC_UGRP_USER_SHARES,
    LIC_UGRP_GROUP_ADMIN,
    LIC_UGRP_PRIORITY,
    LIC_UGRP_KEYS,
};
enum {
    LIC_HOST_NAME = 0,
    LIC_HOST_MXJ,
    LIC_HOST_JLU,
    LIC_HOST_EXIT_RATE,
    LIC_HOST_FIRST_LOAD,  // "io"; the load thresholds run to "tmp"
    LIC_HOST_LAST_LOAD = LIC_HOST_FIRST_LOAD + 9,
    LIC_HOST_UT,
    LIC_HOST_LOWER_NAME,
    LIC_HOST_MODEL,
    LIC_HOST_TYPE,
    LIC_HOST_SERVER,
    LIC_HOST_RESOURCES,
    LIC_HOST_KEYS,
};
enum {
    LIC_HGRP_GROUP_NAME = 0,
    LIC_HGRP_GROUP_MEMBER,
    LIC_HGRP_CONDENSE,
    LIC_HGRP_GROUP_TYPE,
    LIC_HGRP_GROUP_ADMIN,
    LIC_HGRP_KEYS,
};
enum {
    LIC_QUEUE_NAME = 0,
    LIC_QUEUE_UJOB_LIMIT,
    LIC_QUEUE_PJOB_LIMIT,
    LIC_QUEUE_QJOB_LIMIT,
    LIC_QUEUE_HJOB_LIMIT,
    LIC_QUEUE_FAIRSHARE,
    LIC_QUEUE_USERS,
    LIC_QUEUE_ADMINISTRATORS,
    LIC_QUEUE_FWD_USERS,
    LIC_QUEUE_KEYS,
};
enum {
    LIC_LIMIT_NAME = 0,
    LIC_LIMIT_QUEUES,
    LIC_LIMIT_PER_QUEUE,
    LIC_LIMIT_USERS,
    LIC_LIMIT_PER_USER,
    LIC_LIMIT_HOSTS,
    LIC_LIMIT_PER_HOST,
    LIC_LIMIT_PROJECTS,
    LIC_LIMIT_PER_PROJECT,
    LIC_LIMIT_LIC_PROJECTS,
    LIC_LIMIT_PER_LIC_PROJECT,
    LIC_LIMIT_CLUSTERS,
    LIC_LIMIT_PER_CLUSTER,
    LIC_LIMIT_SLOTS,
    LIC_LIMIT_SLOTS_PER_PROCESSOR,
    LIC_LIMIT_MEM,
    LIC_LIMIT_MEM_PERCENTAGE,
    LIC_LIMIT_TMP,
    LIC_LIMIT_TMP_PERCENTAGE,
    LIC_LIMIT_SWP,
    LIC_LIMIT_SWP_PERCENTAGE,
    LIC_LIMIT_JOBS,
    LIC_LIMIT_FWD_SLOTS,
    LIC_LIMIT_FWD_TASKS,
    LIC_LIMIT_JOBS_PER_SCHED_CYCLE,
    LIC_LIMIT_LICENSE,
    LIC_LIMIT_RESOURCE,
    LIC_LIMIT_KEYS,
};
enum {
    LIC_GPOOL_NAME = 0,
    LIC_GPOOL_DISTRIBUTION,
    LIC_GPOOL_ADMINISTRATORS,
    LIC_GPOOL_KEYS,
};

// New key lists of the object types, every value null; null when memory
// runs out. Freed with LiC_freeKeyList.
LiC_keyListEntry* LiC_init_user_keylist(void);
LiC_keyListEntry* LiC_init_usergroup_keylist(void);
LiC_keyListEntry* LiC_init_host_keylist(void);
LiC_keyListEntry* LiC_init_hostgroup_keylist(void);
LiC_keyListEntry* LiC_init_queue_keylist(void);
LiC_keyListEntry* LiC_init_limit_keylist(void);
LiC_keyListEntry* LiC_init_guarpool_keylist(void);

// Key lists that no dispatch table entry serves, built the same way: a
// service class (NAME, ACCESS_CONTROL, AUTO_ATTACH, USER_GROUP), a job group
// (NAME, -g), an advance reservation (NAME, USERS, HOSTS, TIME_WINDOW), a
// host partition (HPART_NAME, USER_SHARES) and a compute unit (GROUP_NAME,
// GROUP_MEMBER, CONDENSE, GROUP_TYPE, ADMIN).
LiC_keyListEntry* LiC_init_serviceclass_keylist(void);
LiC_keyListEntry* LiC_init_jobgroup_keylist(void);
LiC_keyListEntry* LiC_init_advrsv_keylist(void);
LiC_keyListEntry* LiC_init_hostpartition_keylist(void);
LiC_keyListEntry* LiC_init_computeunit_keylist(void);

// One row per key of a list, in its order: a non-zero entry allows the key a
// value under the action of its column (addmember, rmmember, update, create,
// delete, set, disable, spare; actions 5 and 7 read the delete and set
// columns).
enum { LIC_KEY_ACTION_COLUMNS = 8 };
typedef struct LiC_keyActionRow {
    int allowed[LIC_KEY_ACTION_COLUMNS];
} LiC_keyActionRow;

// The key action tables and their row counts.
const LiC_keyActionRow* LiC_getUserKeyActions(int* rows);
const LiC_keyActionRow* LiC_getUserGroupKeyActions(int* rows);
const LiC_keyActionRow* LiC_getHostKeyActions(int* rows);
const LiC_keyActionRow* LiC_getHostGroupKeyActions(int* rows);
const LiC_keyActionRow* LiC_getQueueKeyActions(int* rows);
const LiC_keyActionRow* LiC_getLimitKeyActions(int* rows);
const LiC_keyActionRow* LiC_getGuarPoolKeyActions(int* rows);

// A delete (action 4) of a user group, of a host, of either; false for null.
int LiC_isDeleteUserGroupReq(const struct liveConfRequest* req);
int LiC_isDeleteHostReq(const struct liveConfRequest* req);
int LiC_isDeleteUGroupOrHostReq(const struct liveConfRequest* req);

// A process-wide mode, 0 at load.
void LiC_setOutcomeMode(int mode);
int LiC_getOutcomeMode(void);
// 0 in mode 1; else 2 when vyqerrno is 430 or there are messages, else 1.
int LiC_getReqOutcome(const char* messages);
