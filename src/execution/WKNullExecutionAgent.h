#pragma once

#include <list>

#include "common/WKExecutionAgentBase.h"

// The execution agent of links: a link does no work, so "running" one
// publishes at once the events that say it has finished.
class WKNullExecutionAgent final : public WKExecutionAgentBase {
  public:
    WKNullExecutionAgent() : WKExecutionAgentBase("link") {}
    ~WKNullExecutionAgent() override = default;

    void cleanup() override {}
    int start() override { return 0; }
    // A job of the element's execution type with one attribute per child
    // element: its name and its "Value".
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    // Publishes the link's Done and End events together: 0; 3 when the
    // registry holds no batch job event generator under "vyr".
    int submitJob(const Ref<WKJobInstance>& job) override;
    int killJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
};
