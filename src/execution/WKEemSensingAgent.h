#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class WKEemPacketBase;

// The daemon's end of the execution monitor programs' reports: a listener
// on 127.0.0.1, port QN_PORT + 1, that takes their connections, waits on all
// of them with poll, reads one message at a time and hands status updates
// to the job event generator of the sender's kind (protocol 0 "local",
// protocol 2 "otherbatch") and history requests to the history log. The
// monitor programs run on this host, so nothing else may connect. A failure
// while one message is handled closes that connection only.
class WKEemSensingAgent {
  public:
    static WKEemSensingAgent* getInstance();

    // Binds the listener, whose connections wait until start: false
    // (logged, naming the port) when the port is not set or cannot be bound.
    [[nodiscard]] bool open();
    // Binds the listener unless open did, and starts its thread: false
    // (logged) when the port is not set or cannot be bound.
    bool start();
    // Ends the listener and closes its connections; waits for the thread.
    void stop();
    // The port listened on, 0 before start.
    int getPort() const { return m_port; }

    // Reads and handles one message from the descriptor; closed is set (and
    // the descriptor closed) when the connection is done with.
    void readStatusMsg(int fd, bool& closed);

    ~WKEemSensingAgent();

  private:
    WKEemSensingAgent();
    void listen();

    std::unique_ptr<WKEemPacketBase> m_codec;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::list<int> m_connections;
};
