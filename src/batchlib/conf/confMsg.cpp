#include "batchlib/conf/confMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/groupMembers.h"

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
    const bool slashed = length >= 2 && name[length - 1] == '/';
    // Each look-up is one entry of the function profile (and a timing line
    // at a timing level above 2): a slow name service shows by its name.
    struct passwd* user =
        funcTimed_("parseShares_getpwnam", 2, [name] { return getpwvyruserEnh(name); });
    if (slashed) {
        const std::string group(name, length - 1);
        return funcTimed_("parseShares_getprnam", 2,
                          [&group] { return getgrnamCached(group.c_str()); });
    }
    if (user != nullptr || strcmp(name, "default") == 0 || strcmp(name, "others") == 0) {
        return nullptr;
    }
    return funcTimed_("parseShares_getgrnam", 2, [name] { return getgrnamCached(name); });
}
