#pragma once

#include <list>

#include "common/WKExecutionAgentBase.h"

// The execution agent of alarm work items (execution type "alarm"): an item
// names an alarm definition in its "AlarmDef" attribute, and running it
// hands its job instance to the notification agent of the alarm's method,
// which completes the item with its job events. Nothing of an alarm stays
// running, so kill, suspend and resume have nothing to do.
class WKAlarmExecutionAgent final : public WKExecutionAgentBase {
  public:
    // The answer of submitJob when the alarm could not be handed over.
    static constexpr int kNotHandedOver = 2;

    WKAlarmExecutionAgent() : WKExecutionAgentBase("alarm") {}
    ~WKAlarmExecutionAgent() override = default;

    void cleanup() override {}
    int start() override { return 0; }
    // The job of the element, one attribute per child element (its name and
    // its "Value"). WKCommonException 23, with the alarm's 20002 nested, when
    // the alarm it names has no definition.
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    // 0 when the alarm went to the agent of its method; 2 when the item
    // names no alarm, the alarm has no definition or its method no agent.
    int submitJob(const Ref<WKJobInstance>& job) override;
    int killJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
};
