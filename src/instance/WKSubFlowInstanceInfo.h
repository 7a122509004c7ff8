#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"

class WKFlowInstance;

// The record a flow instance keeps for one of its sub-flows: the sub-flow's
// own instance, its awaited events and how they combine.
class WKSubFlowInstanceInfo final {
  public:
    WKSubFlowInstanceInfo();
    WKSubFlowInstanceInfo(const Ref<WKFlowInstance>& flowInstance, WKEventStateListPtr events,
                          const std::string& combineType);
    ~WKSubFlowInstanceInfo();
    WKSubFlowInstanceInfo(const WKSubFlowInstanceInfo&) = delete;
    WKSubFlowInstanceInfo& operator=(const WKSubFlowInstanceInfo&) = delete;

    Ref<WKFlowInstance> m_flowInstance;
    WKEventStateListPtr m_pEvents;
    std::string m_CombineType;
    // Found ready while the parent was recovering: started when it starts.
    bool m_toSubmit = false;
};
