#pragma once

#include <atomic>
#include <string>

#include "common/Ref.h"

class WKRequestImpl;
class WKRequestReader;
class WKResponseImpl;
class WKSocket;

// The daemon's life as virtual phases that main drives in order: the command
// line, the set-up, the accept loop and the shutdown.
class WKGenericDaemon {
  public:
    explicit WKGenericDaemon(const std::string& name);
    virtual ~WKGenericDaemon() = default;
    WKGenericDaemon(const WKGenericDaemon&) = delete;
    WKGenericDaemon& operator=(const WKGenericDaemon&) = delete;

    virtual void init(int argc, char** argv);
    // The listening socket to serve, or none when there is nothing to serve.
    virtual WKSocket* initApp();
    // The service threads, taking turns at the listener; returns once the
    // stop flag is set and every request gathered has been answered.
    virtual void startup(WKSocket* socket);
    virtual void cleanup();
    virtual bool authenticate(const Ref<WKRequestImpl>& request);

    const std::string& getName() const { return m_name; }
    bool isStopped() const { return m_stop.load(); }
    // Set by other threads (signals, the shutdown request, fatal errors); the
    // thread at the listener sees it within its wait.
    void stop() { m_stop.store(true); }
    void setExitStatus(int status) { m_exitStatus.store(status); }
    int getExitStatus() const { return m_exitStatus.load(); }

    static bool hasOption(int argc, char** argv, char letter);
    static bool getOption(int argc, char** argv, char letter, std::string& value);
    static bool getIntOption(int argc, char** argv, char letter, int& value);

    void daemonise();
    static void raiseLimits();
    static void redirectStdio();
    [[noreturn]] static void daemon_exit(int status);

    // One connection: read, authenticate, serve and answer; never throws.
    void handleRequest(int socket);
    // The same for a request the connection listener has gathered. True when
    // only its caller was to be checked and has been let in: the connection
    // then goes back to the listener for its body, unanswered and open.
    bool handleRequest(const Ref<WKRequestReader>& reader);

    // How often the thread at the listener looks at the stop flag, at the
    // latest: a stop waits this long before the shutdown begins, and its
    // whole time is bounded.
    static constexpr int kStopCheckMs = 100;

  private:
    // The connection task of both forms; reader is null when the request is
    // still to be read from the socket. True as for handleRequest.
    bool serveConnection(int socket, const Ref<WKRequestReader>* reader);
    // authenticate, and the line of a caller let in.
    bool callerLetIn(const Ref<WKRequestImpl>& request);
    // The answer to a body the bodies' budget had no room for.
    static void refuseBody(WKResponseImpl& response, WKRequestReader& reader);

    std::string m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_exitStatus{0};
};

// The one daemon object, made during static initialisation.
extern WKGenericDaemon* mydaemon;
