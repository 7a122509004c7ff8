/*
 * Wraps a record of one of four kinds in a common view, so that callers can ask for its instance
 * without knowing the record's class. The kind and the matching pointer are set together by the
 * constructor and the other pointers stay null. The instance getters answer for their own kind and
 * give a null Ref otherwise, which getName() uses to find the name.
 */
#include "instance/WKJobBranchInfo.h"

#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

WKJobBranchInfo::WKJobBranchInfo(WKJobInstanceInfo* record) : m_kind(kJob), m_job(record) {}

WKJobBranchInfo::WKJobBranchInfo(WKJobArrayInstanceInfo* record)
    : m_kind(kJobArray), m_jobArray(record) {}

WKJobBranchInfo::WKJobBranchInfo(WKSubFlowInstanceInfo* record)
    : m_kind(kSubFlow), m_subFlow(record) {}

WKJobBranchInfo::WKJobBranchInfo(WKFlowArrayInstanceInfo* record)
    : m_kind(kFlowArray), m_flowArray(record) {}

// The record must not be null. kind() alone decides the static_cast, so a record has to report the
// kind of its real class.
Ref<WKJobBranchInfo> WKJobBranchInfo::of(WKWorkItemInfo* record) {
    switch (record->kind()) {
        case WKWorkItemInfo::Kind::kJob:
            return Ref<WKJobBranchInfo>(
                new WKJobBranchInfo(static_cast<WKJobInstanceInfo*>(record)));
        case WKWorkItemInfo::Kind::kJobArray:
            return Ref<WKJobBranchInfo>(
                new WKJobBranchInfo(static_cast<WKJobArrayInstanceInfo*>(record)));
        case WKWorkItemInfo::Kind::kSubFlow:
            return Ref<WKJobBranchInfo>(
                new WKJobBranchInfo(static_cast<WKSubFlowInstanceInfo*>(record)));
        // Leaves the switch for the return below it, which thus also takes a kind not listed here
        // as a flow array.
        case WKWorkItemInfo::Kind::kFlowArray:
            break;
    }
    return Ref<WKJobBranchInfo>(new WKJobBranchInfo(static_cast<WKFlowArrayInstanceInfo*>(record)));
}

// The pointer is tested as well as the kind, since the constructors accept a null record.
Ref<WKJobInstance> WKJobBranchInfo::getJobInstance() const {
    if (m_kind == kJob && m_job != nullptr) {
        return m_job->m_jobInstance;
    }
    if (m_kind == kJobArray && m_jobArray != nullptr) {
        return m_jobArray->m_jobInstance;
    }
    return Ref<WKJobInstance>();
}

Ref<WKFlowInstance> WKJobBranchInfo::getFlowInstance() const {
    if (m_kind == kSubFlow && m_subFlow != nullptr) {
        return m_subFlow->m_flowInstance;
    }
    return Ref<WKFlowInstance>();
}

Ref<WKFlowArrayInstance> WKJobBranchInfo::getFlowArrayInstance() const {
    if (m_kind == kFlowArray && m_flowArray != nullptr) {
        return m_flowArray->m_flowArrayInstance;
    }
    return Ref<WKFlowArrayInstance>();
}

// Tries the job or job array first, then the sub-flow. The local Refs hold the instance while its
// name is read.
std::string WKJobBranchInfo::getName() const {
    Ref<WKJobInstance> job = getJobInstance();
    if (job != nullptr) {
        return job->getName();
    }
    Ref<WKFlowInstance> subFlow = getFlowInstance();
    return subFlow != nullptr ? subFlow->getName() : std::string();
}
