/*
 * Makes job array events on a fresh definition, archives them through the shared event record code
 * and compares them. Two events are equal when their job array definitions are equal and they also
 * count as the same occurrence, so an equal definition alone is not enough.
 */
#include "event/WKJobArrayEvent.h"

#include <algorithm>

#include "event/WKJobArrayEventDef.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKJobArrayEvent::runtimeClass = {"WKJobArrayEvent", &WKEvent::runtimeClass,
                                                      &WKCreatePersistent<WKJobArrayEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKJobArrayEvent::runtimeClass);

const char* const kClassName = "WKJobArrayEvent";
}  // namespace

WKJobArrayEvent::WKJobArrayEvent(const std::string& name, int type)
    : WKEvent(Ref<WKEventDef>(new WKJobArrayEventDef(name, type))) {}

std::string WKJobArrayEvent::runOf(int64_t runBegan) {
    // A negative start counts as 0, the first run: runOf(-5) gives "#0" and runOf(42) gives "#42".
    return "#" + std::to_string(static_cast<long long>(std::max<int64_t>(runBegan, 0)));
}

const WKRuntimeClass* WKJobArrayEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKJobArrayEvent::WriteObject(WKArchive& ar) {
    WKEventRecord::writeEvent(ar, *this, kClassName);
}

void WKJobArrayEvent::ReadObject(WKArchive& ar) {
    WKEventRecord::readEvent(ar, *this, kClassName, 6030, 6031, true, false);
}

bool WKJobArrayEvent::equals(const WKEvent* other) const {
    return definitionsEqualAs<WKJobArrayEventDef>(other) && sameOccurrence(other);
}

bool WKJobArrayEvent::notEquals(const WKEvent* other) const {
    return !equals(other);
}
