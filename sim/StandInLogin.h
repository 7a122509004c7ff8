// What a stand-in that starts a job as another account gives the job before
// the job's own variables: that account's login, and nothing of its own
// environment (a stand-in started by root holds root's HOME and whatever it
// was started with), as the programs it stands in for start a job.
#pragma once

#include <pwd.h>

#include <cstdlib>

namespace standin {

// The PATH of an account's login: the system's folders.
constexpr const char* kLoginPath = "/usr/local/bin:/usr/bin:/bin";

// Replaces the process's environment by HOME and SHELL of the account's
// entry (the system's shell when it names none), USER and LOGNAME its name,
// and the login's PATH; false when it cannot.
inline bool startLoginEnvironment(const char* name, const char* home, const char* shell) {
    return clearenv() == 0 && setenv("HOME", home != nullptr ? home : "/", 1) == 0 &&
           setenv("SHELL", shell != nullptr && *shell != '\0' ? shell : "/bin/sh", 1) == 0 &&
           setenv("USER", name, 1) == 0 && setenv("LOGNAME", name, 1) == 0 &&
           setenv("PATH", kLoginPath, 1) == 0;
}

inline bool startLoginEnvironment(const struct passwd& account) {
    return startLoginEnvironment(account.pw_name, account.pw_dir, account.pw_shell);
}

}  // namespace standin
