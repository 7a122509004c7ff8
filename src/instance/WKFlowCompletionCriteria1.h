#pragma once

#include "instance/WKFlowCompletionCriteria.h"

// The default criteria: every job, job array, sub-flow and flow array of the
// instance judged by the controller's completeness tests. An item in Exit or
// Killed makes the flow Exit at once; an item still to complete keeps it
// Running; otherwise it is Done. The exit code sums the codes of the
// finished items, or with "ExitCodeRule" "FromLastItem" is the code of the
// item that finished last.
class WKFlowCompletionCriteria1 final : public WKFlowCompletionCriteria {
  public:
    WKFlowCompletionCriteria1() = default;
    ~WKFlowCompletionCriteria1() override = default;

    int check(WKFlowInstance* instance, int& exitCode, bool reevaluate) override;
};
