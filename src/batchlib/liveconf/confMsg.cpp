#include "batchlib/liveconf/confMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/times.h>
#include <unistd.h>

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

namespace {

// A look-up of classifyShareHolder, timed when the timing level asks for it.
template <typename Lookup>
auto timedLookup(const char* what, Lookup lookup) {
    static const long ticks = sysconf(_SC_CLK_TCK);
    if (timinglevel <= 2 || ticks <= 0) {
        return lookup();
    }
    struct tms before {};
    struct tms after {};
    clock_t start = times(&before);
    auto answer = lookup();
    clock_t end = times(&after);
    const double perTick = 1000.0 / static_cast<double>(ticks);
    vy_syslog(LOG_INFO, "L%d %s rtime %.2f ms, utime %.2f ms, stime %.2f ms", 2, what,
              static_cast<double>(end - start) * perTick,
              static_cast<double>(after.tms_utime - before.tms_utime) * perTick,
              static_cast<double>(after.tms_stime - before.tms_stime) * perTick);
    return answer;
}

}  // namespace

struct group* classifyShareHolder(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    size_t length = strlen(name);
    const bool slashed = length >= 2 && name[length - 1] == '/';
    struct passwd* user =
        timedLookup("parseShares_getpwnam", [name] { return getpwvyruserEnh(name); });
    if (slashed) {
        const std::string group(name, length - 1);
        return timedLookup("parseShares_getprnam",
                           [&group] { return getgrnamCached(group.c_str()); });
    }
    if (user != nullptr || strcmp(name, "default") == 0 || strcmp(name, "others") == 0) {
        return nullptr;
    }
    return timedLookup("parseShares_getgrnam", [name] { return getgrnamCached(name); });
}
