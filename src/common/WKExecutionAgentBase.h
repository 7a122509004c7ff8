#pragma once

#include <functional>
#include <list>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKJob;
class WKJobInstance;

// The base of every execution agent, one per execution type of a job (the
// batch system, scripts, manual jobs, variables, links, alarms, ...). The
// engine reaches the agents only through this base and its registry, which
// the start-up fills, starts after recovery and cleans up at shutdown.
class WKExecutionAgentBase {
  public:
    // What an exception event generator does for the raise helpers: publish a
    // CannotRun or StartFailed exception event for the job instance.
    using Raise = std::function<bool(const Ref<WKJobInstance>&, int)>;
    struct ExceptionRaiser {
        Raise cannotRun;
        Raise startFailed;
    };

    WKExecutionAgentBase() = default;
    virtual ~WKExecutionAgentBase() = default;
    WKExecutionAgentBase(const WKExecutionAgentBase&) = delete;
    WKExecutionAgentBase& operator=(const WKExecutionAgentBase&) = delete;

    // Stops the agent's work before it is deleted.
    virtual void cleanup() = 0;
    // The daemon stops: the agent takes on no further work, so that the last
    // snapshot and the shutdown do not wait for work the restart can do.
    // What was handed to it and not begun stays with the job instances,
    // which the restart hands over again. Nothing for an agent without
    // work of its own.
    virtual void stopWork() {}
    // Starts the agent's workers; called once after recovery.
    virtual int start() = 0;
    // The job of a "JobDef" element of a flow definition, with the agent's attributes.
    virtual Ref<WKJob> parseJobDef(xercesc::DOMElement* element) = 0;
    virtual int submitJob(const Ref<WKJobInstance>& job) = 0;
    virtual int killJobs(const std::list<Ref<WKJobInstance>>& jobs) = 0;
    virtual int suspendJobs(const std::list<Ref<WKJobInstance>>& jobs) = 0;
    virtual int resumeJobs(const std::list<Ref<WKJobInstance>>& jobs) = 0;

    const std::string& getName() const { return m_name; }

    // A later registration under the same name replaces the entry; the earlier
    // agent is not deleted.
    static void registerExecutionAgent(const std::string& name, WKExecutionAgentBase* agent);
    // The agent of an execution type (exact name), or null.
    static WKExecutionAgentBase* getExecutionAgent(const std::string& name);
    // start on every agent, in name order.
    static void startAll();
    // stopWork on every agent, in name order; at the stop signal, before the
    // last snapshot.
    static void stopWorkAll();
    // cleanup and delete every agent, in name order; the names stay, found as null.
    static void cleanupAll();

    // The one agent of the other batch systems, answered for "otherbatch"
    // without the map; the job execution subsystem installs it.
    static void setOtherBatchAgentLookup(std::function<WKExecutionAgentBase*()> lookup);
    // The exception generators "job_except" and "jobarray_except" install
    // what the raise helpers call.
    static void setExceptionRaiser(const std::string& generatorType, ExceptionRaiser raiser);
    static bool raiseJobCannotRun(const Ref<WKJobInstance>& job, int value);
    static bool startFailedException(const Ref<WKJobInstance>& job, int value);
    static bool raiseJobArrayCannotRun(const Ref<WKJobInstance>& job, int value);
    static bool jobArrayStartFailedException(const Ref<WKJobInstance>& job, int value);

  protected:
    explicit WKExecutionAgentBase(const std::string& name) : m_name(name) {}

    std::string m_name;
};
