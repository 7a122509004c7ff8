/*
 * Copies position and message out of the first exception; later ones are ignored until resetErrors
 * clears the flag, which leaves the old text in place.
 */
#include "daemon/WKXMLErrorRecorder.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "common/WKXMLTranscoder.h"

void WKXMLErrorRecorder::record(const xercesc::SAXParseException& e) {
    if (m_recorded) {
        return;
    }
    m_recorded = true;
    m_line = e.getLineNumber();
    m_column = e.getColumnNumber();
    m_text = WKXMLTranscoder::toString(e.getMessage());
}

std::string WKXMLErrorRecorder::position() const {
    return "Line " + std::to_string(m_line) + ", column " + std::to_string(m_column) + ":";
}
