#include "batchlib/liveconf/confMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"

void appendConfMsg(int level, const char* caller, char* buffer, const char* format, ...) {
    if (buffer == nullptr || format == nullptr) {
        return;
    }
    // A buffer of the call's own, so checks in two threads do not mix their
    // texts; vsnprintf cuts what does not fit.
    char text[VY_CONF_MSG_SIZE] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (level <= LOG_INFO || logclassArray[LC2_LIVECONF] != 0) {
        vy_syslog(level, "%s: %s", caller != nullptr ? caller : "", text);
    }
    size_t used = strnlen(buffer, VY_CONF_MSG_SIZE - 1);
    if (used == 0) {
        snprintf(buffer, VY_CONF_MSG_SIZE, "%s", text);
    } else {
        snprintf(buffer + used, VY_CONF_MSG_SIZE - used, "; %s", text);
    }
}

struct group* classifyShareHolder(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    size_t length = strlen(name);
    if (name[length - 1] == '/') {
        return getgrnamRetry_(std::string(name, length - 1).c_str());
    }
    if (strcmp(name, "default") == 0 || strcmp(name, "others") == 0 ||
        getpwvyruser_(name) != nullptr) {
        return nullptr;
    }
    return getgrnamRetry_(name);
}
