#pragma once

#include <string>
#include <vector>

// The environment a job's script starts in when the daemon runs it as
// another account. The daemon's own environment holds what the service was
// started with (its secrets among them) and root's HOME; a job of another
// account gets none of it, only what that account's login gives it and what
// its batch commands need of the batch layer. The script adds the flow's and
// the job's variables, and the batch profile its commands' folders.
class WKJobEnvironment final {
  public:
    // The PATH of an account's login: the system's folders.
    static constexpr const char* kLoginPath = "/usr/local/bin:/usr/bin:/bin";

    // "NAME=value" entries for the account: HOME and SHELL of its account
    // entry, USER and LOGNAME its name, PATH the login's, and those of the
    // batch layer's variables the daemon holds (VYR_ENVDIR, where the submit
    // command finds the batch configuration, and the batch layer's own), then
    // those of handedOn it holds (what another batch system's commands read
    // of it, as its settings name them); a name given already is not given
    // again. False, with nothing, when the account has no entry.
    [[nodiscard]] static bool ofAccount(const std::string& name, std::vector<std::string>& out,
                                        const std::vector<std::string>& handedOn = {});

    WKJobEnvironment() = delete;
};
