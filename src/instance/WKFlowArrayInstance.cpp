#include "instance/WKFlowArrayInstance.h"

#include <algorithm>
#include <cstdlib>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"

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

WKUser WKFlowArrayInstance::getUser() const {
    return copyUnder(m_dataLock, m_user);
}

void WKFlowArrayInstance::setUser(const WKUser& user) {
    assignUnder(m_dataLock, m_user, user);
}

int WKFlowArrayInstance::getInstanceId() const {
    return copyUnder(m_dataLock, m_instanceId);
}

void WKFlowArrayInstance::setInstanceId(int id) {
    assignUnder(m_dataLock, m_instanceId, id);
}

std::string WKFlowArrayInstance::getFirstElementText() const {
    return copyUnder(m_dataLock, m_firstIndexText);
}

std::string WKFlowArrayInstance::getLastElementText() const {
    return copyUnder(m_dataLock, m_lastIndexText);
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

namespace {

const char* const kBegin = "<WKFlowArrayInstance>";
const char* const kEnd = "</WKFlowArrayInstance>";

bool since(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) >= 0;
}

[[noreturn]] void failRecord(const WKArchive& ar, const char* operation, int message, int code) {
    WKI18NMsg msg(message, 3);
    msg << ar.getFileName();
    logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
    WKStorageException e(code, 3);
    e << ar.getFileName();
    e.log();
    throw e;
}

}  // namespace

WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowArrayInstance>& array) {
    static const char* const kOp = "WKArchive<<WKFlowArrayInstancePtr";
    logMessage(kSource, 10, "%s: entered", kOp);
    if (array == nullptr) {
        throw WKEngineException(2002, 3);
    }
    // Written from a copy of the members: the definition and the element
    // instances take locks of their own, which come before the data lock.
    const WKFlowArrayInstance& a = *array;
    Ref<WKFlow> flow;
    std::string firstText;
    std::string lastText;
    std::string name;
    std::string owner;
    int instanceId = 0;
    int first = 0;
    int last = 0;
    int state = 0;
    int exitCode = 0;
    WKDateTime start;
    WKDateTime finish;
    std::vector<Ref<WKFlowInstance>> elements;
    {
        a.m_dataLock.lock();
        MutexGuard guard(a.m_dataLock);
        flow = a.m_flow;
        firstText = a.m_firstIndexText;
        lastText = a.m_lastIndexText;
        name = a.m_name;
        owner = a.m_owner;
        instanceId = a.m_instanceId;
        first = a.m_firstIndex;
        last = a.m_lastIndex;
        state = a.m_state;
        exitCode = a.m_exitCode;
        start = a.m_startTime;
        finish = a.m_finishTime;
        if (first > 0) {
            elements = a.m_elements;
        }
    }
    // A reader expects one element per index of a resolved range: a range
    // without all its elements is written as not resolved yet.
    bool whole = first > 0 && last >= first &&
                 elements.size() == static_cast<size_t>(last - first + 1) &&
                 std::find(elements.begin(), elements.end(), nullptr) == elements.end();
    if (!whole) {
        first = 0;
        last = 0;
        elements.clear();
    }
    ar << kBegin;
    ar << flow << firstText << lastText << name << instanceId << first << last << owner << state
       << exitCode << start << finish;
    for (const Ref<WKFlowInstance>& element : elements) {
        WKFlowInstance::ControllerHold hold(*element);
        ar << element;
    }
    ar << a.getUser();
    ar << kEnd;
    logMessage(kSource, 10, "%s: finished", kOp);
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKFlowArrayInstance>& array) {
    static const char* const kOp = "WKArchive>>WKFlowArrayInstancePtr";
    logMessage(kSource, 10, "%s: entered", kOp);
    if (!ar.verifyNextString(kBegin)) {
        failRecord(ar, kOp, 26120, 6129);
    }
    Ref<WKFlow> flow;
    std::string firstText;
    std::string lastText;
    ar >> flow >> firstText >> lastText;
    array = new WKFlowArrayInstance(flow, firstText, lastText);
    WKFlowArrayInstance& a = *array;
    // Nobody else holds the new array yet.
    std::string name;
    int instanceId = 0;
    int first = 0;
    int last = 0;
    ar >> name >> instanceId >> first >> last;
    std::string owner;
    if (since(ar, 8.2)) {
        ar >> owner;
    } else if (flow != nullptr) {
        owner = flow->getOwner().toString();
    }
    int state = 0;
    int exitCode = 0;
    WKDateTime start;
    WKDateTime finish;
    ar >> state >> exitCode >> start >> finish;
    std::vector<Ref<WKFlowInstance>> elements;
    if (first > 0) {
        // The count comes from the file: a range that ends before it begins
        // is a damaged record, and each element is read before the next one
        // is made room for.
        if (last < first) {
            failRecord(ar, kOp, 26121, 6130);
        }
        for (long index = first; index <= last; ++index) {
            Ref<WKFlowInstance> element;
            ar >> element;
            if (element == nullptr) {
                failRecord(ar, kOp, 26121, 6130);
            }
            element->setFlow(flow);
            element->setArrayElement(static_cast<unsigned int>(index));
            elements.push_back(element);
        }
    }
    WKUser user;
    if (since(ar, 9.107) && WKUtils::compareDouble(ar.getVersion(), 9.12) != 0) {
        ar >> user;
    }
    if (!ar.verifyNextString(kEnd)) {
        failRecord(ar, kOp, 26121, 6130);
    }
    a.setName(name);
    a.setInstanceId(instanceId);
    a.setOwner(owner);
    a.setState(state);
    a.setExitCode(exitCode);
    a.setStartTime(start);
    a.setFinishTime(finish);
    a.setUser(user);
    a.setElements(first, last, elements);
    logMessage(kSource, 10, "%s: finished", kOp);
    return ar;
}
