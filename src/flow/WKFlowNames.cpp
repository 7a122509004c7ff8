// The parts of the names of a definition: a full flow name is its owner, ":"
// and the flow's own name, and every item of a flow is named below it. The
// instances, the variables' scopes and the controls find an item's flow by
// those parts: a name without one runs as something else, or as nothing.
#include "common/WKException.h"
#include "flow/WKFlow.h"

namespace {

[[noreturn]] void throwLogged(WKEngineException e) {
    e.log();
    throw e;
}

// Whether no ":"-separated part of the text is empty.
bool everyPartFilled(const std::string& text) {
    return !text.empty() && text.front() != ':' && text.back() != ':' &&
           text.find("::") == std::string::npos;
}

}  // namespace

void WKFlow::checkNameParts() const {
    const size_t colon = m_name.find(':');
    if (colon == 0) {
        throwLogged(WKEngineException(26640, 3) << m_name);
    }
    if (colon == std::string::npos || !everyPartFilled(m_name.substr(colon + 1))) {
        throwLogged(WKEngineException(26641, 3) << m_name);
    }
    checkItemNames();
}

void WKFlow::checkItemNames() const {
    // An item's own name holds no ":" either: the controls read the part
    // before a ":" of an item's name as the sub-flow that holds it.
    const std::string below = m_name + ":";
    auto check = [&](const auto& items, const char* kind) {
        for (const auto& entry : items) {
            const std::string& name = entry.first;
            if (name.size() <= below.size() || name.compare(0, below.size(), below) != 0 ||
                name.find(':', below.size()) != std::string::npos) {
                throwLogged(WKEngineException(26642, 3) << kind << name << m_name);
            }
        }
    };
    check(m_mJobEvents, "job");
    check(m_mJobArrayEvents, "job array");
    check(m_mSubFlowEvents, "sub-flow");
    check(m_mFlowArrayEvents, "flow array");
    check(m_mDynamicSubFlowEvents, "dynamic sub-flow");
    check(m_mDynamicFlowArrayEvents, "dynamic flow array");
    for (const auto& entry : m_mSubFlowEvents) {
        if (entry.second != nullptr && entry.second->flow != nullptr) {
            entry.second->flow->checkItemNames();
        }
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        if (entry.second != nullptr && entry.second->flow != nullptr) {
            entry.second->flow->checkItemNames();
        }
    }
}
