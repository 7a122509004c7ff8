/*
 * Decides whether the value of one key in a live request may stand, and writes the reason to the
 * message buffer when it may not. LiC_checkValue settles null and empty values itself, has
 * LiC_parseValue split the rest into items, form and kinds, and passes these to checkParsed. There
 * the first step that refuses ends the check, so the cheaper general rules come before those of
 * the action and the object. The two item loops at the end go through all items and may leave
 * several messages. The parsed value belongs to LiC_checkValue, which releases it on every path
 * after the parse.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/valueGrammar.h"

namespace {

// Compares whole texts and minds case: "all" matches, "allhosts" and "ALL" do not.
bool isOneOf(const char* text, const char* a, const char* b) {
    return strcmp(text, a) == 0 || strcmp(text, b) == 0;
}

// The length test comes first because an empty text has no last character to read.
bool endsWithAt(const char* text) {
    size_t n = strlen(text);
    return n > 0 && text[n - 1] == '@';
}

bool holdsItem(const LiC_parsedValue& parsed, const char* a, const char* b) {
    for (int i = 0; i < parsed.numItems; ++i) {
        if (isOneOf(parsed.items[i].text, a, b)) {
            return true;
        }
    }
    return false;
}

bool isMemberAction(int action) {
    return action == LIC_ADDMEMBER || action == LIC_RMMEMBER;
}

// Member actions add or remove named members: the words that stand for many
// and the excluded ones have no place there. Every item is looked at.
bool checkForActions(const LiC_keyListEntry& key, const liveConfRequest& req,
                     const LiC_parsedValue& parsed, char* msgBuffer) {
    static const char fn[] = "LiC_checkValueForActions";
    // Other actions pass here untouched; what they may hold is left to checkForKeyObject.
    if (!isMemberAction(req.action)) {
        return true;
    }
    const char* action = LiC_actionName(req.action, req.objectType);
    bool valid = true;
    for (int i = 0; i < parsed.numItems; ++i) {
        // The scanner keeps a leading "~" or "!" in the item's text. So "~all" does not equal
        // "all" and is refused for its prefix instead.
        const char* item = parsed.items[i].text;
        if (isOneOf(item, "all", "allremote")) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> cannot contain \"%s\" with <%s>", key.key,
                          item, action);
            valid = false;
        } else if (item[0] == '~' || item[0] == '!') {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                          "<%s> cannot contain member with prefixed '%c' with <%s>", key.key,
                          item[0], action);
            valid = false;
        }
    }
    return valid;
}

// The rules of a key of one object type.
bool checkForKeyObject(const LiC_keyListEntry& key, int keyIndex, const liveConfRequest& req,
                       const LiC_parsedValue& parsed, char* msgBuffer) {
    static const char fn[] = "LiC_checkValue4KeyObj";
    bool group = req.objectType == LIC_OBJ_USERGROUP;
    bool queue = req.objectType == LIC_OBJ_QUEUE;
    bool valid = true;
    // Notes a refusal and lets the loop carry on, so each broken rule gets its message. It always
    // hands over one argument, which is why fixed texts are passed through "%s".
    auto refuse = [&](const char* format, const char* argument) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, format, argument);
        valid = false;
    };
    for (int i = 0; i < parsed.numItems; ++i) {
        const char* item = parsed.items[i].text;
        if (parsed.form == LIC_FORM_SHARE) {
            // The item table holds distinct names, so one entry means that nobody but others has a
            // share. With others and one more name there are two entries, and the value passes
            // this rule.
            if ((req.action == LIC_UPDATE || req.action == LIC_CREATE) && parsed.numItems == 1 &&
                strcmp(item, "others") == 0) {
                refuse("Cannot define shares only for <others> in <%s>", key.key);
            }
            if (queue && isOneOf(item, "others@", "default@")) {
                refuse("Cannot change user shares with <%s>", item);
            }
            // The rules below are for plain lists; an item from a share list is done here.
            continue;
        }
        if (parsed.form != LIC_FORM_LIST) {
            continue;
        }
        // The two tests are independent of each other and of the rules further down, so one item
        // can draw more than one message.
        if (group && keyIndex == LIC_UGRP_USER_SHARES) {
            if (endsWithAt(item)) {
                refuse("%s",
                       "Cannot change user shares for a user or usergroup with the suffix \"@\"");
            }
            if (strcmp(item, "all") == 0) {
                refuse("Unknown user name <%s>", item);
            }
        }
        if (group && keyIndex == LIC_UGRP_GROUP_MEMBER) {
            if (item[0] == '~') {
                refuse("%s", "User group members cannot be excluded with \"~\"");
            }
            if (endsWithAt(item)) {
                refuse("%s", "Cannot change usergroup member with the suffix \"@\"");
            }
        }
        // Only "~" is refused for an admin here; an item with "!" is caught by checkForActions,
        // and there just for the member actions.
        if (group && keyIndex == LIC_UGRP_GROUP_ADMIN && item[0] == '~') {
            refuse("%s", "User group admin cannot be excluded with \"~\"");
        }
        if (queue && isOneOf(item, "others@", "default@")) {
            refuse("Cannot change user shares with <%s>", item);
        }
    }
    return valid;
}

// Steps after the grammar: kinds, duplicates, shares of both others and
// default, then the action's and the object's rules.
bool checkParsed(const LiC_keyListEntry& key, int keyIndex, const liveConfRequest& req,
                 const LiC_parsedValue& parsed, char* msgBuffer) {
    static const char fn[] = "LiC_checkValue";
    // The flags carry the allowed kinds and two rule bits in one word. The rule bits are taken out
    // so that only kinds are compared with parsed.kinds.
    int kinds = key.flags & ~(LIC_RULE_NO_ZERO_SHARE | LIC_RULE_NO_KIND_OK);
    // Flags of 0 switch the kind check off. For a key that allows just LIC_KIND_NUMBER, "5"
    // passes, "5%" is refused for a kind outside the set, and "host1" is refused for having no
    // kind, unless LIC_RULE_NO_KIND_OK is set.
    if (key.flags != 0 && (((key.flags & LIC_RULE_NO_KIND_OK) == 0 && parsed.kinds == 0) ||
                           (parsed.kinds & ~kinds) != 0)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not valid value for the key <%s>",
                      key.value, key.key);
        return false;
    }
    // A host group may name an item twice; for every other object type a repeated item refuses the
    // value.
    if (req.objectType != LIC_OBJ_HOSTGROUP) {
        // The message holds no more than the buffer, so neither does the list.
        char repeated[VY_CONF_MSG_SIZE] = "";
        size_t used = 0;
        for (int i = 0; i < parsed.numItems && used < sizeof repeated - 1; ++i) {
            if (parsed.items[i].count > 1) {
                int n = snprintf(repeated + used, sizeof repeated - used, "%s%s",
                                 used == 0 ? "" : " ", parsed.items[i].text);
                // snprintf answers the length it wanted, not what it wrote. In a buffer of 100
                // with 95 used, a wish for 10 more gives 105, cut to 99, so the next write cannot
                // start past the end. A negative answer leaves the length as it was.
                used = n < 0 ? used : std::min(sizeof repeated - 1, used + static_cast<size_t>(n));
            }
        }
        if (used > 0) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> contains duplicate items <%s>", key.key,
                          repeated);
            return false;
        }
    }
    // The two searches cover the plain and the "@" spelling, so others with default@ is refused
    // just like others with default. For a queue this holds for every key, for a user group just
    // for its shares.
    if (((req.objectType == LIC_OBJ_USERGROUP && keyIndex == LIC_UGRP_USER_SHARES) ||
         req.objectType == LIC_OBJ_QUEUE) &&
        holdsItem(parsed, "others", "others@") && holdsItem(parsed, "default", "default@")) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s",
                      "Cannot define both <others> and <default> in user shares");
        return false;
    }
    if (!checkForActions(key, req, parsed, msgBuffer)) {
        return false;
    }
    return checkForKeyObject(key, keyIndex, req, parsed, msgBuffer);
}

}  // namespace

// Answers 1 for an accepted value, 0 for a refused one, and -1, without a message, when the
// request, list or value is null or the index is negative. The index must lie within the list,
// since only its lower end is tested.
int LiC_checkValue(LiC_keyListEntry* keyList, int keyIndex, const struct liveConfRequest* req,
                   char* msgBuffer) {
    static const char fn[] = "LiC_checkValue";
    if (req == nullptr || keyList == nullptr || keyIndex < 0 ||
        keyList[keyIndex].value == nullptr) {
        return -1;
    }
    const LiC_keyListEntry& key = keyList[keyIndex];
    if (key.value[0] == '\0') {
        // A member action needs a member to add or remove, so an empty value is refused. For other
        // actions an empty value is accepted without parsing.
        if (isMemberAction(req->action)) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Missing a valid value for the key <%s>",
                          key.key);
            return 0;
        }
        return 1;
    }
    LiC_parsedValue parsed;
    int result = LiC_parseValue(key.value, key.flags, &parsed);
    bool valid = false;
    if (result == LIC_VALUE_NO_MEMORY) {
        // The value cannot be judged; the request fails, the process goes on.
        vy_syslog(LOG_ERR, "%s: Memory allocation failed.", fn);
        // The message is the same as for a syntax error, so vyqerrno and the log entry are what
        // tell the two cases apart.
        vyqerrno = 55;
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not valid value for the key <%s>",
                      key.value, key.key);
    } else if (result != LIC_VALUE_OK) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "<%s> is not valid value for the key <%s>",
                      key.value, key.key);
    } else {
        valid = checkParsed(key, keyIndex, *req, parsed, msgBuffer);
    }
    // Needed after a failed parse too: items recorded before the failure are still held by the
    // result.
    LiC_freeParsedValue(&parsed);
    return valid ? 1 : 0;
}
