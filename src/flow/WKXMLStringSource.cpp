#include "flow/WKXMLStringSource.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include "common/logMessage.h"

XERCES_CPP_NAMESPACE_USE

void WKXMLStringSource::CreateFlow(const std::string& bufferId, Ref<WKFlow>& flow) {
    logMessage(__FILE__, LOG_DEBUG1, "WKXMLStringSource::CreateFlow: Entering - length [%d]",
               static_cast<int>(m_text->size()));
    // The source reads the caller's bytes in place and is released with this
    // scope, however the read ends.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(m_text->data()), m_text->size(),
                             bufferId.c_str(), false);
    WKXMLSource::CreateFlow(source, flow);
    logMessage(__FILE__, LOG_DEBUG1, "WKXMLStringSource::CreateFlow: Finished");
}
