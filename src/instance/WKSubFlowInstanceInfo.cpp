#include "instance/WKSubFlowInstanceInfo.h"

#include "instance/WKFlowInstance.h"

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo() = default;

WKSubFlowInstanceInfo::WKSubFlowInstanceInfo(const Ref<WKFlowInstance>& flowInstance,
                                             WKEventStateListPtr events,
                                             const std::string& combineType)
    : m_flowInstance(flowInstance), m_pEvents(std::move(events)), m_CombineType(combineType) {}

WKSubFlowInstanceInfo::~WKSubFlowInstanceInfo() = default;
