/*
 * Turns a text such as "KEY = value; KEY2 = (value)" into values stored in a key list.
 * LiC_readKeyValueString cuts a private copy at the semicolons and hands the pieces to
 * readSetting, which checks one setting and stores it through LiC_setKeyValue_. Lookups go through
 * LiC_keyIndex_, so the case of a key does not matter. A null value means the key was not given,
 * while an empty text is a given value; the duplicate check rests on this, so the list must come
 * in with null values.
 */
#include "batchlib/liveconf/keyValues.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Cuts the blanks after the text and answers its first non-blank character.
char* trimmed(char* text) {
    // The result points into the caller's text, possibly past its start, so it must not be passed
    // to free.
    while (isSpace(*text)) {
        ++text;
    }
    size_t n = strlen(text);
    while (n > 0 && isSpace(text[n - 1])) {
        text[--n] = '\0';
    }
    return text;
}

// One "key = value" setting into the key list; false with its message.
bool readSetting(LiC_keyListEntry* keyList, char* setting, char* msgBuffer) {
    static const char fn[] = "LiC_readKeyValueString";
    char* equals = strchr(setting, '=');
    if (equals != nullptr) {
        *equals = '\0';
    }
    char* key = trimmed(setting);
    if (key[0] == '\0') {
        // A blank piece is no error, so "A=1;;B=2" and a trailing ";" are accepted; only "= value"
        // lacks its key.
        if (equals == nullptr) {
            return true;
        }
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string missing keyword ");
        return false;
    }
    if (LiC_keyIndex_(keyList, key) < 0) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string contains unknown keyword <%s>",
                      key);
        return false;
    }
    if (equals == nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string missing '=' after keyword <%s>",
                      key);
        return false;
    }
    char* value = equals + 1;
    // The cut was made at the first "=", so a second one shows up here: "A=b=c" leaves "b=c" as
    // the value.
    if (strchr(value, '=') != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Key-value string contains more than one '=' after keyword <%s>", key);
        return false;
    }
    value = trimmed(value);
    if (value[0] == '\0') {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string missing value after keyword <%s>",
                      key);
        return false;
    }
    if (strchr(value, '#') != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Key-value string contains special character \"#\" ");
        return false;
    }
    bool matched = true;
    if (value[0] == '(') {
        size_t n = strlen(value);
        // A lone "(" has length 1 and fails here, as the same character cannot both open and close
        // the value.
        matched = n > 1 && value[n - 1] == ')';
        if (matched) {
            value[n - 1] = '\0';
            ++value;
        }
    }
    // One outer pair is gone by now, so a parenthesis still found is nested or stray: "((a))" has
    // become "(a)" and is refused.
    if (!matched || strpbrk(value, "()") != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "'(' or ')' mismatched or used inside the value for keyword <%s>", key);
        return false;
    }
    // Blanks inside the pair go too: "( a b )" is stored as "a b". "()" gives the empty text,
    // which passes because the missing value check ran before the pair was removed.
    value = trimmed(value);
    if (LiC_keyHasValue(keyList, key)) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string contains duplicate keyword <%s>",
                      key);
        return false;
    }
    if (LiC_setKeyValue_(keyList, key, value) != 0) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Key-value string contains unknown keyword <%s>",
                      key);
        return false;
    }
    return true;
}

}  // namespace

// The entry with a null key ends the list, so a list without one would be read past its end.
int LiC_keyIndex_(const LiC_keyListEntry* keyList, const char* key) {
    for (int i = 0; keyList != nullptr && key != nullptr && keyList[i].key != nullptr; ++i) {
        if (strcasecmp(keyList[i].key, key) == 0) {
            return i;
        }
    }
    return -1;
}

// An empty text counts as a value, so a key set to "-" answers 1.
int LiC_keyHasValue(const LiC_keyListEntry* keyList, const char* key) {
    int at = LiC_keyIndex_(keyList, key);
    return at >= 0 && keyList[at].value != nullptr ? 1 : 0;
}

// The index is not compared with the length of the list, which the caller must respect.
void LiC_clearKeyValue(LiC_keyListEntry* keyList, int index) {
    if (keyList == nullptr || index < 0) {
        return;
    }
    free(keyList[index].value);
    keyList[index].value = nullptr;
}

int LiC_setKeyValue_(LiC_keyListEntry* keyList, const char* key, const char* value) {
    int at = LiC_keyIndex_(keyList, key);
    if (at < 0) {
        return -1;
    }
    // The copy is made before the old value is freed, so a failed copy leaves the entry as it was,
    // and the new value may even point into the old one.
    char* copy = putstr_(value != nullptr && strcmp(value, "-") == 0 ? "" : value);
    if (copy == nullptr) {
        return -1;
    }
    free(keyList[at].value);
    keyList[at].value = copy;
    return 0;
}

void LiC_trimKeyValueString(char* text) {
    if (text == nullptr) {
        return;
    }
    size_t skip = 0;
    while (text[skip] == ';' || isSpace(text[skip])) {
        ++skip;
    }
    // Source and target overlap, hence memmove; the extra byte carries the terminator. " ;; A=1"
    // becomes "A=1".
    memmove(text, text + skip, strlen(text + skip) + 1);
}

void LiC_readKeyValueString(LiC_keyListEntry* keyList, const char* keyValues, char* msgBuffer) {
    static const char fn[] = "LiC_readKeyValueString";
    vyqerrno = 0;
    if (keyList == nullptr || msgBuffer == nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Parameters error at checking key-vaule string");
        vy_syslog(
            LOG_ERR, "%s: %s", fn,
            msgBuffer != nullptr ? msgBuffer : "Parameters error at checking key-vaule string");
        vyqerrno = 35;
        return;
    }
    if (keyValues == nullptr) {
        return;
    }
    // readSetting writes terminators into the text it parses, so it works on a copy and the
    // caller's string stays whole.
    char* copy = strdup(keyValues);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "strdup");
        vyqerrno = 55;
        return;
    }
    char* rest = copy;
    while (rest != nullptr) {
        char* setting = rest;
        // Parentheses do not protect a semicolon: "A=(x;y)" is cut into "A=(x" and "y)", and the
        // first piece fails as mismatched.
        char* semicolon = strchr(rest, ';');
        if (semicolon != nullptr) {
            *semicolon = '\0';
            rest = semicolon + 1;
        } else {
            rest = nullptr;
        }
        if (!readSetting(keyList, setting, msgBuffer)) {
            vyqerrno = 35;
            break;
        }
    }
    free(copy);
}
