#include "batchlib/conf/shareChecks.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confMsg.h"

namespace {

bool isBlank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// One answer of the bracket check: the message with a buffer, the code
// without one.
int refuseShares(const char* value, char* msgBuffer, int* code, int why) {
    if (msgBuffer != nullptr) {
        appendConfMsg(LOG_DEBUG, "LiC_checkQueueFairShare", msgBuffer,
                      why == -4 ? " <%s> in FAIRSHARE has missing or mismatched square brackets"
                                : "<%s> in FAIRSHARE has missing or mismatched square brackets",
                      value);
    } else if (code != nullptr) {
        *code = why;
    }
    return 0;
}

}  // namespace

int LiC_checkQueueFairShare(const char* value, char* msgBuffer, int* code) {
    if (msgBuffer == nullptr && code != nullptr) {
        *code = 1;
    }
    if (value == nullptr) {
        return 1;
    }
    const size_t keyword = strlen("USER_SHARES");
    const char* at = strlen(value) >= keyword ? value + keyword : value + strlen(value);
    while (isBlank(*at)) {
        ++at;
    }
    if (*at != '[') {
        return refuseShares(value, msgBuffer, code, -1);
    }
    int opened = 1;
    int closed = 0;
    char lastBracket = '[';
    bool textSinceBracket = false;
    for (++at; *at != '\0'; ++at) {
        if (opened == closed) {
            if (!isBlank(*at)) {
                return refuseShares(value, msgBuffer, code, -2);
            }
        } else if (*at == '[') {
            // An item opens only where no loose text stands before it.
            if (textSinceBracket) {
                return refuseShares(value, msgBuffer, code, -3);
            }
            ++opened;
            lastBracket = '[';
            textSinceBracket = false;
        } else if (*at == ']') {
            if (lastBracket == ']' && textSinceBracket) {
                return refuseShares(value, msgBuffer, code, -3);
            }
            ++closed;
            lastBracket = ']';
            textSinceBracket = false;
        } else if (!isBlank(*at)) {
            textSinceBracket = true;
        }
    }
    if (opened != closed) {
        return refuseShares(value, msgBuffer, code, -4);
    }
    return 1;
}

int stripSquareBrackets(char** text) {
    if (text == nullptr || *text == nullptr) {
        return 1;
    }
    char* value = *text;
    char* first = strchr(value, '[');
    char* last = strrchr(value, ']');
    if (first == nullptr || last == nullptr) {
        free(value);
        *text = nullptr;
        return 0;
    }
    memset(value, ' ', static_cast<size_t>(first - value) + 1);
    *last = ' ';
    size_t length = strlen(value);
    while (length > 0 && isBlank(value[length - 1])) {
        value[--length] = '\0';
    }
    size_t lead = 0;
    while (isBlank(value[lead])) {
        ++lead;
    }
    memmove(value, value + lead, length - lead + 1);
    return 1;
}

int LiC_checkUGnameValid(const char* name, char* msgBuffer) {
    const char* fn = "LiC_checkUGnameValid";
    if (name == nullptr) {
        return 0;
    }
    if (strcmp(name, "default") == 0 || strcmp(name, "others") == 0) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Group name <%s> conflicts with reserved word",
                      name);
        return 0;
    }
    size_t length = strlen(name);
    if ((length > 0 && name[length - 1] == '@') || strchr(name, '*') != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "User group name <%s> is not valid", name);
        return 0;
    }
    // The look-up is only a question here: a failure of it is no error of
    // the caller's.
    int saved = vyerrno;
    bool isUser = getpwvyruserEnh(name) != nullptr;
    vyerrno = saved;
    if (isUser) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer, "Group name <%s> conflicts with user login name",
                      name);
        return 0;
    }
    return 1;
}
