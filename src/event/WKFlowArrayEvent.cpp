/*
 * Builds, archives and compares flow array events, whose name and type live in the attached
 * definition and not in the event itself. The constructors that take a name make a new definition
 * for it, and the getters read it back through a checked cast.
 */
#include "event/WKFlowArrayEvent.h"

#include "event/WKFlowArrayEventDef.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKFlowArrayEvent::runtimeClass = {"WKFlowArrayEvent", &WKEvent::runtimeClass,
                                                       &WKCreatePersistent<WKFlowArrayEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKFlowArrayEvent::runtimeClass);

const char* const kClassName = "WKFlowArrayEvent";
}  // namespace

WKFlowArrayEvent::WKFlowArrayEvent(const std::string& name, int type)
    : WKEvent(Ref<WKEventDef>(new WKFlowArrayEventDef(name, type))) {}

WKFlowArrayEvent::WKFlowArrayEvent(const std::string& name, const std::string& op,
                                   const std::string& value, int type)
    : WKEvent(Ref<WKEventDef>(new WKFlowArrayEventDef(name, op, value, type))) {}

const WKRuntimeClass* WKFlowArrayEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKFlowArrayEvent::WriteObject(WKArchive& ar) {
    WKEventRecord::writeEvent(ar, *this, kClassName);
}

void WKFlowArrayEvent::ReadObject(WKArchive& ar) {
    // Both flags are the reverse of those WKExceptionEventBase::ReadObject passes, so the two
    // kinds of event are not read by the same rules.
    WKEventRecord::readEvent(ar, *this, kClassName, 6121, 6122, true, false);
}

bool WKFlowArrayEvent::equals(const WKEvent* other) const {
    // The occurrence is compared only after both definitions have proved equal.
    return definitionsEqualAs<WKFlowArrayEventDef>(other) && sameOccurrence(other);
}

bool WKFlowArrayEvent::notEquals(const WKEvent* other) const {
    return !equals(other);
}

std::string WKFlowArrayEvent::getFlowArrayName() const {
    return definitionAs<WKFlowArrayEventDef>().getItemName();
}

int WKFlowArrayEvent::getEventType() const {
    return definitionAs<WKFlowArrayEventDef>().getEventType();
}
