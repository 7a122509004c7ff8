#pragma once

#include <string>

#include "common/WKExecutionAgentBase.h"

// An execution agent that only reads job definitions, as the job agents do:
// a job of the element's ExecutionType whose attributes are its key elements,
// with the submission template. The alarm agent also takes the job's name
// from the element, as the real one does.
class TestAgent final : public WKExecutionAgentBase {
  public:
    explicit TestAgent(const std::string& name) : WKExecutionAgentBase(name) {}

    void cleanup() override {}
    int start() override { return 0; }
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    int submitJob(const Ref<WKJobInstance>&) override { return 0; }
    int killJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
};

// Registers a test agent under every execution type the fixtures use.
void registerTestAgents();
