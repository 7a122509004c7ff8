#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKFlowCompletionCriteria.h"

// The criteria of a flow with a terminal node: a "link" job whose
// "ExitCodeValue" names the work items that decide the flow's result. The
// flow is complete once the link job is; the listed items then give Done or
// Exit and the exit code.
class WKTerminalNodeCompletionCriteria final : public WKFlowCompletionCriteria {
  public:
    WKTerminalNodeCompletionCriteria() = default;
    ~WKTerminalNodeCompletionCriteria() override = default;

    int check(WKFlowInstance* instance, int& exitCode, bool reevaluate) override;

    // The exit code of the listed items; the verdict goes out through verdict.
    int getTerminalExitStatus(const Ref<WKFlowInstance>& instance, int& verdict);

    // The name after its first ":" (the instance id and its colon cut off);
    // the whole name when it holds none.
    static std::string stripPrefix(const std::string& name);
};
