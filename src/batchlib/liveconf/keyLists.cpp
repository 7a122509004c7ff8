#include "batchlib/liveconf/keyLists.h"

#include "batchlib/base/batchErrors.h"

namespace {

// The key lists are constant; the entries' texts are only ever copied.
constexpr LiC_keyListEntry K(const char* key, int kinds) {
    return LiC_keyListEntry{const_cast<char*>(key), nullptr, kinds};
}
constexpr LiC_keyListEntry END = {nullptr, nullptr, 0};

// Rows of the key action tables. Columns: addmember, rmmember, update,
// create, delete, set, disable, spare.
constexpr LiC_keyActionRow NONE = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr LiC_keyActionRow UPDATE_SET = {{0, 0, 1, 0, 0, 1, 0, 0}};
constexpr LiC_keyActionRow DELETE_SET = {{0, 0, 0, 0, 1, 1, 0, 0}};
constexpr LiC_keyActionRow VALUE_ACTIONS = {{0, 0, 1, 1, 1, 1, 0, 0}};
constexpr LiC_keyActionRow EVERY_ACTION = {{1, 1, 1, 1, 1, 1, 0, 0}};
constexpr LiC_keyActionRow MEMBER_ACTIONS = {{1, 1, 1, 0, 0, 0, 0, 0}};
constexpr LiC_keyActionRow UPDATE_CREATE = {{0, 0, 1, 1, 0, 0, 0, 0}};
constexpr LiC_keyActionRow CREATE_ONLY = {{0, 0, 0, 1, 0, 0, 0, 0}};
constexpr LiC_keyActionRow UPDATE_ONLY = {{0, 0, 1, 0, 0, 0, 0, 0}};
constexpr LiC_keyActionRow DELETE_ONLY = {{0, 0, 0, 0, 1, 0, 0, 0}};

constexpr int NUM = LIC_KIND_NUMBER;

const LiC_keyListEntry userKeys[] = {
    K("USER_NAME", 0),
    K("MAX_JOBS", NUM),
    K("JL/P", NUM),
    K("MAX_PEND_JOBS", NUM),
    K("MAX_PEND_SLOTS", NUM),
    K("PRIORITY", NUM),
    END,
};
const LiC_keyActionRow userActions[] = {
    NONE, UPDATE_SET, UPDATE_SET, UPDATE_SET, UPDATE_SET, UPDATE_SET,
};

const LiC_keyListEntry userGroupKeys[] = {
    K("USER_NAME", 0),
    K("MAX_JOBS", NUM),
    K("JL/P", NUM),
    K("MAX_PEND_JOBS", NUM),
    K("MAX_PEND_SLOTS", NUM),
    K("GROUP_NAME", 0),
    K("GROUP_MEMBER", 0),
    K("USER_SHARES",
      LIC_RULE_NO_ZERO_SHARE | LIC_KIND_NUMBER | LIC_KIND_SHARE_INT | LIC_KIND_SHARE_LIST),
    K("GROUP_ADMIN", LIC_RULE_NO_KIND_OK | LIC_KIND_GROUP_ADMIN | LIC_KIND_NUMBER),
    K("PRIORITY", NUM),
    END,
};
const LiC_keyActionRow userGroupActions[] = {
    DELETE_SET,
    VALUE_ACTIONS,
    VALUE_ACTIONS,
    VALUE_ACTIONS,
    VALUE_ACTIONS,
    DELETE_SET,
    {{1, 1, 1, 2, 1, 1, 0, 0}},
    EVERY_ACTION,
    {{0, 0, 0, 1, 1, 1, 0, 0}},
    VALUE_ACTIONS,
};

const LiC_keyListEntry hostKeys[] = {
    K("HOST_NAME", 0), K("MXJ", NUM),     K("JL/U", NUM),
    K("EXIT_RATE", 0), K("io", 0),        K("it", 0),
    K("ls", 0),        K("mem", 0),       K("pg", 0),
    K("r15s", 0),      K("r1m", 0),       K("r15m", 0),
    K("swp", 0),       K("tmp", 0),       K("ut", 0),
    K("hostname", 0),  K("model", 0),     K("type", 0),
    K("server", 0),    K("RESOURCES", 0), END,
};
const LiC_keyActionRow hostActions[] = {
    NONE,          UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE,
    UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE,
    UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE, UPDATE_CREATE,
    NONE,          CREATE_ONLY,   CREATE_ONLY,   NONE,          CREATE_ONLY,
};

const LiC_keyListEntry hostGroupKeys[] = {
    K("GROUP_NAME", 0),
    K("GROUP_MEMBER", 0),
    K("CONDENSE", 0),
    K("GROUP_TYPE", 0),
    K("GROUP_ADMIN", LIC_RULE_NO_KIND_OK | LIC_KIND_GROUP_ADMIN),
    END,
};
const LiC_keyActionRow hostGroupActions[] = {NONE, MEMBER_ACTIONS, NONE, NONE, NONE};

const LiC_keyListEntry queueKeys[] = {
    K("QUEUE_NAME", 0),
    K("UJOB_LIMIT", NUM),
    K("PJOB_LIMIT", NUM),
    K("QJOB_LIMIT", NUM),
    K("HJOB_LIMIT", NUM),
    K("FAIRSHARE",
      LIC_RULE_NO_ZERO_SHARE | LIC_KIND_NUMBER | LIC_KIND_SHARE_INT | LIC_KIND_USER_SHARES),
    K("USERS", 0),
    K("ADMINISTRATORS", 0),
    K("FWD_USERS", 0),
    END,
};
const LiC_keyActionRow queueActions[] = {
    NONE, UPDATE_ONLY, UPDATE_ONLY, UPDATE_ONLY, UPDATE_ONLY, MEMBER_ACTIONS, NONE, NONE, NONE,
};

constexpr int NUM_OR_PERCENT = LIC_KIND_NUMBER | LIC_KIND_PERCENT;
constexpr int SHARES = LIC_KIND_SHARE_LIST | LIC_KIND_SHARE_INT;
const LiC_keyListEntry limitKeys[] = {
    K("NAME", 0),
    K("QUEUES", 0),
    K("PER_QUEUE", 0),
    K("USERS", 0),
    K("PER_USER", 0),
    K("HOSTS", 0),
    K("PER_HOST", 0),
    K("PROJECTS", 0),
    K("PER_PROJECT", 0),
    K("LIC_PROJECTS", 0),
    K("PER_LIC_PROJECT", 0),
    K("CLUSTERS", 0),
    K("PER_CLUSTER", 0),
    K("SLOTS", NUM),
    K("SLOTS_PER_PROCESSOR", NUM),
    K("MEM", NUM_OR_PERCENT),
    K("MEM_PERCENTAGE", 0),
    K("TMP", NUM_OR_PERCENT),
    K("TMP_PERCENTAGE", 0),
    K("SWP", NUM_OR_PERCENT),
    K("SWP_PERCENTAGE", 0),
    K("JOBS", NUM),
    K("FWD_SLOTS", NUM),
    K("FWD_TASKS", NUM),
    K("JOBS_PER_SCHED_CYCLE", NUM),
    K("LICENSE", SHARES),
    K("RESOURCE", SHARES),
    END,
};
const LiC_keyActionRow limitActions[] = {
    DELETE_ONLY,   EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,
    EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,  EVERY_ACTION,
    EVERY_ACTION,  VALUE_ACTIONS, VALUE_ACTIONS, VALUE_ACTIONS, DELETE_SET,    VALUE_ACTIONS,
    DELETE_SET,    VALUE_ACTIONS, DELETE_SET,    VALUE_ACTIONS, VALUE_ACTIONS, VALUE_ACTIONS,
    VALUE_ACTIONS, EVERY_ACTION,  EVERY_ACTION,
};

const LiC_keyListEntry guarPoolKeys[] = {
    K("NAME", 0),
    K("DISTRIBUTION",
      LIC_KIND_NUMBER | LIC_KIND_SHARE_PERCENT | LIC_KIND_SHARE_INT | LIC_KIND_SHARE_LIST),
    K("ADMINISTRATORS", 0),
    END,
};
const LiC_keyActionRow guarPoolActions[] = {NONE, MEMBER_ACTIONS, NONE};

// Key lists of object types that the dispatch table does not serve: their
// builders are exported for the daemons that handle these types themselves.
const LiC_keyListEntry serviceClassKeys[] = {
    K("NAME", 0), K("ACCESS_CONTROL", 0), K("AUTO_ATTACH", 0), K("USER_GROUP", 0), END,
};
const LiC_keyListEntry jobGroupKeys[] = {K("NAME", 0), K("-g", 0), END};
const LiC_keyListEntry advRsvKeys[] = {
    K("NAME", 0), K("USERS", 0), K("HOSTS", 0), K("TIME_WINDOW", 0), END,
};
const LiC_keyListEntry hostPartitionKeys[] = {
    K("HPART_NAME", 0),
    K("USER_SHARES", LIC_KIND_USER_SHARES | LIC_KIND_SHARE_INT),
    END,
};
const LiC_keyListEntry computeUnitKeys[] = {
    K("GROUP_NAME", 0),
    K("GROUP_MEMBER", 0),
    K("CONDENSE", 0),
    K("GROUP_TYPE", 0),
    K("ADMIN", LIC_KIND_GROUP_ADMIN),
    END,
};

template <size_t N>
LiC_keyListEntry* build(const LiC_keyListEntry (&keys)[N]) {
    return copyKeyList(keys, static_cast<int>(N - 1));
}

template <size_t N>
const LiC_keyActionRow* table(const LiC_keyActionRow (&rows)[N], int* count) {
    if (count != nullptr) {
        *count = static_cast<int>(N);
    }
    return rows;
}

static_assert(sizeof userKeys / sizeof userKeys[0] == LIC_USER_KEYS + 1, "user keys");
static_assert(sizeof userActions / sizeof userActions[0] == LIC_USER_KEYS, "user rows");
static_assert(sizeof userGroupKeys / sizeof userGroupKeys[0] == LIC_UGRP_KEYS + 1, "group keys");
static_assert(sizeof userGroupActions / sizeof userGroupActions[0] == LIC_UGRP_KEYS, "group rows");
static_assert(sizeof hostKeys / sizeof hostKeys[0] == LIC_HOST_KEYS + 1, "host keys");
static_assert(sizeof hostActions / sizeof hostActions[0] == LIC_HOST_KEYS, "host rows");
static_assert(sizeof hostGroupKeys / sizeof hostGroupKeys[0] == LIC_HGRP_KEYS + 1, "hgrp keys");
static_assert(sizeof hostGroupActions / sizeof hostGroupActions[0] == LIC_HGRP_KEYS, "hgrp rows");
static_assert(sizeof queueKeys / sizeof queueKeys[0] == LIC_QUEUE_KEYS + 1, "queue keys");
static_assert(sizeof queueActions / sizeof queueActions[0] == LIC_QUEUE_KEYS, "queue rows");
static_assert(sizeof limitKeys / sizeof limitKeys[0] == LIC_LIMIT_KEYS + 1, "limit keys");
static_assert(sizeof limitActions / sizeof limitActions[0] == LIC_LIMIT_KEYS, "limit rows");
static_assert(sizeof guarPoolKeys / sizeof guarPoolKeys[0] == LIC_GPOOL_KEYS + 1, "pool keys");
static_assert(sizeof guarPoolActions / sizeof guarPoolActions[0] == LIC_GPOOL_KEYS, "pool rows");

int outcomeMode = 0;

bool isDeleteOf(const liveConfRequest* req, int objectType) {
    return req != nullptr && req->action == LIC_DELETE && req->objectType == objectType;
}

}  // namespace

LiC_keyListEntry* LiC_init_user_keylist(void) {
    return build(userKeys);
}
LiC_keyListEntry* LiC_init_usergroup_keylist(void) {
    return build(userGroupKeys);
}
LiC_keyListEntry* LiC_init_host_keylist(void) {
    return build(hostKeys);
}
LiC_keyListEntry* LiC_init_hostgroup_keylist(void) {
    return build(hostGroupKeys);
}
LiC_keyListEntry* LiC_init_queue_keylist(void) {
    return build(queueKeys);
}
LiC_keyListEntry* LiC_init_limit_keylist(void) {
    return build(limitKeys);
}
LiC_keyListEntry* LiC_init_guarpool_keylist(void) {
    return build(guarPoolKeys);
}

LiC_keyListEntry* LiC_init_serviceclass_keylist(void) {
    return build(serviceClassKeys);
}
LiC_keyListEntry* LiC_init_jobgroup_keylist(void) {
    return build(jobGroupKeys);
}
LiC_keyListEntry* LiC_init_advrsv_keylist(void) {
    return build(advRsvKeys);
}
LiC_keyListEntry* LiC_init_hostpartition_keylist(void) {
    return build(hostPartitionKeys);
}
LiC_keyListEntry* LiC_init_computeunit_keylist(void) {
    return build(computeUnitKeys);
}

const LiC_keyActionRow* LiC_getUserKeyActions(int* rows) {
    return table(userActions, rows);
}
const LiC_keyActionRow* LiC_getUserGroupKeyActions(int* rows) {
    return table(userGroupActions, rows);
}
const LiC_keyActionRow* LiC_getHostKeyActions(int* rows) {
    return table(hostActions, rows);
}
const LiC_keyActionRow* LiC_getHostGroupKeyActions(int* rows) {
    return table(hostGroupActions, rows);
}
const LiC_keyActionRow* LiC_getQueueKeyActions(int* rows) {
    return table(queueActions, rows);
}
const LiC_keyActionRow* LiC_getLimitKeyActions(int* rows) {
    return table(limitActions, rows);
}
const LiC_keyActionRow* LiC_getGuarPoolKeyActions(int* rows) {
    return table(guarPoolActions, rows);
}

int LiC_isDeleteUserGroupReq(const struct liveConfRequest* req) {
    return isDeleteOf(req, LIC_OBJ_USERGROUP) ? 1 : 0;
}
int LiC_isDeleteHostReq(const struct liveConfRequest* req) {
    return isDeleteOf(req, LIC_OBJ_HOST) ? 1 : 0;
}
int LiC_isDeleteUGroupOrHostReq(const struct liveConfRequest* req) {
    return LiC_isDeleteUserGroupReq(req) || LiC_isDeleteHostReq(req) ? 1 : 0;
}

void LiC_setOutcomeMode(int mode) {
    outcomeMode = mode;
}
int LiC_getOutcomeMode(void) {
    return outcomeMode;
}

int LiC_getReqOutcome(const char* messages) {
    if (outcomeMode == 1) {
        return 0;
    }
    return vyqerrno == 430 || (messages != nullptr && messages[0] != '\0') ? 2 : 1;
}
