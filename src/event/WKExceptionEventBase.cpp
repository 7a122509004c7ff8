/*
 * Archives and compares exception events through what the concrete class's form supplies: its tag
 * name and codes. Equality is settled by the definitions first; the second is compared only when
 * this event was completed by hand.
 */
#include "event/WKExceptionEventBase.h"

#include "flow/WKEventRecord.h"

void WKExceptionEventBase::WriteObject(WKArchive& ar) {
    WKEventRecord::writeEvent(ar, *this, form().className);
}

void WKExceptionEventBase::ReadObject(WKArchive& ar) {
    const Form& f = form();
    WKEventRecord::readEvent(ar, *this, f.className, f.beginCode, f.endCode, false, true);
}

bool WKExceptionEventBase::equals(const WKEvent* other) const {
    // Without a definition on either side there is no rule to ask.
    if (other == nullptr || getEventDef() == nullptr || other->getEventDef() == nullptr ||
        getEventDef()->notEquals(other->getEventDef().get())) {
        return false;
    }
    return !isCompletedManually() || sameSecond(other);
}

bool WKExceptionEventBase::notEquals(const WKEvent* other) const {
    return !equals(other);
}
