#pragma once

// The job events the batch system's follower would publish for a job, made and
// published for tests through the real switchboard.
//
// When a job event generator stands under the generator type ("vyr" unless
// given), the events go the follower's way: only for a job that generator has
// registrations for (isJobRegistered), each offered to its filters
// (passedFilters), named after the job (setEventSource) and followed by its
// proxy copies (checkProxyEvent); before a job's end the variable files it
// left in var_comm are taken (processVarFile); a Done or Exit goes first,
// ahead of the events of the job's satisfied exit conditions
// (checkExitCondition), and the End event last. With no generator of that name the plain events are
// published. Each call publishes one list and answers how many events it held
// (0: nothing was published).

#include <list>
#include <string>

#include "common/Ref.h"

class WKEvent;
class WKJobInstance;

namespace wktest {

struct JobEventFeed {
    // The generator type of the events; also the generator asked.
    std::string generatorType = "vyr";

    // NEW: the job was submitted as batch job jobId.
    int publishNew(const std::string& jobName, int jobId, int index = 0) const;
    // START: the job runs on host.
    int publishStart(const std::string& jobName, int jobId, int index = 0,
                     const std::string& host = "localhost") const;
    // DONE with exit status 0, then END.
    int publishDone(const std::string& jobName, int jobId, int index = 0) const;
    // EXIT with the exit code, then END.
    int publishExit(const std::string& jobName, int jobId, int exitCode, int index = 0) const;
    // NEW, START and DONE in turn.
    int publishRun(const std::string& jobName, int jobId, int index = 0) const;

    // The same for a job instance: its name, and its batch job id when it has
    // one (else jobId).
    int publishNew(const Ref<WKJobInstance>& job, int jobId = 1) const;
    int publishStart(const Ref<WKJobInstance>& job, int jobId = 1) const;
    int publishDone(const Ref<WKJobInstance>& job, int jobId = 1) const;
    int publishExit(const Ref<WKJobInstance>& job, int exitCode, int jobId = 1) const;

    // The lists a NEW, a START, and a DONE (exitCode < 0) or EXIT record
    // give, unpublished: the follower offers every record of what it read to
    // the filters before it publishes any of them.
    std::list<Ref<WKEvent>> newEvents(const std::string& jobName, int jobId, int index = 0) const;
    std::list<Ref<WKEvent>> startEvents(const std::string& jobName, int jobId, int index = 0,
                                        const std::string& host = "localhost") const;
    std::list<Ref<WKEvent>> endEvents(const std::string& jobName, int jobId, int exitCode,
                                      int index) const;
    // Publishes the events as one list; how many it held.
    int publish(const std::list<Ref<WKEvent>>& events) const;

  private:
    std::list<Ref<WKEvent>> offered(const std::string& jobName, const Ref<WKEvent>& event) const;
};

}  // namespace wktest
