#include "instance/WKFlowArrayInstanceInfo.h"

#include "instance/WKFlowArrayInstance.h"

WKFlowArrayInstanceInfo::WKFlowArrayInstanceInfo() = default;

WKFlowArrayInstanceInfo::WKFlowArrayInstanceInfo(const Ref<WKFlowArrayInstance>& flowArrayInstance,
                                                 WKEventStateListPtr events,
                                                 const std::string& combineType)
    : m_flowArrayInstance(flowArrayInstance),
      m_pEvents(std::move(events)),
      m_CombineType(combineType) {}

WKFlowArrayInstanceInfo::~WKFlowArrayInstanceInfo() = default;
