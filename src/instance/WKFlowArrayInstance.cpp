#include "instance/WKFlowArrayInstance.h"

#include <cstdlib>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"

namespace {
const char* const kSource = "WKFlowArrayInstance";

[[noreturn]] void noIndex(const std::string& name) {
    logMessage(kSource, 7, "%s: no element index in <%s>", "WKFlowArrayInstance::getIndexFromName",
               name.c_str());
    throw WKEngineException(2002, 3);
}

}  // namespace

WKFlowArrayInstance::WKFlowArrayInstance(const Ref<WKFlow>& flow, const std::string& firstIndexText,
                                         const std::string& lastIndexText)
    : m_flow(flow), m_firstIndexText(firstIndexText), m_lastIndexText(lastIndexText) {}

WKFlowArrayInstance::~WKFlowArrayInstance() = default;

int WKFlowArrayInstance::getIndexFromName(const std::string& name) {
    size_t close = name.rfind(')');
    if (close == std::string::npos) {
        noIndex(name);
    }
    size_t open = name.rfind('(', close);
    if (open == std::string::npos) {
        noIndex(name);
    }
    return atoi(name.substr(open + 1, close - open - 1).c_str());
}

int WKFlowArrayInstance::getIndexFromName(const std::string& name, size_t start, size_t end) {
    size_t close = name.find(')', start);
    if (close == std::string::npos) {
        noIndex(name);
    }
    if (end != 0 && end < close) {
        return 0;
    }
    size_t open = name.rfind('(', close);
    if (open == std::string::npos) {
        noIndex(name);
    }
    return atoi(name.substr(open + 1, close - open - 1).c_str());
}

Ref<WKFlow> WKFlowArrayInstance::getFlow() const {
    return copyUnder(m_dataLock, m_flow);
}

std::string WKFlowArrayInstance::getName() const {
    return copyUnder(m_dataLock, m_name);
}

void WKFlowArrayInstance::setName(const std::string& name) {
    assignUnder(m_dataLock, m_name, name);
}

std::string WKFlowArrayInstance::getOwner() const {
    return copyUnder(m_dataLock, m_owner);
}

void WKFlowArrayInstance::setOwner(const std::string& owner) {
    assignUnder(m_dataLock, m_owner, owner);
}

int WKFlowArrayInstance::getState() const {
    return copyUnder(m_dataLock, m_state);
}

void WKFlowArrayInstance::setState(int state) {
    assignUnder(m_dataLock, m_state, state);
}

int WKFlowArrayInstance::getExitCode() const {
    return copyUnder(m_dataLock, m_exitCode);
}

void WKFlowArrayInstance::setExitCode(int exitCode) {
    assignUnder(m_dataLock, m_exitCode, exitCode);
}

WKDateTime WKFlowArrayInstance::getStartTime() const {
    return copyUnder(m_dataLock, m_startTime);
}

void WKFlowArrayInstance::setStartTime(const WKDateTime& time) {
    assignUnder(m_dataLock, m_startTime, time);
}

WKDateTime WKFlowArrayInstance::getFinishTime() const {
    return copyUnder(m_dataLock, m_finishTime);
}

void WKFlowArrayInstance::setFinishTime(const WKDateTime& time) {
    assignUnder(m_dataLock, m_finishTime, time);
}

bool WKFlowArrayInstance::isFinished() const {
    int state = getState();
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

int WKFlowArrayInstance::getFirstIndex() const {
    return copyUnder(m_dataLock, m_firstIndex);
}

int WKFlowArrayInstance::getLastIndex() const {
    return copyUnder(m_dataLock, m_lastIndex);
}

bool WKFlowArrayInstance::hasElements() const {
    m_dataLock.lock();
    MutexGuard guard(m_dataLock);
    return !m_elements.empty();
}

Ref<WKFlowInstance> WKFlowArrayInstance::getElement(int index) const {
    m_dataLock.lock();
    MutexGuard guard(m_dataLock);
    if (m_elements.empty() || index < m_firstIndex || index > m_lastIndex) {
        return Ref<WKFlowInstance>();
    }
    size_t at = static_cast<size_t>(index - m_firstIndex);
    return at < m_elements.size() ? m_elements[at] : Ref<WKFlowInstance>();
}

void WKFlowArrayInstance::setElements(int firstIndex, int lastIndex,
                                      const std::vector<Ref<WKFlowInstance>>& elements) {
    m_dataLock.lock();
    MutexGuard guard(m_dataLock);
    m_firstIndex = firstIndex;
    m_lastIndex = lastIndex;
    m_elements = elements;
}

void WKFlowArrayInstance::setMainFlowInstance(WKFlowInstance* mainInstance) {
    std::vector<Ref<WKFlowInstance>> elements;
    {
        m_dataLock.lock();
        MutexGuard guard(m_dataLock);
        elements = m_elements;
    }
    for (const Ref<WKFlowInstance>& element : elements) {
        if (element != nullptr) {
            element->setMainFlowInstance(mainInstance);
        }
    }
}

bool WKFlowArrayInstance::hasStartingPoint() const {
    std::vector<Ref<WKFlowInstance>> elements;
    {
        m_dataLock.lock();
        MutexGuard guard(m_dataLock);
        if (m_definedStartPoint) {
            return true;
        }
        elements = m_elements;
    }
    for (const Ref<WKFlowInstance>& element : elements) {
        if (element != nullptr && element->hasStartingPoint()) {
            return true;
        }
    }
    return false;
}

void WKFlowArrayInstance::setDefinedStartPoint(bool defined) {
    assignUnder(m_dataLock, m_definedStartPoint, defined);
}

bool WKFlowArrayInstance::isAllCompleted(bool reevaluate) const {
    if (!isFinished()) {
        return false;
    }
    // The elements are asked outside the array's data lock: their
    // controllers' locks come first in the lock order.
    std::vector<Ref<WKFlowInstance>> elements;
    {
        m_dataLock.lock();
        MutexGuard guard(m_dataLock);
        elements = m_elements;
    }
    for (const Ref<WKFlowInstance>& element : elements) {
        if (element != nullptr && !element->isAllCompleted(reevaluate)) {
            return false;
        }
    }
    return true;
}

WKArchive& operator<<(WKArchive&, const Ref<WKFlowArrayInstance>&) {
    WKFlowInstanceController::notAvailable("WKArchive<<WKFlowArrayInstancePtr&");
}

WKArchive& operator>>(WKArchive&, Ref<WKFlowArrayInstance>&) {
    WKFlowInstanceController::notAvailable("WKArchive>>WKFlowArrayInstancePtr&");
}
