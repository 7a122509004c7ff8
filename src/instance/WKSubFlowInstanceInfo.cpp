#include "instance/WKSubFlowInstanceInfo.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstance.h"

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo() = default;

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo(const Ref<WKFlowInstance>& flowInstance,
                                             WKEventStateListPtr events,
                                             const std::string& combineType)
    : m_flowInstance(flowInstance), m_pEvents(std::move(events)), m_CombineType(combineType) {}

WKSubFlowInstanceInfo::~WKSubFlowInstanceInfo() = default;

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKSubFlowInstanceInfo>& record) {
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive<<WKSubFlowInstanceInfo*&: entered");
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
    ar << "</WKSubFlowInstanceInfo>";
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive<<WKSubFlowInstanceInfo*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKSubFlowInstanceInfo>& record) {
    logMessage("WKSubFlowInstanceInfo", 9, "WKArchive>>WKSubFlowInstanceInfo*&: entered");
    if (!ar.verifyNextString("<WKSubFlowInstanceInfo>")) {
        ar.failContainerTag(6040, "WKArchive>>WKSubFlowInstanceInfo*&: Begin not found, exited");
    }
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
