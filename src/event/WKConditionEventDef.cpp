/*
 * Holds what condition definitions share: a name, an operator, a value and a type, with their
 * archiving, matching and wording. Derived classes supply archiveForm, whose class name and codes
 * drive both WriteObject and ReadObject. The two must keep the same field order, since the fields
 * carry no names of their own in the archive.
 */
#include "event/WKConditionEventDef.h"

#include "common/WKArchive.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventRecord.h"
#include "flow/WKJobDepConstants.h"

namespace {
const int kAnyType = 10;
}  // namespace

void WKConditionEventDef::WriteObject(WKArchive& ar) {
    const ArchiveForm& form = archiveForm();
    logMessage(form.className, LOG_DEBUG2, "%s::WriteObject(): entered", form.className);
    ar << std::string("<") + form.className + ">";
    WKEventDef::WriteObject(ar);
    ar << m_name << m_operator << m_value;
    ar << m_type;
    ar << std::string("</") + form.className + ">";
    logMessage(form.className, LOG_DEBUG2, "%s::WriteObject(): leaving", form.className);
}

void WKConditionEventDef::ReadObject(WKArchive& ar) {
    const ArchiveForm& form = archiveForm();
    logMessage(form.className, LOG_DEBUG2, "%s::ReadObject(): entered", form.className);
    WKEventRecord::verifyTag(ar, form.className, true, form.beginCode);
    WKEventDef::ReadObject(ar);
    ar >> m_name >> m_operator >> m_value;
    m_type = WKEventRecord::readInt(ar, form.className, form.endCode);
    // For a form with oldInteger set, an archive of version 5.1 holds one more integer here, while
    // one of 5.2 does not. It has to be consumed, or the end tag check below would read it instead
    // of the tag.
    if (form.oldInteger && WKUtils::compareDouble(ar.getVersion(), 5.2) < 0) {
        long dropped = 0;
        ar >> dropped;
    }
    WKEventRecord::verifyTag(ar, form.className, false, form.endCode);
    logMessage(form.className, LOG_DEBUG2, "%s::ReadObject(): leaving", form.className);
}

bool WKConditionEventDef::isProxy() const {
    return getAttribute("IsProxy") == "Yes";
}

// The test is one-sided: the wildcards, an empty name and kAnyType, count only when they stand in
// other, so swapping the two definitions can change the answer.
bool WKConditionEventDef::matchesCondition(const WKEventDef* other, bool anyType,
                                           bool operandsAlways) const {
    const auto* condition = dynamic_cast<const WKConditionEventDef*>(other);
    if (condition == nullptr || condition->getGeneratorType() != getGeneratorType()) {
        return false;
    }
    if (condition->m_type != m_type && !(anyType && condition->m_type == kAnyType)) {
        return false;
    }
    if (!condition->m_name.empty() && condition->m_name != m_name) {
        return false;
    }
    // For types that are not flow events the operator and value are ignored unless operandsAlways
    // is set, so two definitions differing only there still match.
    if ((operandsAlways || WKJobDepConstants::isFlowEventType(m_type)) &&
        (condition->m_operator != m_operator || condition->m_value != m_value)) {
        return false;
    }
    // Proxy attributes are compared only when this definition is a proxy; other being one does not
    // trigger the check.
    return !isProxy() || sameProxyAttributes(condition);
}

// With a flow event type, operator ">" and value "3", the text is the type name followed by
// "(name)>3"; other types stop at the closing bracket.
std::string WKConditionEventDef::conditionText(const std::string& name) const {
    std::string text = std::string(WKJobDepConstants::getTypeName(m_type)) + "(" + name + ")";
    if (WKJobDepConstants::isFlowEventType(m_type)) {
        text += m_operator + m_value;
    }
    return text;
}

std::string WKConditionEventDef::describe(const char* prefix) const {
    return std::string(prefix) + WKJobDepConstants::getTypeName(m_type) + " dependency on " +
           m_name;
}

int64_t WKConditionEventDef::proxyOrNameInstanceId() const {
    return isProxy() ? WKEventDef::getInstanceId() : WKEventDef::getInstanceId(m_name);
}
