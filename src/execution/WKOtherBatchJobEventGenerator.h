#pragma once

#include <list>
#include <string>

#include "execution/WKEemJobEventGenerator.h"

class WKJobInstance;

// The job events of jobs of other batch systems, registered as "otherbatch":
// from the monitor program's reply to a submission and from its status
// updates on the sensing port. It keeps nothing of a job's progress itself,
// so recovery, start, clean-up and snapshots have nothing to do.
class WKOtherBatchJobEventGenerator final : public WKEemJobEventGenerator {
  public:
    explicit WKOtherBatchJobEventGenerator(const std::string& generatorName = "otherbatch")
        : WKEemJobEventGenerator(generatorName) {}
    ~WKOtherBatchJobEventGenerator() override = default;

    std::string getClassName() const override { return "WKOtherBatchJobEventGenerator"; }
    std::string getName() const override { return "WKOtherBatchJobEventGenerator"; }

    void recover() override {}
    void startup() override {}
    void cleanup() override {}

    // The status itself when a signal ended or stopped the process (low
    // seven bits set), else the exit code in bits 8 to 15.
    int getExitCode(int rawStatus) const override;
    // PEND gives New; RUNNING Start with the "ExecHost" property, or, for a
    // suspended job, its resumption; SUSPENDED the job's suspension; EXIT and
    // DONE Done or Exit, the exit conditions and End. A "Detail" property
    // becomes the job's detail text.
    void processEemStatusMsg(const WKEemMessage& message) override;

    // The jobs of active flow instances that the other batch systems took
    // and that have not ended: Running or suspended there, with the New
    // (the batch job id) taken. After a restart no monitor follows them
    // until the agents hand them over.
    void getTakenJobs(std::list<Ref<WKJobInstance>>& jobs);
    // The state in which the monitor found a job taken before the daemon
    // started: the job catches up with it through the status messages it
    // missed (its start, suspension or resumption, its end); a state it is
    // in already changes nothing.
    void processFollowedStatus(const WKEemMessage& reply);
    // A job taken before the daemon started that the system no longer
    // knows: an "Exception" record, then Exit (exit code 128) and End, so
    // that its flow goes on.
    void processLostJob(const std::string& jobName, int jobId, const std::string& batchName);
};
