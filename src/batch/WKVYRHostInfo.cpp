#include "batch/WKVYRHostInfo.h"

#include <utility>

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLText.h"

void WKVYRHostInfo::writeXML(xercesc::DOMElement* element) const {
    const std::pair<const char*, const std::string*> texts[] = {
        {"Name", &m_name},
        {"Type", &m_type},
        {"Status", &m_status},
        {"Model", &m_model},
        {"CPUfactor", &m_cpuFactor},
        {"CPUnumber", &m_cpuNumber},
        {"Resources", &m_resources},
        {"MaxMemory", &m_maxMemory},
        {"MaxTempSpace", &m_maxTempSpace},
        {"RemotePriority", &m_remotePriority},
        {"DispatchWindows", &m_dispatchWindows},
    };
    for (const auto& text : texts) {
        if (!text.second->empty()) {
            element->setAttribute(WKXMLText(text.first).get(), WKXMLText(*text.second).get());
        }
    }
    element->setAttribute(WKXMLText("Server").get(), WKXMLText(m_server ? "Yes" : "No").get());
}
