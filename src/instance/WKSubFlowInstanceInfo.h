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

class WKArchive;

// "<WKSubFlowInstanceInfo>", the whole sub-flow instance, the awaited
// events, the combination, "</WKSubFlowInstanceInfo>". The sub-flow is
// written under its own controller's lock, taken inside its parent's.
// Reading makes a new record (WKStorageException 6040 or 6041 when broken).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKSubFlowInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKSubFlowInstanceInfo>& record);
