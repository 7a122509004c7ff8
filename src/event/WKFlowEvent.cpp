/*
 * Stores, restores and compares the events of flow instances. An event is a shared definition plus
 * an instance id; the name and type are read through the definition, so they follow it if it
 * changes. Comparison goes from the definition to the manual completion time, the instance and,
 * for proxies, the source.
 */
#include "event/WKFlowEvent.h"

#include "common/WKArchive.h"
#include "common/logMessage.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKFlowEvent::runtimeClass = {"WKFlowEvent", &WKEvent::runtimeClass,
                                                  &WKCreatePersistent<WKFlowEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKFlowEvent::runtimeClass);

const char* const kClassName = "WKFlowEvent";
const int kBeginCode = 6032;
const int kEndCode = 6033;
}  // namespace

WKFlowEvent::WKFlowEvent(const std::string& name, int type, int64_t instanceId)
    : WKFlowEvent(Ref<WKEventDef>(new WKFlowEventDef(name, type)), instanceId) {}

const WKRuntimeClass* WKFlowEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKFlowEvent::WriteObject(WKArchive& ar) {
    logMessage(kClassName, LOG_DEBUG2, "WKFlowEvent::WriteObject(): entered");
    // The record is the opening tag, the base part, the id and the closing tag. ReadObject takes
    // them in the same order, so a change here needs the same change there.
    ar << "<WKFlowEvent>";
    WKEvent::WriteObject(ar);
    ar << static_cast<long>(m_instanceId);
    ar << "</WKFlowEvent>";
    logMessage(kClassName, LOG_DEBUG2, "WKFlowEvent::WriteObject(): Finished");
}

void WKFlowEvent::ReadObject(WKArchive& ar) {
    logMessage(kClassName, LOG_DEBUG2, "WKFlowEvent::ReadObject(): entered");
    WKEventRecord::verifyTag(ar, kClassName, true, kBeginCode);
    WKEvent::ReadObject(ar);
    long id = 0;
    ar >> id;
    m_instanceId = id;
    WKEventRecord::verifyTag(ar, kClassName, false, kEndCode);
    logMessage(kClassName, LOG_DEBUG2, "WKFlowEvent::ReadObject(): Finished");
}

bool WKFlowEvent::equals(const WKEvent* other) const {
    if (!definitionsEqualAs<WKFlowEventDef>(other)) {
        return false;
    }
    // A hand-completed event is compared by time alone, so the instance ids are left out even when
    // they differ.
    if (isCompletedManually()) {
        return sameSecond(other);
    }
    // Another event class may carry a flow definition too; it has no
    // instance to compare.
    const auto* flow = dynamic_cast<const WKFlowEvent*>(other);
    if (flow == nullptr || flow->m_instanceId != m_instanceId) {
        return false;
    }
    // One proxy among the two definitions is enough to make the sources count; two ordinary events
    // are equal by now.
    return !(getEventDef()->isProxy() || other->getEventDef()->isProxy()) || sameSource(other);
}

bool WKFlowEvent::notEquals(const WKEvent* other) const {
    return !equals(other);
}

std::string WKFlowEvent::getFlowName() const {
    return definitionAs<WKFlowEventDef>().getItemName();
}

int WKFlowEvent::getEventType() const {
    return definitionAs<WKFlowEventDef>().getEventType();
}
