/*
 * Checks the key values of a live reconfiguration request for a limit object.
 * LiC_parseCheckKeyValues4Limit drops empty amounts outside an update, stores the object's name
 * under NAME, then passes each non-empty amount to checkValue, which picks the rule by key
 * position. The checks return nothing: a bad value only adds a message to the buffer, and the
 * final result is read from that buffer. The key list must therefore have the order of the
 * LIC_LIMIT_ positions.
 */
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyValues.h"
#include "batchlib/liveconf/objectOps.h"

namespace {

const char fn[] = "LiC_parseCheckKeyValues4Limit";
// This marks "no valid number" and lies one above MAX_LIMIT, so no accepted limit can be mistaken
// for it.
const int INT_UNSET = 2147483647;
const int MAX_LIMIT = 2147483646;
// This is 2 to the power 31, which a float holds exactly, so comparing with == is reliable;
// 2147483647 would be rounded to it.
const float FLOAT_UNSET = 2147483648.0f;

// The integer when the text is one from low to high, else INT_UNSET.
int intFromTo(const char* text, int low, int high) {
    // The bounds passed on lie one step outside the accepted range: 0 to 100 goes in as 101 and
    // -1.
    return intStrInRange_(text, high == MAX_LIMIT ? INT_UNSET : high + 1, low - 1);
}

bool isNonNegativeInt(const char* text) {
    return intFromTo(text, 0, MAX_LIMIT) != INT_UNSET;
}

void notAnInteger(const LiC_keyListEntry& key, char* msgBuffer) {
    appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s value <%s> is not an integer between %d and %d",
                  key.key, key.value, 0, MAX_LIMIT);
}

// An amount, or a share of the host's amount written with "%".
void checkAmount(const LiC_keyListEntry& key, char* msgBuffer) {
    size_t n = strlen(key.value);
    // A lone "%" has length 1 and goes on to the plain integer check, which refuses it.
    if (n > 1 && key.value[n - 1] == '%') {
        char* number = strndup(key.value, n - 1);
        // The range is wider than 100 so that "150%" is reported as too large, and "x%" as not an
        // integer.
        int percent = number != nullptr ? intFromTo(number, 0, MAX_LIMIT) : INT_UNSET;
        if (percent == INT_UNSET) {
            notAnInteger(key, msgBuffer);
        } else if (percent > 100) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s value <%s%%> exceeds 100%%", key.key,
                          number);
        }
        free(number);
        return;
    }
    if (!isNonNegativeInt(key.value)) {
        notAnInteger(key, msgBuffer);
    }
}

void checkValue(int index, const LiC_keyListEntry& key, char* msgBuffer) {
    switch (index) {
        case LIC_LIMIT_SLOTS:
            // "!" is refused for SLOTS with its own message, yet accepted for SLOTS_PER_PROCESSOR
            // below.
            if (strcmp(key.value, "!") == 0) {
                appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                              "<%s> is not a valid value for the keyword <%s> in limit Live "
                              "Reconfig",
                              key.value, key.key);
                return;
            }
            [[fallthrough]];
        case LIC_LIMIT_JOBS:
        case LIC_LIMIT_JOBS_PER_SCHED_CYCLE:
        case LIC_LIMIT_FWD_SLOTS:
        case LIC_LIMIT_FWD_TASKS:
            if (!isNonNegativeInt(key.value)) {
                notAnInteger(key, msgBuffer);
            }
            return;
        case LIC_LIMIT_SLOTS_PER_PROCESSOR:
            if (strcmp(key.value, "!") != 0 &&
                strToFloatInRange_(key.value, FLOAT_UNSET, -1.0f) == FLOAT_UNSET) {
                appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                              "%s value <%s> is not a float between %.2f and %.2f", key.key,
                              key.value, 0.00, 2147483647.00);
            }
            return;
        case LIC_LIMIT_MEM:
        case LIC_LIMIT_TMP:
        case LIC_LIMIT_SWP:
            checkAmount(key, msgBuffer);
            return;
        case LIC_LIMIT_MEM_PERCENTAGE:
        case LIC_LIMIT_TMP_PERCENTAGE:
        case LIC_LIMIT_SWP_PERCENTAGE:
            if (intFromTo(key.value, 0, 100) == INT_UNSET) {
                appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> value exceeds 100%%", key.key);
            }
            return;
        default:
            return;
    }
}

}  // namespace

int LiC_parseCheckKeyValues4Limit(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                  char* msgBuffer, int) {
    if (req == nullptr || keyList == nullptr) {
        return -1;
    }
    // Outside an update an empty amount says nothing; in an update it clears
    // the amount and goes on to the edit.
    if (req->action != LIC_UPDATE) {
        // This range runs on to LICENSE and RESOURCE, which the value check further down does not
        // visit. A SLOTS given as "-" is stored as empty text: a create resets it to null here, an
        // update keeps it.
        for (int i = LIC_LIMIT_SLOTS; i <= LIC_LIMIT_RESOURCE; ++i) {
            if (keyList[i].value != nullptr && keyList[i].value[0] == '\0') {
                LiC_clearKeyValue(keyList, i);
            }
        }
    }
    bool named = LiC_setKeyValue_(keyList, "NAME", req->objectName) == 0;
    if (!named) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Bad keyword <%s> in limit Live Reconfig", "NAME");
    }
    for (int i = LIC_LIMIT_SLOTS; i <= LIC_LIMIT_JOBS_PER_SCHED_CYCLE; ++i) {
        // An empty amount kept for an update must skip the check, since it is not a number and
        // would be reported as a bad one.
        if (keyList[i].value != nullptr && keyList[i].value[0] != '\0') {
            checkValue(i, keyList[i], msgBuffer);
        }
    }
    // Text already in the buffer on entry also makes the result -1, so the caller must pass it
    // empty unless earlier messages are meant to count.
    return !named || (msgBuffer != nullptr && msgBuffer[0] != '\0') ? -1 : 0;
}
