// Building the work items of a flow instance from its definition: one job
// instance and record per job and job array, the nested instance tree of
// every sub-flow, one flow array instance per flow array, each with its
// awaited events bound to this instance, and the flow-level handlers.
#include <list>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKAccessMask.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"

namespace {

// A sub-flow's or a flow array's definition is shared by every instance of its
// flow, and other threads store it meanwhile: it takes the flow's owner and
// user when they differ, not again at each instance.
void takeOwnerAndUser(WKFlow& definition, const WKFlow& flow) {
    if (!(definition.getOwner() == flow.getOwner())) {
        definition.setOwner(flow.getOwner());
    }
    if (!(definition.getUser() == flow.getUser())) {
        definition.setUser(flow.getUser());
    }
}

const char* const kSource = "WKFlowInstance";
const char* const kModify = "WKFlowInstance::modifyEventName";

// A definition record without its item: logged with the operation and line,
// then WKCommonException 2.
[[noreturn]] void failMissingItem(const char* operation, int line, int message) {
    WKI18NMsg msg(message, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation, line, msg.getText().c_str());
    throw WKCommonException(2, 3);
}

// The text after the first ":", all of it when there is none.
std::string afterFirstColon(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Job names become parts of paths (variable files, job output): a name part
// that climbs or names its own directory, or that holds a "/", is no name.
bool isSafeNamePart(const std::string& part) {
    return part != "." && part != ".." && part.find('/') == std::string::npos;
}

// The name parts after the instance id that are not fit to be name parts;
// the first one found, or empty when all are.
std::string unsafeNamePart(const std::string& fullName) {
    std::list<std::string> parts;
    WKUtils::splitAtChar(afterFirstColon(fullName), ':', parts);
    for (const std::string& part : parts) {
        if (!isSafeNamePart(part)) {
            return part;
        }
    }
    return std::string();
}

}  // namespace

std::string WKFlowInstance::itemName(const std::string& item) const {
    std::string name = std::to_string(getId()) + ":" + item;
    insertIndexIntoName(name);
    modifyActivityName(name);
    return name;
}

std::string WKFlowInstance::jobOwner(const Ref<WKJob>& job) const {
    return m_changeFlowOwner ? getOwner() : job->getAttribute("UserName");
}

void WKFlowInstance::takeStartPointForTest(const Ref<WKJob>& job,
                                           const Ref<WKJobInstance>& instance) {
    // The mark belongs to the shared definition: only the first instance
    // built from it takes it. Instances of one definition are built side by
    // side while another thread stores the definition again, so the mark is
    // read and changed under the lock the definitions' cache stores them
    // under, and written only while it still has to change. A job without
    // the mark is left as it is: adding the key would change the attribute
    // map's tree while the jobs of running instances look up their own
    // attributes in it without that lock, and no mark already means none.
    std::string mark;
    {
        MutexGuard guard(WKFlowPtrCacheManager::getFlowPtrCacheManager()->definitionLock());
        mark = job->getAttribute("StartPointForTest");
        if (!mark.empty() && mark != "Ignore") {
            job->setAttribute("StartPointForTest", "Ignore");
        }
    }
    if (mark == "Yes") {
        instance->setStartingPoint();
    } else if (mark == "No") {
        instance->setNotStartingPoint();
    }
}

WKEventStateListPtr WKFlowInstance::buildEventStates(const WKEventsDefListType& events,
                                                     const char* operation) {
    if (events.m_eventDefs.empty()) {
        return nullptr;
    }
    auto states = std::make_unique<WKEventStateList>();
    for (const Ref<WKEventDef>& definition : events.m_eventDefs) {
        Ref<WKEventDef> clone = definition != nullptr ? definition->clone() : Ref<WKEventDef>();
        if (clone == nullptr) {
            WKI18NMsg msg(26135, 3);
            logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
            // The states made so far let go of their definitions with the list.
            throw WKCommonException(2, 3);
        }
        modifyEventName(clone);
        states->emplace_back(clone);
    }
    return states;
}

void WKFlowInstance::initialize(bool reload, bool mainForVariables, const std::string&) {
    Ref<WKFlow> flow = getFlow();
    if (flow == nullptr) {
        failMissingItem("WKFlowInstance::initialize", __LINE__, 26179);
    }
    resetTerminalJobInstance();
    updateExitCondition();
    if (reload) {
        m_exceptionHandlers.clear();
        bool rerunHandler = false;
        for (const WKExceptionHandlerPair& pair : flow->getExceptions()) {
            WKExceptionHandler handler(pair.second);
            Ref<WKEventDef> clone = pair.first != nullptr ? pair.first->clone() : Ref<WKEventDef>();
            m_exceptionHandlers.emplace_back(clone, handler);
            rerunHandler = rerunHandler || handler.getAction() == 1;
        }
        for (WKExceptionHandlerPair& pair : m_exceptionHandlers) {
            modifyEventName(pair.first);
        }
        if (rerunHandler) {
            initIterationCounter();
        }
    }
    setShortNameVariable();
    setFullNameVariable();
    WKVariableMgr::getVariableMgr()->processInputVars(mainForVariables, getName(),
                                                      flow->getAttribute("FlowEnvVars"));
    setupJobInstance();
    setupJobArrayInstance();
    setupSubFlowInstance(reload);
    setupFlowArrayInstance();
    resetCompletionCriteria();
    if (isMainFlow()) {
        setMainFlowInstance(this);
    }
}

void WKFlowInstance::setupJobInstance() {
    static const char* const kFn = "WKFlowInstance::setupJobInstance";
    Ref<WKFlow> flow = getFlow();
    std::list<std::string> names;
    flow->getJobNames(names);
    const std::vector<std::string> defined(names.begin(), names.end());
    std::unordered_map<std::string, size_t> definedCount;
    for (const std::string& name : defined) {
        ++definedCount[name];
    }
    const std::string prefix = std::to_string(getId()) + ":";
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::set<std::string> built;
    std::set<std::string> granted;
    for (size_t i = 0; i < defined.size(); ++i) {
        Ref<WKJob> job;
        WKEventsDefListType events;
        flow->getJob(defined[i], job, events);
        if (job == nullptr) {
            failMissingItem(kFn, __LINE__, 26181);
        }
        const std::string scope = itemName(defined[i]);
        const std::string written = afterFirstColon(scope);
        std::string key;
        std::list<std::string> missing;
        int result = variables->substituteVariables(scope, written, key, missing, written, true,
                                                    false, false);
        if (result == WKVariableMgr::kResolved) {
            logMessage(kSource, 9, "%s: Successfully subsituted %s with %s", kFn, written.c_str(),
                       key.c_str());
        } else {
            logMessage(kSource, 9, "%s: Failed to subsitute %s", kFn, written.c_str());
            if (!variables->isDefaultValueEmpty()) {
                throw WKEngineException(2040, 3) << defined[i];
            }
            logMessage(kSource, 7,
                       "%s: After replace non-substitutable variables with empty value, the "
                       "finally substituted string is %s.",
                       kFn, key.c_str());
        }
        // The substituted name must not be another job's name: looked up
        // rather than compared with every name, which would cost the square
        // of the jobs.
        auto same = definedCount.find(key);
        size_t others = same != definedCount.end() ? same->second : 0;
        if (defined[i] == key) {
            --others;
        }
        if (others > 0) {
            throw WKEngineException(2032, 3) << key;
        }
        const std::string fullName = prefix + key;
        logMessage(kSource, 9, "%s: full name of job %s", kFn, fullName.c_str());
        const std::string last = WKUtils::afterLastColon(fullName);
        if (!WKUtils::isValidJobName(last) || !isSafeNamePart(last)) {
            throw WKEngineException(2040, 3) << last;
        }
        const std::string unsafe = unsafeNamePart(fullName);
        if (!unsafe.empty()) {
            throw WKEngineException(2040, 3) << unsafe;
        }
        if (!built.insert(fullName).second) {
            throw WKEngineException(2032, 3) << fullName;
        }
        Ref<WKJobInstance> instance = new WKJobInstance(job, fullName);
        instance->substitutePreSubmitOptions();
        instance->setOwner(jobOwner(job));
        takeStartPointForTest(job, instance);
        checkJobOwnerAccess(instance, granted);
        if (!events.m_eventDefs.empty()) {
            logMessage(kSource, 9, "WKJobInstance::setupJobInstance: adding %d events to job",
                       static_cast<int>(events.m_eventDefs.size()));
        }
        WKEventStateListPtr states = buildEventStates(events, kFn);
        // The handlers the job instance copied from its definition share their
        // definitions with the copy handed out here.
        for (WKExceptionHandlerPair& pair : instance->getExceptionHandlers()) {
            modifyEventName(pair.first);
        }
        m_mJobs[key] =
            std::make_unique<WKJobInstanceInfo>(instance, std::move(states), events.m_CombineType);
        logMessage(kSource, 10, "setupJobInstance: checking for terminal job");
        if (WKKinds::has(job->getExecutionType(), WKKinds::kLinkJob) &&
            !job->getAttribute("ExitCodeValue").empty()) {
            logMessage(kSource, 9, "setupJobInstance: found a terminal node!");
            setHasTerminalNode(true);
        }
    }
}

void WKFlowInstance::setupJobArrayInstance() {
    static const char* const kFn = "WKFlowInstance::setupJobArrayInstance";
    Ref<WKFlow> flow = getFlow();
    std::list<std::string> names;
    flow->getJobArrayNames(names);
    std::set<std::string> granted;
    for (const std::string& name : names) {
        Ref<WKJob> job;
        std::string indexList;
        WKEventsDefListType events;
        flow->getJobArray(name, job, indexList, events);
        if (indexList.empty()) {
            // An array without indexes has nothing to run.
            continue;
        }
        if (job == nullptr) {
            failMissingItem(kFn, __LINE__, 26181);
        }
        Ref<WKJobInstance> instance = new WKJobInstance(job, itemName(name));
        instance->setOwner(jobOwner(job));
        instance->setIndexList(indexList);
        takeStartPointForTest(job, instance);
        checkJobOwnerAccess(instance, granted);
        WKEventStateListPtr states = buildEventStates(events, kFn);
        for (WKExceptionHandlerPair& pair : instance->getExceptionHandlers()) {
            modifyEventName(pair.first);
        }
        m_mJobArrays[name] = std::make_unique<WKJobArrayInstanceInfo>(instance, std::move(states),
                                                                      events.m_CombineType);
    }
}

void WKFlowInstance::setupSubFlowInstance(bool reload) {
    static const char* const kFn = "WKFlowInstance::setupSubFlowInstance";
    Ref<WKFlow> flow = getFlow();
    std::list<std::string> names;
    flow->getSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> definition;
        WKEventsDefListType events;
        flow->getSubFlow(name, definition, events);
        if (definition == nullptr) {
            failMissingItem(kFn, __LINE__, 26179);
        }
        takeOwnerAndUser(*definition, *flow);
        Ref<WKFlowInstance> child = new WKFlowInstance(definition);
        child->setOwner(getOwner());
        if (hasUser()) {
            child->setUser(getUser());
        }
        child->setId(getId());
        child->setName(itemName(name));
        child->setKind(kSubFlow);
        // The child's controller ranks below this one's in the lock order.
        child->setNestingDepth(m_nestingDepth + 1);
        WKEventStateListPtr states = buildEventStates(events, kFn);
        auto record =
            std::make_unique<WKSubFlowInstanceInfo>(child, std::move(states), events.m_CombineType);
        child->setShortNameVariable();
        child->setFullNameVariable();
        std::string key = name;
        insertIndexIntoName(key);
        m_mSubFlows[key] = std::move(record);
        // The whole sub-tree is built before the next sub-flow.
        child->initialize(reload, false, std::string());
    }
}

void WKFlowInstance::setupFlowArrayInstance() {
    static const char* const kFn = "WKFlowInstance::setupFlowArrayInstance";
    Ref<WKFlow> flow = getFlow();
    std::list<std::string> names;
    flow->getFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> definition;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow->getFlowArray(name, definition, first, last, events);
        if (definition == nullptr) {
            failMissingItem(kFn, __LINE__, 26179);
        }
        takeOwnerAndUser(*definition, *flow);
        Ref<WKFlowArrayInstance> array = new WKFlowArrayInstance(definition, first, last);
        array->setOwner(getOwner());
        if (hasUser()) {
            array->setUser(getUser());
        }
        array->setInstanceId(getId());
        array->setName(itemName(name));
        array->setNestingDepth(m_nestingDepth);
        WKEventStateListPtr states = buildEventStates(events, kFn);
        m_mFlowArrays[name] = std::make_unique<WKFlowArrayInstanceInfo>(array, std::move(states),
                                                                        events.m_CombineType);
    }
}

void WKFlowInstance::modifyEventName(const Ref<WKEventDef>& definition) {
    if (definition == nullptr || isRecovering()) {
        // A definition read back from storage is bound already.
        return;
    }
    const int id = getId();
    definition->setInstanceId(id);
    const std::string generator = definition->getGeneratorType();
    std::string text;
    definition->getDefinition(text);
    logMessage(kSource, 10, "%s: EG=\"%s\" for \"%s\"", kModify, generator.c_str(), text.c_str());
    const std::string original = definition->getItemName();
    const std::string prefix = std::to_string(id) + ":";
    const std::string self = getName();

    // Item names of this instance: the id, the index of an element, rebased.
    auto prefixed = [&](bool withIndex) {
        std::string name = prefix + original;
        if (withIndex) {
            insertIndexIntoName(name);
        }
        modifyActivityName(name);
        return name;
    };
    // References in the name after the id resolved in the scope of the name.
    auto substituted = [&](std::string name) {
        WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
        const std::string written = afterFirstColon(name);
        std::string result;
        std::list<std::string> missing;
        if (variables->substituteVariables(name, written, result, missing, written, false, false,
                                           false) == WKVariableMgr::kResolved) {
            logMessage(kSource, 9, "%s: Successfully subsituted %s with %s", kModify,
                       written.c_str(), result.c_str());
            name = prefix + result;
        } else {
            logMessage(kSource, 9, "%s: Failed to subsitute %s", kModify, written.c_str());
            if (variables->isDefaultValueEmpty()) {
                logMessage(kSource, 7,
                           "%s: After replace non-substitutable variables with empty value, the "
                           "finally substituted string is %s.",
                           kModify, result.c_str());
                name = prefix + result;
            }
        }
        logMessage(kSource, 9, "%s: full name of job %s", kModify, name.c_str());
        return name;
    };
    // The flow itself, named in a top-level instance, is this instance.
    auto flowName = [&]() {
        Ref<WKFlow> flow = getFlow();
        if (isMainFlow() &&
            (original == self || (flow != nullptr && original == flow->getName()))) {
            return self;
        }
        return prefixed(false);
    };
    auto proxyDestination = [&]() {
        if (!definition->isProxy()) {
            return false;
        }
        definition->setAttribute("Destination", std::to_string(id));
        return true;
    };

    // What is watched under the item's name as written (prefixed only).
    auto namedAsWritten = [&](const char* orgTag, const char* nameTag) {
        logMessage(kSource, 9, "%s: orgName: %s", orgTag, original.c_str());
        std::string name = prefixed(false);
        definition->setItemName(name);
        logMessage(kSource, 9, "%s: Name: %s", nameTag, name.c_str());
    };
    // An array is named as written; a proxy keeps its name, as the proxies of
    // the other kinds do.
    auto arrayNamed = [&](const char* tag) {
        logMessage(kSource, 9, "%s: orgName: %s", tag, original.c_str());
        if (!proxyDestination()) {
            definition->setItemName(prefixed(false));
        }
        logMessage(kSource, 9, "%s: Name: %s", tag, definition->getItemName().c_str());
    };
    switch (WKKinds::kindOf(generator)) {
        case WKKinds::Kind::kVariable:
            logMessage(kSource, 9, "EG_VARIABLE_TYPE: orgName: %s", original.c_str());
            definition->setItemName(substituted(prefixed(true)));
            break;
        case WKKinds::Kind::kLink:
            namedAsWritten("EG_NULL_TYPE", "EG_NULL_TYPE");
            break;
        case WKKinds::Kind::kVyr:
        case WKKinds::Kind::kManual:
        case WKKinds::Kind::kLocal:
        case WKKinds::Kind::kOtherBatch:
            logMessage(kSource, 9, "EG_JOB_TYPE: orgName: %s", original.c_str());
            if (!proxyDestination()) {
                definition->setItemName(substituted(prefixed(true)));
            }
            logMessage(kSource, 9, "EG_JOB_TYPE: Name: %s", definition->getItemName().c_str());
            break;
        case WKKinds::Kind::kJobArray:
            arrayNamed("EG_JOBARRAY_TYPE");
            break;
        case WKKinds::Kind::kFlow:
            logMessage(kSource, 9, "EG_FLOW_TYPE: orgName: %s", original.c_str());
            if (!proxyDestination()) {
                definition->setItemName(flowName());
            }
            logMessage(kSource, 9, "EG_FLOW_TYPE: Name: %s", definition->getItemName().c_str());
            break;
        case WKKinds::Kind::kJobExcept:
            namedAsWritten("WKJobException", "vWKJobException");
            break;
        case WKKinds::Kind::kFlowExcept: {
            logMessage(kSource, 9, "WKFlowException: orgName: %s", original.c_str());
            logMessage(kSource, 10, "%s fee: orgname=\"%s\", name=\"%s\", isMainFlow? %s", kModify,
                       original.c_str(), self.c_str(), isMainFlow() ? "Y" : "N");
            std::string name = flowName();
            definition->setItemName(name);
            logMessage(kSource, 9, "WKFlowException: Name: %s", name.c_str());
            break;
        }
        case WKKinds::Kind::kJobArrayExcept:
            namedAsWritten("WKJobArrayException", "WKJobArrayException");
            break;
        case WKKinds::Kind::kFlowArray:
            arrayNamed("EG_FLOWARRAY_TYPE");
            break;
        case WKKinds::Kind::kFlowArrayExcept:
            namedAsWritten("WKFlowArrayException", "WKFlowArrayException");
            break;
        default:
            // The other generators name what they watch as written.
            break;
    }
}

void WKFlowInstance::checkJobOwnerAccess(const Ref<WKJobInstance>& job,
                                         std::set<std::string>& granted) {
    if (job == nullptr || !hasUser()) {
        return;
    }
    const std::string owner = job->getOwner();
    if (owner.find("#{") != std::string::npos) {
        // The account is known only once the variable is.
        return;
    }
    if (granted.count(owner) != 0) {
        return;
    }
    // A link of no account is run as no one: the instance's user needs no
    // right for it, whoever triggers the flow.
    if (job->getJob() != nullptr && job->getJob()->runsAsNoAccount(owner)) {
        return;
    }
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(owner, true, false));
    const WKUser user = getUser();
    if (WKSecurityManager::accessCheck(descriptor, user, ACCESS_TRIGGER) != 0) {
        throw WKEngineException(2065, 3) << user.toString() << job->getName() << owner;
    }
    granted.insert(owner);
}

void WKFlowInstance::adoptIdentity(const WKFlowInstance& replaced) {
    setOwner(replaced.getOwner());
    setDraft(true);
    setId(replaced.getId());
    setName(replaced.getName());
    setupBuiltinVariables();
    setupEventVariables();
    initialize(true, true, std::string());
}

bool WKFlowInstance::replaceDefinition(const Ref<WKFlow>& flow) {
    Ref<WKFlowInstance> replacement = WKFlowInstance::create(flow);
    if (replacement == nullptr) {
        failMissingItem("WKFlowInstance::replaceDefinition", __LINE__, 26179);
    }
    // The merge asks the replacement's records under this instance's
    // controller lock: its own controller ranks as this one's, not as a
    // top-level one, which would come before the array this instance is an
    // element of.
    replacement->setNestingDepth(getNestingDepth());
    replacement->adoptIdentity(*this);
    return updateDefinition(flow, replacement);
}
