#pragma once

#include <map>
#include <string>

#include "execution/WKVYRJobExecutionAgent.h"

class WKSetting;

class WKJob;

// The agent of jobs that run on the Kymos mainframe ("kymos"): a batch job
// whose command is the companion program "kymos" of QN_SERVERDIR, told what
// to do by KYMOS_ variables taken from the job's submission template. It is
// submitted like any batch job, through the batch system's submit command,
// by one worker.
class WKKymosExecutionAgent final : public WKVYRJobExecutionAgent {
  public:
    WKKymosExecutionAgent();
    ~WKKymosExecutionAgent() override = default;

    // The companion program's path, and the KYMOS_ variables with the
    // daemon's own folders and version. Always true.
    bool createJobCommandLine(const Ref<WKJobInstance>& job, std::string& command,
                              std::map<std::string, std::string>& environment) override;
    // Fills the entry from the template parameter: its values joined by
    // ", ", else the default when there is one.
    void getAttributeValue(const Ref<WKJob>& job, const std::string& parameter, std::string& value,
                           const std::string& defaultValue);
    // The entry becomes the daemon's own environment variable when set.
    void setMapEnvVar(const WKSetting& fromEnvironment, std::string& value);

  private:
    std::string m_version;
};
