/*
 * Runs one flow as a range of numbered element instances and derives a single state for the array
 * from theirs. A start resolves the two index texts, builds the elements and starts them, together
 * or, for an exclusive array, one after another. The elements' events come back to
 * processFlowEvent(), which judges the array again, tells the listeners and may park an ended
 * element until processEndedElements() finds nothing of it still running. Operations run under
 * m_lock; m_dataLock is taken after it and held briefly around the members. The archive operators
 * save and rebuild the array with its elements.
 */
#include "instance/WKFlowArrayInstance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUpdateManager.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayListener.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJobDepConstants.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstanceSubject.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKItemStateTally.h"

namespace {
const char* const kSource = "WKFlowArrayInstance";

// Binds events whose runtime class is WKFlowEvent to processFlowEvent(). The entries end with the
// null pair, and routingTable links them to the table of WKSubscriber.
WKEventRouter<WKFlowArrayInstance, WKFlowEvent> g_flowRouter(
    &WKFlowArrayInstance::processFlowEvent);
const WKEventRoutingEntry g_entries[] = {{&WKFlowEvent::runtimeClass, &g_flowRouter},
                                         {nullptr, nullptr}};

// The exception is thrown without the name, so this log line is what tells which name had no
// index. As it does not return, the callers can go on to use the positions they found without a
// further branch.
[[noreturn]] void noIndex(const std::string& name) {
    logMessage(kSource, 7, "%s: no element index in <%s>", "WKFlowArrayInstance::getIndexFromName",
               name.c_str());
    throw WKEngineException(2002, 3);
}

// printf into a text, for the history details.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    // The first call has no buffer and just measures; the second writes. "[%d-%d]" with 3 and 12
    // measures 6 characters, and 7 are passed so that the terminator fits, landing on the string's
    // own. A negative result, an encoding error, gives an empty text.
    int size = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    std::snprintf(&text[0], text.size() + 1, pattern, args...);
    return text;
}

// The suspended states do not count as finished: such an array can still be resumed or killed, and
// the early returns in suspend(), resume() and kill() rest on that.
bool finishedState(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

// Names for the history record. finish() is called with Done, Exit or Killed; another state would
// be recorded as "Unknown".
std::string stateName(int state) {
    switch (state) {
        case WKFlowState::Done:
            return "Done";
        case WKFlowState::Exit:
            return "Exit";
        case WKFlowState::Killed:
            return "Killed";
        default:
            return "Unknown";
    }
}

std::string message(int number) {
    return WKI18NMsg(number, 0).getText();
}

std::string timeText(const WKDateTime& time) {
    time_t seconds = time.getTime();
    return WKUtils::ctimeText(&seconds);
}

// Lets go of an element's registrations and subscriptions. A failure is
// logged: the array drops its elements whatever one of them answers, so that
// it never keeps half of a range.
void cleanupElement(const Ref<WKFlowInstance>& element) {
    Ref<WKFlowInstanceController> controller = element->getController();
    if (controller == nullptr) {
        return;
    }
    try {
        controller->cleanup(true);
    } catch (const WKException& e) {
        e.log();
    }
}

// The start of an element on a pool thread. The task holds the element, so
// that an array cleaned up meanwhile cannot take it away under the task.
class StartElementTask final : public ThreadInfoImplBase {
  public:
    explicit StartElementTask(const Ref<WKFlowInstance>& element) : m_element(element) {}
    void run() override { m_element->start(); }

  private:
    Ref<WKFlowInstance> m_element;
};

// The element-completion registry: per array name, the array (held, so that
// it outlives a notification on its way) and the element it waits for.
struct Parked {
    Ref<WKFlowArrayInstance> array;
    Ref<WKFlowInstance> element;
};

// Made on first use, so it is ready whichever static initialiser runs first. The functions that
// touch the map hold parkedLock() while they do.
std::map<std::string, Parked>& parkedElements() {
    static std::map<std::string, Parked> parked;
    return parked;
}

// Ranked for being taken inside an array's m_lock, as cleanup() and notifyElementComplete() do.
// Controllers' locks come before it, so no element may be asked for its completion while it is
// held.
Mutex& parkedLock() {
    static Mutex lock(LockRank::kFlowArrayRegistry);
    return lock;
}

}  // namespace

const WKEventRoutingTable WKFlowArrayInstance::routingTable = {&WKSubscriber::routingTable,
                                                               g_entries};
const char* const WKFlowArrayInstance::kUpdateTopic = "qn_flowinstanceints";

WKFlowArrayInstance::WKFlowArrayInstance(const Ref<WKFlow>& flow, const std::string& firstIndexText,
                                         const std::string& lastIndexText)
    : m_flow(flow), m_firstIndexText(firstIndexText), m_lastIndexText(lastIndexText) {
    // The archive reader allows for a record without a definition, so a null flow is accepted here
    // and leaves the handlers as they were made.
    if (flow != nullptr) {
        m_exceptionHandlers = flow->getExceptions();
    }
}

WKFlowArrayInstance::~WKFlowArrayInstance() = default;

const WKEventRoutingTable* WKFlowArrayInstance::getRoutingTable() const {
    return &routingTable;
}

// Searches from the end, so the last pair of brackets counts: "main(2):arr(7)" gives 7. Text
// between them that is not a number gives 0, which getElement() answers with no element. A name
// without a pair throws.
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

// Takes the first ")" at or after start and the "(" before it; an end other than 0 limits where
// that ")" may stand. In "a(3):b(14)" start 0 with end 4 gives 3, and start 4 with end 0 gives 14.
// Start 4 with end 8 gives 0, because the bracket closes at 9: here 0 means that the part asked
// about has no index, while a missing ")" throws.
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

// ---- Identity, state and times. ----

Ref<WKFlow> WKFlowArrayInstance::getFlow() const {
    return copyUnder(m_dataLock, m_flow);
}

void WKFlowArrayInstance::setFlow(const Ref<WKFlow>& flow) {
    assignUnder(m_dataLock, m_flow, flow);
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

// A user set on the array wins; without one the definition's user answers. The data lock is free
// again before the definition is asked, since the definition takes a lock of its own that ranks
// earlier.
WKUser WKFlowArrayInstance::getUser() const {
    WKUser user = copyUnder(m_dataLock, m_user);
    if (!user.toString().empty()) {
        return user;
    }
    Ref<WKFlow> flow = getFlow();
    return flow != nullptr ? flow->getUser() : user;
}

void WKFlowArrayInstance::setUser(const WKUser& user) {
    assignUnder(m_dataLock, m_user, user);
}

// Asks for the array's own user, without getUser()'s fallback, so buildElement() passes on to an
// element just a user that was really set here and not the definition's.
bool WKFlowArrayInstance::hasUser() const {
    return !copyUnder(m_dataLock, m_user).toString().empty();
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
    MutexGuard guard(m_dataLock);
    changeStateLocked(state);
}

namespace {
// Narrower than finishedState(): Done is an end but not a failed one. The tally is told this
// answer and not the state itself.
bool failedEnd(int state) {
    return state == WKFlowState::Exit || state == WKFlowState::Killed;
}
}  // namespace

// The caller holds m_dataLock. setState(), failSetup() and finish() all change m_state through
// here, because a plain assignment would leave the tally behind. It is given the old and the new
// answer: Running to Exit passes false and true, Exit to Killed passes true twice.
void WKFlowArrayInstance::changeStateLocked(int state) {
    const int was = m_state;
    m_state = state;
    if (m_stateTally != nullptr) {
        m_stateTally->moved(failedEnd(was), failedEnd(state));
    }
}

// Leaves the tally followed so far before joining the new one, both with the current state. State
// changes take the same lock, so none can fall between reading the state and joining. A null tally
// just ends the following.
void WKFlowArrayInstance::followState(std::shared_ptr<WKItemStateTally> tally) {
    MutexGuard guard(m_dataLock);
    if (m_stateTally != nullptr) {
        m_stateTally->unfollow(failedEnd(m_state));
    }
    m_stateTally = std::move(tally);
    if (m_stateTally != nullptr) {
        m_stateTally->follow(failedEnd(m_state));
    }
}

// The pointer is compared because another tally may have taken over since: one that no longer
// follows the array must not cut off its successor.
void WKFlowArrayInstance::unfollowState(const WKItemStateTally* tally) {
    MutexGuard guard(m_dataLock);
    if (m_stateTally != nullptr && m_stateTally.get() == tally) {
        m_stateTally->unfollow(failedEnd(m_state));
        m_stateTally = nullptr;
    }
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
    return finishedState(getState());
}

// The rank of m_lock follows the depth, and the elements go one level deeper: an array at depth 2
// gives its elements 3. Elements built later get the same value from m_nestingDepth in
// buildElement(), so both places must keep to the same step.
void WKFlowArrayInstance::setNestingDepth(int depth) {
    m_nestingDepth = depth;
    m_lock.setRank(LockRank::flowArray(depth));
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->setNestingDepth(depth + 1);
        }
    }
}

// ---- Indexes and elements. ----

int WKFlowArrayInstance::getFirstIndex() const {
    return copyUnder(m_dataLock, m_firstIndex);
}

int WKFlowArrayInstance::getLastIndex() const {
    return copyUnder(m_dataLock, m_lastIndex);
}

bool WKFlowArrayInstance::hasElements() const {
    MutexGuard guard(m_dataLock);
    return !m_elements.empty();
}

// The slot is the distance from the first index: in the range 5-8, index 7 is slot 2. The size is
// checked as well as the range, because the range can be stored while no elements exist yet. A
// slot whose element is not built yet also answers null, so callers have to test the result.
Ref<WKFlowInstance> WKFlowArrayInstance::getElement(int index) const {
    MutexGuard guard(m_dataLock);
    if (m_elements.empty() || m_firstIndex == 0 || m_lastIndex == 0 || index == 0 ||
        index < m_firstIndex || index > m_lastIndex) {
        return Ref<WKFlowInstance>();
    }
    size_t at = static_cast<size_t>(index - m_firstIndex);
    return at < m_elements.size() ? m_elements[at] : Ref<WKFlowInstance>();
}

// Range and elements change under one lock, so that getElement() cannot measure an index of the
// new range against the old elements.
void WKFlowArrayInstance::setElements(int firstIndex, int lastIndex,
                                      const std::vector<Ref<WKFlowInstance>>& elements) {
    MutexGuard guard(m_dataLock);
    m_firstIndex = firstIndex;
    m_lastIndex = lastIndex;
    m_elements = elements;
}

// Returns a copy whose references keep the elements alive. Callers can walk it and call into the
// elements with m_dataLock free, even if dropElements() empties the member meanwhile.
std::vector<Ref<WKFlowInstance>> WKFlowArrayInstance::elements() const {
    return copyUnder(m_dataLock, m_elements);
}

std::string WKFlowArrayInstance::elementName(int index) const {
    return getName() + "(" + std::to_string(index) + ")";
}

// False means that a variable stayed unresolved and the manager does not put empty text for it;
// substituted is then the text as given. Where empty values are allowed the answer is true, and
// substituted may have lost the reference. Both ways substituted is usable, which boundsFault()
// relies on when it ignores the result.
bool WKFlowArrayInstance::substituteIndexText(const std::string& text,
                                              std::string& substituted) const {
    static const char* const kFn = "WKFlowArrayInstance::getIndexValue";
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    if (variables->substituteVariables(getName(), text, substituted, missing, text, false, false,
                                       false) != WKVariableMgr::kResolved) {
        if (!variables->isDefaultValueEmpty()) {
            substituted = text;
            return false;
        }
        logMessage(kSource, 7,
                   "%s: After replace non-substitutable variables with empty value, the finally "
                   "substituted string is %s.",
                   kFn, substituted.c_str());
    }
    return true;
}

// A plain number is read straight away, without asking the variable manager. A text whose variable
// holds 12 fails the first read and gives 12 by the second. 0 stands for unresolved or unreadable
// and cannot be mistaken for an index, as ranges start at 1 or above.
int WKFlowArrayInstance::getIndexValue(const std::string& text) const {
    int value = 0;
    if (WKFlow::readArrayBound(text, value)) {
        return value;
    }
    std::string substituted;
    if (!substituteIndexText(text, substituted)) {
        return 0;
    }
    return WKFlow::readArrayBound(substituted, value) ? value : 0;
}

// Empty when the bounds pass, otherwise the text of the refusal, which start() puts into the
// reason for the failed setup.
std::string WKFlowArrayInstance::boundsFault() const {
    std::string first;
    std::string last;
    (void)substituteIndexText(getFirstElementText(), first);
    (void)substituteIndexText(getLastElementText(), last);
    try {
        // The check of a definition's literal bounds, given the values: an
        // unresolved reference is still a reference and is left out.
        WKFlow::checkFlowArrayBounds(getName(), first, last);
    } catch (const WKException& e) {
        return e.getText();
    }
    return std::string();
}

// Compares numbers and not texts: a bound written "1" and one given by a variable holding 1 are
// the same. A null array has no range to share and gives false.
bool WKFlowArrayInstance::hasSameIndexRange(const WKFlowArrayInstance* other) const {
    if (other == nullptr) {
        return false;
    }
    // Stored indexes promise elements (the archive writes one per index), so
    // the missing ones are worked out here and kept nowhere.
    auto range = [](const WKFlowArrayInstance& array) {
        int first = array.getFirstIndex();
        int last = array.getLastIndex();
        return std::make_pair(first != 0 ? first : array.getIndexValue(array.getFirstElementText()),
                              last != 0 ? last : array.getIndexValue(array.getLastElementText()));
    };
    return range(*this) == range(*other);
}

// Three cases meet here. Without elements, the range is built, and registerEvents decides whether
// the elements register their events too. With elements and registerEvents false, as when
// recover() finds them read from the archive, the array just subscribes to them again. With
// elements and registerEvents true, nothing is left to do and the answer is true.
bool WKFlowArrayInstance::setupArrayElements(bool registerEvents) {
    static const char* const kFn = "WKFlowArrayInstance::setupArrayElements";
    logMessage(kSource, 10, "%s: entered", kFn);
    // Worked out before the data lock: the variable manager is asked.
    int first = getFirstIndex();
    int last = getLastIndex();
    if (first == 0) {
        first = getIndexValue(getFirstElementText());
    }
    if (last == 0) {
        last = getIndexValue(getLastElementText());
    }
    // The array's state is left alone on this path, unlike on the failures below, which go through
    // failSetup(). start() has refused and reported such a range before it gets here.
    if (first < 1 || last < first) {
        return false;
    }
    // A rerun or a recovery comes here without the start's check: a range
    // its variables made too large must not be built.
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    // The limit concerns a range about to be built. Elements that are there already are kept
    // whatever their number. The range 3-10 counts 8.
    if (count > WKFlow::kMaxArrayElements && !hasElements()) {
        WKEngineException fault(26502, 3);
        fault << getName() << static_cast<long>(count) << WKFlow::kMaxArrayElements;
        fault.log();
        failSetup(fault.getText());
        return false;
    }
    if (!hasElements()) {
        {
            // Range and empty slots appear in one step. From here on hasElements() is true and
            // getElement() answers null for a slot until buildElement() has filled it.
            MutexGuard guard(m_dataLock);
            m_firstIndex = first;
            m_lastIndex = last;
            m_elements.assign(static_cast<size_t>(last - first) + 1, Ref<WKFlowInstance>());
        }
        // The counter is wider than the indexes, so stepping past the last one cannot overflow,
        // even for a range that ends at the largest int.
        for (int64_t index = first; index <= last; ++index) {
            try {
                // One element that cannot be built gives up the whole range: failSetup() ends the
                // array as Exit and drops the elements made so far, so that no part of a range is
                // left to run.
                buildElement(index, static_cast<size_t>(index - first), registerEvents);
            } catch (const WKException& e) {
                e.log();
                WKI18NMsg msg(2053, 3);
                msg << getName();
                logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
                failSetup(e.getText());
                return false;
            }
        }
    } else if (!registerEvents) {
        // The archive holds neither the registrations nor the main instance, so elements read from
        // it need both again before their events can reach this array.
        WKFlowInstance* mainInstance = m_mainFlowInstance.load();
        for (int64_t index = first; index <= last; ++index) {
            const std::string name = elementName(index);
            logMessage(kSource, 10, "%s: register flow element events for %s: \"%s\"", kFn,
                       getName().c_str(), name.c_str());
            registerElementEvents(name);
            Ref<WKFlowInstance> element = getElement(index);
            if (element != nullptr) {
                element->setMainFlowInstance(mainInstance);
            }
        }
    }
    logMessage(kSource, 10, "%s: finished", kFn);
    return true;
}

// Makes the element for one index and puts it in its slot: array "arr" and index 3 give the name
// "arr(3)" and the variable QN_FLOW_INDEX=3. The variable is stored before initialize(), so it is
// defined by the time the element sets itself up. A throw is turned into a failed setup by the
// caller.
void WKFlowArrayInstance::buildElement(int index, size_t position, bool registerEvents) {
    static const char* const kFn = "WKFlowArrayInstance::setupArrayElements";
    const std::string name = elementName(index);
    logMessage(kSource, 10, "%s: Creating flow instance element for %s: \"%s\"", kFn,
               getName().c_str(), name.c_str());
    Ref<WKFlowInstance> element = WKFlowInstance::create(getFlow());
    if (element == nullptr) {
        WKI18NMsg msg(26179, 3);
        logMessage(kSource, 3, "%s: Line: %d %s", kFn, __LINE__, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    element->setOwner(getOwner());
    if (hasUser()) {
        element->setUser(copyUnder(m_dataLock, m_user));
    }
    // One level below the array's owner: its controller ranks after the
    // array lock, and its own items below it.
    element->setNestingDepth(m_nestingDepth + 1);
    {
        MutexGuard guard(m_dataLock);
        // Put in its slot before the array subscribes to its events: processFlowEvent() looks the
        // element up by index and drops an event for which it finds none.
        m_elements[position] = element;
    }
    registerElementEvents(name);
    element->setId(getInstanceId());
    element->setName(name);
    element->setArrayElement(static_cast<unsigned int>(index));
    (void)WKVariableMgr::getVariableMgr()->addAndStoreVariables(
        name, "QN_FLOW_INDEX=" + std::to_string(index), WKUser());
    element->initialize(true, false, std::string());
    // Read after the element has its slot. setMainFlowInstance() stores the pointer first and then
    // walks the elements, so with both orders kept an element built meanwhile gets the new pointer
    // one way or the other.
    element->setMainFlowInstance(m_mainFlowInstance.load());
    if (registerEvents) {
        element->registerEvents(true);
    }
}

// True when the index texts now give another range than the stored one. The old elements are
// dropped and the new numbers stored, but nothing is built: with 1-5 stored and a last index that
// now resolves to 8, the array is left with 1-8 and no elements, which makes setupArrayElements()
// build all 8.
bool WKFlowArrayInstance::verifyElementIdx() {
    static const char* const kFn = "WKFlowArrayInstance::verifyElementIdx";
    int first = getIndexValue(getFirstElementText());
    int last = getIndexValue(getLastElementText());
    int oldFirst = getFirstIndex();
    int oldLast = getLastIndex();
    if (first == oldFirst && last == oldLast) {
        return false;
    }
    logMessage(kSource, 7, "%s: original idx <%d-%d>, current idx <%d-%d>", kFn, oldFirst, oldLast,
               first, last);
    dropElements();
    MutexGuard guard(m_dataLock);
    m_firstIndex = first;
    m_lastIndex = last;
    return true;
}

// The elements are swapped out under the data lock and cleaned up after it, because their
// controllers' locks rank before it. The range goes to 0 together with them, so callers that want
// a new range have to store it after this call.
void WKFlowArrayInstance::dropElements() {
    std::vector<Ref<WKFlowInstance>> dropped;
    {
        MutexGuard guard(m_dataLock);
        m_firstIndex = 0;
        dropped.swap(m_elements);
        m_lastIndex = 0;
    }
    for (const Ref<WKFlowInstance>& element : dropped) {
        if (element != nullptr) {
            cleanupElement(element);
        }
    }
}

// Subscribes the array to the start and the two ends of one element, by name. The definitions are
// kept so that cleanup() can undo each registration: elements 1 to 4 leave 12 entries.
void WKFlowArrayInstance::registerElementEvents(const std::string& elementName) {
    for (int type : {WKJobDepConstants::NEW, WKJobDepConstants::DONE, WKJobDepConstants::EXIT}) {
        Ref<WKEventDef> eventDef = new WKFlowEventDef(elementName, type);
        (void)WKFlowUtils::registerAndSubscribe(eventDef, Ref<WKSubscriber>(this));
        MutexGuard guard(m_dataLock);
        m_registeredEvents.push_back(eventDef);
    }
}

void WKFlowArrayInstance::setMainFlowInstance(WKFlowInstance* mainInstance) {
    m_mainFlowInstance.store(mainInstance);
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->setMainFlowInstance(mainInstance);
        }
    }
}

void WKFlowArrayInstance::registerManualJobs() {
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->registerManualJobs();
        }
    }
}

// The array's own definition is replaced first, so an element built from now on gets the new one.
// True when at least one element reports a change.
bool WKFlowArrayInstance::updateDefinition(const Ref<WKFlow>& flow) {
    setFlow(flow);
    bool changed = false;
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            // The call stands before "|| changed" on purpose: the other way round, the first
            // element that changed would keep the rest from getting the new definition.
            changed = element->replaceDefinition(flow) || changed;
        }
    }
    return changed;
}

// ---- Running. ----

bool WKFlowArrayInstance::isExclusive() const {
    // Read from the definition at each decision, so a definition replaced during a run counts from
    // the next one. The value has to be exactly "Yes", and an array without a definition is not
    // exclusive.
    Ref<WKFlow> flow = getFlow();
    return flow != nullptr && flow->getAttribute("Exclusive") == "Yes";
}

// The full start runs from Waiting alone. In another state the call just tries the elements again,
// which for an exclusive array moves it on by at most one element. After a recovery the array is
// also judged anew from its elements' states and the listeners are told.
void WKFlowArrayInstance::start() {
    static const char* const kFn = "WKFlowArrayInstance::start";
    logMessage(kSource, 10, "%s: entered, \"%s\": FirstElement=\"%s, LastElement=\"%s\"", kFn,
               getName().c_str(), getFirstElementText().c_str(), getLastElementText().c_str());
    MutexGuard guard(m_lock);
    int state = getState();
    if (m_recovering.load() && state != WKFlowState::Waiting) {
        logMessage(kSource, 10, "%s: finished, was in recovery mode, but already started, exiting",
                   kFn);
        m_recovering.store(false);
        startElements();
        evaluateAndSetArrayState();
        notifyListeners(Notice::kStateChanged);
        return;
    }
    if (state != WKFlowState::Waiting) {
        logMessage(kSource, 10, "%s: finished, start invoked when flow array not waiting", kFn);
        startElements();
        return;
    }
    setState(WKFlowState::Running);
    // A start time that is already set is kept; one of 0 or below counts as not set.
    if (getStartTime().getTime() <= 0) {
        setStartTime(WKDateTime::now());
    }
    recordHistory("Start flow array", "", WKUser());
    // Told before the range is checked, so in this run a listener hears of the start before it can
    // hear that the setup failed.
    notifyListeners(Notice::kStarted);
    if (getFirstIndex() == 0 || getLastIndex() == 0) {
        int first = getIndexValue(getFirstElementText());
        int last = getIndexValue(getLastElementText());
        // The values are worked out before the data lock is taken, because the variable manager is
        // asked for them, and the members are tested again under it. A bound that is already set
        // stays; verifyElementIdx() then replaces the range if the texts give another one.
        MutexGuard data(m_dataLock);
        m_firstIndex = m_firstIndex == 0 ? first : m_firstIndex;
        m_lastIndex = m_lastIndex == 0 ? last : m_lastIndex;
    }
    (void)verifyElementIdx();
    int first = getFirstIndex();
    int last = getLastIndex();
    logMessage(kSource, 10, "%s: Values: FirstElement=\"%d\", LastElement=\"%d\"", kFn, first,
               last);
    // A bound a variable gave is checked as a definition's literal bound is
    // at submission; the refusal's text tells the owner which and why.
    const std::string fault = boundsFault();
    // The reason is put together from what failed. A first text that gives 0 yields "Index value
    // invalid or variable not resolved: First=" with that text, and 7 to 3 yields "Invalid index
    // values: [7-3]". The fault from the bounds check is added after a space, or stands alone when
    // the two numbers by themselves look right.
    if (first <= 0 || last < first || !fault.empty()) {
        logMessage(kSource, 10, "%s: finished, Invalid array index values, generating event", kFn);
        std::string reason;
        if (first <= 0 || last <= 0) {
            reason = "Index value invalid or variable not resolved:";
            if (first <= 0) {
                reason += " First=" + getFirstElementText();
            }
            if (last <= 0) {
                reason += " Last=" + getLastElementText();
            }
        } else if (last < first) {
            reason = format("Invalid index values: [%d-%d]", first, last);
        }
        if (!fault.empty()) {
            reason += reason.empty() ? fault : " " + fault;
        }
        failSetup(reason);
        return;
    }
    // No second report here: with the range checked above, a setup that fails has ended the array
    // and told the listeners through failSetup().
    if (!setupArrayElements(true)) {
        logMessage(kSource, 7, "%s: exited, failed to set up array elements.", kFn);
        return;
    }
    startElements();
    sendStateUpdate();
}

// Ends the array as Exit with code 1. State, code and finish time change under one lock, so a
// reader does not see Exit beside an old finish time. The listeners come last, when the elements
// are gone and the state is final.
void WKFlowArrayInstance::failSetup(const std::string& reason) {
    WKDateTime now = WKDateTime::now();
    {
        MutexGuard guard(m_dataLock);
        changeStateLocked(WKFlowState::Exit);
        m_exitCode = 1;
        m_finishTime = now;
    }
    recordHistory(
        "Failed to initialize flow array",
        reason + format("|State=Exit|Status=1|FinishTime=%ld", static_cast<long>(now.getTime())),
        WKUser());
    dropElements();
    notifyListeners(Notice::kSetupFailed);
}

void WKFlowArrayInstance::startElement(const Ref<WKFlowInstance>& element) {
    // One element that cannot start must not keep its siblings from
    // starting: the array would wait for them for ever. Its own failure is
    // its controller's to report.
    try {
        element->start();
    } catch (const WKException& e) {
        logMessage(kSource, 7, "%s: element <%s> did not start",
                   "WKFlowArrayInstance::startElements", element->getName().c_str());
        e.log();
    }
}

// Starts the elements together, or for an exclusive array deals with the first one that is not
// complete and stops there. With element 1 complete and 2 Waiting, 1 is passed over and 2 is
// started; 3 has to wait for a later call or for the completion registry.
void WKFlowArrayInstance::startElements() {
    static const char* const kFn = "WKFlowArrayInstance::startElements";
    const int first = getFirstIndex();
    const int last = getLastIndex();
    if (!isExclusive()) {
        for (const Ref<WKFlowInstance>& element : elements()) {
            const WKFlowInstance* mainInstance = m_mainFlowInstance.load();
            // Asked again before each element, because starting a long range takes time. kill()
            // raises m_killing before it waits for m_lock, which start() holds during this loop,
            // so the kill does not have to wait for the rest of the range to start.
            if (m_killing.load() || (mainInstance != nullptr && mainInstance->killWaiting())) {
                logMessage(kSource, 10, "%s: a kill waits, no more elements start", kFn);
                return;
            }
            // The elements not started stay Waiting in the instance's last
            // snapshot, and its start after the restart starts them.
            if (WKSnapshotService::isShuttingDown()) {
                logMessage(kSource, 10, "%s: the daemon stops, no more elements start", kFn);
                return;
            }
            if (element != nullptr) {
                startElement(element);
            }
        }
        return;
    }
    logMessage(kSource, 10, "%s: exclusive flow array", kFn);
    // The test for an index above 0 ends the loop at once for a range that is not resolved, whose
    // first index is 0.
    for (int64_t index = first; index > 0 && index <= last; ++index) {
        Ref<WKFlowInstance> element = getElement(index);
        if (element == nullptr) {
            continue;
        }
        const bool waiting = element->getState() == WKFlowState::Waiting;
        // Completion is asked just of an element that is past Waiting: one that has not started
        // has to be started and must not be skipped for having nothing running.
        if (!waiting && element->isAllCompleted(false)) {
            continue;
        }
        if (element->isFinished()) {
            // Its flow ended while items of it still run: the next element
            // waits for them.
            registerNotifyElementComplete(element);
            return;
        }
        if (waiting) {
            logMessage(kSource, 10, "%s: starting element %d", kFn, static_cast<int>(index));
        }
        startElement(element);
        return;
    }
}

// Takes in the start or the end of one element. The element is found from the flow's name:
// "arr(4)" is index 4, slot 1 in the range 3-9. An event for an index outside the present range,
// such as one left over from a range since dropped, changes nothing.
void WKFlowArrayInstance::processFlowEvent(WKFlowEvent* event) {
    static const char* const kFn = "WKFlowArrayInstance::processFlowEvent";
    std::string text;
    if (event->getEventDef() != nullptr) {
        event->getEventDef()->getDefinition(text);
    }
    logMessage(kSource, 10, "%s: entered, got event: \"%s\"", kFn, text.c_str());
    const int index = getIndexFromName(event->getFlowName());
    MutexGuard guard(m_lock);
    const int first = getFirstIndex();
    const int last = getLastIndex();
    Ref<WKFlowInstance> element = getElement(index);
    if (element == nullptr) {
        logMessage(kSource, 10, "%s: finished, no element %d in <%d-%d>", kFn, index, first, last);
        return;
    }
    logMessage(kSource, 10, "%s: from element: %d --> %d", kFn, index, index - first);
    switch (event->getEventType()) {
        case WKJobDepConstants::DONE:
        case WKJobDepConstants::EXIT: {
            logMessage(kSource, 10, "%s: received DONE or EXIT event", kFn);
            // A finished flow is reported again by every later evaluation of
            // it: an array that had finished already has nothing new to say.
            const bool wasFinished = isFinished();
            evaluateAndSetArrayState();
            if (!wasFinished) {
                notifyListeners(Notice::kStateChanged);
            }
            // In an exclusive range 1-3 the end of element 1 parks it, and 2 starts once nothing
            // of 1 is still running. The end of 3 parks nothing, as no element follows.
            if (isExclusive() && index < last) {
                // Parked only while the next element has not been started:
                // a repeated report must not start it a second time.
                Ref<WKFlowInstance> next = getElement(index + 1);
                const int nextState = next != nullptr ? next->getState() : WKFlowState::Waiting;
                if (nextState == WKFlowState::Waiting || nextState == WKFlowState::WaitSuspended) {
                    registerNotifyElementComplete(element);
                }
            }
            break;
        }
        case WKJobDepConstants::NEW: {
            // An array that has ended has told its end: the starts of its
            // elements still on their way once it has (a kill, or the
            // elements' own ends judged before their starts were taken in)
            // told it again each, counting every element each time.
            if (!isFinished()) {
                notifyListeners(Notice::kStateChanged);
            }
            // The element's own state belongs to its controller: changed
            // under its lock, taken inside the array lock.
            WKFlowInstance::ControllerHold hold(*element);
            // Moved on from Waiting alone: a start event taken in after the element has ended or
            // been suspended must not set it back to Running.
            if (element->getState() == WKFlowState::Waiting) {
                element->setStartTime(event->getTime());
                element->setState(WKFlowState::Running);
            }
            break;
        }
        default: {
            WKI18NMsg msg(26119, 3);
            msg << getName();
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            break;
        }
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

bool WKFlowArrayInstance::elementEnded(WKFlowInstance& element) {
    // An element whose end its exception handler holds back for a rerun
    // runs again: a restart, which judges the array from its elements'
    // states, must not end the array before that.
    if (!finishedState(element.getState())) {
        return false;
    }
    // Asked of the controller itself: an array's end asks it of every
    // element, and the instance's own question logs each time.
    Ref<WKFlowInstanceController> controller = element.getController();
    return controller == nullptr || !controller->rerunSet();
}

// m_settled counts the leading elements seen finished. With five elements, the first two finished
// and the third running, it stops at 2, and the next call begins with the third. It is not guarded
// by the data lock: the callers of evaluateAndSetArrayState() hold m_lock. A mark beyond the
// present count belongs to an earlier, longer range and starts again at 0.
bool WKFlowArrayInstance::settledToTheEnd() {
    // A copy of every element for each element's end made an array's end
    // cost the square of its size: the elements are taken one at a time,
    // from the first that was not known to have finished.
    size_t count = 0;
    {
        MutexGuard guard(m_dataLock);
        count = m_elements.size();
    }
    if (m_settled > count) {
        m_settled = 0;
    }
    while (m_settled < count) {
        Ref<WKFlowInstance> element;
        {
            MutexGuard guard(m_dataLock);
            // The size is checked again for each slot, since the lock was free in between and the
            // elements may have been dropped. An empty slot counts as finished and holds nothing
            // up.
            if (m_settled < m_elements.size()) {
                element = m_elements[m_settled];
            }
        }
        if (element != nullptr && !elementEnded(*element)) {
            return false;
        }
        ++m_settled;
    }
    return true;
}

// Ends the array once its elements have ended, and does nothing for one that has ended already, so
// the first end and its finish time stand. One element in Exit or Killed makes the array Exit;
// otherwise it is Done. The exit code is the sum of the elements' status codes: 0, 2 and 1 give 3.
void WKFlowArrayInstance::evaluateAndSetArrayState() {
    static const char* const kFn = "WKFlowArrayInstance::evaluateAndSetArrayState";
    if (!hasElements()) {
        logMessage(kSource, 10, "%s: finished, no elements", kFn);
        return;
    }
    if (isFinished()) {
        return;
    }
    if (!settledToTheEnd()) {
        logMessage(kSource, 10, "%s: finished, name: \"%s\" not complete", kFn, getName().c_str());
        return;
    }
    // An element may have started again behind the mark (a rerun): the
    // array ends only once every element is seen finished.
    const std::vector<Ref<WKFlowInstance>> all = elements();
    const std::string name = getName();
    int state = WKFlowState::Done;
    int sum = 0;
    int64_t index = getFirstIndex();
    size_t position = 0;
    for (const Ref<WKFlowInstance>& element : all) {
        ++position;
        logMessage(kSource, 10, "%s: element [%lld] of name: \"%s\" is", kFn,
                   static_cast<long long>(index++), name.c_str());
        if (element == nullptr) {
            continue;
        }
        // An element held back for a rerun has a finished state but is treated as Running, which
        // leads to the default branch and keeps the array open.
        switch (elementEnded(*element) ? element->getState() : WKFlowState::Running) {
            case WKFlowState::Done:
                logMessage(kSource, 10, "%s: element is done --> state is done (unless exit)", kFn);
                break;
            case WKFlowState::Exit:
            case WKFlowState::Killed:
                logMessage(kSource, 10, "%s: element is exit --> state is exit", kFn);
                state = WKFlowState::Exit;
                break;
            default:
                logMessage(kSource, 10, "%s: finished, name: \"%s\" not complete", kFn,
                           name.c_str());
                // The mark goes back to this element, so the next evaluation begins with it: if
                // the third one runs again, position is 3 and the mark becomes 2.
                m_settled = position - 1;
                return;
        }
        sum += element->getStatusCode();
    }
    logMessage(kSource, 10, "%s: finished, name: \"%s\" complete - finalizing memebers", kFn,
               name.c_str());
    finish(state, sum);
    sendStateUpdate();
    logMessage(kSource, 10, "%s: finished, name: \"%s\" is complete, state=%d", kFn, name.c_str(),
               state);
}

// Exit code, state and finish time are set under one lock, and the start time for the history is
// read there too. An array killed before it started has no start time, and its record leaves that
// field out.
void WKFlowArrayInstance::finish(int state, int exitCode) {
    WKDateTime now = WKDateTime::now();
    long started = 0;
    {
        MutexGuard guard(m_dataLock);
        m_exitCode = exitCode;
        changeStateLocked(state);
        m_finishTime = now;
        started = static_cast<long>(m_startTime.getTime());
    }
    const long finished = static_cast<long>(now.getTime());
    const std::string data = started > 0
                                 ? format("State=%s|Status=%d|StartTime=%ld|FinishTime=%ld",
                                          stateName(state).c_str(), exitCode, started, finished)
                                 : format("State=%s|Status=%d|FinishTime=%ld",
                                          stateName(state).c_str(), exitCode, finished);
    recordHistory("Finished flow array", data, WKUser());
}

// The flag is raised before the lock is asked for, so that startElements(), running under the same
// lock, sees it and stops early. An internal kill leaves no history entry of its own for the
// array.
void WKFlowArrayInstance::kill(const WKUser& user, bool internal) {
    m_killing.store(true);
    MutexGuard guard(m_lock);
    // Lowers the flag on every way out, also when an element's kill throws. Being declared after
    // the guard it is destroyed first, so the flag falls while m_lock is still held.
    struct Killed {
        std::atomic<bool>& killing;
        ~Killed() { killing.store(false); }
    } killed{m_killing};
    if (!internal) {
        recordHistory("Kill Flow Array", "", user);
    }
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->kill(user, internal);
        }
    }
    // The elements are killed before this test because items of theirs may still run after the
    // array has ended. The state, exit code and finish time of that earlier end are kept.
    if (isFinished()) {
        return;
    }
    finish(WKFlowState::Killed, 1);
    notifyListeners(Notice::kStateChanged);
    sendStateUpdate();
}

void WKFlowArrayInstance::suspend(const WKUser& user) {
    MutexGuard guard(m_lock);
    if (isFinished()) {
        return;
    }
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->suspend(user);
        }
    }
    recordHistory("Suspend Flow Array", "", user);
    // Two suspended states remember where the array came from: Waiting becomes WaitSuspended and
    // Running becomes Suspended. An array that is suspended already matches neither branch and
    // stays as it is.
    int state = getState();
    if (state == WKFlowState::Waiting) {
        setState(WKFlowState::WaitSuspended);
    } else if (state == WKFlowState::Running) {
        setState(WKFlowState::Suspended);
    }
    sendStateUpdate();
}

void WKFlowArrayInstance::resume(const WKUser& user) {
    MutexGuard guard(m_lock);
    if (isFinished()) {
        return;
    }
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            element->resume(user);
        }
    }
    recordHistory("Resume Flow Array", "", user);
    // The reverse of suspend(). An array that had not started goes back to Waiting and not to
    // Running, because start() resolves the range and builds the elements from Waiting alone.
    int state = getState();
    if (state == WKFlowState::Suspended) {
        setState(WKFlowState::Running);
    } else if (state == WKFlowState::WaitSuspended) {
        setState(WKFlowState::Waiting);
    }
    sendStateUpdate();
}

// Changes the state and nothing else: elements, exit code, times and listeners are left alone. It
// goes through setState(), so a tally that follows the array learns of it.
void WKFlowArrayInstance::rerun() {
    logMessage(kSource, 10, "%s: entered, name: \"%s\"", "WKFlowArrayInstance::rerun",
               getName().c_str());
    MutexGuard guard(m_lock);
    setState(WKFlowState::Killed);
}

// Gets the elements ready to run again. If the texts still give the stored range, the same
// instances are kept and reset one by one. If a variable has changed it, say from 1-3 to 1-4, the
// old ones are dropped and all 4 are built anew. False when that building fails.
bool WKFlowArrayInstance::resetAllElements() {
    static const char* const kFn = "WKFlowArrayInstance::resetAllElements";
    int first = getIndexValue(getFirstElementText());
    int last = getIndexValue(getLastElementText());
    if (first == getFirstIndex() && last == getLastIndex()) {
        logMessage(kSource, 9, "%s: flow array <%s> index not changed. ", kFn, getName().c_str());
        for (const Ref<WKFlowInstance>& element : elements()) {
            if (element != nullptr) {
                element->resetForRerun();
            }
        }
        return true;
    }
    logMessage(kSource, 9, "%s: flow array <%s> index changed. firstIndex=<%d>, lastIndex=<%d>",
               kFn, getName().c_str(), first, last);
    // Has to come first on both counts: it sets the range to 0, so the new numbers are stored
    // after it, and setupArrayElements() builds just when there are no elements.
    dropElements();
    {
        MutexGuard guard(m_dataLock);
        m_firstIndex = first;
        m_lastIndex = last;
    }
    return setupArrayElements(true);
}

void WKFlowArrayInstance::cleanup() {
    MutexGuard guard(m_lock);
    // Leaving the registry comes first: from here on no ended element can be parked for this
    // array, and a notification already on its way starts nothing.
    unregisterNotifyElementComplete();
    (void)WKEventService::getEventService()->unsubscribe(Ref<WKSubscriber>(this));
    std::vector<Ref<WKEventDef>> registered;
    {
        MutexGuard data(m_dataLock);
        // Taken out in one step, so a second cleanup finds an empty list and undoes no
        // registration twice. The unregistering itself runs without the data lock.
        registered.swap(m_registeredEvents);
    }
    for (const Ref<WKEventDef>& eventDef : registered) {
        // A generator that cannot be found keeps no registration to undo.
        try {
            WKFlowUtils::unregisterForEvent(eventDef);
        } catch (const WKException& e) {
            e.log();
        }
    }
    // The elements let go of what they registered, but stay: a finished
    // instance is kept for its readers, who ask for its elements as they
    // were at its end. They go with the array, as a copy read back from
    // its file would.
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr) {
            cleanupElement(element);
        }
    }
}

// Makes an array read back from its archive ready to go on: the elements get their events back and
// recover one by one. m_recovering stays set for start(), which uses it to judge an array that had
// started before. A range that cannot be set up ends the recovery here.
void WKFlowArrayInstance::recover() {
    m_recovering.store(true);
    if (!setupArrayElements(false)) {
        return;
    }
    for (int64_t index = getFirstIndex(); index > 0 && index <= getLastIndex(); ++index) {
        Ref<WKFlowInstance> element = getElement(index);
        if (element != nullptr) {
            element->recover(false);
        }
    }
}

bool WKFlowArrayInstance::isStartingPoint() const {
    return copyUnder(m_dataLock, m_definedStartPoint);
}

void WKFlowArrayInstance::setDefinedStartPoint(bool defined) {
    assignUnder(m_dataLock, m_definedStartPoint, defined);
}

// The array's own mark answers first; otherwise one element with a starting point is enough.
bool WKFlowArrayInstance::hasStartingPoint() const {
    if (isStartingPoint()) {
        return true;
    }
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr && element->hasStartingPoint()) {
            return true;
        }
    }
    return false;
}

// True when nothing of the array runs any more. An ended state alone does not prove that, since
// items of an element can outlast its flow, so the elements are asked too. A Waiting array passes
// the first test unless a rerun is marked, because nothing of it has begun; a Running or suspended
// one gives false at once.
bool WKFlowArrayInstance::isAllCompleted(bool reevaluate) const {
    const int state = getState();
    if (!finishedState(state) && !(state == WKFlowState::Waiting && !m_rerun.load())) {
        return false;
    }
    // The elements are asked under no lock of the array: their controllers'
    // locks come first in the lock order.
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element != nullptr && !element->isAllCompleted(reevaluate)) {
            return false;
        }
    }
    return true;
}

// Cloned, so the array works with handler entries of its own and not with those in the caller's
// list.
void WKFlowArrayInstance::setExceptionHandlers(const WKExceptionHandlerList& handlers) {
    MutexGuard guard(m_lock);
    m_exceptionHandlers = cloneExceptionHandlers(handlers);
}

// The pointer is stored without ownership: a listener has to be removed before it is destroyed.
// One added twice is called twice, and a single removeListener() takes out both entries.
void WKFlowArrayInstance::addListener(WKFlowArrayListener* listener) {
    if (listener == nullptr) {
        return;
    }
    MutexGuard guard(m_listenerLock);
    m_listeners.push_back(listener);
}

void WKFlowArrayInstance::removeListener(WKFlowArrayListener* listener) {
    MutexGuard guard(m_listenerLock);
    m_listeners.remove(listener);
}

// The listener lock is held during the calls, so another thread's removeListener() returns just
// when no call to that listener is under way. Callers reach this with m_lock held in start(),
// kill() and processFlowEvent(), so a callback has to be brief and keep to the lock order.
void WKFlowArrayInstance::notifyListeners(Notice notice) {
    MutexGuard guard(m_listenerLock);
    const WKFlowArrayInstanceSubject subject(*this);
    for (WKFlowArrayListener* listener : m_listeners) {
        switch (notice) {
            case Notice::kStarted:
                listener->arrayStarted(subject);
                break;
            case Notice::kSetupFailed:
                listener->arraySetupFailed(subject);
                break;
            case Notice::kStateChanged:
                listener->arrayStateChanged(subject);
                break;
        }
    }
}

// ---- The element-completion registry. ----

void WKFlowArrayInstance::registerNotifyElementComplete(const Ref<WKFlowInstance>& element) {
    logMessage(kSource, 10, "%s: entered for \"%s\"",
               "WKFlowArrayInstance::registerNotifyElementComplete", getName().c_str());
    const std::string name = getName();
    // What an entry replaces is let go after the lock: an array released
    // there may take its elements' controllers with it.
    Parked replaced;
    MutexGuard guard(parkedLock());
    // After cleanup() nothing may be parked any more: an entry holds a reference to the array and
    // would keep it alive with nobody left to take the entry out.
    if (m_notifyUnregistered) {
        return;
    }
    // One entry per array name: parking a second element replaces the first, which fits an
    // exclusive array, where one element at a time is waited for.
    Parked& entry = parkedElements()[name];
    replaced = std::move(entry);
    entry.array = this;
    entry.element = element;
}

void WKFlowArrayInstance::unregisterNotifyElementComplete() {
    const std::string name = getName();
    // Declared before the guard and so destroyed after it: the references are let go once the
    // registry's lock is free, as in registerNotifyElementComplete().
    Parked removed;
    MutexGuard guard(parkedLock());
    m_notifyUnregistered = true;
    auto found = parkedElements().find(name);
    // Another array of the same name keeps its own wait.
    if (found != parkedElements().end() && found->second.array.get() == this) {
        removed = std::move(found->second);
        parkedElements().erase(found);
    }
}

// Works in three passes: copy the parked entries under the registry's lock, judge them without it,
// then take the completed ones out under it again. The arrays are notified last, with the lock
// free, because notifyElementComplete() takes the array's m_lock first and the registry's lock
// inside it.
void WKFlowArrayInstance::processEndedElements() {
    static const char* const kFn = "WKFlowArrayInstance::processEndedElements";
    std::map<std::string, Parked> waiting;
    {
        MutexGuard guard(parkedLock());
        if (parkedElements().empty()) {
            return;
        }
        logMessage(kSource, 10, "%s: checking map (size %d) for completed elements", kFn,
                   static_cast<int>(parkedElements().size()));
        waiting = parkedElements();
    }
    // Asked outside the registry's lock: an element's completion takes its
    // controller's lock, which comes before it.
    for (auto it = waiting.begin(); it != waiting.end();) {
        // Erasing here thins out the working copy alone. An element that is not complete stays
        // parked in the registry for a later pass.
        if (it->second.element != nullptr && it->second.element->isAllCompleted(false)) {
            ++it;
        } else {
            it = waiting.erase(it);
        }
    }
    std::map<std::string, Parked> completed;
    {
        MutexGuard guard(parkedLock());
        for (auto& entry : waiting) {
            auto found = parkedElements().find(entry.first);
            // Only the wait that was judged: the array may have parked
            // another element, or left, meanwhile.
            if (found == parkedElements().end() || found->second.array != entry.second.array ||
                found->second.element != entry.second.element) {
                continue;
            }
            // Moved out and erased under the lock, so an entry is handed on once: if two threads
            // judge the same element complete, the second no longer finds it and does not start
            // the next element again.
            completed.emplace(entry.first, std::move(found->second));
            parkedElements().erase(found);
        }
        logMessage(kSource, 10, "%s: found %d completed entries", kFn,
                   static_cast<int>(completed.size()));
    }
    if (completed.empty()) {
        return;
    }
    logMessage(kSource, 10, "%s: notifying flow array(s)", kFn);
    for (auto& entry : completed) {
        entry.second.array->notifyElementComplete(entry.second.element);
    }
}

// Starts the element after the one that has completed. It takes m_lock before the registry's lock,
// as cleanup() does, so a cleanup is either wholly before this call, which then stops at the mark,
// or wholly after it.
void WKFlowArrayInstance::notifyElementComplete(const Ref<WKFlowInstance>& element) {
    static const char* const kFn = "WKFlowArrayInstance::notifyElementComplete";
    MutexGuard guard(m_lock);
    const std::string name = getName();
    {
        // A notification on its way when the array was cleaned up starts
        // nothing.
        MutexGuard parked(parkedLock());
        if (m_notifyUnregistered) {
            logMessage(kSource, 10, "%s: Notified \"%s\", array has been cleaned up", kFn,
                       name.c_str());
            return;
        }
    }
    if (element == nullptr) {
        logMessage(kSource, 7, "%s: Notified \"%s\", recevied NULL element", kFn, name.c_str());
        return;
    }
    if (!element->isFlowArrayElement()) {
        logMessage(kSource, 7, "%s: Notified \"%s\", flow \"%s\" is not an array element", kFn,
                   name.c_str(), element->getName().c_str());
        return;
    }
    const int index = element->getArrayIndex();
    // Nothing follows the last element. The end of the array is not decided here but by
    // evaluateAndSetArrayState(), on the element's own end event.
    if (index == getLastIndex()) {
        logMessage(kSource, 10, "%s: Notified \"%s\", last element completed", kFn, name.c_str());
        return;
    }
    logMessage(kSource, 10, "%s Notified \"%s\", starting next element", kFn, name.c_str());
    Ref<WKFlowInstance> next = getElement(index + 1);
    if (next == nullptr) {
        logMessage(kSource, 7, "%s: Notified \"%s\", no element %d", kFn, name.c_str(), index + 1);
        return;
    }
    // Handed to a pool thread so that the start does not run under the m_lock held here. The
    // task's reference keeps the element alive until then.
    ThreadPool::getThreadPool()->addTask(Ref<ThreadInfoImplBase>(new StartElementTask(next)));
}

// ---- Reports. ----

void WKFlowArrayInstance::recordHistory(const std::string& action, const std::string& data,
                                        const WKUser& user) const {
    WKFlowUtils::logFlowHistory(*this, action, data, user);
}

WKUpdateMsg WKFlowArrayInstance::makeStateUpdate() const {
    std::string name;
    std::string owner;
    int id = 0;
    int state = 0;
    int exitCode = 0;
    int first = 0;
    int last = 0;
    WKDateTime started;
    WKDateTime finished;
    Ref<WKFlow> flow;
    {
        // Everything is copied in one go, so the message describes a single moment and cannot pair
        // a new state with an old exit code. The definition is asked for its name after the lock,
        // as it takes one of its own.
        MutexGuard guard(m_dataLock);
        name = m_name;
        owner = m_owner;
        id = m_instanceId;
        state = m_state;
        exitCode = m_exitCode;
        first = m_firstIndex;
        last = m_lastIndex;
        started = m_startTime;
        finished = m_finishTime;
        flow = m_flow;
    }
    WKUpdateMsg message;
    message.setValue("Operation", "StateChange");
    message.setValue("Type", "flowarray");
    message.setValue("Id", id);
    message.setValue("Name", name);
    message.setValue("UserName", owner);
    message.setValue("FlowDefName", flow != nullptr ? flow->getName() : std::string());
    message.setValue("State", state);
    // What goes along depends on the state: start time and range with Running, exit code and
    // finish time with Done, Exit or Killed. A Waiting or suspended array sends neither group.
    if (state == WKFlowState::Running) {
        message.setValue("StartTime", started.toString());
        message.setValue("FirstIndex", first);
        message.setValue("LastIndex", last);
    }
    if (finishedState(state)) {
        message.setValue("ExitCode", exitCode);
        message.setValue("FinishTime", finished.toString());
    }
    message.setValue("ObjectName", name);
    return message;
}

void WKFlowArrayInstance::sendStateUpdate() const {
    WKUpdateManager::getUpdateManagerService()->sendUpdate(kUpdateTopic, makeStateUpdate());
}

void WKFlowArrayInstance::appendStateText(std::string& text) const {
    const int state = getState();
    text += "\n" + message(26328) + " " + getName();
    text += "\n" + message(26301) + " " + WKFlowInstance::getStateMessage(state);
    // A killed array shows no exit code, although finish() gave it one: the code says something
    // about a run that came to its own end.
    if (state == WKFlowState::Done || state == WKFlowState::Exit) {
        text += "\n" + message(26302) + " " + std::to_string(getExitCode());
    }
    text += "\n" + message(26303) + " " + timeText(getStartTime());
    text += "\n" + message(26304) + " " + timeText(getFinishTime());
    text += "\n";
}

// The limit is tested against the text gathered so far and does not cap the result: with a limit
// of 1000, a text of 1200 gets nothing more, while one of 900 gets the heading and may grow past
// 1000. The elements get the same limit for their own items. A negative limit switches the test
// off.
void WKFlowArrayInstance::appendFailedItems(std::string& text, int limit) const {
    if (limit >= 0 && text.size() > static_cast<size_t>(limit)) {
        return;
    }
    text += "\n\n" + message(26329) + "\n";
    for (const Ref<WKFlowInstance>& element : elements()) {
        if (element == nullptr) {
            continue;
        }
        const int state = element->getState();
        if (state == WKFlowState::Exit || state == WKFlowState::Killed) {
            element->appendStateText(text);
            element->appendFailedItems(text, limit);
        }
    }
}

std::map<std::string, std::string> WKFlowArrayInstance::getVariables() const {
    return WKVariableMgr::getVariableMgr()->getVariableValues(getName());
}

std::map<std::string, std::string> WKFlowArrayInstance::getElementVariables(int index) const {
    return WKVariableMgr::getVariableMgr()->getVariableValues(elementName(index));
}

std::map<std::string, std::string> WKFlowArrayInstance::getInputVariables(int index) const {
    return WKFlowInstance::getInputVariables(getFlow(), elementName(index));
}

// ---- Archive. ----

namespace {

const char* const kBegin = "<WKFlowArrayInstance>";
const char* const kEnd = "</WKFlowArrayInstance>";

bool since(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) >= 0;
}

// The log message and the exception carry separate numbers: 26120 goes with 6129 for a missing
// begin tag, and 26121 with 6130 for a damaged body or end. Both name the archive file.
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

// Writes the record in the order operator>> reads it, so a field added here needs its counterpart
// there, with a version test for older files. A null array has no record and throws.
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
    WKUser user;
    int instanceId = 0;
    int first = 0;
    int last = 0;
    int state = 0;
    int exitCode = 0;
    WKDateTime start;
    WKDateTime finish;
    std::vector<Ref<WKFlowInstance>> elements;
    {
        MutexGuard guard(a.m_dataLock);
        flow = a.m_flow;
        firstText = a.m_firstIndexText;
        lastText = a.m_lastIndexText;
        name = a.m_name;
        owner = a.m_owner;
        user = a.m_user;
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
                 elements.size() == static_cast<size_t>(static_cast<int64_t>(last) - first + 1) &&
                 std::find(elements.begin(), elements.end(), nullptr) == elements.end();
    // For 2-5 four elements are needed and none may be null. With three, the range goes out as 0
    // and 0 without elements, so the reader skips its loop and the array resolves its range again
    // later. This can happen while setupArrayElements() is still filling its slots.
    if (!whole) {
        first = 0;
        last = 0;
        elements.clear();
    }
    ar << kBegin;
    ar << flow << firstText << lastText << name << instanceId << first << last << owner << state
       << exitCode << start << finish;
    for (const Ref<WKFlowInstance>& element : elements) {
        // The element's state is changed under its controller's lock, so holding that during the
        // write keeps the element's record to a single moment.
        WKFlowInstance::ControllerHold hold(*element);
        ar << element;
    }
    ar << user;
    ar << kEnd;
    logMessage(kSource, 10, "%s: finished", kOp);
    return ar;
}

// Reads what operator<< wrote and throws on a damaged record. The caller's reference is replaced
// as soon as the definition and the index texts are read, so after a throw it may point to an
// array without its name, state and elements, which must not be used.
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
    // Records before version 8.2 have no owner field; the definition's owner stands in, or an
    // empty text when there is no definition.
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
            // Elements share the array's definition, and their indexes follow from their places in
            // the record: in the range 3-5 the second element gets 4.
            element->setFlow(flow);
            element->setArrayElement(static_cast<unsigned int>(index));
            elements.push_back(element);
        }
    }
    WKUser user;
    // The versions are compared as decimal numbers, in which 9.12 is greater than 9.107. A 9.12
    // record is taken to have no user all the same and needs its own exception: 9.11 and 9.2 read
    // a user, while 9.1 and 9.12 do not.
    if (since(ar, 9.107) && WKUtils::compareDouble(ar.getVersion(), 9.12) != 0) {
        ar >> user;
    }
    if (!ar.verifyNextString(kEnd)) {
        failRecord(ar, kOp, 26121, 6130);
    }
    // The members are filled in after the end tag has been verified. No tally follows the new
    // array yet, so setting the state is reported nowhere, and setElements() stores the range
    // together with the elements that belong to it.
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
