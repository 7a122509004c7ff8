// Stand-in for the Java launcher that runs the web portal's command-line
// client. It does not submit anything: it records how it was called and ends
// as the test asks.
//   WK_SIM_JAVA_RECORD  file that gets the process id, then one line per argument
//   WK_SIM_JAVA_EXIT    exit status (default 0)
//   WK_SIM_JAVA_SLEEP   seconds to wait before ending (default 0)
//   WK_SIM_JAVA_OUTPUT  text to print instead of its own line
// It prints one line naming the form template (-Dapp_name=) it was given.
// Like a Java runtime, it takes the options of JAVA_TOOL_OPTIONS before its
// command line's and says so on its standard error; their text goes to the
// record file's name followed by ".tool".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StandInIO.h"

int main(int argc, char** argv) {
    standin::record("WK_SIM_JAVA_RECORD", "pid " + std::to_string(getpid()));
    std::string application;
    const char* toolOptions = getenv("JAVA_TOOL_OPTIONS");
    if (toolOptions != nullptr) {
        fprintf(stderr, "Picked up JAVA_TOOL_OPTIONS: %s\n", toolOptions);
        const std::string path = standin::env("WK_SIM_JAVA_RECORD");
        if (!path.empty()) {
            setenv("WK_SIM_JAVA_TOOL_RECORD", (path + ".tool").c_str(), 1);
            standin::record("WK_SIM_JAVA_TOOL_RECORD", toolOptions);
        }
    }
    for (int i = 1; i < argc; ++i) {
        standin::record("WK_SIM_JAVA_RECORD", argv[i]);
        if (strncmp(argv[i], "-Dapp_name=", 11) == 0) {
            application = argv[i] + 11;
        }
    }
    const char* given = getenv("WK_SIM_JAVA_OUTPUT");
    if (given != nullptr) {
        fputs(given, stdout);
    } else {
        printf("hnxclient stand-in: form %s\n", application.c_str());
    }
    fflush(stdout);
    long seconds = atol(standin::env("WK_SIM_JAVA_SLEEP", "0").c_str());
    for (long i = 0; i < seconds; ++i) {
        sleep(1);
    }
    return atoi(standin::env("WK_SIM_JAVA_EXIT", "0").c_str());
}
