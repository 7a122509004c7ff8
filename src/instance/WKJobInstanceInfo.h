#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKJobInstance.h"

// The record a flow instance keeps for one of its jobs: the job's run-time
// instance and how its awaited events combine. The awaited events and the
// controller's flags join it with the flow instance model.
class WKJobInstanceInfo final {
  public:
    WKJobInstanceInfo(const Ref<WKJobInstance>& jobInstance, const std::string& combineType)
        : m_jobInstance(jobInstance), m_CombineType(combineType) {}

    Ref<WKJobInstance> m_jobInstance;
    // "And" or "Or".
    std::string m_CombineType;
};
