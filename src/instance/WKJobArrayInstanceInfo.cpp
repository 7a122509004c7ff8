#include "instance/WKJobArrayInstanceInfo.h"

void WKJobArrayInstanceInfo::appendFailedElements(std::string& text) const {
    bool first = true;
    for (const auto& element : m_mElements) {
        if (element.second.hasFailed()) {
            if (!first) {
                text += ",";
            }
            text += std::to_string(element.first);
            first = false;
        }
    }
}
