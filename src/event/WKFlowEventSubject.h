#pragma once

#include <cstdint>
#include <string>

#include "common/Ref.h"

class WKFlow;

// What the flow generator reads of a flow instance and asks of it. The
// instances sit above the events: their side answers for them, so that the
// generator knows nothing of their records.
class WKFlowEventSubject {
  public:
    // The jobs and job array elements of the instance that started, are
    // done and exited ("link" jobs not counted); ended is done plus exit.
    struct JobCounts {
        int start = 0;
        int done = 0;
        int exit = 0;
        int ended() const { return done + exit; }
    };

    WKFlowEventSubject() = default;
    virtual ~WKFlowEventSubject() = default;
    WKFlowEventSubject(const WKFlowEventSubject&) = delete;
    WKFlowEventSubject& operator=(const WKFlowEventSubject&) = delete;

    virtual std::string name() const = 0;
    virtual int64_t id() const = 0;
    virtual Ref<WKFlow> flow() const = 0;
    virtual int state() const = 0;
    virtual int statusCode() const = 0;
    virtual bool isFinished() const = 0;

    // The instance's completion criteria, asked while the generator holds
    // none of its locks: whether every item has completed, the completion
    // applied, whether the instance is marked for rerun, its job counts.
    // reevaluate is the flag of the sub-flow re-evaluation.
    virtual bool isAllCompleted(bool reevaluate) = 0;
    virtual void setFlowComplete(bool reevaluate) = 0;
    virtual bool rerunSet() = 0;
    virtual JobCounts countJobs() = 0;
};
