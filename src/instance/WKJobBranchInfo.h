#pragma once

#include <string>

#include "common/Ref.h"
#include "common/Referable.h"

class WKFlowArrayInstance;
class WKFlowArrayInstanceInfo;
class WKFlowInstance;
class WKJobArrayInstanceInfo;
class WKJobInstance;
class WKJobInstanceInfo;
class WKSubFlowInstanceInfo;
class WKWorkItemInfo;

// One work item of a flow instance as the rerun walks downstream of a start
// point see it. It points at the instance's own record and holds no
// reference: it must not outlive the instance's records.
class WKJobBranchInfo : public Referable {
  public:
    enum Kind : int { kJob = 0, kJobArray = 1, kSubFlow = 2, kFlowArray = 3 };

    explicit WKJobBranchInfo(WKJobInstanceInfo* record);
    explicit WKJobBranchInfo(WKJobArrayInstanceInfo* record);
    explicit WKJobBranchInfo(WKSubFlowInstanceInfo* record);
    explicit WKJobBranchInfo(WKFlowArrayInstanceInfo* record);
    // The branch of a record of any kind.
    static Ref<WKJobBranchInfo> of(WKWorkItemInfo* record);
    virtual ~WKJobBranchInfo() = default;
    WKJobBranchInfo(const WKJobBranchInfo&) = delete;
    WKJobBranchInfo& operator=(const WKJobBranchInfo&) = delete;

    int getType() const { return m_kind; }
    // The job's instance, or the array's own one (not an element's); none
    // for the other kinds.
    Ref<WKJobInstance> getJobInstance() const;
    // The sub-flow's instance; none for the other kinds.
    Ref<WKFlowInstance> getFlowInstance() const;
    Ref<WKFlowArrayInstance> getFlowArrayInstance() const;
    // The name of the item's instance; empty for a flow array.
    std::string getName() const;

    WKJobInstanceInfo* getJobInfo() const { return m_job; }
    WKJobArrayInstanceInfo* getJobArrayInfo() const { return m_jobArray; }
    WKSubFlowInstanceInfo* getSubFlowInfo() const { return m_subFlow; }
    WKFlowArrayInstanceInfo* getFlowArrayInfo() const { return m_flowArray; }

  private:
    int m_kind;
    WKJobInstanceInfo* m_job = nullptr;
    WKJobArrayInstanceInfo* m_jobArray = nullptr;
    WKSubFlowInstanceInfo* m_subFlow = nullptr;
    WKFlowArrayInstanceInfo* m_flowArray = nullptr;
};
