#pragma once

#include <sys/time.h>

#include "batchlib/xdr/liveConfReq.h"

// What every step of a live reconfiguration shares: the codes of the objects
// and actions with their names, which actions an object type takes, copies
// of requests and of key lists, and a short wait.

// Object types of liveConfRequest.objectType. Two codes are named "host":
// 2 is the classic host section, 14 the one that also takes members.
enum {
    LIC_OBJ_USER = 0,
    LIC_OBJ_USERGROUP = 1,
    LIC_OBJ_HOST = 2,
    LIC_OBJ_HOSTGROUP = 3,
    LIC_OBJ_HOSTPARTITION = 4,
    LIC_OBJ_QUEUE = 5,
    LIC_OBJ_LIMIT = 6,
    LIC_OBJ_APPLICATION = 7,
    LIC_OBJ_COMPUTEUNIT = 8,
    LIC_OBJ_GPOOL = 9,
    LIC_OBJ_SERVICECLASS = 10,
    LIC_OBJ_ADVRSV = 11,
    LIC_OBJ_RESOURCEMAP = 12,
    LIC_OBJ_RESRSV = 13,
    LIC_OBJ_HOST_MEMBERS = 14,
    LIC_NUM_OBJECT_TYPES = 15,
};

// Actions of liveConfRequest.action. 5 is an older spelling of delete and
// is checked as one; 6 is never supported.
enum {
    LIC_ADDMEMBER = 0,
    LIC_RMMEMBER = 1,
    LIC_UPDATE = 2,
    LIC_CREATE = 3,
    LIC_DELETE = 4,
    LIC_DELETE_OLD = 5,
    LIC_DISABLE = 6,
    LIC_SET = 7,
    LIC_NUM_ACTIONS = 8,
};

// One key of a key list; a list ends at the entry whose key is null. The
// flags are the kinds of value the key takes (keyLists.h).
typedef struct LiC_keyListEntry {
    char* key;
    char* value;  // null when the request does not set the key
    int flags;
} LiC_keyListEntry;

// "user", "usergroup", ...; "unknown" for any other code.
const char* LiC_objectTypeName(int objectType);
// "addmember", "rmmember", "update", "add" (hosts, type 2) or "create",
// "delete", "disable", "set"; "unknown" for any other code, 5 included.
const char* LiC_actionName(int action, int objectType);

// The column of an action among addmember, rmmember, update, create,
// delete, set and disable (5 reads delete, 7 set); -1 for any other code.
int LiC_keyActionColumn(int action);
// 1 when the object type supports the action (5 as delete, 7 as set), else 0.
int LiC_getActionSupport(int objectType, int action);
// 1 when the request's action is supported for its object type; else 0 and,
// with a message buffer (4096 bytes), the reason appended to it.
int LiC_checkObjectActions(const struct liveConfRequest* req, char* msgBuffer);

// A new request with the action, the object type and copies of the three
// texts; the sequence number is 0. Null for null or when memory runs out.
struct liveConfRequest* copyLiveConfReq(const struct liveConfRequest* req);
void LiC_freeLiveConfReqFields(struct liveConfRequest* req);
void LiC_freeLiveConfReq(struct liveConfRequest* req);
// The request at LOG_DEBUG, when the LC2_LIVECONF log class is on.
void dump_liveconfigReq(const struct liveConfRequest* req);

// A new array of n + 1 zeroed entries holding copies of the list's entries up
// to its null key (the source holds at most n). Null for a null list or when
// memory runs out.
LiC_keyListEntry* copyKeyList(const LiC_keyListEntry* list, int n);
// Frees the keys, values and array; the second only the values.
void LiC_freeKeyList(LiC_keyListEntry* list);
void LiC_freeKeyListValues(LiC_keyListEntry* list);

// Waits whole seconds (the fraction dropped) from 1 second on, below that the
// fraction in microseconds.
void LiC_delay(float seconds);
// The interval LiC_delay waits.
struct timeval LiC_delayInterval_(float seconds);
