#pragma once

#include <cstdint>
#include <string>

#include "instance/WKFlowInstance.h"

class WKUser;

// The job service's way into the flow manager, kept beside it so that no
// folder above reaches for the manager itself: it keeps nothing and decides
// nothing, each call fetches the flow manager (WKCommonException 2 when there
// is none) and hands its arguments on unchanged. The flow manager checks the
// caller's rights and answers 1 done, 2 the instance's own operation failed,
// 3 the caller may not act on the instance.
class WKJobManager final {
  public:
    using VarsTable = WKFlowInstance::VarsTable;

    WKJobManager() = delete;

    static int runJobInstance(const WKUser& user, const std::string& job);
    static int runJobArrayInstance(const WKUser& user, const std::string& jobArray,
                                   bool runExitedElements);
    static int killJobInstance(const WKUser& user, const std::string& job);
    static int killJobArrayInstance(const WKUser& user, const std::string& jobArray);
    static int killFlowArrayInstance(const WKUser& user, const std::string& flowArray);
    static int killSubflowInstance(const WKUser& user, const std::string& subflow);
    static int holdJob(const WKUser& user, const std::string& job);
    static int releaseJob(const WKUser& user, const std::string& job);
    static int holdJobArray(const WKUser& user, const std::string& jobArray);
    static int releaseJobArray(const WKUser& user, const std::string& jobArray);
    // Reading the variables of a work item needs the right to see its
    // instance.
    static int getJobVarsInfo(const WKUser& caller, const std::string& job, VarsTable& user,
                              VarsTable& environment, VarsTable& global);
    static int getJobArrayVarsInfo(const WKUser& caller, const std::string& jobArray,
                                   VarsTable& user, VarsTable& environment, VarsTable& global);
    // Failures, a refused caller among them (WKCommonException 7), are exceptions.
    static void setJobInstanceComplete(const WKUser& user, const std::string& jobPath,
                                       int64_t instanceId);
};
