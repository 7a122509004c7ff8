/*
 * Connects a sub-flow's own instance to the hooks of a work item record, and moves such a record
 * to and from an archive. The name and state hooks ask the instance afresh on each call, so they
 * need m_flowInstance set; a record from the default constructor has none until operator>> fills
 * it. Writer and reader must keep the same field order between the same two tags.
 */
#include "instance/WKSubFlowInstanceInfo.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstance.h"

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo() : WKWorkItemInfo(Kind::kSubFlow) {}

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo(const Ref<WKFlowInstance>& flowInstance,
                                             WKEventStateListPtr events,
                                             const std::string& combineType)
    : WKWorkItemInfo(Kind::kSubFlow, std::move(events), combineType),
      m_flowInstance(flowInstance) {}

WKSubFlowInstanceInfo::~WKSubFlowInstanceInfo() = default;

std::string WKSubFlowInstanceInfo::itemName() const {
    return m_flowInstance->getName();
}

int WKSubFlowInstanceInfo::itemState() const {
    return m_flowInstance->getState();
}

bool WKSubFlowInstanceInfo::waitsToStart() const {
    // Read once, so both comparisons judge the same state.
    int state = m_flowInstance->getState();
    return state == WKFlowState::Waiting || state == WKFlowState::WaitSuspended;
}

bool WKSubFlowInstanceInfo::waitsOnlyForEvents() const {
    // WaitSuspended, which waitsToStart accepts, is left out: such a sub-flow needs more than its
    // events to start.
    return m_flowInstance->getState() == WKFlowState::Waiting;
}

WKWorkItemInfo::Release WKSubFlowInstanceInfo::follow(
    const std::shared_ptr<WKItemStateTally>& tally) {
    return followItem(m_flowInstance, tally);
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKSubFlowInstanceInfo>& record) {
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive<<WKSubFlowInstanceInfo*&: entered");
    // Checked before the first write, so a refused record leaves no opening tag in the archive.
    if (record == nullptr || record->m_flowInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    ar << "<WKSubFlowInstanceInfo>";
    {
        // The sub-flow's records are read under its own lock, inside its
        // parent's, which the writer of the parent holds.
        WKFlowInstance::ControllerHold hold(*record->m_flowInstance);
        ar << record->m_flowInstance;
    }
    ar << record->m_pEvents;
    ar << record->m_CombineType;
    // m_toSubmit is not written: a record read back starts with it false.
    ar << "</WKSubFlowInstanceInfo>";
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive<<WKSubFlowInstanceInfo*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKSubFlowInstanceInfo>& record) {
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive>>WKSubFlowInstanceInfo*&: entered");
    if (!ar.verifyNextString("<WKSubFlowInstanceInfo>")) {
        ar.failContainerTag(6040, "WKArchive>>WKSubFlowInstanceInfo*&: Begin not found, exited");
    }
    // The caller's old record is dropped here, before the fields are read, so an exception further
    // down leaves a partly filled one in its place.
    record = std::make_unique<WKSubFlowInstanceInfo>();
    ar >> record->m_flowInstance;
    ar >> record->m_pEvents;
    ar >> record->m_CombineType;
    if (!ar.verifyNextString("</WKSubFlowInstanceInfo>")) {
        ar.failContainerTag(
            6041, "WKArchive>>WKSubFlowInstanceInfo*&: failed to verify sentinal, exited");
    }
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive>>WKSubFlowInstanceInfo*&: Finished");
    return ar;
}
