#pragma once

#include <string>

#include "common/Ref.h"
#include "instance/WKEventState.h"
#include "instance/WKJobInstance.h"
#include "instance/WKWorkItemInfo.h"

// The record a flow instance keeps for one of its jobs: the job's run-time
// instance beside the awaited events of every work item, and the
// controller's marks for the current run.
class WKJobInstanceInfo final : public WKWorkItemInfo {
  public:
    WKJobInstanceInfo() : WKWorkItemInfo(Kind::kJob) {}
    WKJobInstanceInfo(const Ref<WKJobInstance>& jobInstance, WKEventStateListPtr events,
                      const std::string& combineType)
        : WKWorkItemInfo(Kind::kJob, std::move(events), combineType), m_jobInstance(jobInstance) {}
    // The job leaves its instance's tally of job states with its record.
    ~WKJobInstanceInfo() override {
        if (m_jobInstance != nullptr) {
            m_jobInstance->leaveTally();
        }
    }

    void accept(WKWorkItemVisitor& visitor) override { visitor.visit(*this); }
    bool hasItem() const override { return m_jobInstance != nullptr; }
    std::string itemName() const override { return m_jobInstance->getName(); }
    int itemState() const override { return m_jobInstance->getState(); }
    bool handedOver() const override { return m_submitted; }
    bool waitsToStart() const override;
    bool waitsOnlyForEvents() const override;
    bool isOnHold() const override { return m_jobInstance->isOnHold(); }
    // The job's execution type.
    std::string triggerType() const override;
    bool startsAfterEnd() const override;
    void markToStart() override { m_toRun = true; }

    // The flags first, in the room the base record leaves at its end: a
    // record of each job of every instance, one allocator block smaller.
    // Handed to its execution agent in this run.
    bool m_submitted = false;
    // Found ready while the instance was recovering: the next start runs it.
    bool m_toRun = false;
    Ref<WKJobInstance> m_jobInstance;

  protected:
    const void* itemIdentity() const override { return m_jobInstance.get(); }
    Release follow(const std::shared_ptr<WKItemStateTally>& tally) override {
        return followItem(m_jobInstance, tally);
    }
};

// "<WKJobInstanceInfo>", the job instance, the awaited events, the
// combination, "</WKJobInstanceInfo>"; the run's marks are not kept. Reading
// makes a new record (throws WKStorageException 6036 or 6037 for a broken one).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKJobInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKJobInstanceInfo>& record);
