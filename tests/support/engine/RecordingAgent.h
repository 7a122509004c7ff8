#pragma once

// A stand-in execution agent for tests: it records every call the engine makes
// of it and answers what the test programs, so that a test sees which jobs a
// flow instance hands to which agent, and when.
//
// It never calls back into a controller on the caller's thread: submitJob and
// the control operations only record and answer. When asked to (setAutoRun),
// it plays the batch system afterwards, on a pool thread of its own: for every
// accepted submission it publishes the job's New, Start and Done events (with
// End) through the switchboard (JobEventFeed), so that the instance runs on.
//
// In the test daemon (wksrv_test) it is installed for the execution type "vyr"
// by two environment variables, read at start-up:
//   WK_TEST_AGENT_LOG=<file>   the agent is registered under "vyr" and appends
//                              one line per call to the file:
//                              "submit <job instance name> <index list>",
//                              "kill <name> <name>...", "suspend ...",
//                              "resume ..." (names separated by one blank).
//   WK_TEST_AGENT_AUTORUN=1    with the above, every accepted submission is
//                              run to its end (New, Start, Done, End) on the
//                              agent's pool thread.
//   WK_TEST_AGENT_EXIT=<text>  with autorun, a submission whose name holds the
//                              text ends with Exit (code 1) instead of Done.
//   WK_TEST_AGENT_HOLD=<text>  with autorun, a submission whose name holds the
//                              text gets its New and Start only: it keeps
//                              running.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKExecutionAgentBase.h"

class ThreadPool;
class WKJobInstance;

namespace wktest {

class RecordingAgent final : public WKExecutionAgentBase {
  public:
    enum Operation { Submit = 0, Kill = 1, Suspend = 2, Resume = 3 };

    // Answers the execution agents give: 0 accepted, 1 the work cannot be
    // queued, 2 the agent failed; any other code is passed on unchanged.
    static constexpr int kAccepted = 0;
    static constexpr int kCannotQueue = 1;
    static constexpr int kAgentFailed = 2;

    // One call, with its arguments as they were when it was made.
    struct Call {
        Operation operation = Submit;
        // The job instances handed over (one for a submission).
        std::vector<Ref<WKJobInstance>> jobs;
        // Their names, index lists and execution hosts at the time of the call.
        std::vector<std::string> names;
        std::vector<std::string> indexLists;
        std::vector<std::string> execHosts;
        // What the agent answered.
        int answer = 0;
    };

    // An agent that calls itself typeName; it is not registered.
    explicit RecordingAgent(const std::string& typeName);
    ~RecordingAgent() override;

    // Makes an agent and registers it under the type name; the registry owns
    // it from then on (WKExecutionAgentBase::cleanupAll deletes it). Use
    // ScopedRecordingAgent in unit tests.
    static RecordingAgent* install(const std::string& typeName);
    // Installs the agent for "vyr" when WK_TEST_AGENT_LOG is set (see above);
    // none otherwise.
    static RecordingAgent* installFromEnvironment();

    void cleanup() override;
    int start() override { return 0; }
    // A job of the element's ExecutionType whose attributes are its key
    // elements, as the job agents read it.
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    int submitJob(const Ref<WKJobInstance>& job) override;
    int killJobs(const std::list<Ref<WKJobInstance>>& jobs) override;
    int suspendJobs(const std::list<Ref<WKJobInstance>>& jobs) override;
    int resumeJobs(const std::list<Ref<WKJobInstance>>& jobs) override;

    // The answer of every later call of the operation.
    void setAnswer(Operation operation, int answer);
    // One answer for the next call of the operation only, before the standing
    // one; several queue up in order.
    void answerNext(Operation operation, int answer);
    // Appends one line per call to the file.
    void setLogFile(const std::string& path);
    // Runs every accepted submission to its end on the agent's own thread.
    void setAutoRun(bool autoRun);
    // Every accepted submission fails to start instead: on the agent's own
    // thread it is reported through the job exception raiser
    // (WKExecutionAgentBase::startFailedException) and tried again for as
    // long as the raiser answers that it may be, as the batch agent does.
    void setFailStarts(bool failStarts);
    // Automatic runs of submissions whose names hold the text end with Exit
    // (code 1); an empty text makes every run end Done.
    void setExitWhenNamed(const std::string& text);
    // Automatic runs of submissions whose names hold the text stop after
    // their Start: the jobs keep running. An empty text holds none.
    void setHoldWhenNamed(const std::string& text);

    std::vector<Call> calls() const;
    std::vector<Call> calls(Operation operation) const;
    // The names of the submitted job instances, in call order.
    std::vector<std::string> submitted() const;
    // Waits (with a generous deadline) until that many calls of the
    // operation were made; false when the deadline passed.
    bool waitForCalls(Operation operation, size_t count, int seconds = 60) const;
    void clear();

  private:
    int record(Operation operation, const std::vector<Ref<WKJobInstance>>& jobs);
    // The pool task of an automatic run.
    void runToEnd(const std::string& name, const std::string& indexList, int jobId, bool exits,
                  bool holds);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::map<int, int> m_answers;
    std::map<int, std::deque<int>> m_nextAnswers;
    std::string m_logFile;
    bool m_autoRun = false;
    bool m_failStarts = false;
    std::string m_exitWhenNamed;
    std::string m_holdWhenNamed;
    int m_nextJobId = 1000;
    std::unique_ptr<ThreadPool> m_pool;
};

// Registers a recording agent under the type name for the life of the
// object, and takes it out of the registry again (the name then finds none).
class ScopedRecordingAgent {
  public:
    explicit ScopedRecordingAgent(const std::string& typeName);
    ~ScopedRecordingAgent();
    ScopedRecordingAgent(const ScopedRecordingAgent&) = delete;
    ScopedRecordingAgent& operator=(const ScopedRecordingAgent&) = delete;

    RecordingAgent* operator->() const { return m_agent.get(); }
    RecordingAgent& operator*() const { return *m_agent; }
    RecordingAgent* get() const { return m_agent.get(); }

  private:
    std::string m_typeName;
    std::unique_ptr<RecordingAgent> m_agent;
};

}  // namespace wktest
