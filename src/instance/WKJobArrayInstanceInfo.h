#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Ref.h"
#include "event/WKJobArrayState.h"
#include "instance/WKEventState.h"
#include "instance/WKJobArrayElementInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKWorkItemInfo.h"

// The record a flow instance keeps for one of its job arrays: the job
// instance that stands for the array as a whole, its awaited events, one
// element per index, one job instance per index range that goes to the batch
// system as one batch array, and the sums of its elements' usage and exit
// codes. Plain data that the controller changes under its own lock.
class WKJobArrayInstanceInfo final : public WKWorkItemInfo {
  public:
    WKJobArrayInstanceInfo() : WKWorkItemInfo(Kind::kJobArray) {}
    WKJobArrayInstanceInfo(const Ref<WKJobInstance>& jobInstance, WKEventStateListPtr events,
                           const std::string& combineType)
        : WKWorkItemInfo(Kind::kJobArray, std::move(events), combineType),
          m_jobInstance(jobInstance) {}
    ~WKJobArrayInstanceInfo() override = default;

    void accept(WKWorkItemVisitor& visitor) override { visitor.visit(*this); }
    bool hasItem() const override { return m_jobInstance != nullptr; }
    std::string itemName() const override { return m_jobInstance->getName(); }
    int itemState() const override { return m_jobInstance->getState(); }
    bool handedOver() const override { return m_submitted; }
    bool waitsToStart() const override;
    bool waitsOnlyForEvents() const override;
    bool isOnHold() const override { return m_jobInstance->isOnHold(); }
    std::string triggerType() const override { return "jobarray"; }
    void markToStart() override { m_toSubmit = true; }

    // What the job array generator reads of the array; false without the
    // array's job instance.
    bool readState(WKJobArrayState& state) const;

    // Appends the indexes of the failed elements, ascending, separated by ","
    // (none before the first one appended).
    void appendFailedElements(std::string& text) const;

    Ref<WKJobInstance> m_jobInstance;
    WKJobArrayElementMap m_mElements;
    std::list<Ref<WKJobInstance>> m_rangeJobInstances;
    double m_cpuUsage = 0;
    double m_memoryUsage = 0;
    double m_swapUsage = 0;
    int m_statusCode = 0;
    bool m_submitted = false;
    // Found ready while the instance was recovering: the next start runs it.
    bool m_toSubmit = false;
    // The index text the elements were last filled from, and the
    // subscriptions of the range job instances; run-time only.
    std::string m_indexText;
    std::list<int> m_subscriptionIds;

  protected:
    const void* itemIdentity() const override { return m_jobInstance.get(); }
    Release follow(const std::shared_ptr<WKItemStateTally>& tally) override {
        return followItem(m_jobInstance, tally);
    }
};

// "<WKJobArrayInstanceInfo>", the job instance, the awaited events, the
// elements by index, the range job instances, the combination, the usage
// sums and the exit code sum, "</WKJobArrayInstanceInfo>". Archives before
// 10.12 kept only each element's state; archives before 5.2 kept the ranges
// as whole records with the range's first, last and step after them. Reading
// makes a new record (WKStorageException 6038 or 6039 when broken).
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKJobArrayInstanceInfo>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKJobArrayInstanceInfo>& record);
