#pragma once

#include <list>
#include <string>

#include "common/WKExecutionAgentBase.h"

// The agent of manual jobs ("manual"). A manual job runs nothing here: its
// submission mails the person named in the job what to do, then publishes the
// job's New event, and the job stays Running in the manual job manager's
// table until a user completes it by request. Killing one only takes it out
// of that table.
class WKManualExecutionAgent final : public WKExecutionAgentBase {
  public:
    WKManualExecutionAgent() : WKExecutionAgentBase("manual") {}
    ~WKManualExecutionAgent() override = default;

    void cleanup() override {}
    int start() override { return 0; }
    // The job of the element's "ExecutionType", with one attribute per child
    // element (its name and its "Value").
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    // Queues the mail to the job's "NotificationAddress" (none without one)
    // and publishes New; 0. WKCommonException 2 without the e-mail agent,
    // for an address it refuses or without the "manual" generator; the job
    // then gets no New.
    int submitJob(const Ref<WKJobInstance>& job) override;
    // Each job leaves the table of waiting manual jobs; 0.
    int killJobs(const std::list<Ref<WKJobInstance>>& jobs) override;
    int suspendJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }
    int resumeJobs(const std::list<Ref<WKJobInstance>>&) override { return 0; }

    // The mail: its subject line, then the job's "NotificationMessage" with
    // its escapes undone and the variables of the job's scope substituted.
    std::string _createMessage(const Ref<WKJobInstance>& job);
    // The input with the variables of the job's scope substituted; what
    // stays unresolved is logged (messages 26241 and 26291) and left as the
    // variable manager leaves it.
    void substituteVariables(const std::string& input, std::string& output,
                             const Ref<WKJobInstance>& job);
};
