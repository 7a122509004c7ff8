#include "exception/WKExceptionEventGeneratorBase.h"

#include "common/LockRank.h"
#include "event/WKEventService.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

WKExceptionEventGeneratorBase::WKExceptionEventGeneratorBase(const WKEventRoutingTable& routing)
    : m_mutex(LockRank::kGenerator), m_routing(&routing) {}

void WKExceptionEventGeneratorBase::publish(const Ref<WKEvent>& event) {
    WKEventService::getEventService()->publishEvent(event);
}

std::string WKExceptionEventGeneratorBase::textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}
