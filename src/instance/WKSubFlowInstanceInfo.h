#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"
#include "instance/WKWorkItemInfo.h"

class WKFlowInstance;

// The record a flow instance keeps for one of its sub-flows: the sub-flow's
// own instance, its awaited events and how they combine.
class WKSubFlowInstanceInfo final : public WKWorkItemInfo {
  public:
    WKSubFlowInstanceInfo();
    WKSubFlowInstanceInfo(const Ref<WKFlowInstance>& flowInstance, WKEventStateListPtr events,
                          const std::string& combineType);
    ~WKSubFlowInstanceInfo() override;

    void accept(WKWorkItemVisitor& visitor) override { visitor.visit(*this); }
    bool hasItem() const override { return m_flowInstance != nullptr; }
    std::string itemName() const override;
    int itemState() const override;
    bool waitsToStart() const override;
    bool waitsOnlyForEvents() const override;
    std::string triggerType() const override { return "subflow"; }
    void markToStart() override { m_toSubmit = true; }

    Ref<WKFlowInstance> m_flowInstance;
    // Found ready while the parent was recovering: started when it starts.
    bool m_toSubmit = false;

  protected:
    const void* itemIdentity() const override { return m_flowInstance.get(); }
    Release follow(const std::shared_ptr<WKItemStateTally>& tally) override;
};

class WKArchive;

// "<WKSubFlowInstanceInfo>", the whole sub-flow instance, the awaited
// events, the combination, "</WKSubFlowInstanceInfo>". The sub-flow is
// written under its own controller's lock, taken inside its parent's.
// Reading makes a new record (WKStorageException 6040 or 6041 when broken).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKSubFlowInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKSubFlowInstanceInfo>& record);
