#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// One companion program that the daemon starts as a child and keeps running,
// and the two pipes it is talked to over: requests go to the program's
// standard input, a one-byte answer comes back on its standard output.
//
// The authentication programs and the ticket renewal program are driven the
// same way and differ only in the words of their reports, so both managers
// keep one of these. It takes no lock: its owner holds its own manager lock
// around every call.
class WKCompanionProcess final {
  public:
    // How an owner's reports read: the log source name and the catalogue
    // numbers for the ending of a program.
    struct Reports {
        const char* source;
        int ending;     // a running program is being ended (its process id)
        int exited;     // it had exited (its exit code)
        int signalled;  // it had been ended by a signal (the signal number)
        int stopped;    // it had been stopped
    };

    explicit WKCompanionProcess(const Reports& reports) : m_reports(reports) {}
    // Ends a running program without reports and closes the daemon's ends.
    ~WKCompanionProcess();
    WKCompanionProcess(const WKCompanionProcess&) = delete;
    WKCompanionProcess& operator=(const WKCompanionProcess&) = delete;

    // The programs' folder: the environment's QN_SERVERDIR, else the
    // configuration's; false, after message 26206, when neither has one.
    [[nodiscard]] bool serverDirectory(const char* operation, std::string& dir) const;
    // Makes the two pipes and the child that runs the program with the
    // arguments (the first is the program's own name) and the daemon's
    // environment plus the given assignments. The child runs as root when the
    // daemon's real user is root. True when the program runs; a program that
    // cannot be executed is reported (message 26015, "execvp(<path>)") and
    // gives false, as does a start the system refuses ("fork(<path>)").
    [[nodiscard]] bool create(const char* operation, const std::string& path,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment);
    // Kills and reaps a running program; nothing when none runs.
    void collect(const char* operation, bool report);
    // The same without reports: whether a program was killed and reaped, with
    // its wait status. The pid of that program is in pid.
    [[nodiscard]] bool collectStatus(pid_t& pid, int& status);
    // Notices a program that has ended (or written without being asked)
    // before the next request is written to it.
    void checkConnection(const char* operation);
    // Writes all bytes of one part of a request. A failure is reported with
    // the length given and drops the connection.
    [[nodiscard]] bool writeAll(const char* operation, const char* data, int length,
                                unsigned long reportedLength);
    // Writes all bytes to the program without a report: what
    // WKUtils::b_write_fix gives. A program that has gone away gives -1, never
    // SIGPIPE.
    [[nodiscard]] int writeRaw(const void* data, int length);
    // Reads the one answer byte, waiting at most 120 seconds. A failure is
    // reported and drops the connection.
    [[nodiscard]] bool readAnswer(const char* operation, char& answer);
    // Reads exactly length bytes of an answer, waiting at most 120 seconds
    // for each call. A failure is reported and drops the connection.
    [[nodiscard]] bool readExact(const char* operation, void* buffer, int length);
    // Closes the daemon's ends of the pipes; the program is left to be reaped
    // by the next start.
    void disconnect();

    bool isConnected() const { return m_connected; }
    pid_t getPid() const { return m_pid; }

  private:
    void closeDaemonEnds();

    Reports m_reports;
    int m_requestWrite = -1;
    int m_answerRead = -1;
    pid_t m_pid = -1;
    bool m_connected = false;
};
