#include "flow/WKXMLSocketSource.h"

#include <xercesc/sax/InputSource.hpp>

void WKXMLSocketSource::CreateFlow(const std::string&, Ref<WKFlow>& flow) {
    WKXMLSource::CreateFlow(*m_source, flow);
}
