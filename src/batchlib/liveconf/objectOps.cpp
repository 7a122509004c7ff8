#include "batchlib/liveconf/objectOps.h"

const LiC_objectOps* LiC_getObjectOps(void) {
    // Constant from the start; the types without an entry take no keys.
    static const LiC_objectOps ops[LIC_NUM_OBJECT_TYPES] = {
        {LiC_init_user_keylist, LiC_getUserKeyActions, LiC_parseCheckKeyValues4User},
        {LiC_init_usergroup_keylist, LiC_getUserGroupKeyActions, LiC_parseCheckKeyValues4UserGrp},
        {LiC_init_host_keylist, LiC_getHostKeyActions, LiC_parseCheckKeyValues4Host},
        {LiC_init_hostgroup_keylist, LiC_getHostGroupKeyActions, LiC_checkHostGroupMember},
        {nullptr, nullptr, nullptr},
        {LiC_init_queue_keylist, LiC_getQueueKeyActions, LiC_parseCheckKeyValues4Queue},
        {LiC_init_limit_keylist, LiC_getLimitKeyActions, LiC_parseCheckKeyValues4Limit},
        {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {LiC_init_guarpool_keylist, LiC_getGuarPoolKeyActions, LiC_parseCheckKeyValues4GuarPool},
        {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    return ops;
}
