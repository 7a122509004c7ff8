/*
 * Archives, compares and describes exception definitions, taking each class difference from the
 * table that form() returns. Its flowKinds entry picks the code list that supplies both the type
 * text and the duration rule, so text and matching read a code the same way. WriteObject and
 * ReadObject must keep one field order: opening tag, base form, item name, duration, code, closing
 * tag.
 */
#include "event/WKExceptionEventDefBase.h"

#include "common/WKArchive.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKExceptionType.h"
#include "event/WKFlowExceptionType.h"
#include "flow/WKEventRecord.h"

void WKExceptionEventDefBase::WriteObject(WKArchive& ar) {
    const Form& f = form();
    logMessage(f.className, LOG_DEBUG2, "%s::WriteObject(): entered", f.className);
    ar << std::string("<") + f.className + ">";
    WKEventDef::WriteObject(ar);
    ar << m_itemName << m_duration;
    ar << m_exceptionType;
    ar << std::string("</") + f.className + ">";
    logMessage(f.className, LOG_DEBUG2, "%s::WriteObject(): leaving", f.className);
}

void WKExceptionEventDefBase::ReadObject(WKArchive& ar) {
    const Form& f = form();
    logMessage(f.className, LOG_DEBUG2, "%s::ReadObject(): entered", f.className);
    WKEventRecord::verifyTag(ar, f.className, true, f.beginCode, false);
    WKEventDef::ReadObject(ar);
    ar >> m_itemName >> m_duration;
    // Any code that fits is kept as read, inside the enumeration or not.
    m_exceptionType = WKEventRecord::readInt(ar, f.className, f.endCode, false);
    // The extra integer has to be consumed here, or the closing tag check below would meet it in
    // place of the tag. Version 5.1 with oldInteger set reads and drops it; version 5.2 does not.
    if (f.oldInteger && WKUtils::compareDouble(ar.getVersion(), 5.2) < 0) {
        long dropped = 0;
        ar >> dropped;
    }
    WKEventRecord::verifyTag(ar, f.className, false, f.endCode, false);
    logMessage(f.className, LOG_DEBUG2, "%s::ReadObject(): leaving", f.className);
}

int64_t WKExceptionEventDefBase::getInstanceId() const {
    return form().idFromName ? WKEventDef::getInstanceId(m_itemName) : WKEventDef::getInstanceId();
}

const char* WKExceptionEventDefBase::typeText() const {
    return form().flowKinds ? WKFlowExceptionType::exceptionTypeName(m_exceptionType)
                            : WKExceptionType::exceptionTypeName(m_exceptionType);
}

bool WKExceptionEventDefBase::hasDuration() const {
    return form().flowKinds ? WKFlowExceptionType::hasDuration(m_exceptionType)
                            : WKExceptionType::hasDuration(m_exceptionType);
}

void WKExceptionEventDefBase::getDefinition(std::string& definition) const {
    // With job kinds, code 3, item 12:load and duration 30 give Overrun,12:load,30. Code 1 gives
    // StartFailed,12:load even when a duration is stored.
    definition = std::string(typeText()) + "," + m_itemName;
    if (hasDuration()) {
        definition += "," + m_duration;
    }
}

bool WKExceptionEventDefBase::matches(const WKEventDef* other) const {
    if (form().dynamic || other == nullptr || other->getGeneratorType() != getGeneratorType()) {
        return false;
    }
    // The same generator type is the same class.
    const auto* exception = dynamic_cast<const WKExceptionEventDefBase*>(other);
    if (exception == nullptr || exception->m_exceptionType != m_exceptionType ||
        exception->m_itemName != m_itemName) {
        return false;
    }
    // For a kind without a duration the stored text is ignored: two StartFailed definitions
    // holding 5 and 10 still match.
    return !hasDuration() || exception->m_duration == m_duration;
}

bool WKExceptionEventDefBase::equals(const WKEventDef* other) const {
    return matches(other);
}

std::string WKExceptionEventDefBase::getGeneratorType() const {
    return form().generatorType;
}

std::string WKExceptionEventDefBase::getDescription() const {
    return std::string(form().descriptionPrefix) + m_itemName + " " + typeText() + " Exception";
}
