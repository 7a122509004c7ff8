/*
 * Gives a fired branch its persistent form and its comparison, and leaves the rest to the
 * definition it carries and to the base class.
 */
#include "trigger/WKVariableEvent.h"

#include "common/WKArchive.h"
#include "common/logMessage.h"
#include "flow/WKEventRecord.h"
#include "trigger/WKVariableEventDef.h"

const WKRuntimeClass WKVariableEvent::runtimeClass = {"WKVariableEvent", &WKEvent::runtimeClass,
                                                      &WKCreatePersistent<WKVariableEvent>};

namespace {
// Stands below the descriptor because objects of one file are initialised in the order they are
// written.
const WKRuntimeClassInit g_registration(&WKVariableEvent::runtimeClass);
const char* const kSource = "WKVariableEvent";
}  // namespace

WKVariableEvent::WKVariableEvent(const std::string& jobName, const std::string& expression,
                                 const std::string& generatorType)
    : WKEvent(Ref<WKEventDef>(new WKVariableEventDef(jobName, expression, generatorType))) {}

const WKRuntimeClass* WKVariableEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKVariableEvent::WriteObject(WKArchive& ar) {
    logMessage(kSource, 9, "WKVariableEvent::WriteObject(): entered");
    ar << "<WKVariableEvent>";
    WKEvent::WriteObject(ar);
    ar << "</WKVariableEvent>";
    logMessage(kSource, 9, "WKVariableEvent::WriteObject(): Finished");
}

// Mirrors WriteObject step by step: opening tag, base part, closing tag. A field added to one must
// go into the other at the same place.
void WKVariableEvent::ReadObject(WKArchive& ar) {
    logMessage(kSource, 9, "WKVariableEvent::ReadObject(): entered");
    WKEventRecord::verifyTag(ar, "WKVariableEvent", true, 6090);
    WKEvent::ReadObject(ar);
    WKEventRecord::verifyTag(ar, "WKVariableEvent", false, 6091);
    logMessage(kSource, 9, "WKVariableEvent::ReadObject(): Finished");
}

// Only the definitions are compared, so two firings of one branch at different times are equal.
bool WKVariableEvent::equals(const WKEvent* other) const {
    if (other == nullptr) {
        return false;
    }
    // The casts test the definition's class, not the event's. A missing definition casts to null,
    // so an event without one equals nothing, not even itself.
    const auto* mine = dynamic_cast<const WKVariableEventDef*>(getEventDef().get());
    const auto* theirs = dynamic_cast<const WKVariableEventDef*>(other->getEventDef().get());
    return mine != nullptr && theirs != nullptr && mine->matches(theirs);
}
