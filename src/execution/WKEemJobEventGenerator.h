#pragma once

#include <list>
#include <string>

#include "batch/WKJobEventGenerator.h"

class WKEemMessage;
class WKJobInstance;

// The base of the generators that turn what an execution monitor program
// reports (local jobs, jobs of other batch systems) into job events: the
// entry point for its messages, whether an ended job is Done or Exit, and
// how a batch of events is published. Proxy events are the batch
// follower's ("vyr"), which knows every trigger of published flows.
class WKEemJobEventGenerator : public WKJobEventGenerator {
  public:
    // The batch system's status words the ended jobs' events carry.
    static constexpr int kDoneStatus = 64;
    static constexpr int kExitStatus = 32;

    explicit WKEemJobEventGenerator(const std::string& generatorName);
    ~WKEemJobEventGenerator() override = default;

    std::string getClassName() const override { return "WKEemJobEventGenerator"; }
    std::string getName() const override { return "WKEemJobEventGenerator"; }

    // Hands the check to the batch follower, which keeps the proxies.
    void checkProxyEvent(std::list<Ref<WKEvent>>& events, const Ref<WKEvent>& event) override;
    // 64 (Done) for a normal exit with 0, or with a code the job's
    // "NonZeroSuccessExitCodes" lists (1 to 255); else 32 (Exit).
    int getJobStatus(const Ref<WKJobInstance>& job, int waitStatus);
    // Publishes, in one call, the events the filters let through, each
    // followed by its proxy copies; an End event hands the job's variable
    // files to the variable manager whether or not it passed.
    void publishEvents(const std::list<Ref<WKEvent>>& events);
    // Turns one status message of the generator's monitor into job events.
    virtual void processEemStatusMsg(const WKEemMessage& message) = 0;

    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}

  protected:
    // Appends the exit-condition events of the job's end, here and on the
    // batch follower.
    void appendExitConditions(const std::string& jobName, int jobId, int jobStatus, int waitStatus,
                              bool done, std::list<Ref<WKEvent>>& events);
};
