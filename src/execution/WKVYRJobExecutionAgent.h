#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "execution/WKVYRExecutionAgent.h"

// The batch agent, registered as "vyr": it turns a job instance into the
// batch system's submit command line, from the job definition's attributes
// and a few values of the job instance. Values that come from variables
// reach the command quoted; the flow author's own option texts go in as
// written, but variables may not bring shell syntax into them.
class WKVYRJobExecutionAgent : public WKVYRExecutionAgent {
  public:
    WKVYRJobExecutionAgent();
    WKVYRJobExecutionAgent(int numThreads, bool readCount);
    ~WKVYRJobExecutionAgent() override = default;

    bool _buildCommand(const std::string& user, std::string& command, const Ref<WKJobInstance>& job,
                       std::map<std::string, std::string>& environment) override;
    // The scoped name of the job instance, with its index range for a range
    // of a job array ("[first-last:step]").
    std::string batchJobName(const Ref<WKJobInstance>& job) const override;
    // The job's "JobCmdLine": whether it is not empty.
    virtual bool createJobCommandLine(const Ref<WKJobInstance>& job, std::string& text,
                                      std::map<std::string, std::string>& environment);

    // Makes a "-w" condition of other options name the batch jobs of
    // sub-flows, flow-array elements and job arrays, then turns the
    // condition's outer double quotes into single quotes.
    std::string rewriteDependencyOption(int64_t flowInstanceId, const std::string& text);
    // "\uXXXX" becomes "U+XXXX".
    static std::string convertUnicodeEscapes(const std::string& text);
};
