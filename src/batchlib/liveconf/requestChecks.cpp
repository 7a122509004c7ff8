#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyValues.h"
#include "batchlib/liveconf/objectOps.h"
#include "batchlib/liveconf/valueGrammar.h"

namespace {

// Memory, tmp and swap limits written with a unit are kept as plain numbers
// of the configured unit; tmp is counted in MB unless the cluster counts it
// in that unit too.
void convertLimitUnits(LiC_keyListEntry* keyList) {
    for (int i : {LIC_LIMIT_MEM, LIC_LIMIT_TMP, LIC_LIMIT_SWP}) {
        char* value = keyList[i].value;
        if (value == nullptr || isDigits_(value)) {
            continue;
        }
        int target = 0;
        if (i == LIC_LIMIT_TMP) {
            const char* tmpUnit = genParams_[GP_VYR_ENABLE_TMP_UNIT].paramValue;
            target = tmpUnit != nullptr && strcasecmp(tmpUnit, "Y") == 0 ? 0 : 2;
        }
        int converted = limitToUnits_(value, target);
        if (converted < 0) {
            continue;
        }
        char number[16];
        snprintf(number, sizeof number, "%d", converted);
        char* copy = strdup(number);
        if (copy != nullptr) {
            free(keyList[i].value);
            keyList[i].value = copy;
        }
    }
}

// Every key with a value must be one the action may carry.
bool checkKeywordsActions(liveConfRequest* req, LiC_keyListEntry* keyList, const LiC_objectOps& ops,
                          char* msgBuffer) {
    static const char fn[] = "LiC_checkKeywordsActions";
    int rows = 0;
    const LiC_keyActionRow* table = ops.keyActions != nullptr ? ops.keyActions(&rows) : nullptr;
    int column = LiC_keyActionColumn(req->action);
    if (table == nullptr || keyList == nullptr || column < 0) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Invalid keyword checking");
        return false;
    }
    if (req->action == LIC_DELETE_OLD) {
        req->action = LIC_DELETE;
    }
    bool valid = true;
    for (int i = 0; i < rows && keyList[i].key != nullptr; ++i) {
        if (keyList[i].value != nullptr && table[i].allowed[column] == 0) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          "Live reconfiguration does not support <%s> for the key <%s>",
                          LiC_actionName(req->action, req->objectType), keyList[i].key);
            valid = false;
        }
    }
    return valid;
}

// The value checks of every key that has a value. Keys the messages name
// lose their values, so nothing after this acts on a refused value.
bool checkValues(liveConfRequest* req, LiC_keyListEntry* keyList, char* msgBuffer) {
    bool valid = true;
    for (int i = 0; keyList[i].key != nullptr; ++i) {
        if (keyList[i].value != nullptr && LiC_checkValue(keyList, i, req, msgBuffer) == 0) {
            valid = false;
        }
    }
    if (!valid) {
        for (int i = 0; keyList[i].key != nullptr; ++i) {
            if (strstr(msgBuffer, keyList[i].key) != nullptr) {
                LiC_clearKeyValue(keyList, i);
            }
        }
    }
    return valid;
}

bool isEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

int refuse(void) {
    vyqerrno = 431;
    return -1;
}

}  // namespace

int LiC_parseCheckKeyValues(struct liveConfRequest* req, LiC_keyListEntry** keyList, int mode,
                            char* msgBuffer) {
    static const char fn[] = "LiC_parseCheckKeyValues";
    if (req == nullptr || msgBuffer == nullptr) {
        return -1;
    }
    if (keyList != nullptr) {
        *keyList = nullptr;
    }
    static const LiC_objectOps none = {nullptr, nullptr, nullptr};
    const LiC_objectOps& ops = req->objectType >= 0 && req->objectType < LIC_NUM_OBJECT_TYPES
                                   ? LiC_getObjectOps()[req->objectType]
                                   : none;
    bool group = req->objectType == LIC_OBJ_USERGROUP || req->objectType == LIC_OBJ_HOSTGROUP;
    if (req->action == LIC_DELETE ||
        (req->action == LIC_UPDATE && group && isEmpty(req->settings))) {
        return 0;
    }
    bool keyValuesNeeded = true;
    if (req->action == LIC_CREATE) {
        if (req->objectName != nullptr && strchr(req->objectName, '#') != nullptr) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          "Cannot create or add an object with special character \"#\" ");
            return refuse();
        }
        if (req->objectType == LIC_OBJ_HOST && isEmpty(req->settings)) {
            int result = ops.check != nullptr ? ops.check(req, nullptr, msgBuffer, mode) : 0;
            return result == -1 ? refuse() : result;
        }
        keyValuesNeeded = !(req->objectType == LIC_OBJ_LIMIT && req->settings != nullptr);
    }
    if (keyValuesNeeded && isEmpty(req->settings)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string required.");
        return refuse();
    }
    LiC_keyListEntry* list = ops.buildKeyList != nullptr ? ops.buildKeyList() : nullptr;
    if (keyList != nullptr) {
        *keyList = list;
    }
    LiC_readKeyValueString(list, req->settings, msgBuffer);
    if (vyqerrno != 0) {
        if (keyList == nullptr) {
            LiC_freeKeyList(list);
        }
        return refuse();
    }
    int result = -1;
    if (req->objectType == LIC_OBJ_LIMIT) {
        convertLimitUnits(list);
    }
    if (checkKeywordsActions(req, list, ops, msgBuffer)) {
        if (req->objectType == LIC_OBJ_QUEUE) {
            char* fairshare = list[LIC_QUEUE_FAIRSHARE].value;
            if (fairshare != nullptr && strncasecmp(fairshare, "USER_SHARES", 11) == 0) {
                memcpy(fairshare, "USER_SHARES", 11);
            }
        }
        bool valuesValid = checkValues(req, list, msgBuffer);
        int checked = ops.check != nullptr ? ops.check(req, list, msgBuffer, mode) : 0;
        result = valuesValid ? checked : -1;
    }
    if (keyList == nullptr) {
        LiC_freeKeyList(list);
    }
    return result == -1 ? refuse() : result;
}

void LiC_finishKeyList(LiC_keyListEntry* keyList, const char* messages) {
    if (keyList == nullptr || isEmpty(messages) || vyqerrno == 430 || vyqerrno == 432) {
        LiC_freeKeyList(keyList);
        return;
    }
    if (vyqerrno != 431 && vyqerrno != 453) {
        vyqerrno = 430;
    }
    bool anyValue = false;
    for (int i = 0; keyList[i].key != nullptr; ++i) {
        anyValue = anyValue || keyList[i].value != nullptr;
    }
    LiC_freeKeyList(keyList);
    if (!anyValue) {
        vyqerrno = 431;
    }
}
