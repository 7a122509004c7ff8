/*
 * Both constructors convert at once through the shared WKXMLTranscoder, which must already be
 * initialised.
 */
#include "common/WKXMLText.h"

#include "common/WKXMLTranscoder.h"

WKXMLText::WKXMLText(const std::string& text)
    : m_text(WKXMLTranscoder::getXMLTranscoder()->transcode(text.c_str())) {}

WKXMLText::WKXMLText(const char* text)
    : m_text(WKXMLTranscoder::getXMLTranscoder()->transcode(text)) {}
