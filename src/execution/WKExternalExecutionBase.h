#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Referable.h"
#include "execution/WKExternalExecutionRequest.h"
#include "security/WKCompanionProcess.h"

class WKSetting;

class ThreadPool;
class WKEemMessage;
class WKEemPacketBase;

// A runner: the daemon has commands run by a long-lived companion program in
// QN_SERVERDIR instead of forking them itself. The runner starts the program,
// talks to it over two pipes, notices when it has died and starts it again
// at the next request (never from a timer of its own), and serialises the
// requests.
//
// The external execution program "wqeexec" serves the local runner
// (WKExternalExecution) and the batch-host runners (WKVYRExternalExecution);
// the execution monitor programs "eem.local" and "eem.otherbatch" serve the
// runners of local and other-batch jobs, which speak execution-monitor
// packets through their codec.
//
// Results of the run operations: the command's exit value (see each runner),
// 101 the program could not fork the command, 103 it could not wait for or
// kill it, 120 the program could not be started or the exchange failed, 124
// the request was queued (or accepted by an execution monitor).
class WKExternalExecutionBase : public Referable {
  public:
    static constexpr int kForkFailed = 101;
    static constexpr int kWaitFailed = 103;
    static constexpr int kExchangeFailed = 120;
    static constexpr int kQueued = 124;

    // The codec is not owned; none for the runners of "wqeexec".
    explicit WKExternalExecutionBase(const std::string& programName,
                                     WKEemPacketBase* packetCodec = nullptr);
    // Ends the queue thread, kills and reaps the program and closes the pipes.
    virtual ~WKExternalExecutionBase();
    WKExternalExecutionBase(const WKExternalExecutionBase&) = delete;
    WKExternalExecutionBase& operator=(const WKExternalExecutionBase&) = delete;

    // The execution-monitor message type of a job-control operation: 1 kill
    // gives MESSAGE_KILL, 2 suspend MESSAGE_SUSPEND, 3 resume
    // MESSAGE_RESUME, anything else MESSAGE_SUBMIT.
    static int getMessageType(int operation);

    // Starts the program when it is not running (any more). Agent workers
    // call it before their loop and after every idle pass.
    virtual void startup();
    // The body of the queue thread: runs the queued requests in order, each
    // through the job form of runCommand, until the runner stops.
    virtual void processRequestQueue();
    // Queues the request for the queue thread, made with the first call: 124.
    virtual int runCommandAsync(const std::string& command, std::string& output, int timeOut,
                                int maxOutput, const std::string& jobName, const std::string& user,
                                int operation);
    // The job form: 0 here; the runners that serve jobs replace it.
    virtual int runCommand(const std::string& command, std::string& output, int timeOut,
                           int maxOutput, const std::string& jobName, const std::string& user,
                           int operation);
    // The plain form: 0 here; the local runner replaces it.
    virtual int runCommand(const std::string& command, std::string& output, int timeOut,
                           int maxOutput, const std::string& user);
    // Hands the logging settings to an execution monitor program, starting
    // it when it is not running: 0 when it accepted them, -1 when it refused
    // them or the runner has no packet codec, 120 when it cannot be started
    // or reached.
    virtual int debugCtrlToEem(const std::map<std::string, std::string>& settings);

    // Drops the connection when the program has died or left bytes unread.
    void checkConnection();
    // Stops an earlier program and starts QN_SERVERDIR "/" programName.
    [[nodiscard]] bool startExternalExecutionProcess();
    [[nodiscard]] bool createExternalExecutionProcess(const std::string& path);
    // Kills (SIGKILL) and reaps the program, when one runs.
    void collectExternalExecutionProcess(bool withLog);

    const std::string& getProgramName() const { return m_programName; }
    bool isConnected() const { return m_process.isConnected(); }
    pid_t getPid() const { return m_process.getPid(); }

  protected:
    // The program's argument vector, its path first. It is built before the
    // fork: a child of a threaded daemon may not allocate.
    virtual std::vector<std::string> execArguments(const std::string& path) const;
    // Assignments the program gets on top of the daemon's environment (an
    // execution monitor must know where to report); none here.
    virtual std::vector<std::string> execEnvironment() const { return {}; }
    // "KEY=value" for each of the keys the daemon's configuration holds.
    static std::vector<std::string> configuredAssignments(
        std::initializer_list<const WKSetting*> settings);

    // Connects when not connected: false, logged, when the program cannot
    // be started or is not connected after its start.
    [[nodiscard]] bool ensureConnected(const char* operation);
    // One exchange with "wqeexec": the command and user lines, the time-out
    // and the output limit, then the status character, and after '0' the
    // wait status and the output. Detail is the level of the debug lines.
    // Gives 0 with the wait status, or 101, 103 or 120.
    int exchangeCommand(const char* operation, const std::string& command, const std::string& user,
                        int timeOut, int maxOutput, std::string& output, int& waitStatus,
                        int detail);
    // One request packet and its reply through the packet codec: 0, or 120
    // after the connection was dropped.
    int exchangePacket(const char* operation, const WKEemMessage& request, WKEemMessage& reply);
    // Its two halves, for requests sent together and answered in their
    // order: the caller holds m_runnerLock over them all.
    int sendPacket(const char* operation, const WKEemMessage& request);
    int receivePacket(const char* operation, WKEemMessage& reply);
    // Ends the queue thread and waits for it. Runners with members of their
    // own call it first in their destructor, so the thread never sees a
    // runner half destroyed.
    void stopQueueThread();

    WKEemPacketBase* m_packetCodec;
    // Held by the operations that say so for one whole request and reply.
    Mutex m_runnerLock;

  private:
    std::string m_programName;
    WKCompanionProcess m_process;
    bool m_stopping = false;
    std::unique_ptr<ThreadPool> m_queuePool;
    std::list<WKExternalExecutionRequest> m_requestQueue;
    // Guards the queue, the stop flag and the making of the queue thread.
    Mutex m_queueLock;
    std::condition_variable_any m_queueChanged;
};
