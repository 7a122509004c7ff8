// The stand-in remote execution server: takes connections on a loopback
// address, decodes every request with the library's own coders, records it,
// and answers as the test scripts it: a reply code, a delay, task messages
// (code 11) sent before the reply, a reply held back until the next request,
// no reply, or a dropped connection. Task starts really run the command as
// the server's own user, in the record's folder with the environment the
// connection sent; process id, usage and signal requests act on those
// processes. A "_rf_Server_" task is a file server thread on a port of its
// own, serving open, read, write, seek, stat and unlink on real files. Tests run it on a thread;
// sim/resd runs it in the foreground.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ResServer final {
  public:
    // What one request gets. Requests without a script entry get code 0,
    // except the unacknowledged ones (14, 15) and task starts (3, 104).
    struct Answer {
        int code = 0;
        int delayMs = 0;
        bool silent = false;       // no reply at all
        bool drop = false;         // close the connection instead of answering
        bool holdForNext = false;  // send it just before the next reply
        int taskMessages = 0;      // code 11 messages sent before the reply
        int messageTask = 7;       // the task they are for
        bool endMessages = false;  // then an end marker (reserved word -1, no data)
        std::string body;          // raw reply body bytes
    };
    struct Request {
        int opcode = 0;
        int serial = 0;
        int version = 0;
        int length = 0;
        bool decoded = false;  // the body decoded with the library's coder
        int connection = 0;    // the order of the connection it came on
        std::string text;      // a path or the first argument, when the body has one
        int extLength = 0;     // a connect record's external data and options
        int options = 0;
        // A command record: the network I/O port bytes, the task id, the
        // folder, the arguments and the number of limits decoded.
        unsigned char niosPort[2] = {0, 0};
        int taskId = 0;
        std::string cwd;
        std::vector<std::string> args;
        int limits = 0;
        std::vector<std::string> env;              // an environment request's entries
        int killId = 0, killKind = 0, signal = 0;  // a signal request
        unsigned long ttyLocalFlags = 0;           // a terminal request
        int ttyEof = -1;
        std::string data;  // a task message's bytes
        int reserved = 0;  // a task message's reserved word
    };

    ResServer() = default;
    ~ResServer();
    ResServer(const ResServer&) = delete;
    ResServer& operator=(const ResServer&) = delete;

    // Listens on the address (port 0 picks one); false with the reason.
    bool start(const std::string& address, int port, std::string* error);
    void stop();
    int port() const { return m_port; }

    // Scripts the answer to the next request of that code (one use each, in order).
    void script(int opcode, const Answer& answer);
    // Every request so far, in arrival order.
    std::vector<Request> requests() const;
    // Waits until that many requests arrived; false after the seconds.
    bool waitRequests(size_t count, int seconds) const;
    int connections() const { return m_connections.load(); }
    // Requests the file server tasks have read.
    int fileRequests() const { return m_fileRequests.load(); }
    // The process id of a started task (0 when none was started).
    int taskPid(int taskId) const;

  private:
    void run();
    bool serveOne(int fd, int connection);
    Answer answerFor(int opcode, bool* scripted);
    // Runs a command record's arguments in its folder with the connection's
    // environment; the task's port answer for option 4.
    int execute(int connection, const Request& request);
    std::string replyBody(int opcode, const Request& request);
    void reap();
    // The file server task: one connection, requests on real files until
    // its end request or the connection's end.
    int startFileServer();
    void serveFiles(int listenFd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::map<int, std::deque<Answer>> m_script;
    std::vector<Request> m_requests;
    std::map<int, std::string> m_held;              // per connection: a reply held back
    std::map<int, std::vector<std::string>> m_env;  // per connection: the last environment
    std::map<int, int> m_pids;                      // task id -> process id
    std::set<int> m_live;                           // started and not yet reaped
    std::vector<std::thread> m_fileServers;
    std::atomic<int> m_fileRequests{0};
};
