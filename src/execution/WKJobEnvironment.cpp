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

// Appends the process's entry of the variable, when it has one and out does
// not name the variable yet.
void handOn(const std::string& variable, std::vector<std::string>& out) {
    const std::string prefix = variable + "=";
    if (variable.empty() || variable.find('=') != std::string::npos) {
        return;
    }
    for (const std::string& given : out) {
        if (given.compare(0, prefix.size(), prefix) == 0) {
            return;
        }
    }
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        if (strncmp(*at, prefix.c_str(), prefix.size()) == 0) {
            out.emplace_back(*at);
            return;
        }
    }
}

}  // namespace

bool WKJobEnvironment::ofAccount(const std::string& name, std::vector<std::string>& out,
                                 const std::vector<std::string>& handedOn) {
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
        handOn(variable, out);
    }
    for (const std::string& variable : handedOn) {
        handOn(variable, out);
    }
    return true;
}
