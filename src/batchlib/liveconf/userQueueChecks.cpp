// The object checks of live requests for users, user groups and queues: their
// job limits and their share lists.
#include "batchlib/liveconf/userQueueChecks.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/userShares.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/keyLists.h"
#include "batchlib/liveconf/objectOps.h"
#include "batchlib/conf/shareChecks.h"

namespace {

// The largest limit the messages name. It is one below 2147483647, which nonNegativeInt reads as a
// refusal.
constexpr int kMostInt = 2147483646;
// Handed to strToFloatInRange_ and compared with its answer to detect a refusal. It is 2 to the
// power 31, which a float holds exactly, so the comparison with == is exact.
constexpr float kNoFloat = 2147483648.0f;

// The share parser's options: the item syntax of a live change, with its
// name checks only where the check mode asks for them.
enum {
    // None of the three values holds 0x40 or 0x800, the bits shareOptions adds, so a base never
    // switches either on by itself.
    kSharesMembers = 0x1a5,      // addmember and rmmember
    kSharesUserGroup = 0x225,    // the other actions of a user group
    kSharesQueueUpdate = 0x2a5,  // a queue update
};

// A list ends at its first null key, so the walk tests each key up to the position before reading
// there. Position 4 in a list of three keys meets the null key at index 3 and gives null. An empty
// value gives null as well, so callers skip a key that is absent and one that is blank alike.
const char* valueAt(const LiC_keyListEntry* keyList, int position) {
    for (int i = 0; i <= position; ++i) {
        if (keyList[i].key == nullptr) {
            return nullptr;
        }
    }
    const char* value = keyList[position].value;
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The value of the key, wherever the list holds it.
const char* valueOf(const LiC_keyListEntry* keyList, const char* key) {
    // The first entry with the key decides, even when its value is empty; a later entry with the
    // same key is not looked at.
    for (int i = 0; keyList[i].key != nullptr; ++i) {
        if (strcmp(keyList[i].key, key) == 0) {
            const char* value = keyList[i].value;
            return value != nullptr && value[0] != '\0' ? value : nullptr;
        }
    }
    return nullptr;
}

// 2147483647 is the answer that counts as a refusal, so that number cannot itself be a valid
// limit.
bool nonNegativeInt(const char* value) {
    return intStrInRange_(value, 2147483647, -1) != 2147483647;
}

// Looks just at whether the buffer has text, not at who wrote it: a message already there when a
// check starts makes that check fail too. The buffer must therefore be a terminated string on
// entry.
int hasMessage(const char* msgBuffer) {
    return msgBuffer[0] != '\0' ? -1 : 0;
}

// Builds the option word for vyq_parseShares. An rmmember with a nonzero mode on base 0x1a5 gives
// 0x1a5 | 0x40 | 0x800 = 0x9e5; an addmember with mode 0 keeps 0x1a5.
int shareOptions(int base, int action, int mode) {
    int options = base;
    if (mode != 0) {
        options |= 0x40;
    }
    if (action == LIC_RMMEMBER) {
        options |= 0x800;
    }
    return options;
}

// Takes the arrays as vyq_parseShares left them. Null arrays and a count of zero or less skip the
// loop, and free accepts null.
void freeShares(char** names, int* shares, int count) {
    for (int i = 0; names != nullptr && i < count; ++i) {
        free(names[i]);
    }
    free(names);
    free(shares);
}

// UJOB_LIMIT, PJOB_LIMIT, QJOB_LIMIT and HJOB_LIMIT of a queue request.
void LiC_checkQLimits(const LiC_keyListEntry* keyList, char* msgBuffer) {
    const char* fn = "LiC_checkQLimits";
    const struct {
        int position;
        const char* format;
    } counts[] = {
        {LIC_QUEUE_UJOB_LIMIT,
         "UJOB_LIMIT value <%s> is not a non-negative integer between 0 and %d"},
        {LIC_QUEUE_QJOB_LIMIT,
         "QJOB_LIMIT value <%s> is not a non-negative integer between 0 and %d"},
        {LIC_QUEUE_HJOB_LIMIT,
         "HJOB_LIMIT value <%s> is not a non-negative integer between 0 and %d"},
    };
    // There is no result to return: a refusal shows as text in the buffer, which the caller tests
    // with hasMessage. The loop goes on after a bad value, so one request can report several
    // limits.
    for (const auto& count : counts) {
        const char* value = valueAt(keyList, count.position);
        if (value != nullptr && !nonNegativeInt(value)) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, count.format, value, kMostInt);
        }
    }
    const char* perProcessor = valueAt(keyList, LIC_QUEUE_PJOB_LIMIT);
    if (perProcessor != nullptr) {
        float limit = strToFloatInRange_(perProcessor, kNoFloat, -1.0f);
        // The message promises a non-negative number: a negative one is
        // refused too.
        if (limit == kNoFloat || limit < 0.0f) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          "PJOB_LIMIT value <%s> is not a non-negative float number between 0.00 "
                          "and %.2f",
                          perProcessor, static_cast<double>(kNoFloat));
        }
    }
}

}  // namespace

// Every limit is looked at even after one was refused, so the buffer may gather several messages
// before the result is taken from it.
int LiC_checkULimits(LiC_keyListEntry* keyList, char* msgBuffer) {
    if (keyList == nullptr || msgBuffer == nullptr) {
        return -1;
    }
    const char* fn = "LiC_checkULimits";
    // MAX_JOBS, MAX_PEND_JOBS and MAX_PEND_SLOTS stand at the same places in
    // the user and the user group lists.
    for (int position : {1, 3, 4}) {
        const char* value = valueAt(keyList, position);
        if (value != nullptr && !nonNegativeInt(value)) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          "<%s> for keyword <%s> must be a valid value between 0 and %d", value,
                          keyList[position].key, kMostInt);
        }
    }
    // Position 2 takes a fraction, so it is kept out of the integer loop above. The key name in
    // the message comes from the list itself.
    const char* perProcessor = valueAt(keyList, 2);
    if (perProcessor != nullptr && strToFloatInRange_(perProcessor, kNoFloat, -1.0f) == kNoFloat) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not a valid value for keyword <%s>",
                      perProcessor, keyList[2].key);
    }
    // PRIORITY by its key: a user group list holds GROUP_NAME, a name, where
    // a user list holds PRIORITY.
    const char* priority = valueOf(keyList, "PRIORITY");
    // A list without a PRIORITY key gives null here, and the check is passed over.
    if (priority != nullptr && !nonNegativeInt(priority)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "<%s> for keyword <%s> must be an greater between 0 and %d", priority,
                      "PRIORITY", kMostInt);
    }
    return hasMessage(msgBuffer);
}

// Neither the request nor the mode is read, so the same limits hold for every action on a user.
int LiC_parseCheckKeyValues4User(struct liveConfRequest* /*req*/, LiC_keyListEntry* keyList,
                                 char* msgBuffer, int /*mode*/) {
    return LiC_checkULimits(keyList, msgBuffer);
}

int LiC_parseCheckKeyValues4UserGrp(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                    char* msgBuffer, int mode) {
    const char* fn = "LiC_parseCheckKeyValues4UserGrp";
    if (req == nullptr || keyList == nullptr || msgBuffer == nullptr) {
        return -1;
    }
    // A refused limit is remembered but does not end the check, so the shares below can add their
    // own messages to the same answer.
    int result = LiC_checkULimits(keyList, msgBuffer) != 0 ? -1 : 0;
    const char* shares = valueAt(keyList, LIC_UGRP_USER_SHARES);
    if (shares == nullptr) {
        return result;
    }
    // An "@" anywhere in the value is refused, not just one at the end of a name. The parser still
    // runs afterwards, so a syntax error is reported as well.
    if (strchr(shares, '@') != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      req->action == LIC_CREATE
                          ? "Cannot specify user shares for a user or usergroup with the suffix "
                            "\"@\""
                          : "Cannot change user shares for a user or usergroup with the suffix "
                            "\"@\"");
        result = -1;
    }
    bool members = req->action == LIC_ADDMEMBER || req->action == LIC_RMMEMBER;
    int options = shareOptions(members ? kSharesMembers : kSharesUserGroup, req->action, mode);
    char** names = nullptr;
    int* values = nullptr;
    // The names and values start as null, so freeShares can run whatever the parser filled in.
    // This check needs just the count, and the lists are released at once.
    int count = vyq_parseShares(shares, fn, nullptr, &names, &values, " in Live Config", msgBuffer,
                                options);
    freeShares(names, values, count);
    // A count of zero fails with mode 0 but passes with any other mode; a negative count fails in
    // both.
    if (count < 0 || (mode == 0 && count == 0)) {
        // The parser's own message, or an earlier one, is kept. The general text is added just
        // when the buffer is empty, so that a failure always comes with a reason.
        if (msgBuffer[0] == '\0') {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "USER_SHARES syntax not valid");
        }
        result = -1;
    }
    return result;
}

int LiC_parseCheckKeyValues4Queue(struct liveConfRequest* req, LiC_keyListEntry* keyList,
                                  char* msgBuffer, int mode) {
    const char* fn = "LiC_parseCheckKeyValues4Queue";
    if (req == nullptr || keyList == nullptr || msgBuffer == nullptr) {
        return -1;
    }
    LiC_checkQLimits(keyList, msgBuffer);
    // Taken before the share parser can write to the buffer: it stands for the limits alone, and
    // it is the answer when no FAIRSHARE is given.
    int result = hasMessage(msgBuffer);
    const char* fairShare = valueAt(keyList, LIC_QUEUE_FAIRSHARE);
    if (fairShare == nullptr) {
        return result;
    }
    // Comparing the prefix USER_SHARE also lets USER_SHARES through. The brackets are stripped
    // from a copy, so the value in the key list stays whole for the messages below.
    char* inner = strncmp(fairShare, "USER_SHARE", strlen("USER_SHARE")) == 0 &&
                          strchr(fairShare, '[') != nullptr
                      ? strdup(fairShare)
                      : nullptr;
    // A wrong prefix, a missing "[" and a failed strdup all leave a null pointer and end in the
    // same refusal as brackets that cannot be stripped.
    if (inner == nullptr || stripSquareBrackets(&inner) == 0) {
        free(inner);
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "FAIRSHARE key-value <%s> not valid", fairShare);
        return -1;
    }
    // For a queue, every action other than update takes the member options, not just addmember and
    // rmmember.
    int base = req->action == LIC_UPDATE ? kSharesQueueUpdate : kSharesMembers;
    char** names = nullptr;
    int* shares = nullptr;
    int count = vyq_parseShares(inner, fn, nullptr, &names, &shares, " in Live Config", msgBuffer,
                                shareOptions(base, req->action, mode));
    // The names are allocations of their own, released one by one in freeShares, so the parsed
    // text can go before they are read.
    free(inner);
    if (count < 0) {
        if (msgBuffer[0] == '\0') {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "FAIRSHARE syntax not valid");
        }
        return -1;
    }
    // Each bad share gets its own message. The loop reads the names, so they can be released only
    // after it.
    for (int i = 0; i < count; ++i) {
        // The share parser's mark of a share that is no valid number.
        if (shares[i] == 2147483647) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          " <%s>: Share value of user <%s> isn't a positive integer between 1 and "
                          "%d",
                          fairShare, names[i], kMostInt);
            result = -1;
        }
    }
    freeShares(names, shares, count);
    return result;
}
