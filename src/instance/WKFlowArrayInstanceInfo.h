#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"

class WKFlowArrayInstance;

// The record a flow instance keeps for one of its flow arrays: the array's
// instance, its awaited events and how they combine.
class WKFlowArrayInstanceInfo final {
  public:
    WKFlowArrayInstanceInfo();
    WKFlowArrayInstanceInfo(const Ref<WKFlowArrayInstance>& flowArrayInstance,
                            WKEventStateListPtr events, const std::string& combineType);
    ~WKFlowArrayInstanceInfo();
    WKFlowArrayInstanceInfo(const WKFlowArrayInstanceInfo&) = delete;
    WKFlowArrayInstanceInfo& operator=(const WKFlowArrayInstanceInfo&) = delete;

    Ref<WKFlowArrayInstance> m_flowArrayInstance;
    WKEventStateListPtr m_pEvents;
    std::string m_CombineType;
    // Found ready while the parent was recovering: started when it starts.
    bool m_toSubmit = false;
};

class WKArchive;

// "<WKFlowArrayInstanceInfo>", the flow array, the awaited events, the
// combination, "</WKFlowArrayInstanceInfo>". Reading makes a new record
// (WKStorageException 6119 or 6120 when broken).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKFlowArrayInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKFlowArrayInstanceInfo>& record);
