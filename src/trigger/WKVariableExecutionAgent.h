#pragma once

#include <list>

#include "common/WKExecutionAgentBase.h"

// The agent of variable jobs ("variable"). A variable job runs nothing: it
// completes at once, and its branches whose conditions hold are taken. So a
// submission publishes, in one list, the events of the firing branches (from
// the "variable" generator) and the job's New, Done and End events.
class WKVariableExecutionAgent final : public WKExecutionAgentBase {
  public:
    WKVariableExecutionAgent() : WKExecutionAgentBase("variable") {}
    ~WKVariableExecutionAgent() override = default;

    void cleanup() override {}
    int start() override { return 0; }
    // The job of the element's "ExecutionType", with one attribute per child
    // element (its name and its "Value").
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    // The same without log lines, for the other agents whose jobs are read
    // alike.
    static Ref<WKJob> readJobDef(xercesc::DOMElement* element);
    // Publishes the branch events and New, Done, End; 0. WKCommonException 2
    // (after message 26130) without the "variable" generator.
    int submitJob(const Ref<WKJobInstance>& job) override;
    // Nothing is ever left running.
    int killJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
};
