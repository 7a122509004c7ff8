#include "instance/WKFlowArrayInstanceSubject.h"

#include "flow/WKFlow.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"

std::string WKFlowArrayInstanceSubject::arrayName() const {
    return m_array.getName();
}

std::string WKFlowArrayInstanceSubject::elementFlowName() const {
    Ref<WKFlow> flow = m_array.getFlow();
    return flow != nullptr ? flow->getName() : std::string();
}

int WKFlowArrayInstanceSubject::arrayState() const {
    return m_array.getState();
}

int WKFlowArrayInstanceSubject::arrayExitCode() const {
    return m_array.getExitCode();
}

int WKFlowArrayInstanceSubject::firstIndex() const {
    return m_array.getFirstIndex();
}

int WKFlowArrayInstanceSubject::lastIndex() const {
    return m_array.getLastIndex();
}

int WKFlowArrayInstanceSubject::elementState(int index) const {
    Ref<WKFlowInstance> element = m_array.getElement(index);
    return element != nullptr ? element->getState() : WKFlowState::Waiting;
}
