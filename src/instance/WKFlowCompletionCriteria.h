#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/Referable.h"
#include "instance/WKWorkItemInfo.h"

class WKFlowInstance;

// Decides whether a flow instance has ended. The controller asks it, under
// its lock, each time the flow's completion is evaluated. Criteria keep no
// state between calls, so one object serves every check of its instance.
class WKFlowCompletionCriteria : public Referable {
  public:
    // The verdicts of check.
    enum Verdict : int { kRunning = 0, kDone = 1, kExit = 2 };

    WKFlowCompletionCriteria() = default;
    virtual ~WKFlowCompletionCriteria() = default;
    WKFlowCompletionCriteria(const WKFlowCompletionCriteria&) = delete;
    WKFlowCompletionCriteria& operator=(const WKFlowCompletionCriteria&) = delete;

    // The verdict for the instance; the exit code is written for Done and
    // Exit. reevaluate is true when the evaluation follows a resume or a rerun.
    virtual int check(WKFlowInstance* instance, int& exitCode, bool reevaluate) = 0;
    // The items an event has just been offered to (by kind and record key):
    // the ones it may have started, and so the likeliest to be still under
    // way at the next check. A hint only; criteria that keep no hints ignore
    // it. Called under the controller lock.
    virtual void suggestPending(const std::vector<std::pair<WKWorkItemInfo::Kind, std::string>>&) {}
};
