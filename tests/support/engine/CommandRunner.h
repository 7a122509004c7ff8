#pragma once

// A stand-in for the external execution program, through which the daemon
// runs commands as another user: the command line it is handed (a command
// file the daemon wrote) runs as a child of this process, as this process's
// user, within the time limit, and every call is remembered with the user it
// was meant for and the text of the command file at the time of the call.
//
// In the test daemon (wksrv_test) it is installed when the environment holds
// WK_TEST_RUN_COMMANDS (any value), read at start-up.

#include <string>
#include <vector>

namespace wktest {

class CommandRunner final {
  public:
    struct Call {
        std::string commandLine;
        std::string user;
        // What the command file held when the call came; empty when the
        // command line names no readable file.
        std::string script;
        int timeoutSeconds = 0;
        int result = 0;
        std::string output;
    };

    CommandRunner() = delete;

    // Installs the runner in place of whatever ran such commands before, and
    // forgets earlier calls.
    static void install();
    // Installs it when WK_TEST_RUN_COMMANDS is set; false otherwise.
    static bool installFromEnvironment();
    // The calls so far, in order.
    static std::vector<Call> calls();
};

}  // namespace wktest
