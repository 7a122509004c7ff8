/*
 * Checks the values requested for a host or a host group before they are used, adding a message to
 * msgBuffer for what it rejects. LiC_parseCheckKeyValues4Host runs the length, number and
 * threshold rules over a key list indexed by the LIC_HOST_ constants, and LiC_checkLoadThreshold
 * serves it for the "loadSched/loadStop" pairs. LiC_checkHostGroupMember works by itself on the
 * member words of a host group and takes its result from the message buffer. A key without a value
 * is skipped by the host checks, while a missing member list is a failure.
 */
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/objectOps.h"

namespace {

// Longest accepted lengths, without the closing null byte: a host type of 39 characters passes and
// one of 40 does not.
enum { MAX_HOST_NAME = 63, MAX_HOST_TYPE = 39, MAX_HOST_MODEL = 39 };
// The unset marks also serve as the failure result of the number readers, so a valid value has to
// lie below them.
const float FLOAT_UNSET = 2147483648.0f;
const int INT_UNSET = 2147483647;

bool hasText(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// A type and a model name fill fixed fields of the host records.
bool checkBaseParams(const LiC_keyListEntry* keyList, char* msgBuffer) {
    static const char fn[] = "LiC_checkHostBaseParams";
    bool valid = true;
    const char* type = keyList[LIC_HOST_TYPE].value;
    if (type != nullptr && strlen(type) > MAX_HOST_TYPE) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Host type longer than the maximum allowed length %d", MAX_HOST_TYPE);
        valid = false;
    }
    const char* model = keyList[LIC_HOST_MODEL].value;
    if (model != nullptr && strlen(model) > MAX_HOST_MODEL) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Host model longer than the maximum allowed length %d", MAX_HOST_MODEL);
        valid = false;
    }
    return valid;
}

bool checkBatchParams(LiC_keyListEntry* keyList, char* msgBuffer) {
    static const char fn[] = "LiC_checkHostBatchParams";
    bool valid = true;
    const LiC_keyListEntry& exitRate = keyList[LIC_HOST_EXIT_RATE];
    if (hasText(exitRate.value) &&
        strToFloatInRange_(exitRate.value, FLOAT_UNSET, 0.0f) == FLOAT_UNSET) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not a valid value for the key <%s>",
                      exitRate.value, exitRate.key);
        valid = false;
    }
    // Walks the key list by index, so the load keys must stay contiguous between the first and the
    // last constant.
    for (int i = LIC_HOST_FIRST_LOAD; i <= LIC_HOST_LAST_LOAD; ++i) {
        if (LiC_checkLoadThreshold(keyList, i, msgBuffer, 0.0f, FLOAT_UNSET) != 0) {
            valid = false;
        }
    }
    // The upper bound is exclusive: 0.99 passes here and 1 does not.
    if (LiC_checkLoadThreshold(keyList, LIC_HOST_UT, msgBuffer, 0.0f, 1.0f) != 0) {
        valid = false;
    }
    return valid;
}

bool checkHostLimits(const LiC_keyListEntry* keyList, char* msgBuffer) {
    static const char fn[] = "LiC_checkHLimits";
    bool valid = true;
    for (int i : {LIC_HOST_MXJ, LIC_HOST_JLU}) {
        const LiC_keyListEntry& key = keyList[i];
        // "!" is accepted in place of a number for LIC_HOST_MXJ only; for LIC_HOST_JLU it goes
        // through the number test.
        if (!hasText(key.value) || (i == LIC_HOST_MXJ && strcmp(key.value, "!") == 0)) {
            continue;
        }
        if (intStrInRange_(key.value, INT_UNSET, -1) == INT_UNSET) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not a valid value for the key <%s>",
                          key.value, key.key);
            valid = false;
        }
    }
    return valid;
}

// A threshold part as a float; text that is not a number reads as the
// unset mark, which is above every range.
bool thresholdInRange(const char* text, float low, float high) {
    float value = strToFloatInRange_(text, FLOAT_UNSET, -FLOAT_UNSET);
    return value >= low && value < high;
}

// Cuts trailing blanks in place and returns a pointer into the same buffer, so the caller must
// free the pointer it allocated and not this one.
char* trimmed(char* text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) {
        text[--n] = '\0';
    }
    return text;
}

}  // namespace

// Returns the number of faults found, 0 to 2, so callers compare with 0. An absent or empty value
// counts as correct; a failed copy or blanks around the slash give 1 at once.
int LiC_checkLoadThreshold(LiC_keyListEntry* keyList, int index, char* msgBuffer, float low,
                           float high) {
    static const char fn[] = "LiC_checkLoadThreshold";
    if (keyList == nullptr || !hasText(keyList[index].value)) {
        return 0;
    }
    const char* value = keyList[index].value;
    const char* key = keyList[index].key;
    char* copy = strdup(value);
    if (copy == nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Out of memory");
        return 1;
    }
    // The slash is overwritten before the first part is trimmed, so that trimming stops at the end
    // of that part.
    char* slash = strchr(copy, '/');
    char* stop = nullptr;
    if (slash != nullptr) {
        *slash = '\0';
        stop = trimmed(slash + 1);
    }
    char* sched = trimmed(copy);
    // Trimmed parts shorter than the original mean there were blanks in a pair. "0.7 / 2" has 7
    // characters but its parts give 3 + 1 + 1 = 5, so it is refused. Without a slash, outer blanks
    // are tolerated.
    if (stop != nullptr && strlen(sched) + 1 + strlen(stop) < strlen(value)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "You must specify \"loadSched[/loadStop]\" for load threshold");
        free(copy);
        return 1;
    }
    int bad = 0;
    if (!thresholdInRange(sched, low, high)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Value <%s> of loadSched <%s> is not a float number between %1.1f and %1.1f",
                      value, key, low, high);
        ++bad;
    }
    // An empty second part is allowed: "0.7/" sets loadSched alone.
    if (hasText(stop) && !thresholdInRange(stop, low, high)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Value <%s> of loadStop <%s> is not a float number between %1.1f and %1.1f",
                      value, key, low, high);
        ++bad;
    }
    free(copy);
    return bad;
}

int LiC_parseCheckKeyValues4Host(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                 char* msgBuffer, int) {
    static const char fn[] = "LiC_parseCheckKeyValues4Host";
    bool valid = true;
    if (req != nullptr && req->objectName != nullptr && strlen(req->objectName) > MAX_HOST_NAME) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Host name longer than the maximum allowed length %d", MAX_HOST_NAME);
        valid = false;
    }
    if (keyList != nullptr) {
        // Every rule speaks, so the administrator sees all that is wrong.
        valid = checkBaseParams(keyList, msgBuffer) && valid;
        // The call stands to the left of && on purpose; with valid first, an earlier failure would
        // skip this check and its messages.
        valid = checkBatchParams(keyList, msgBuffer) && valid;
        valid = checkHostLimits(keyList, msgBuffer) && valid;
    }
    return valid ? 0 : -1;
}

// Words are collected in a table to find repeats. A repeat or a table failure ends the walk,
// whereas a word with a forbidden character is reported and the walk goes on.
int LiC_checkHostGroupMember(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                             char* msgBuffer, int) {
    static const char fn[] = "LiC_checkHostGroupMember";
    if (req == nullptr || keyList == nullptr || keyList[LIC_HGRP_GROUP_MEMBER].value == nullptr) {
        return -1;
    }
    bool memberAction = req->action == LIC_ADDMEMBER || req->action == LIC_RMMEMBER;
    hTable seen;
    h_initTab(&seen, 50);
    char* cursor = keyList[LIC_HGRP_GROUP_MEMBER].value;
    bool failed = false;
    for (char* word = takeNextWord_(&cursor); word != nullptr; word = takeNextWord_(&cursor)) {
        int isNew = 0;
        if (h_addEnt_(&seen, word, &isNew) == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "h_addEnt_");
            failed = true;
            break;
        }
        if (!isNew) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> contains duplicate items <%s>",
                          req->objectName != nullptr ? req->objectName : "", word);
            break;
        }
        // Adding and removing members refuses host patterns altogether; LIC_UPDATE refuses only
        // words with "@", so other patterns may stand in a full member list.
        if (memberAction && isHostPattern(word)) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s",
                          "Cannot specify a group member with special character \"[\", \"]\", "
                          "\"*\" or \"@\"");
        } else if ((memberAction || req->action == LIC_UPDATE) && strchr(word, '@') != nullptr) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s",
                          "Cannot specify a group member with special character \"@\"");
        }
    }
    h_freeTabWith_(&seen, H_KEEP_VALUES);
    // Text in msgBuffer decides the result, so the caller must pass the buffer empty: a message
    // left from an earlier check would also give -1.
    return failed || (msgBuffer != nullptr && msgBuffer[0] != '\0') ? -1 : 0;
}
