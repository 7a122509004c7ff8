#pragma once

#include <cstdint>
#include <map>
#include <string>

// What the daemon and an execution monitor program ("eem.local",
// "eem.otherbatch") know of one job: its ids there, its state and end, its
// usage and the job's name, user and command, with named extras. The same
// record travels in the monitor's messages and is kept in the status files
// of local jobs.
class WKEemJobInfo {
  public:
    // The job states, as the monitor programs report them.
    enum State : int32_t {
        INIT = 0,
        PEND = 1,
        RUNNING = 2,
        SUSPENDED = 3,
        EXIT = 4,
        DONE = 5,
        ENDS = 6,
        UNKNOWN = 7,
    };

    WKEemJobInfo() = default;
    WKEemJobInfo(const WKEemJobInfo&) = default;
    WKEemJobInfo& operator=(const WKEemJobInfo&) = default;
    virtual ~WKEemJobInfo() = default;

    // "INIT" ... "ENDS"; "UNKNOWN" for any other code.
    static const char* stateToString(int state);
    // The code of one of the seven texts, UNKNOWN for any other text.
    static int stringToState(const std::string& text);
    // A decoded state word: codes outside INIT to ENDS become UNKNOWN.
    static int32_t checkedState(int32_t state);

    // The job's name, ids, command, CPU time, state text and exit status on
    // one line; every piece is cut at 199 characters.
    std::string toString() const;
    // A named job whose monitor and job processes are known.
    bool isValid() const;
    // The extra stored under the key, or the empty text.
    std::string getProperty(const std::string& key) const;

    int32_t jobid = -1;
    int32_t containerPid = -1;
    int32_t jobPid = -1;
    int32_t state = INIT;
    // The ended job's wait status: exit code in bits 8 to 15, signal in 0 to 6.
    int32_t exitStatus = 0;
    double cputime = 0.0;
    double usertime = 0.0;
    // The local execution time-out in seconds, as configured.
    int32_t timeout = 0;
    // "BatchName", "ExecHost", "Detail", "LocalCommandPath",
    // "HISTORY_ACTION", "HISTORY_ACTION_DATA".
    std::map<std::string, std::string> properties;
    std::string jobName;
    std::string user;
    std::string command;
};
