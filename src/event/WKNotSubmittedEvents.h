#pragma once

#include <list>
#include <string>

#include "common/Ref.h"

class WKEvent;

// The events that end a job that never reached the batch system or its
// agent, as the batch system would have reported its failure: the agents
// publish them for a submission that failed, the controller for a job whose
// agent is not there. Their log lines stay the job execution agent's.
class WKNotSubmittedEvents final {
  public:
    // The batch status of an exited job, and the exit status of a failed
    // submission.
    static constexpr int kExitedStatus = 32;
    static constexpr int kSubmissionFailedExit = 1;

    // For the job of that name (and element list, empty for a plain job),
    // appended to the list: Exit (status 32, the exit status) and End, or for
    // a job array's element list an Exit for every index of every range and
    // one End. Exit conditions that the failure satisfies (Fail definitions)
    // follow a plain job's Exit. Operation names the caller in the log.
    static void append(const std::string& name, const std::string& indexList,
                       const std::string& generatorType, int exitStatus, const char* operation,
                       std::list<Ref<WKEvent>>& events);
};
