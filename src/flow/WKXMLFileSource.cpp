#include "flow/WKXMLFileSource.h"

#include <xercesc/framework/LocalFileInputSource.hpp>

#include "common/logMessage.h"

XERCES_CPP_NAMESPACE_USE

WKXMLFileSource::WKXMLFileSource(const std::string& path) {
    for (char c : path) {
        m_path.push_back(static_cast<XMLCh>(static_cast<unsigned char>(c)));
    }
}

void WKXMLFileSource::CreateFlow(const std::string&, Ref<WKFlow>& flow) {
    logMessage(__FILE__, 7, " WKXMLFileSource::CreateFlow: Entered ...");
    LocalFileInputSource source(m_path.c_str());
    WKXMLSource::CreateFlow(source, flow);
    logMessage(__FILE__, 7, " WKXMLFileSource::CreateFlow: Finished ...");
}
