/*
 * Keeps the data of one flow run and hands it out so that several threads can use it: texts and
 * times are copied under the data lock, while flags and the state are atomics that are read
 * without it. A state change goes through setState, which also tells the parent's tally when a
 * failed end is entered or left. The four record maps have no lock of their own here, so their
 * walks, lookups and changes rely on the caller holding the controller's lock. Code that works on
 * a record by its kind goes through withMap, which picks the typed map. changeMark condenses the
 * lock counts into one number, which lets a writer tell whether anything has moved since the last
 * write.
 */
#include "instance/WKFlowInstance.h"

#include <cstring>
#include <vector>

#include "batchlib/calls/armClient.h"
#include "common/WKException.h"
#include "common/WKRunOrder.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowCompletionCriteria1.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKItemStateTally.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"

namespace {
const char* const kSource = "WKFlowInstance";
// followState, setState and unfollowState all have to use this one test. The tally is told the
// answer when the instance enters and again when it leaves, so two differing tests would leave its
// count of failed ends wrong.
bool failedEnd(int state) {
    return state == WKFlowState::Exit || state == WKFlowState::Killed;
}
}  // namespace

// Tolerates a missing definition and then leaves the tag empty; create() is the way in that
// refuses one. Members are set without locks because no other thread knows the instance yet.
WKFlowInstance::WKFlowInstance(const Ref<WKFlow>& flow) : m_flow(flow) {
    if (m_flow != nullptr) {
        // The cache tag is the name of the definition's counted base.
        m_flowTag = static_cast<ObservableReferable&>(*m_flow).getName();
    }
    m_pFlowInstanceCtrl = new WKFlowInstanceController(this);
    bool changeOwner = false;
    // When the setting cannot be read, the member keeps its default of false and jobs run under
    // their own user name.
    if (WKSettings::QN_CHANGE_FLOW_OWNER.read(changeOwner)) {
        m_changeFlowOwner = changeOwner;
    }
}

Ref<WKFlowInstance> WKFlowInstance::create(const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        return Ref<WKFlowInstance>();
    }
    return Ref<WKFlowInstance>(new WKFlowInstance(flow));
}

WKFlowInstance::~WKFlowInstance() {
    logMessage(kSource, 8, "WKFlowInstance::~WKFlowInstance(): Entered ...");
    // The controller may outlive the instance in somebody's hands; it must
    // find its instance gone, not dangling, before the records go.
    Ref<WKFlowInstanceController> controller = getController();
    if (controller != nullptr) {
        controller->releaseOwner();
    }
    // The local reference still holds the controller here and past the next step, so it is not
    // destroyed while the records are being released.
    deleteMaps();
    setController(Ref<WKFlowInstanceController>());
    {
        MutexGuard guard(m_criteriaLock);
        m_pCompletionCriteria = Ref<WKFlowCompletionCriteria>();
    }
    logMessage(kSource, 8, "WKFlowInstance::~WKFlowInstance(): Finished ...");
}

Ref<WKFlow> WKFlowInstance::getFlow() const {
    return dataCopy(m_flow);
}

void WKFlowInstance::setFlow(const Ref<WKFlow>& flow) {
    dataAssign(m_flow, flow);
}

std::string WKFlowInstance::getFlowTag() const {
    return dataCopy(m_flowTag);
}

void WKFlowInstance::setFlowTag(const std::string& tag) {
    dataAssign(m_flowTag, tag);
}

std::string WKFlowInstance::getName() const {
    std::shared_ptr<const std::string> name = getSharedName();
    return name != nullptr ? *name : std::string();
}

void WKFlowInstance::setName(const std::string& name) {
    // An empty name is stored as no string at all, which is the null that getName and
    // shareNameWithDefinitions test for. Each call makes a new string, so holders of the earlier
    // one keep their text unchanged.
    dataAssign(m_name, name.empty() ? nullptr : std::make_shared<const std::string>(name));
}

std::shared_ptr<const std::string> WKFlowInstance::getSharedName() const {
    return dataCopy(m_name);
}

void WKFlowInstance::shareNameWithDefinitions() {
    const std::shared_ptr<const std::string> name = getSharedName();
    if (name == nullptr) {
        return;
    }
    for (auto kind : {WKWorkItemInfo::Kind::kJob, WKWorkItemInfo::Kind::kJobArray,
                      WKWorkItemInfo::Kind::kSubFlow, WKWorkItemInfo::Kind::kFlowArray}) {
        forEachRecord(kind, [&name](const std::string&, WKWorkItemInfo* record) {
            if (record == nullptr || record->m_pEvents == nullptr) {
                return true;
            }
            for (WKEventState& state : *record->m_pEvents) {
                // Only a context with the same text is replaced, so a definition goes on naming
                // the same instance and just stops keeping a copy of its own.
                if (state.m_eventDef != nullptr && state.m_eventDef->getContext() == *name) {
                    state.m_eventDef->setContext(name);
                }
            }
            return true;
        });
    }
}

std::string WKFlowInstance::getOwner() const {
    return dataCopy(m_owner);
}

void WKFlowInstance::setOwner(const std::string& owner) {
    dataAssign(m_owner, owner);
}

WKUser WKFlowInstance::getUser() const {
    return dataCopy(m_user);
}

void WKFlowInstance::setUser(const WKUser& user) {
    dataAssign(m_user, user);
}

bool WKFlowInstance::hasUser() const {
    return !getUser().toString().empty();
}

// Falls back in two steps: the instance's own user, then the definition's, then an empty WKUser
// when there is no definition either.
WKUser WKFlowInstance::getEffectiveUser() const {
    if (hasUser()) {
        return getUser();
    }
    Ref<WKFlow> flow = getFlow();
    return flow != nullptr ? flow->getUser() : WKUser();
}

// Works down the tree: with depth 0 here, a direct sub-flow gets 1 and a sub-flow of that one gets
// 2. The controller is given the same number because its lock is ranked by it.
void WKFlowInstance::setNestingDepth(int depth) {
    m_nestingDepth = depth;
    Ref<WKFlowInstanceController> controller = getController();
    if (controller != nullptr) {
        controller->setNestingDepth(depth);
    }
    // The instance is not shared yet: its records are read without locks.
    for (const auto& entry : m_mSubFlows) {
        if (entry.second != nullptr && entry.second->m_flowInstance != nullptr) {
            entry.second->m_flowInstance->setNestingDepth(depth + 1);
        }
    }
    for (const auto& entry : m_mFlowArrays) {
        if (entry.second == nullptr || entry.second->m_flowArrayInstance == nullptr) {
            continue;
        }
        // The array lock ranks between this controller and its elements'.
        entry.second->m_flowArrayInstance->setNestingDepth(depth);
    }
}

int WKFlowInstance::getState() const {
    int state = m_state.load();
    logMessage(kSource, 10, "WKFlowInstance::getState: %d", state);
    return state;
}

void WKFlowInstance::setState(int state) {
    logMessage(kSource, 10, "WKFlowInstance::setState: %s <%d>", getName().c_str(), state);
    // The atomic alone would serve readers. The lock keeps the exchange and the report to the
    // tally together, so that a followState on another thread cannot enter the new state and then
    // have the same move reported to it again.
    MutexGuard guard(m_dataLock);
    const int was = m_state.exchange(state);
    m_dataLock.noteChange();
    if (m_stateTally != nullptr) {
        // Both sides of the move are reported: Running to Exit gives (false, true), a rerun from
        // Exit to Waiting gives (true, false), and Exit to Killed gives (true, true), which is no
        // change in the number of failed ends.
        m_stateTally->moved(failedEnd(was), failedEnd(state));
    }
}

void WKFlowInstance::followState(std::shared_ptr<WKItemStateTally> tally) {
    MutexGuard guard(m_dataLock);
    if (m_stateTally != nullptr) {
        // The old tally is left with the state as it is now, before the new one is entered, so an
        // instance in Exit does not stay counted in a tally that no longer hears of it.
        m_stateTally->unfollow(failedEnd(m_state.load()));
    }
    m_stateTally = std::move(tally);
    if (m_stateTally != nullptr) {
        m_stateTally->follow(failedEnd(m_state.load()));
    }
}

void WKFlowInstance::unfollowState(const WKItemStateTally* tally) {
    MutexGuard guard(m_dataLock);
    // The pointer is only compared, not followed. A former parent that lets go late therefore
    // leaves the tally of the new parent in place.
    if (m_stateTally != nullptr && m_stateTally.get() == tally) {
        m_stateTally->unfollow(failedEnd(m_state.load()));
        m_stateTally = nullptr;
    }
}

bool WKFlowInstance::isFinished() const {
    // Loaded once for all three tests. With a load for each, a state going from Killed to Done
    // between the tests could match none of them and a finished instance would look unfinished.
    int state = m_state.load();
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

bool WKFlowInstance::isSuspended() const {
    int state = m_state.load();
    return state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended;
}

WKDateTime WKFlowInstance::getStartTime() const {
    return dataCopy(m_startTime);
}

void WKFlowInstance::setStartTime(const WKDateTime& time) {
    dataAssign(m_startTime, time);
}

void WKFlowInstance::beginRun() {
    m_runBegan.store(WKRunOrder::now());
}

WKDateTime WKFlowInstance::getFinishTime() const {
    return dataCopy(m_finishTime);
}

void WKFlowInstance::setFinishTime(const WKDateTime& time) {
    dataAssign(m_finishTime, time);
}

WKDateTime WKFlowInstance::getLastUpdateTime() const {
    return dataCopy(m_lastUpdateTime);
}

void WKFlowInstance::setLastUpdateTime(const WKDateTime& time) {
    dataAssign(m_lastUpdateTime, time);
}

bool WKFlowInstance::isEndMailSent() const {
    return copyUnder(m_mailLock, m_endMailSent);
}

void WKFlowInstance::setEndMailSent(bool sent) {
    assignUnder(m_mailLock, m_endMailSent, sent);
}

bool WKFlowInstance::isStartMailSent() const {
    return copyUnder(m_mailLock, m_startMailSent);
}

void WKFlowInstance::setStartMailSent(bool sent) {
    assignUnder(m_mailLock, m_startMailSent, sent);
}

std::string WKFlowInstance::getUnfinishedItem() const {
    return copyUnder(m_unfinishedItemLock, m_unfinishedItem);
}

void WKFlowInstance::setUnfinishedItem(const std::string& item) {
    assignUnder(m_unfinishedItemLock, m_unfinishedItem, item);
}

// Action and definition are copied together under one lock, so a reader does not get the action of
// one handler with the definition of another.
WKFlowInstance::PendingHandler WKFlowInstance::getPendingHandler() const {
    return dataCopy(m_pendingHandler);
}

void WKFlowInstance::setPendingHandler(const PendingHandler& pending) {
    dataAssign(m_pendingHandler, pending);
}

std::string WKFlowInstance::getFlowWorkDir() const {
    return dataCopy(m_flowWorkDir);
}

void WKFlowInstance::setFlowWorkDir(const std::string& directory) {
    dataAssign(m_flowWorkDir, directory);
}

std::string WKFlowInstance::getInputData() const {
    return dataCopy(m_inputData);
}

void WKFlowInstance::setInputData(const std::string& data) {
    dataAssign(m_inputData, data);
}

std::string WKFlowInstance::getOutputData() const {
    return dataCopy(m_outputData);
}

void WKFlowInstance::setOutputData(const std::string& data) {
    dataAssign(m_outputData, data);
}

std::string WKFlowInstance::getUserVariables() const {
    return dataCopy(m_userVariables);
}

void WKFlowInstance::setUserVariables(const std::string& variables) {
    dataAssign(m_userVariables, variables);
}

void WKFlowInstance::setHasTerminalNode(bool hasTerminalNode) {
    // The mark has to be stored first, because updateExitCondition decides by it. Criteria that
    // were already made stay as they are until resetCompletionCriteria is called.
    m_hasTerminalNode.store(hasTerminalNode);
    updateExitCondition();
    m_dataLock.noteChange();
}

// A terminal node switches the ignoring of waiting activities off whatever the attribute says.
// Without one, only the exact text "Yes" switches it on; "yes", an unset attribute or a missing
// definition gives false.
void WKFlowInstance::updateExitCondition() {
    if (m_hasTerminalNode.load()) {
        m_exitConditionIgnoreWaitingActivities.store(false);
        m_dataLock.noteChange();
        return;
    }
    Ref<WKFlow> flow = getFlow();
    m_exitConditionIgnoreWaitingActivities.store(
        flow != nullptr && flow->getAttribute("ExitConditionIgnoreWaitingActivities") == "Yes");
    // The atomic store does not take the data lock, so the change is noted on it by hand;
    // changeMark reads that lock's count.
    m_dataLock.noteChange();
}

Ref<WKFlowCompletionCriteria> WKFlowInstance::getCompletionCriteria() {
    // Read and made under the lock: a reset on another thread never leaves
    // a reader with criteria that are being replaced under it.
    MutexGuard guard(m_criteriaLock);
    if (m_pCompletionCriteria == nullptr) {
        // The reset takes m_criteriaLock again on this thread, so this depends on the mutex
        // letting its owner lock it a second time.
        resetCompletionCriteria();
    }
    return m_pCompletionCriteria;
}

void WKFlowInstance::resetCompletionCriteria() {
    Ref<WKFlowCompletionCriteria> criteria;
    if (m_hasTerminalNode.load()) {
        criteria = new WKTerminalNodeCompletionCriteria();
    } else {
        criteria = new WKFlowCompletionCriteria1();
    }
    MutexGuard guard(m_criteriaLock);
    m_pCompletionCriteria = criteria;
}

// The caller must hold this instance's controller lock, as the sub-flow map is walked here. Each
// sub-flow is locked only while it is searched, its own sub-flows inside that, and the walk stops
// at the first terminal node found.
bool WKFlowInstance::hasAnyTerminalNode() const {
    if (hasTerminalNode()) {
        return true;
    }
    for (const auto& entry : m_mSubFlows) {
        if (entry.second == nullptr || entry.second->m_flowInstance == nullptr) {
            WKEngineException error(2002, 3);
            error.log();
            throw error;
        }
        ControllerHold hold(*entry.second->m_flowInstance);
        if (entry.second->m_flowInstance->hasAnyTerminalNode()) {
            return true;
        }
    }
    return false;
}

void WKFlowInstance::captureDataProvenance() {
    // Makes a counted reference from the plain pointer, so somebody must already hold a counted
    // one: otherwise the end of this temporary would drop the last count and delete the instance.
    m_metadataInfo.captureDataProvenance(Ref<WKFlowInstance>(this));
}

// Keeps the raw bytes first and encodes them afterwards, so a false answer still leaves the new
// correlator stored while the job instances keep their earlier text.
bool WKFlowInstance::setArmCurrentCorrelator(const unsigned char* correlator) {
    static const char* const kFn = "WKFlowInstance::setArmCurrentCorrelator";
    arm_correlator_t raw{};
    {
        MutexGuard guard(m_dataLock);
        if (m_armCorrelator == nullptr) {
            m_armCorrelator = std::make_unique<unsigned char[]>(kArmCorrelatorSize);
        }
        memcpy(m_armCorrelator.get(), correlator, kArmCorrelatorSize);
        // A private copy is taken under the lock so that the library call and the encoding can run
        // without holding it.
        memcpy(raw.opaque, m_armCorrelator.get(), kArmCorrelatorSize);
    }
    arm_correlator_length_t length = 0;
    int rc = armGetCorrelatorLength(&raw, &length);
    if (rc != 0) {
        WKCommonException error(44, 3);
        error << "armGetCorrelatorLength" << rc;
        error.log();
        return false;
    }
    // Never read beyond the correlator, whatever length the library reports.
    int used = length < 0 ? 0 : (length > kArmCorrelatorSize ? kArmCorrelatorSize : length);
    // Base64 needs 4 characters for every 3 bytes begun, and this leaves room beyond that: 20
    // bytes need 28 characters and get 48, and 0 bytes still get 8. The zero fill ends the text
    // for the string made from it below.
    std::vector<char> encoded(static_cast<size_t>(2 * used + 8), '\0');
    int result =
        WKCrypto::encodeBase64(raw.opaque, used, encoded.data(), static_cast<int>(encoded.size()));
    if (result < 0) {
        WKI18NMsg msg(26011, 3);
        msg << "WKCrypto.encodeBase64" << result;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return false;
    }
    std::string text(encoded.data());
    logMessage(kSource, 9, "%s: encoded correlator = %s", kFn, text.c_str());
    setEncodedArmCorrelator(text);
    return true;
}

std::string WKFlowInstance::getArmCorrelator() const {
    MutexGuard guard(m_dataLock);
    if (m_armCorrelator == nullptr) {
        // A reader gets the full 512 bytes either way. The length is given explicitly because a
        // correlator may contain zero bytes, which would cut a plain C string short.
        return std::string(kArmCorrelatorSize, '\0');
    }
    return std::string(reinterpret_cast<const char*>(m_armCorrelator.get()), kArmCorrelatorSize);
}

void WKFlowInstance::deleteMaps() {
    logMessage(kSource, 8, "WKFlowInstance::deleteMaps(): Entered ...");
    // The awaited events let go of their definitions and events before the
    // records go, and the maps are left empty: no deleted record stays
    // reachable through them.
    auto release = [](auto& map) {
        for (auto& entry : map) {
            if (entry.second != nullptr) {
                releaseEventStates(entry.second->m_pEvents.get());
            }
        }
        map.clear();
    };
    release(m_mJobs);
    release(m_mJobArrays);
    release(m_mSubFlows);
    release(m_mFlowArrays);
    logMessage(kSource, 8, "WKFlowInstance::deleteMaps(): Finished ...");
}

namespace {
// The one place that knows which map holds which kind: calls use(map) with
// the kind's own map and answers what it answers.
template <class Use>
auto withMap(WKFlowInstance& instance, WKWorkItemInfo::Kind kind, Use&& use) {
    // All branches must return the same type, although each map has its own record type. Callers
    // whose result would differ by map therefore give their lambda an explicit return type.
    switch (kind) {
        case WKWorkItemInfo::Kind::kJob:
            return use(instance.getJobMap());
        case WKWorkItemInfo::Kind::kJobArray:
            return use(instance.getJobArrayMap());
        case WKWorkItemInfo::Kind::kSubFlow:
            return use(instance.getSubFlowMap());
        case WKWorkItemInfo::Kind::kFlowArray:
            break;
    }
    // The flow array case leaves the switch to end here, which gives the function a return on
    // every path.
    return use(instance.getFlowArrayMap());
}
}  // namespace

// The visit must not add or remove records of the map being walked: erasing the current entry
// would invalidate the loop's iterator. An empty map answers true.
bool WKFlowInstance::forEachRecord(WKWorkItemInfo::Kind kind, const RecordVisit& visit) {
    return withMap(*this, kind, [&visit](auto& map) {
        for (auto& entry : map) {
            if (!visit(entry.first, entry.second.get())) {
                return false;
            }
        }
        return true;
    });
}

WKWorkItemInfo* WKFlowInstance::findRecord(WKWorkItemInfo::Kind kind, const std::string& key) {
    return withMap(*this, kind, [&key](auto& map) -> WKWorkItemInfo* {
        auto found = map.find(key);
        return found != map.end() ? found->second.get() : nullptr;
    });
}

// The record's own kind() chooses the map, so it must match the record's real type; the cast below
// does not check it. A record already under the key is deleted.
void WKFlowInstance::putRecord(const std::string& key, std::unique_ptr<WKWorkItemInfo> record) {
    if (record == nullptr) {
        return;
    }
    withMap(*this, record->kind(), [&](auto& map) {
        using Record = typename std::decay_t<decltype(map)>::mapped_type::element_type;
        // The kind said which map: the record is of that map's type.
        map[key].reset(static_cast<Record*>(record.release()));
        return true;
    });
}

std::unique_ptr<WKWorkItemInfo> WKFlowInstance::takeRecord(WKWorkItemInfo::Kind kind,
                                                           const std::string& key) {
    return withMap(*this, kind, [&key](auto& map) -> std::unique_ptr<WKWorkItemInfo> {
        auto found = map.find(key);
        if (found == map.end()) {
            return nullptr;
        }
        // Ownership leaves the entry before the erase, so the erase removes only the key and an
        // empty pointer, not the record handed to the caller.
        std::unique_ptr<WKWorkItemInfo> record(found->second.release());
        map.erase(found);
        return record;
    });
}

// Keeps its own reference to the controller, so the destructor unlocks the very one locked here
// even if the instance is given another controller or none in the meantime.
WKFlowInstance::ControllerHold::ControllerHold(const WKFlowInstance& instance)
    : m_controller(instance.getController()) {
    if (m_controller != nullptr) {
        m_controller->lock();
    }
}

WKFlowInstance::ControllerHold::~ControllerHold() {
    if (m_controller != nullptr) {
        m_controller->unlock();
    }
}

Ref<WKFlowInstanceController> WKFlowInstance::getController() const {
    return dataCopy(m_pFlowInstanceCtrl);
}

// Leaves mark untouched when it answers false, so callers must test the answer first.
bool WKFlowInstance::changeMark(uint64_t& mark) const {
    if (holdsNestedItems()) {
        return false;
    }
    Ref<WKFlowInstanceController> controller = getController();
    if (controller == nullptr) {
        return false;
    }
    // Each count mixed in its turn: a job replaced by another with the
    // same count still moves its controller's.
    uint64_t h = 14695981039346656037ULL;
    // The multiplication between two counts makes their order matter, so the same counts spread
    // differently over the locks and jobs come to a different mark. Jobs are taken in name order,
    // which keeps the result repeatable.
    auto mix = [&h](uint32_t count) { h = (h ^ count) * 1099511628211ULL; };
    mix(controller->lockUses());
    mix(m_dataLock.uses());
    mix(m_mailLock.uses());
    mix(m_criteriaLock.uses());
    mix(m_terminalJobLock.uses());
    mix(m_unfinishedItemLock.uses());
    mix(static_cast<uint32_t>(m_mJobs.size()));
    for (const auto& entry : m_mJobs) {
        if (entry.second == nullptr || entry.second->m_jobInstance == nullptr) {
            // A record without a job instance still takes its turn, so that its place in the
            // sequence is not skipped.
            mix(0);
            continue;
        }
        mix(entry.second->m_jobInstance->lockUses());
    }
    // The top bit is set in every mark, so even a mix that came to 0 differs from the 0 that
    // storedMark uses for unknown.
    mark = h | (1ULL << 63);
    return true;
}

// An empty reference is a valid value: ControllerHold then locks nothing, changeMark answers false
// and setNestingDepth passes the controller over.
void WKFlowInstance::setController(const Ref<WKFlowInstanceController>& controller) {
    dataAssign(m_pFlowInstanceCtrl, controller);
}
