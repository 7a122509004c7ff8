// The archive form of a flow instance, read across the format versions that
// changed it, and making a read instance live again.
#include <cstdlib>
#include <list>
#include <map>
#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowExceptionWatch.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

const char* const kSource = "WKFlowInstance";
const char* const kBegin = "<WKFlowInstance>";
const char* const kEnd = "</WKFlowInstance>";
const char* const kReader = "WKArchive >>()";

// Whether the archive holds the fields that the given format version added.
bool since(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) >= 0;
}

bool exactly(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) == 0;
}

// Formats up to 5.4 carried the whole definition, except 5.21, which already
// named it by the flow's cache tag.
bool namesDefinitionByTag(const WKArchive& ar) {
    return WKUtils::compareDouble(ar.getVersion(), 5.4) > 0 || exactly(ar, 5.21);
}

// A broken record: the catalogue message logged, then the storage exception
// with the archive's file name logged and thrown.
[[noreturn]] void failRecord(const WKArchive& ar, int message, int code) {
    WKI18NMsg msg(message, 3);
    msg << ar.getFileName();
    logMessage(kSource, 3, "%s: %s", kReader, msg.getText().c_str());
    WKStorageException e(code, 3);
    e << ar.getFileName();
    e.log();
    throw e;
}

// A stored definition that is not there (any more).
[[noreturn]] void failLookup(int message, const std::string& parameter) {
    WKI18NMsg msg(message, 3);
    msg << parameter;
    logMessage(kSource, 3, "%s: %s", kReader, msg.getText().c_str());
    throw WKStorageException(6110, 3);
}

// The definition an archive names: the stored flow of the tag, or the
// sub-flow or flow array of that name inside it.
Ref<WKFlow> findStoredDefinition(bool subFlow, const std::string& flowName,
                                 const std::string& tag) {
    Ref<WKFlow> stored = WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlow(tag);
    if (stored == nullptr) {
        failLookup(26145, tag);
    }
    if (!subFlow) {
        return stored;
    }
    Ref<WKFlow> nested = stored->getSubFlowOrFlowArray(flowName);
    if (nested == nullptr) {
        failLookup(26146, flowName);
    }
    return nested;
}

// A kill or rerun that waits for the instance (WKFlowInstance::
// PendingHandler) travels in a map that was once kept empty for the layout:
// a reader that knows nothing of it reads the map and passes over it, and a
// file written before it has none.
const char* const kPendingAction = "PendingHandler";
const char* const kPendingDefinition = "PendingHandlerEvent";

std::map<std::string, std::string> pendingFields(const WKFlowInstance::PendingHandler& pending) {
    std::map<std::string, std::string> fields;
    if (!pending.m_action.empty()) {
        fields[kPendingAction] = pending.m_action;
        fields[kPendingDefinition] = pending.m_definition;
    }
    return fields;
}

// A run of one job or job array by hand travels in the same map: the
// instance's single-item run flag, and whether its controller follows the
// run. A file without them holds no such run.
const char* const kManualRun = "ManualRun";
const char* const kRunAlone = "RunAlone";
const char* const kYes = "yes";

void addRunByHand(const WKFlowInstance& f, std::map<std::string, std::string>& fields) {
    if (f.isManualRun()) {
        fields[kManualRun] = kYes;
    }
    Ref<WKFlowInstanceController> controller = f.getController();
    if (controller != nullptr && controller->followsRunAlone()) {
        fields[kRunAlone] = kYes;
    }
}

bool marked(const std::map<std::string, std::string>& fields, const char* key) {
    auto found = fields.find(key);
    return found != fields.end() && found->second == kYes;
}

// The mark the current run began at rides in the same map, which earlier
// releases read for its other keys only; a file without it reads as unknown.
const char* const kRunBegan = "RunBegan";

std::map<std::string, std::string> storedFields(const WKFlowInstance& instance) {
    std::map<std::string, std::string> fields = pendingFields(instance.getPendingHandler());
    if (instance.getRunBegan() > 0) {
        fields[kRunBegan] = std::to_string(instance.getRunBegan());
    }
    addRunByHand(instance, fields);
    return fields;
}

int64_t runBeganOf(const std::map<std::string, std::string>& fields) {
    auto found = fields.find(kRunBegan);
    if (found == fields.end()) {
        return 0;
    }
    char* end = nullptr;
    const long long mark = std::strtoll(found->second.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || mark <= 0) {
        return 0;
    }
    WKRunOrder::observe(mark);
    return static_cast<int64_t>(mark);
}

WKFlowInstance::PendingHandler pendingOf(const std::map<std::string, std::string>& fields) {
    WKFlowInstance::PendingHandler pending;
    auto action = fields.find(kPendingAction);
    auto definition = fields.find(kPendingDefinition);
    if (action != fields.end() && definition != fields.end()) {
        pending.m_action = action->second;
        pending.m_definition = definition->second;
    }
    return pending;
}

template <class T>
T readValue(WKArchive& ar) {
    T value{};
    ar >> value;
    return value;
}

}  // namespace

WKArchive& operator<<(WKArchive& ar, const Ref<WKFlowInstance>& instance) {
    logMessage(kSource, 8, "WKArchive<<WKFlowInstancePtr&: entered");
    if (instance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const WKFlowInstance& f = *instance;
    Ref<WKFlow> flow = f.getFlow();
    ar << kBegin;
    ar << (f.getKind() == WKFlowInstance::kSubFlow);
    ar << (flow != nullptr ? flow->getName() : std::string());
    ar << f.getFlowTag();
    ar << f.getOwner();
    ar << storedFields(f);
    const int state = f.m_state.load();
    ar << state;
    logMessage(kSource, 10, "WKArchive<<WKFlowInstancePtr: saving state %d", state);
    ar << f.m_statusCode.load() << f.m_id.load() << f.getName();
    ar << f.getStartTime() << f.getFinishTime();
    ar << f.m_mJobs << f.m_mJobArrays << f.m_mSubFlows << f.m_mFlowArrays;
    ar << f.m_triggerEvents;
    ar << f.m_recovering.load() << f.m_kind.load() << f.m_hasTerminalNode.load()
       << f.m_exitConditionIgnoreWaitingActivities.load();
    ar << f.isEndMailSent() << f.isStartMailSent() << f.m_complete.load();
    ar << f.m_exceptionHandlers;
    ar << f.getUser();
    ar << f.m_defRemoved.load() << f.m_draft.load();
    ar << f.getFlowWorkDir() << f.getInputData() << f.getOutputData();
    ar << f.m_definitionUpdated.load();
    ar << kEnd;
    logMessage(kSource, 8, "WKArchive<<WKFlowInstancePtr&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKFlowInstance>& instance) {
    logMessage(kSource, 8, "WKArchive>>WKFlowInstancePtr&: entered");
    if (!ar.verifyNextString(kBegin)) {
        failRecord(ar, 26144, 6034);
    }
    Ref<WKFlow> flow;
    if (namesDefinitionByTag(ar)) {
        const bool subFlow = readValue<bool>(ar);
        const std::string flowName = readValue<std::string>(ar);
        const std::string tag = readValue<std::string>(ar);
        flow = findStoredDefinition(subFlow, flowName, tag);
    } else {
        ar >> flow;
        if (flow == nullptr) {
            failLookup(26145, std::string());
        }
    }
    instance = new WKFlowInstance(flow);
    WKFlowInstance& f = *instance;
    f.setRunBegan(0);
    if (since(ar, 8.2)) {
        f.setOwner(readValue<std::string>(ar));
        const auto fields = readValue<std::map<std::string, std::string>>(ar);
        f.setPendingHandler(pendingOf(fields));
        f.setRunBegan(runBeganOf(fields));
        f.setManualRun(marked(fields, kManualRun));
        f.setRunAloneCarried(marked(fields, kRunAlone));
    } else {
        f.setOwner(flow->getOwner().toString());
    }
    f.m_state.store(readValue<int>(ar));
    logMessage(kSource, 10, "WKArchive>>WKFlowInstancePtr: recovering state %d", f.m_state.load());
    f.m_statusCode.store(readValue<int>(ar));
    f.m_id.store(readValue<int>(ar));
    f.setName(readValue<std::string>(ar));
    f.setStartTime(readValue<WKDateTime>(ar));
    f.setFinishTime(readValue<WKDateTime>(ar));
    if (!since(ar, 5.41)) {
        // The instance's own copies of its events, long since kept elsewhere.
        (void)readValue<std::list<Ref<WKEventDef>>>(ar);
    }
    ar >> f.m_mJobs >> f.m_mJobArrays >> f.m_mSubFlows;
    if (since(ar, 5.4)) {
        ar >> f.m_mFlowArrays;
    }
    ar >> f.m_triggerEvents;
    f.m_recovering.store(readValue<bool>(ar));
    if (since(ar, 5.4)) {
        f.m_kind.store(readValue<int>(ar));
    } else {
        f.m_kind.store(readValue<bool>(ar) ? WKFlowInstance::kSubFlow : WKFlowInstance::kMain);
    }
    f.m_hasTerminalNode.store(readValue<bool>(ar));
    if (since(ar, 9.13)) {
        f.m_exitConditionIgnoreWaitingActivities.store(readValue<bool>(ar));
    }
    f.setEndMailSent(readValue<bool>(ar));
    if (since(ar, 5.4)) {
        f.setStartMailSent(readValue<bool>(ar));
    }
    f.m_complete.store(readValue<bool>(ar));
    ar >> f.m_exceptionHandlers;
    if (since(ar, 9.107) && !exactly(ar, 9.12)) {
        try {
            f.setUser(readValue<WKUser>(ar));
        } catch (const WKException&) {
            f.setUser(WKUser());
        }
    }
    if (since(ar, 9.15)) {
        f.m_defRemoved.store(readValue<bool>(ar));
        f.m_draft.store(readValue<bool>(ar));
    }
    if (since(ar, 10.12)) {
        f.setFlowWorkDir(readValue<std::string>(ar));
        f.setInputData(readValue<std::string>(ar));
        f.setOutputData(readValue<std::string>(ar));
    }
    if (since(ar, 10.2)) {
        f.m_definitionUpdated.store(readValue<bool>(ar));
    }
    if (!ar.verifyNextString(kEnd)) {
        failRecord(ar, 26147, 6035);
    }
    f.shareNameWithDefinitions();
    // The nested instances were read depth-first, each as the top of its own
    // tree: their lock ranks follow from this one's.
    f.setNestingDepth(0);
    if (f.isMainFlow()) {
        f.setMainFlowInstance(&f);
    }
    logMessage(kSource, 8, "WKArchive>>WKFlowInstancePtr&: Finished");
    return ar;
}

void WKFlowInstance::recover(bool partial) {
    static const char* const kFn = "WKFlowInstance::recover";
    logMessage(kSource, 8, "%s: Entered ...", kFn);
    bool noCriteria = false;
    {
        MutexGuard guard(m_criteriaLock);
        noCriteria = m_pCompletionCriteria == nullptr;
    }
    if (noCriteria || partial) {
        resetCompletionCriteria();
    }
    setRecovering(true);
    Ref<WKFlow> flow = getFlow();
    if (flow != nullptr && flow->isDeleted()) {
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->deleteTag(
            static_cast<ObservableReferable&>(*flow).getName());
    }
    Ref<WKFlowInstanceController> controller = requireController(kFn, __LINE__);
    for (const auto& entry : m_mJobArrays) {
        const WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr ||
            record->m_jobInstance->getJob() == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        const std::string jobName = record->m_jobInstance->getJob()->getName();
        try {
            controller->fillJobArrayInstanceInfoList_(jobName);
        } catch (const WKCommonException&) {
            logMessage(kSource, 8, "%s: %s %s", kFn, "exception occurs when fill job array",
                       jobName.c_str());
        } catch (const WKEngineException&) {
            // The array keeps the elements it was read with.
        }
    }
    if (partial) {
        controller->registerManualJobs();
    } else {
        registerEvents(true);
    }
    if (m_runAloneCarried.exchange(false)) {
        controller->carryOverRunAlone();
    }
    // The flow exception generator takes the instance into its bookkeeping
    // of flow exceptions; a registry without one fails here.
    Ref<WKEventGeneratorBase> generator =
        WKEventGeneratorBase::getEventGenerator(WKKinds::kFlowExcept);
    auto* flowExceptions = dynamic_cast<WKFlowExceptionWatch*>(generator.get());
    if (flowExceptions != nullptr) {
        flowExceptions->updateFlowInstance(Ref<WKFlowInstance>(this));
    }
    restoreNameVariables();
    WKVariableMgr::getVariableMgr()->processInputVars(
        isMainFlow(), getName(), flow != nullptr ? flow->getAttribute("FlowEnvVars") : "");
    logMessage(kSource, 8, "%s: Finished ...", kFn);
}
