#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"
#include "instance/WKWorkItemInfo.h"

class WKFlowArrayInstance;

// The record a flow instance keeps for one of its flow arrays: the array's
// instance, its awaited events and how they combine.
class WKFlowArrayInstanceInfo final : public WKWorkItemInfo {
  public:
    WKFlowArrayInstanceInfo();
    WKFlowArrayInstanceInfo(const Ref<WKFlowArrayInstance>& flowArrayInstance,
                            WKEventStateListPtr events, const std::string& combineType);
    ~WKFlowArrayInstanceInfo() override;

    void accept(WKWorkItemVisitor& visitor) override { visitor.visit(*this); }
    bool hasItem() const override { return m_flowArrayInstance != nullptr; }
    std::string itemName() const override;
    int itemState() const override;
    bool waitsToStart() const override;
    bool waitsOnlyForEvents() const override;
    std::string triggerType() const override { return "flowarray"; }
    void markToStart() override { m_toSubmit = true; }

    Ref<WKFlowArrayInstance> m_flowArrayInstance;
    // Found ready while the parent was recovering: started when it starts.
    bool m_toSubmit = false;

  protected:
    const void* itemIdentity() const override { return m_flowArrayInstance.get(); }
    Release follow(const std::shared_ptr<WKItemStateTally>& tally) override;
};

class WKArchive;

// "<WKFlowArrayInstanceInfo>", the flow array, the awaited events, the
// combination, "</WKFlowArrayInstanceInfo>". Reading makes a new record
// (WKStorageException 6119 or 6120 when broken).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKFlowArrayInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKFlowArrayInstanceInfo>& record);
