#include "instance/WKFlowArrayInstanceInfo.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"

WKFlowArrayInstanceInfo::WKFlowArrayInstanceInfo() : WKWorkItemInfo(Kind::kFlowArray) {}

WKFlowArrayInstanceInfo::WKFlowArrayInstanceInfo(const Ref<WKFlowArrayInstance>& flowArrayInstance,
                                                 WKEventStateListPtr events,
                                                 const std::string& combineType)
    : WKWorkItemInfo(Kind::kFlowArray, std::move(events), combineType),
      m_flowArrayInstance(flowArrayInstance) {}

WKFlowArrayInstanceInfo::~WKFlowArrayInstanceInfo() = default;

std::string WKFlowArrayInstanceInfo::itemName() const {
    return m_flowArrayInstance->getName();
}

int WKFlowArrayInstanceInfo::itemState() const {
    return m_flowArrayInstance->getState();
}

bool WKFlowArrayInstanceInfo::waitsToStart() const {
    int state = m_flowArrayInstance->getState();
    return state == WKFlowState::Waiting || state == WKFlowState::WaitSuspended;
}

bool WKFlowArrayInstanceInfo::waitsOnlyForEvents() const {
    return m_flowArrayInstance->getState() == WKFlowState::Waiting;
}

WKWorkItemInfo::Release WKFlowArrayInstanceInfo::follow(
    const std::shared_ptr<WKItemStateTally>& tally) {
    return followItem(m_flowArrayInstance, tally);
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKFlowArrayInstanceInfo>& record) {
    logMessage("WKFlowArrayInstanceInfo", 9, "WKArchive<<WKFlowArrayInstanceInfo*&: entered");
    if (record == nullptr || record->m_flowArrayInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    ar << "<WKFlowArrayInstanceInfo>";
    ar << record->m_flowArrayInstance;
    ar << record->m_pEvents;
    ar << record->m_CombineType;
    ar << "</WKFlowArrayInstanceInfo>";
    logMessage("WKFlowArrayInstanceInfo", 9, "WKArchive<<WKFlowArrayInstanceInfo*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKFlowArrayInstanceInfo>& record) {
    logMessage("WKFlowArrayInstanceInfo", 9, "WKArchive>>WKFlowArrayInstanceInfo*&: entered");
    if (!ar.verifyNextString("<WKFlowArrayInstanceInfo>")) {
        ar.failContainerTag(6119, "WKArchive>>WKFlowArrayInstanceInfo*&: Begin not found, exited");
    }
    record = std::make_unique<WKFlowArrayInstanceInfo>();
    ar >> record->m_flowArrayInstance;
    ar >> record->m_pEvents;
    ar >> record->m_CombineType;
    if (!ar.verifyNextString("</WKFlowArrayInstanceInfo>")) {
        ar.failContainerTag(
            6120, "WKArchive>>WKFlowArrayInstanceInfo*&: failed to verify sentinal, exited");
    }
    logMessage("WKFlowArrayInstanceInfo", 9, "WKArchive>>WKFlowArrayInstanceInfo*&: Finished");
    return ar;
}
