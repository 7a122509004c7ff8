// Work items by name: in the instance's own maps, and by qualified name
// through its sub-flows and flow array elements; the variables of jobs and
// job arrays; the top of the tree; the flow exception handlers' bookkeeping;
// proxy queries of the scheduler.
#include <memory>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// The record of the name in one map of the instance: none when absent; a
// record that is not there throws WKEngineException 2002.
template <class Record>
Record* ownRecord(WKFlowInstance* instance,
                  WKFlowInstance::RecordMap<Record>& (WKFlowInstance::*mapOf)(),
                  const std::string& name, const char* operation, const char* notFound,
                  bool traceFound) {
    // Record appears in no other parameter, so it is deduced from the member pointer the caller
    // passes. That is why every call spells out the exact map type.
    logMessage(kSource, 7, "%s: Entered ... %s", operation, name.c_str());
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, operation);
        return nullptr;
    }
    auto& map = (instance->*mapOf)();
    auto found = map.find(name);
    // An absent name is an ordinary answer: it is logged and returned as null, and the caller
    // decides whether to search further. A name that is present with a null record throws instead,
    // because then the map itself is inconsistent.
    if (found == map.end()) {
        logMessage(kSource, 10, notFound, operation, name.c_str());
        return nullptr;
    }
    if (found->second == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (traceFound) {
        logMessage(kSource, 7, "%s: Finished ... %s", operation, name.c_str());
    }
    // The caller gets a plain pointer and no ownership. The map keeps the record, so the pointer
    // is good only while its entry stays there.
    return found->second.get();
}

// The log texts of one kind of record look-up by qualified name.
struct LookupTexts {
    // Takes three strings: the operation, the name asked for and the name of the instance that was
    // asked. The other four texts take two, the operation and a name. The tables below fill these
    // fields by position, so order and placeholder count must both match.
    const char* find;
    const char* key;
    const char* notInElement;
    const char* inElement;
    const char* found;
};

// The record of the qualified name in the map of the instance that owns the
// item: tried under the general name as it is, then with the element
// indexes taken out as the item's place in the tree allows.
template <class Record>
Record* findRecord(WKFlowInstanceController& controller, const std::string& name,
                   const char* operation, const LookupTexts& texts,
                   WKFlowInstance::RecordMap<Record>& (WKFlowInstance::*mapOf)()) {
    // This is the instance asked, which can differ from the owner found below. It is used for the
    // trace and for the element test, while the look-up itself runs in the owner's map.
    WKFlowInstance* self = controller.getFlowInstance();
    logMessage(kSource, 7, texts.find, operation, name.c_str(),
               self != nullptr ? self->getName().c_str() : "");
    // Everything before the last colon names the owning flow: for "F:S:J" the owner is "F:S". A
    // name without a colon has no owner part and gives null, even if an item with that plain name
    // exists.
    size_t colon = name.rfind(':');
    if (colon == std::string::npos || self == nullptr) {
        return nullptr;
    }
    // The search for the owner starts at this controller's own instance, so a name that does not
    // begin with that instance's name ends here with null.
    Ref<WKFlowInstance> owner = controller.findSubFlowByNameRecursive(name.substr(0, colon));
    if (owner == nullptr) {
        logMessage(kSource, 7, "%s: parent flow %s not found", operation,
                   name.substr(0, colon).c_str());
        return nullptr;
    }
    auto& map = ((*owner).*mapOf)();
    // Unlike ownRecord, this treats a null record in the map like an absent key and does not
    // throw.
    auto lookUp = [&map](const std::string& key) -> Record* {
        auto found = map.find(key);
        return found == map.end() ? nullptr : found->second.get();
    };
    // Up to three keys are tried, and the first hit wins: the general name as it is, then the name
    // with indexes stripped once, then the result stripped again. Each step works on the previous
    // result, so their order matters.
    std::string general = WKTerminalNodeCompletionCriteria::stripPrefix(name);
    logMessage(kSource, 7, texts.key, operation, general.c_str());
    Record* record = lookUp(general);
    if (record == nullptr) {
        // Without a parenthesis there is no index to take out, so further keys would bring nothing
        // new and the search stops.
        size_t open = general.rfind('(');
        if (open == std::string::npos) {
            logMessage(kSource, 7, texts.notInElement, operation, general.c_str());
            return nullptr;
        }
        // Inside an element (of the instance asked, not of the owner) the
        // last index is the element's own.
        if (self->isFlowArrayElement()) {
            // The name is split at its last parenthesis: "x(2):y(3)" gives "x(2):y" and "(3)".
            // Only the first piece goes through the stripping; the last index is put back
            // unchanged.
            general = stripFlowArrayIndex(general.substr(0, open)) + general.substr(open);
        } else {
            general = stripFlowArrayIndex(general);
        }
        record = lookUp(general);
        if (record == nullptr) {
            // The last attempt. In the element case this strips the whole key, including the final
            // index that was kept the first time.
            general = stripFlowArrayIndex(general);
            record = lookUp(general);
        }
        if (record == nullptr) {
            logMessage(kSource, 7, texts.inElement, operation, general.c_str());
            return nullptr;
        }
    }
    logMessage(kSource, 7, texts.found, operation, general.c_str());
    return record;
}

// Asks every sub-flow, then every element of every flow array, in name and
// index order, until one answers true.
bool askVarsBelow(WKFlowInstance& instance, const char* operation,
                  const WKFlowInstanceController::NestedAsk& ask) {
    const char* found = "%s: successfully get vars info in subflow";
    WKFlowInstanceController::NestedWalk how;
    // The hook changes the text through its reference to the local variable, so the success line
    // can tell an answer from a flow array element from one found in a sub-flow. Both locals must
    // outlive the walk, which they do because askNested is called in this same scope.
    how.afterSubFlows = [&found] { found = "%s: sucessfully get vars info in flow array element"; };
    if (WKFlowInstanceController::askNested(instance, ask, how)) {
        logMessage(kSource, 10, found, operation);
        return true;
    }
    logMessage(kSource, 9, "%s: can not find job in any of the subflows", operation);
    return false;
}

// The variables of one batch job into the three tables; an id already there
// keeps its first entry.
void addVariables(const WKJobInstance& job, WKFlowInstanceController::VarsTable& user,
                  WKFlowInstanceController::VarsTable& environment,
                  WKFlowInstanceController::VarsTable& global) {
    int id = job.getJobId();
    // The three insertions are independent: an id already in one table is left alone there but is
    // still added to the others if they lack it.
    user.emplace(id, job.getUserVariables());
    environment.emplace(id, job.getEnvVariables());
    global.emplace(id, job.getGlobalVariables());
}
}  // namespace

WKWorkItemInfo* WKFlowInstanceController::getInfoByName(WKWorkItemInfo::Kind kind,
                                                        const std::string& name) {
    WKFlowInstance* instance = getFlowInstance();
    // Each case reads the map whose record type belongs to that kind. The typed getters below rely
    // on this pairing when they cast the base pointer back down, so changing a case here also
    // means changing its getter.
    switch (kind) {
        case WKWorkItemInfo::Kind::kJob:
            // Jobs are the one kind whose successful look-up writes no "Finished" trace line,
            // hence the false at the end.
            return ownRecord(instance,
                             static_cast<WKFlowInstance::JobMap& (WKFlowInstance::*)()>(
                                 &WKFlowInstance::getJobMap),
                             name, "WKFlowInstanceController::getJobInfoByName",
                             "%s: could not find job with name %s", false);
        case WKWorkItemInfo::Kind::kJobArray:
            return ownRecord(instance,
                             static_cast<WKFlowInstance::JobArrayMap& (WKFlowInstance::*)()>(
                                 &WKFlowInstance::getJobArrayMap),
                             name, "WKFlowInstanceController::getJobArrayInfoByName",
                             "%s: could not find job array with name %s", true);
        case WKWorkItemInfo::Kind::kSubFlow:
            return ownRecord(instance,
                             static_cast<WKFlowInstance::SubFlowMap& (WKFlowInstance::*)()>(
                                 &WKFlowInstance::getSubFlowMap),
                             name, "WKFlowInstanceController::getSubFlowInfoByName",
                             "%s: could not find subflow  with name %s", true);
        case WKWorkItemInfo::Kind::kFlowArray:
            // Leaves the switch for the look-up after it, so the function returns on every path. A
            // kind matching none of the cases would also end up in the flow array map.
            break;
    }
    return ownRecord(instance,
                     static_cast<WKFlowInstance::FlowArrayMap& (WKFlowInstance::*)()>(
                         &WKFlowInstance::getFlowArrayMap),
                     name, "WKFlowInstanceController::getFlowArrayInfoByName",
                     "%s: could not find flow array with name %s", true);
}

WKJobInstanceInfo* WKFlowInstanceController::getJobInfoByName(const std::string& name) {
    // The downcast is valid because kJob is answered from the job map alone; a null result stays
    // null through the cast.
    return static_cast<WKJobInstanceInfo*>(getInfoByName(WKWorkItemInfo::Kind::kJob, name));
}

WKJobArrayInstanceInfo* WKFlowInstanceController::getJobArrayInfoByName(const std::string& name) {
    return static_cast<WKJobArrayInstanceInfo*>(
        getInfoByName(WKWorkItemInfo::Kind::kJobArray, name));
}

WKSubFlowInstanceInfo* WKFlowInstanceController::getSubFlowInfoByName(const std::string& name) {
    return static_cast<WKSubFlowInstanceInfo*>(getInfoByName(WKWorkItemInfo::Kind::kSubFlow, name));
}

WKFlowArrayInstanceInfo* WKFlowInstanceController::getFlowArrayInfoByName(const std::string& name) {
    return static_cast<WKFlowArrayInstanceInfo*>(
        getInfoByName(WKWorkItemInfo::Kind::kFlowArray, name));
}

Ref<WKJobInstance> WKFlowInstanceController::getJobPtrByName(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::getJobPtrByName";
    logMessage(kSource, 7, "%s: Entered ... %s", kFn, name.c_str());
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return Ref<WKJobInstance>();
    }
    auto found = instance->getJobMap().find(name);
    if (found == instance->getJobMap().end()) {
        WKI18NMsg message(26133, 4);
        message << name;
        logMessage(kSource, 10, "%s: %s", kFn, message.getText().c_str());
        return Ref<WKJobInstance>();
    }
    // A name with an empty record is an error, as in ownRecord. A record whose job instance is not
    // set is no error: it yields a null reference, which callers cannot tell from an unknown name.
    if (found->second == nullptr) {
        throw WKEngineException(2002, 3);
    }
    return found->second->m_jobInstance;
}

std::string WKFlowInstanceController::getDepWorkItemShortName(const Ref<WKEventDef>& definition) {
    // No definition gives an empty name rather than an error.
    if (definition == nullptr) {
        return std::string();
    }
    std::string itemName = definition->getItemName();
    logMessage(kSource, 8, "%s: looking for %s",
               "WKFlowInstanceController::getDepWorkItemShortName()", itemName.c_str());
    return getShortName(itemName);
}

bool WKFlowInstanceController::getJobVarsInfo(const std::string& name, VarsTable& user,
                                              VarsTable& environment, VarsTable& global) {
    static const char* const kFn = "WKFlowInstanceController::getJobVarsInfo";
    MutexGuard guard(m_lock);
    // The instance is held by a counted reference for the whole call, since the walk below goes on
    // using it after the own look-up.
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    // The own map is asked first and ends the search on a hit. A null result, including a record
    // without a job instance, sends the question to the nested flows.
    Ref<WKJobInstance> job = getJobPtrByName(name);
    if (job != nullptr) {
        addVariables(*job, user, environment, global);
        return true;
    }
    logMessage(kSource, 10, "%s: could not find pointer for <%s>", kFn, name.c_str());
    // The same three tables are handed down, so an answer from any depth lands directly in the
    // caller's tables.
    return askVarsBelow(*instance, kFn, [&](WKFlowInstance& nested) {
        return nested.getJobVarsInfo(name, user, environment, global) != 0;
    });
}

bool WKFlowInstanceController::getJobArrayVarsInfo(const std::string& name, VarsTable& user,
                                                   VarsTable& environment, VarsTable& global,
                                                   bool stripIndexes) {
    static const char* const kFn = "WKFlowInstanceController::getJobArrayVarsInfo";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    // Stripping affects only this look-up in the own map. The nested flows further down are asked
    // with the name exactly as it was given.
    WKJobArrayInstanceInfo* record =
        getJobArrayInfoByName(stripIndexes ? stripFlowArrayIndex(name) : name);
    if (record != nullptr) {
        // One array record can hold several submissions, and each adds its own entries under its
        // job id. Empty slots are skipped.
        for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
            if (submission != nullptr) {
                addVariables(*submission, user, environment, global);
            }
        }
        // Finding the record is enough for true, even when it holds no submission and the tables
        // stay as they were. The nested flows are then not asked.
        return true;
    }
    return askVarsBelow(*instance, kFn, [&](WKFlowInstance& nested) {
        return nested.getJobArrayVarsInfo(name, user, environment, global) != 0;
    });
}

void WKFlowInstanceController::setMainFlowInstance(WKFlowInstance* mainInstance) {
    MutexGuard guard(m_lock);
    // Stored before the instance is checked, so the pointer is set even when the instance is
    // already gone. It is a plain pointer and keeps nothing alive.
    m_mainFlowInstance.store(mainInstance);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return;
    }
    // Parents before children: each nested controller is locked inside ours.
    auto pass = [mainInstance](const std::string&, WKWorkItemInfo* record) {
        // A nested record without its item stops the pass with an exception. Flows visited before
        // it keep the new main instance, as nothing is rolled back.
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        if (record->kind() == WKWorkItemInfo::Kind::kSubFlow) {
            static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance->setMainFlowInstance(
                mainInstance);
        } else {
            // Correct only because this pass is run over sub-flows and flow arrays and no other
            // kind; the cast does not check. Using it for another kind would need a branch of its
            // own.
            static_cast<WKFlowArrayInstanceInfo*>(record)->m_flowArrayInstance->setMainFlowInstance(
                mainInstance);
        }
        return true;
    };
    instance->forEachRecord(WKWorkItemInfo::Kind::kSubFlow, pass);
    instance->forEachRecord(WKWorkItemInfo::Kind::kFlowArray, pass);
}

WKFlowInstance* WKFlowInstanceController::getMainFlowInstance() const {
    // Reads the pointer with a load and without taking m_lock, so it can be called from code that
    // holds other locks without adding to the lock order.
    return m_mainFlowInstance.load();
}

void WKFlowInstanceController::updateHandlerInfo(const Ref<WKEventDef>& definition, int count) {
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr || definition == nullptr) {
        return;
    }
    // Iterated by reference so that the count reaches the instance's own list. The loop does not
    // stop at the first match: every handler whose definition equals the given one receives the
    // same count.
    for (WKExceptionHandlerPair& pair : instance->getExceptionHandlers()) {
        if (pair.first != nullptr && pair.first->equals(definition.get())) {
            logMessage(kSource, 8,
                       "WKFlowInstanceController::updateHandlerInfo: set flow retry for %s: %d",
                       instance->getName().c_str(), count);
            pair.second.setRetryCount(count);
        }
    }
}

void WKFlowInstanceController::updateExceptionHandlers(const WKExceptionHandlerList& handlers) {
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return;
    }
    // Copied first: the list given may be the instance's own.
    WKExceptionHandlerList copies = cloneExceptionHandlers(handlers);
    // The swap installs the finished copy in one step, so a failure while cloning leaves the old
    // handlers untouched. The old list moves into the local variable and is destroyed before the
    // guard, declared earlier, releases the lock.
    instance->getExceptionHandlers().swap(copies);
}

void WKFlowInstanceController::copyMissingAttributes(const Ref<WKEvent>& event,
                                                     const Ref<WKEventDef>& awaited) {
    if (event == nullptr || event->getEventDef() == nullptr || awaited == nullptr) {
        return;
    }
    // The definition changed below is the one belonging to the event itself; the awaited
    // definition is only read.
    const Ref<WKEventDef>& arrived = event->getEventDef();
    std::list<std::string> names;
    awaited->getAttributeNames(names);
    for (const std::string& name : names) {
        // An empty value counts as missing, and a value that arrived is never overwritten. With
        // a=1 and b=2 awaited and only a=5 arrived, the result is a=5 and b=2. Attributes that
        // only the arrived definition has are left as they are.
        if (arrived->getAttribute(name).empty()) {
            arrived->setAttribute(name, awaited->getAttribute(name));
        }
    }
}

Ref<WKFlowInstance> WKFlowInstanceController::findSubFlowByNameRecursive(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::findSubFlowByNameRecursive";
    // The lock has to be re-entrant. For a sub-flow step this method calls findSubFlowInfoByName,
    // which goes through findRecord back into this method on the same controller while the lock is
    // held.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return Ref<WKFlowInstance>();
    }
    std::string self = instance->getName();
    logMessage(kSource, 9, "%s: entered, name <%s>, thisName <%s>", kFn, name.c_str(),
               self.c_str());
    // Names are fully qualified, so an instance can only lead to names that start with its own. A
    // name shorter than that fails here too, which keeps the character access further down within
    // bounds.
    if (name.compare(0, self.size(), self) != 0) {
        logMessage(kSource, 9, "%s: not found: <%s> does not start with <%s>", kFn, name.c_str(),
                   self.c_str());
        return Ref<WKFlowInstance>();
    }
    // An exact match returns the instance itself. This also ends the inner call made for a
    // sub-flow step: looking up "F:S" in F first asks for the owner "F", which is answered here.
    if (name.size() == self.size()) {
        logMessage(kSource, 9, "%s: done", kFn);
        return instance;
    }
    // Guards against names that merely share a beginning: for instance "F1" and the name "F10:J"
    // the prefix fits, but the next character is '0' and not a colon.
    if (name[self.size()] != ':') {
        logMessage(kSource, 9, "%s: not found, name mismatch", kFn);
        return Ref<WKFlowInstance>();
    }
    // Cuts the name after the next segment, still fully qualified. In instance "F", the name
    // "F:S:T" gives the child "F:S". With no further colon the search returns npos and the child
    // is the whole name.
    std::string child = name.substr(0, name.find(':', self.size() + 1));
    int index = 0;
    try {
        index = WKFlowArrayInstance::getIndexFromName(child, self.size(), child.size());
    } catch (const WKEngineException&) {
        // A segment whose index cannot be read is not an error here; it is handled as a plain
        // sub-flow name. Zero therefore means "no element index" in the test below.
        index = 0;
    }
    Ref<WKFlowInstance> next;
    // For a child "F:A(2)" with index 2, the array is looked up under the name made from "F:A",
    // and its element 2 becomes the next instance. An array that is not found leaves next null.
    if (index != 0) {
        std::string arrayName =
            WKTerminalNodeCompletionCriteria::stripPrefix(child.substr(0, child.rfind('(')));
        Ref<WKFlowArrayInstance> array = instance->findFlowArrayByGeneralName(arrayName);
        if (array != nullptr) {
            next = array->getElement(index);
        }
    } else {
        WKSubFlowInstanceInfo* record = findSubFlowInfoByName(child);
        if (record != nullptr) {
            next = record->m_flowInstance;
        }
    }
    if (next == nullptr) {
        logMessage(kSource, 9, "%s: not found", kFn);
        return Ref<WKFlowInstance>();
    }
    logMessage(kSource, 9, "%s: finished. found %s, continuing", kFn, child.c_str());
    // The last segment has been reached, so the result is returned without asking the child's
    // controller again.
    if (child == name) {
        logMessage(kSource, 9, "%s: found %s.", kFn, next->getName().c_str());
        return next;
    }
    // The child's controller is locked inside ours: parents before children.
    return next->findSubFlowByNameRecursive(name);
}

WKJobInstanceInfo* WKFlowInstanceController::findJobInfoByNameRecursive(const std::string& name) {
    static const LookupTexts kTexts = {"%s: find job %s in %s", "%s: finding job info, key %s",
                                       "%s: not in element, job %s not found",
                                       "%s: in element but job not found. gName %s",
                                       "%s: job %s found"};
    // Searches by qualified name through the tree, whereas getJobInfoByName reads only the
    // instance's own map with the name as given.
    return findRecord(
        *this, name, "WKFlowInstanceController::findJobInfoByNameRecursive", kTexts,
        static_cast<WKFlowInstance::JobMap& (WKFlowInstance::*)()>(&WKFlowInstance::getJobMap));
}

WKJobArrayInstanceInfo* WKFlowInstanceController::findJobArrayInfoByNameRecursive(
    const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find job array %s in %s", "%s: finding jobarray info, key %s",
        "%s: not in element, jobarray %s not found",
        "%s: in element but jobarray not found. gName %s", "%s: job array %s found."};
    return findRecord(*this, name, "WKFlowInstanceController::findJobArrayInfoByNameRecursive",
                      kTexts,
                      static_cast<WKFlowInstance::JobArrayMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getJobArrayMap));
}

std::string WKFlowInstanceController::getRangeIndexList(const std::string& name) {
    Ref<WKJobInstance> submission = findArraySubmission(name);
    // An empty string is returned when the submission does not exist, so callers cannot use it to
    // tell that case from an empty index list.
    return submission != nullptr ? submission->getIndexList() : std::string();
}

Ref<WKJobInstance> WKFlowInstanceController::findArraySubmission(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::findArraySubmission";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return Ref<WKJobInstance>();
    }
    // The part before the last '%' names the job array and the whole name identifies the
    // submission. For "F:A%3" the record of "F:A" is looked up, then the submission called exactly
    // "F:A%3" is sought in it.
    size_t percent = name.rfind('%');
    if (percent == std::string::npos) {
        return Ref<WKJobInstance>();
    }
    // This look-up takes the same lock again through findSubFlowByNameRecursive, another place
    // that needs it to be re-entrant.
    WKJobArrayInstanceInfo* record = findJobArrayInfoByNameRecursive(name.substr(0, percent));
    if (record == nullptr) {
        return Ref<WKJobInstance>();
    }
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        // The comparison is exact and uses the full name; no indexes are stripped here as they are
        // in the record look-up.
        if (submission != nullptr && submission->getName() == name) {
            return submission;
        }
    }
    return Ref<WKJobInstance>();
}

std::set<int> WKFlowInstanceController::startedElements(const std::string& submissionName) {
    MutexGuard guard(m_lock);
    // The indexes are collected into a set of their own, so the caller can keep using the result
    // after the lock is released. An unknown array or a name without '%' gives an empty set.
    std::set<int> started;
    Ref<WKFlowInstance> instance = holdOwner();
    size_t percent = submissionName.rfind('%');
    if (instance == nullptr || percent == std::string::npos) {
        return started;
    }
    WKJobArrayInstanceInfo* record =
        findJobArrayInfoByNameRecursive(submissionName.substr(0, percent));
    if (record == nullptr) {
        return started;
    }
    // Walks all elements held by the array record; the submission name served only to find that
    // record.
    for (const auto& element : record->m_mElements) {
        const int state = element.second.m_state;
        // Judged by the present state alone: 0, Waiting and WaitSuspended are left out, and any
        // other state counts as started. A state added later would count as started unless it is
        // excluded here.
        if (state != 0 && state != WKJobState::Waiting && state != WKJobState::WaitSuspended) {
            started.insert(element.first);
        }
    }
    return started;
}

WKSubFlowInstanceInfo* WKFlowInstanceController::findSubFlowInfoByName(const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find subflow %s in %s", "%s: finding subflow info, key %s",
        "%s: not in element, subflow %s not found",
        "%s: in element but subflow not found. gName %s", "%s: subflow %s found."};
    // Also the step findSubFlowByNameRecursive uses to go one level down. The two call each other,
    // and this ends because the owner asked for is one segment shorter than the name.
    return findRecord(*this, name, "WKFlowInstanceController::findSubFlowInfoByName", kTexts,
                      static_cast<WKFlowInstance::SubFlowMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getSubFlowMap));
}

WKFlowArrayInstanceInfo* WKFlowInstanceController::findFlowArrayInfoByName(
    const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find flow array %s in %s", "%s: finding flowarray info, key %s",
        "%s: not in element, flowarray %s not found",
        "%s: in element but flowarray not found. gName %s", "%s: flowarray %s found."};
    return findRecord(*this, name, "WKFlowInstanceController::findFlowArrayInfoByName", kTexts,
                      static_cast<WKFlowInstance::FlowArrayMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getFlowArrayMap));
}

bool WKFlowInstanceController::hasProxyFor(const std::string& location, std::string& found) {
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    // A finished instance answers no, whatever its flow definition contains, and the output string
    // is left untouched.
    if (instance == nullptr || instance->isFinished()) {
        return false;
    }
    Ref<WKFlow> flow = instance->getFlow();
    return flow != nullptr && flow->hasProxyFor(location, found);
}

void WKFlowInstanceController::getProxyDependants(std::list<ProxyDependant>& dependants,
                                                  const std::string& location) {
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    // For a finished or vanished instance the list is left as the caller passed it, so no result
    // and no matching dependants look the same.
    if (instance == nullptr || instance->isFinished()) {
        return;
    }
    Ref<WKFlow> flow = instance->getFlow();
    if (flow != nullptr) {
        // The instance id goes along with the query, and the event definition starts out as a null
        // reference.
        flow->collectProxyDependants(dependants, location, instance->getId(), Ref<WKEventDef>());
    }
}
