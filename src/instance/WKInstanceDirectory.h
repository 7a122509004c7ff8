#pragma once

#include <optional>
#include <set>
#include <string>

#include "common/Ref.h"

class WKFlowInstance;
class WKJobInstance;

// The one way the components above the instances (the batch system's
// followers, the execution agents, the triggers, the exception handlers) find
// a flow instance by its id, without reaching for the manager that holds
// them: the flow manager fills it when the start-up makes it and empties it
// when it goes.
class WKInstanceDirectory {
  public:
    virtual ~WKInstanceDirectory() = default;

    // The active instance of the id, else the stored one, else none.
    // Exceptions of the storage reach the caller.
    virtual Ref<WKFlowInstance> getInstance(long id) = 0;
    // The active instance of the id, or none; storage is not read.
    virtual Ref<WKFlowInstance> findActiveInstance(long id) = 0;
    virtual bool hasNoActiveInstances() = 0;

    // ---- What a follower of a batch system asks of a job by its name. ----
    // It translates records into events and holds no instance: the instance
    // of the id (active, else stored) answers under its controller's lock,
    // and one only read from storage for the question goes with the answer.

    // The job's record, or that of the job array's submission of the name
    // ("<array>%<n>"), or none; `instanceFound` says whether the instance of
    // the id was there.
    Ref<WKJobInstance> findJob(long id, const std::string& jobName, bool& instanceFound);
    // The indexes of the started elements of the array the submission of
    // that name belongs to; empty when there is none, or no instance.
    std::set<int> startedElements(long id, const std::string& submissionName);
    // The index list of a job array's submission of that name; empty when
    // there is none, or no instance.
    std::string jobRangeIndexList(long id, const std::string& jobName);
    // Whether the job was given an execution host; none when there is no
    // instance of the id.
    std::optional<bool> jobHasExecHost(long id, const std::string& jobName);

    // The directory of the running daemon. While there is none, the missing
    // flow manager is reported as such (WKCommonException).
    static WKInstanceDirectory& get();
    static void set(WKInstanceDirectory* directory);
};
