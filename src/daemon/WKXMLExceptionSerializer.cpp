/*
 * Appends three child elements to m_target in a fixed order, code, severity, then text, through
 * the shared appendValueElement helper.
 */
#include "daemon/WKXMLExceptionSerializer.h"

#include "common/WKException.h"
#include "daemon/WKParamsHelpers.h"

void WKXMLExceptionSerializer::serialize(const WKException& exception) {
    appendValueElement(m_target, "ErrorCode", exception.getCode());
    appendValueElement(m_target, "Severity", exception.getSeverity());
    appendValueElement(m_target, "ErrorMessage", exception.getText());
}
