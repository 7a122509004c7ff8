#pragma once

#include <string>

#include "batch/WKJobEventGenerator.h"

// The generator of the batch system's job events, registered as "vyr" (and
// "kymos", "script" and "submissionForm"). Flows whose jobs run in the batch
// system register their job dependencies and proxy triggers here.
//
// The follower of the batch event log (its thread, its record reader and its
// map from batch job ids to job names) is not part of it yet: batch jobs are
// not followed, so no job event comes from here except latch events. Its
// recovery reloads the latched proxy definitions and the last-event book; its
// start lets proxy registrations count.
class WKVYRJobEventGenerator final : public WKJobEventGenerator {
  public:
    // Throws WKCommonException 3 when QN_WORK_DIR is not configured.
    WKVYRJobEventGenerator();
    ~WKVYRJobEventGenerator() override;

    std::string getClassName() const override { return "WKVYRJobEventGenerator"; }
    std::string getName() const override { return "WKVYRJobEventGenerator"; }

    void recover() override;
    void startup() override;
    void cleanup() override;

    // The snapshot operations save the follower's job-id map, which it does
    // not keep yet.
    void doPrepare() override;
    void doCommit() override;
    void doAbort() override;

    // Reads every latch file ("<n>.dat", n a positive number) of the proxy
    // storage folder into the proxy list, in ProxyId order, and continues the
    // ProxyIds above the highest n. Other names, temporary files among them,
    // are passed over.
    void loadLatchEvent();
};
