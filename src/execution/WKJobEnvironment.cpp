#include "execution/WKJobEnvironment.h"

#include <pwd.h>

#include <cstring>
#include <new>

#include "common/WKUtils.h"

extern char** environ;

namespace {

// What the daemon sets in its own environment for the batch layer (the
// configuration's folder, the commands' tries, the orchestration layer's
// folders of old batch versions): a job's batch commands read the same.
const char* const kBatchLayer[] = {"VYR_ENVDIR", "VYQ_NTRIES", "UXT_ENVDIR", "UXT_CONFDIR"};

}  // namespace

bool WKJobEnvironment::ofAccount(const std::string& name, std::vector<std::string>& out) {
    out.clear();
    struct passwd entry {};
    std::vector<char> buffer;
    try {
        if (name.empty() || !WKUtils::lookupPassword(name, entry, buffer)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const char* shell =
        entry.pw_shell != nullptr && *entry.pw_shell != '\0' ? entry.pw_shell : "/bin/sh";
    out = {std::string("HOME=") + (entry.pw_dir != nullptr ? entry.pw_dir : "/"),
           std::string("SHELL=") + shell, "USER=" + name, "LOGNAME=" + name,
           std::string("PATH=") + kLoginPath};
    for (const char* variable : kBatchLayer) {
        const size_t length = strlen(variable);
        for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
            if (strncmp(*at, variable, length) == 0 && (*at)[length] == '=') {
                out.emplace_back(*at);
                break;
            }
        }
    }
    return true;
}
