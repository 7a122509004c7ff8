// A changed flow definition for a running instance: the instance keeps its
// identity, its history and the runs of the items both definitions have,
// takes what the new definition says of them, loses (killed) the items the
// new one no longer has and adopts the items only the new one has.
#include <functional>
#include <list>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobArrayEventGenerator.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKActivityExceptionWatch.h"
#include "instance/WKFlowArrayExceptionHandlers.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowExceptionHandlers.h"
#include "instance/WKFlowExceptionWatch.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayExceptionHandlers.h"
#include "instance/WKJobArrayExceptionWatch.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobExceptionHandlers.h"
#include "instance/WKJobExceptionWatch.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// A copy of the definition, or catalogue message 26135 and WKCommonException 2.
Ref<WKEventDef> copyOf(const Ref<WKEventDef>& definition, const char* operation) {
    Ref<WKEventDef> copy = definition != nullptr ? definition->clone() : Ref<WKEventDef>();
    if (copy == nullptr) {
        WKI18NMsg message(26135, 3);
        logMessage(kSource, 3, "%s: %s", operation, message.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return copy;
}

bool sameEvent(const WKEventState& a, const WKEventState& b) {
    return a.m_eventDef != nullptr && b.m_eventDef != nullptr &&
           a.m_eventDef->getGeneratorType() == b.m_eventDef->getGeneratorType() &&
           a.m_eventDef->equals(b.m_eventDef.get());
}

std::string textOf(const Ref<WKEventDef>& definition) {
    return definition != nullptr ? definition->toString() : std::string();
}

// Logs message 26128 for a record without its item; the merge of that kind
// stops there.
bool missing(const std::string& name) {
    WKI18NMsg message(26128, 3);
    message << name;
    logMessage(kSource, 3, "WKFlowInstanceController: %s", message.getText().c_str());
    return true;
}

// Every awaited event of every item of the new tree can be copied; checked
// before the running instance is touched.
void checkCopies(WKFlowInstance& fresh, const char* operation) {
    auto check = [operation](const WKEventStateListPtr& events) {
        if (events == nullptr) {
            return;
        }
        for (const WKEventState& state : *events) {
            (void)copyOf(state.m_eventDef, operation);
        }
    };
    WKFlowInstanceController::walkItems(
        fresh, [&](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
            if (record == nullptr) {
                return;
            }
            check(record->m_pEvents);
            if (kind == WKWorkItemInfo::Kind::kSubFlow) {
                const Ref<WKFlowInstance>& sub =
                    static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance;
                if (sub != nullptr) {
                    checkCopies(*sub, operation);
                }
            }
        });
}

// The generator registered as "flowarray_except" when it is the flow array
// exception generator; otherwise none.
Ref<WKActivityExceptionWatch> flowArrayExceptions() {
    return WKGeneratorLookup::ofClass<WKActivityExceptionWatch>(WKKinds::kFlowArrayExcept);
}

// The element list of a start point a test definition asks for.
std::list<std::string> startPointElements(const std::string& attribute) {
    std::list<std::string> elements;
    if (attribute == "ALL" || attribute == "FAILED") {
        elements.push_back(attribute);
    } else {
        WKUtils::parseArrayElements(attribute, elements);
    }
    return elements;
}

// The hold a new job definition asks for: "OnHoldForTest" or "OnHold" "Yes"
// holds, "OnHoldForTest" "No" releases, anything else leaves it.
void applyHold(const Ref<WKJobInstance>& job, const Ref<WKJob>& definition) {
    if (definition == nullptr) {
        return;
    }
    const std::string forTest = definition->getAttribute("OnHoldForTest");
    if (forTest == "Yes" || definition->getAttribute("OnHold") == "Yes") {
        job->hold();
    } else if (forTest == "No") {
        job->release();
    }
}

// The instance's maps are keyed by the item's name without the instance id.
std::string keyOf(const std::string& name, bool stripIndexes) {
    std::string key = WKTerminalNodeCompletionCriteria::stripPrefix(name);
    return stripIndexes ? stripFlowArrayIndex(key) : key;
}
}  // namespace

void WKFlowInstanceController::removeItems(WKWorkItemInfo::Kind kind, WKFlowInstance& instance,
                                           const std::vector<std::string>& removed,
                                           const char* kFn) {
    for (const std::string& name : removed) {
        WKWorkItemInfo* record = instance.findRecord(kind, name);
        if (record == nullptr) {
            logMessage(kSource, 7, "%s: Trying to delete [%s] but it wasn't found.", kFn,
                       name.c_str());
            continue;
        }
        cleanupItem(kind, record, true, true);
        deleteEventList(std::move(record->m_pEvents));
        (void)instance.takeRecord(kind, name);
    }
}

bool WKFlowInstanceController::updateDefinition(const Ref<WKFlow>& flow,
                                                const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateDefinition";
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    if (fresh == nullptr) {
        return false;
    }
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    logMessage(kSource, 8, "%s: Entering...", kFn);
    // What can refuse the merge is asked before the first change, so that a
    // refusal leaves the instance as it was, on its old definition.
    checkCopies(*fresh, kFn);
    // A new job array needs the job array generator.
    fresh->forEachRecord(
        WKWorkItemInfo::Kind::kJobArray, [this](const std::string&, WKWorkItemInfo* record) {
            if (record == nullptr || !record->hasItem() ||
                findJobArrayInfoByNameRecursive(record->itemName()) != nullptr) {
                return true;
            }
            (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>(
                WKKinds::kJobArray, "WKFlowInstanceController::updateJobArrayInfo", __LINE__);
            return false;
        });
    instance->setFlow(flow);
    instance->setFlowTag(fresh->getFlowTag());
    instance->setHasTerminalNode(fresh->hasTerminalNode());
    instance->setFlowWorkDir(fresh->getFlowWorkDir());
    instance->setInputData(fresh->getInputData());
    instance->setOutputData(fresh->getOutputData());
    // Every kind in walk order, each whatever the one before answered.
    bool changed = false;
    for (int kind = 0; kind < WKWorkItemInfo::kKinds; ++kind) {
        changed = updateItems(static_cast<WKWorkItemInfo::Kind>(kind), fresh) || changed;
    }
    m_itemIndex.invalidate();
    // An instance whose run has ended runs nothing a rerun may still be
    // refused for: the start of a rerun submits what the rerun reset. A
    // refresh goes on where the run stopped, with the jobs that did not end
    // Done. Those that did were handed over in that run, which a copy read
    // back from its file no longer knows: submitted here, they would run
    // once more.
    WKFlowInstance* top = getMainFlowInstance();
    const WKFlowInstance& owner = top != nullptr ? *top : *instance;
    if (!owner.isFinished()) {
        submitReadyJobs();
    } else if (owner.resumesOnMerge()) {
        submitReadyJobs(true);
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
    return changed;
}

void WKFlowInstanceController::updateEventList(WKEventStateListPtr& running,
                                               const WKEventStateList* fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateEventList";
    m_itemIndex.invalidate();
    if (running == nullptr && fresh == nullptr) {
        logMessage(kSource, 10, "%s: Event are null for both old and new definition", kFn);
        return;
    }
    WKEventStateList removed;
    WKEventStateList added;
    if (running == nullptr) {
        logMessage(kSource, 10,
                   "%s: Old events list is null, adding new events from new definition.", kFn);
        running = std::make_unique<WKEventStateList>();
        for (const WKEventState& state : *fresh) {
            added.emplace_back(copyOf(state.m_eventDef, kFn));
        }
    } else if (fresh == nullptr) {
        logMessage(kSource, 10, "%s: New events list is null, remove all events in old list.", kFn);
        removed.splice(removed.end(), *running);
    } else {
        for (auto it = running->begin(); it != running->end();) {
            bool kept = false;
            for (const WKEventState& candidate : *fresh) {
                kept = kept || sameEvent(*it, candidate);
            }
            auto next = std::next(it);
            if (kept) {
                logMessage(kSource, 7, "%s: keep event %s", kFn, textOf(it->m_eventDef).c_str());
            } else {
                logMessage(kSource, 7, "%s: delete event %s", kFn, textOf(it->m_eventDef).c_str());
                removed.splice(removed.end(), *running, it);
            }
            it = next;
        }
        for (const WKEventState& candidate : *fresh) {
            bool known = false;
            for (const WKEventState& state : *running) {
                known = known || sameEvent(state, candidate);
            }
            if (!known) {
                logMessage(kSource, 7, "%s: add event %s", kFn,
                           textOf(candidate.m_eventDef).c_str());
                added.emplace_back(copyOf(candidate.m_eventDef, kFn));
            }
        }
    }
    for (const WKEventState& state : removed) {
        logMessage(kSource, 10, "%s: remove old event %s", kFn, textOf(state.m_eventDef).c_str());
    }
    unregisterEvents(&removed);
    subscribeDependencyEvents(&added);
    running->splice(running->end(), added);
}

// What a merge does differently for each kind of item: how the new tree's
// record of a running item is found, what the running item takes from it,
// whether the running instance already has an item of the new tree, and how
// an item only the new tree has is entered and registered. The walk over the
// records, the event lists and the removals are the same for every kind and
// stay in updateItems.
class WKFlowInstanceController::ItemMerge {
  public:
    class Job;
    class JobArray;
    class SubFlow;
    class FlowArray;
    static std::unique_ptr<ItemMerge> of(WKWorkItemInfo::Kind kind,
                                         WKFlowInstanceController& controller,
                                         const Ref<WKFlowInstance>& instance, WKFlowInstance& fresh,
                                         const char* kFn);

    virtual ~ItemMerge() = default;
    // A flow array record without its array is passed over; every other
    // record without its item stops the merge of its kind.
    virtual bool passesEmptyRecord() const { return false; }
    // The new tree's record of the running item; none when the new
    // definition no longer has it.
    virtual WKWorkItemInfo* counterpart(WKWorkItemInfo& record) = 0;
    // What the running item takes from the new tree's record, once its
    // awaited events and their combination have been merged; whether items
    // were added to or taken from the tree below it (a sub-flow's or the
    // elements' of a flow array).
    virtual bool refresh(WKWorkItemInfo& record, WKWorkItemInfo& replacement) = 0;
    // Whether the running instance already has the new tree's item.
    virtual bool present(WKWorkItemInfo& candidate) = 0;
    // Enters a record of the new tree's item in the running instance, its
    // events fresh, and registers it; the entered record.
    virtual WKWorkItemInfo* adopt(WKWorkItemInfo& candidate) = 0;

    ItemMerge(WKFlowInstanceController& controller, const Ref<WKFlowInstance>& instance,
              WKFlowInstance& fresh, const char* kFn)
        : m_controller(controller), m_instance(instance), m_fresh(fresh), m_kFn(kFn) {}

  protected:
    // A record of the candidate's kind, for the same item, with fresh
    // awaited events, entered under the key.
    template <class Record, class Item>
    Record* enter(const Item& item, const WKWorkItemInfo& candidate, bool stripIndexes) {
        auto record = std::make_unique<Record>(item, buildEventList(candidate.m_pEvents.get()),
                                               candidate.m_CombineType);
        Record* made = record.get();
        m_instance->putRecord(keyOf(item->getName(), stripIndexes), std::move(record));
        return made;
    }

    // What a job or job array takes of its new definition beside the
    // definition itself: its start point (set; marked by index through the
    // main instance, mark(top, key, position, user, elements), when the test
    // definition names elements; or unset) and its hold.
    using StartPointMark =
        std::function<void(WKFlowInstance& top, const std::string& key, int position,
                           const WKUser& user, const std::list<std::string>& elements)>;
    void refreshStartPoint(const Ref<WKJobInstance>& job, const WKJobInstance& newJob,
                           const Ref<WKJob>& definition, const StartPointMark& mark) {
        if (newJob.isStartingPoint()) {
            const std::string indexes =
                definition != nullptr ? definition->getAttribute("StartPointIndexForTest") : "";
            WKFlowInstance* top = m_controller.getMainFlowInstance();
            if (indexes.empty() || top == nullptr) {
                job->setStartingPoint();
            } else {
                mark(*top, keyOf(job->getName(), false),
                     static_cast<int>(top->getFlow()->getName().size()) + 1,
                     WKUser(job->getOwner()), startPointElements(indexes));
            }
        } else if (newJob.isNotStartingPoint()) {
            job->unsetStartingPoint();
        }
        applyHold(job, definition);
    }

    // A sub-flow or flow array watched again: its handlers entered anew
    // around takeHandlers (which gives it the new definition's), and its
    // activity entered afresh with the record's awaited events.
    template <class Handlers, class Exceptions, class Item>
    static void watchAgain(Handlers* handlers, const Ref<Exceptions>& exceptions,
                           const Ref<Item>& item, const WKWorkItemInfo& record,
                           const std::function<void()>& takeHandlers) {
        const std::string name = item->getName();
        if (handlers != nullptr) {
            handlers->unregisterHandlers(name);
        }
        takeHandlers();
        if (handlers != nullptr) {
            handlers->registerHandlers(item);
        }
        if (exceptions != nullptr) {
            exceptions->unregisterActivity(name);
            exceptions->registerActivity(name, record.m_pEvents.get(), record.m_CombineType);
        }
    }

    WKFlowInstanceController& m_controller;
    const Ref<WKFlowInstance>& m_instance;
    WKFlowInstance& m_fresh;
    const char* const m_kFn;
};

class WKFlowInstanceController::ItemMerge::Job final : public ItemMerge {
  public:
    using ItemMerge::ItemMerge;

    WKWorkItemInfo* counterpart(WKWorkItemInfo& record) override {
        WKJobInstanceInfo* replacement =
            m_fresh.findJobInfoByNameRecursive(own(record).m_jobInstance->getName());
        return replacement != nullptr && replacement->m_jobInstance != nullptr ? replacement
                                                                               : nullptr;
    }

    bool refresh(WKWorkItemInfo& running, WKWorkItemInfo& other) override {
        WKJobInstanceInfo& record = own(running);
        WKJobInstanceInfo& replacement = own(other);
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        const Ref<WKJobInstance>& newJob = replacement.m_jobInstance;
        Ref<WKJob> definition = newJob->getJob();
        job->setJob(definition);
        refreshStartPoint(job, *newJob, definition,
                          [](WKFlowInstance& top, const std::string& key, int position,
                             const WKUser& user, const std::list<std::string>& elements) {
                              top.setJobAsRerunStartPoint(key, position, user, elements);
                          });
        // The job is entered afresh before its handlers register their
        // timed exceptions again: the other way round, unregisterJob would
        // drop the handlers' new Overrun and Underrun watches.
        if (m_exceptions != nullptr && !job->isOnHold()) {
            m_exceptions->unregisterJob(job->getName());
            m_exceptions->registerJob(job->getName(), record.m_pEvents.get(), record.m_CombineType);
        }
        if (WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get()) {
            handlers->unregisterHandlers(job->getName());
            // The new instance's copies name this run's items; the
            // definition's own name the flow's.
            job->setExceptionHandlers(newJob->getExceptionHandlers());
            handlers->registerHandlers(m_instance, &record);
        }
        return false;
    }

    bool present(WKWorkItemInfo& candidate) override {
        return m_controller.findJobInfoByNameRecursive(own(candidate).m_jobInstance->getName()) !=
               nullptr;
    }

    WKWorkItemInfo* adopt(WKWorkItemInfo& candidate) override {
        const Ref<WKJobInstance>& job = own(candidate).m_jobInstance;
        WKJobInstanceInfo* made = enter<WKJobInstanceInfo>(job, candidate, false);
        if (m_exceptions != nullptr && !job->isOnHold()) {
            m_exceptions->registerJob(job->getName(), made->m_pEvents.get(), made->m_CombineType);
        }
        if (!(m_instance->isRecovering() && m_controller.rerunSet())) {
            if (WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get()) {
                handlers->registerHandlers(m_instance, made);
            }
            (void)m_controller.subscribeJobEvents(job->getName(), job);
        }
        if (m_instance->isRecovering() && m_exceptions != nullptr) {
            m_exceptions->updateJob(job);
        }
        return made;
    }

  private:
    static WKJobInstanceInfo& own(WKWorkItemInfo& record) {
        return static_cast<WKJobInstanceInfo&>(record);
    }

    Ref<WKJobExceptionWatch> m_exceptions =
        WKGeneratorLookup::ofClass<WKJobExceptionWatch>(WKKinds::kJobExcept);
};

class WKFlowInstanceController::ItemMerge::JobArray final : public ItemMerge {
  public:
    using ItemMerge::ItemMerge;

    // Kept only while the index list is still the same.
    WKWorkItemInfo* counterpart(WKWorkItemInfo& record) override {
        const Ref<WKJobInstance>& job = own(record).m_jobInstance;
        WKJobArrayInstanceInfo* other = m_fresh.findJobArrayInfoByNameRecursive(job->getName());
        if (other == nullptr || other->m_jobInstance == nullptr ||
            other->m_jobInstance->getIndexList() != job->getIndexList()) {
            return nullptr;
        }
        return other;
    }

    bool refresh(WKWorkItemInfo& running, WKWorkItemInfo& other) override {
        WKJobArrayInstanceInfo& record = own(running);
        WKJobArrayInstanceInfo& replacement = own(other);
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        Ref<WKJob> definition = replacement.m_jobInstance->getJob();
        job->setJob(definition);
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            if (submission != nullptr) {
                submission->setJob(definition);
            }
        }
        refreshStartPoint(job, *replacement.m_jobInstance, definition,
                          [](WKFlowInstance& top, const std::string& key, int position,
                             const WKUser& user, const std::list<std::string>& elements) {
                              top.setJobArrayAsRerunStartPoint(key, position, user, false, {},
                                                               elements);
                          });
        // As for jobs: the array is entered afresh before its handlers
        // register their timed exceptions again.
        if (m_exceptions != nullptr && !job->isOnHold()) {
            m_exceptions->unregisterJobArray(job->getName());
            m_exceptions->registerJobArray(job->getName(), record.m_pEvents.get(),
                                           record.m_CombineType);
        }
        if (WKJobArrayExceptionHandlers* handlers = WKJobArrayExceptionHandlers::get()) {
            handlers->unregisterHandlers(job->getName());
            // The new instance's copies name this run's items; the
            // definition's own name the flow's.
            job->setExceptionHandlers(replacement.m_jobInstance->getExceptionHandlers());
            handlers->registerHandlers(m_instance, &record);
        }
        return false;
    }

    bool present(WKWorkItemInfo& candidate) override {
        const Ref<WKJobInstance>& job = own(candidate).m_jobInstance;
        WKJobArrayInstanceInfo* present =
            m_controller.findJobArrayInfoByNameRecursive(job->getName());
        return present != nullptr && present->m_jobInstance != nullptr &&
               present->m_jobInstance->getIndexList() == job->getIndexList();
    }

    WKWorkItemInfo* adopt(WKWorkItemInfo& candidate) override {
        const Ref<WKJobInstance>& job = own(candidate).m_jobInstance;
        (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>(WKKinds::kJobArray, m_kFn,
                                                                   __LINE__);
        WKJobArrayInstanceInfo* made = enter<WKJobArrayInstanceInfo>(job, candidate, true);
        if (m_exceptions != nullptr && !job->isOnHold()) {
            m_exceptions->registerJobArray(job->getName(), made->m_pEvents.get(),
                                           made->m_CombineType);
        }
        if (WKJobArrayExceptionHandlers* handlers = WKJobArrayExceptionHandlers::get()) {
            handlers->registerHandlers(m_instance, made);
        }
        (void)m_controller.subscribeJobArrayEvents(job->getName());
        return made;
    }

  private:
    static WKJobArrayInstanceInfo& own(WKWorkItemInfo& record) {
        return static_cast<WKJobArrayInstanceInfo&>(record);
    }

    Ref<WKJobArrayExceptionWatch> m_exceptions =
        WKGeneratorLookup::ofClass<WKJobArrayExceptionWatch>(WKKinds::kJobArrayExcept);
};

class WKFlowInstanceController::ItemMerge::SubFlow final : public ItemMerge {
  public:
    SubFlow(WKFlowInstanceController& controller, const Ref<WKFlowInstance>& instance,
            WKFlowInstance& fresh, const char* kFn)
        : ItemMerge(controller, instance, fresh, kFn),
          m_exceptions(flowExceptionGenerator(kFn)),
          m_handlers(WKFlowExceptionHandlers::get()) {}

    // The new instance's sub-flow record of that instance name.
    WKWorkItemInfo* counterpart(WKWorkItemInfo& record) override {
        return named(m_fresh, own(record).m_flowInstance->getName());
    }

    bool refresh(WKWorkItemInfo& running, WKWorkItemInfo& other) override {
        WKSubFlowInstanceInfo& record = own(running);
        const Ref<WKFlowInstance>& sub = record.m_flowInstance;
        const Ref<WKFlowInstance>& newSub = own(other).m_flowInstance;
        Ref<WKFlow> subFlow = newSub->getFlow();
        const bool changed = sub->updateDefinition(subFlow, newSub);
        watchAgain(m_handlers, m_exceptions, sub, record, [&] {
            if (subFlow != nullptr) {
                sub->getController()->updateExceptionHandlers(subFlow->getExceptions());
            }
        });
        return changed;
    }

    bool present(WKWorkItemInfo& candidate) override {
        return named(*m_instance, own(candidate).m_flowInstance->getName()) != nullptr;
    }

    WKWorkItemInfo* adopt(WKWorkItemInfo& candidate) override {
        const Ref<WKFlowInstance>& sub = own(candidate).m_flowInstance;
        WKSubFlowInstanceInfo* made = enter<WKSubFlowInstanceInfo>(sub, candidate, false);
        if (m_exceptions != nullptr) {
            m_exceptions->registerActivity(sub->getName(), made->m_pEvents.get(),
                                           made->m_CombineType);
        }
        if (m_handlers != nullptr) {
            m_handlers->registerHandlers(sub);
        }
        m_controller.subscribeFlowEvents(sub->getName());
        sub->registerEvents(false);
        return made;
    }

  private:
    static WKSubFlowInstanceInfo& own(WKWorkItemInfo& record) {
        return static_cast<WKSubFlowInstanceInfo&>(record);
    }
    // The tree's own sub-flow record whose instance has the name; none.
    static WKWorkItemInfo* named(WKFlowInstance& tree, const std::string& name) {
        WKWorkItemInfo* found = nullptr;
        tree.forEachRecord(
            WKWorkItemInfo::Kind::kSubFlow, [&](const std::string&, WKWorkItemInfo* record) {
                if (record != nullptr && record->hasItem() && record->itemName() == name) {
                    found = record;
                }
                return found == nullptr;
            });
        return found;
    }

    Ref<WKFlowExceptionWatch> m_exceptions;
    WKFlowExceptionHandlers* m_handlers;
};

class WKFlowInstanceController::ItemMerge::FlowArray final : public ItemMerge {
  public:
    using ItemMerge::ItemMerge;

    bool passesEmptyRecord() const override { return true; }

    WKWorkItemInfo* counterpart(WKWorkItemInfo& record) override {
        return alike(m_fresh, *own(record).m_flowArrayInstance);
    }

    bool refresh(WKWorkItemInfo& running, WKWorkItemInfo& other) override {
        WKFlowArrayInstanceInfo& record = own(running);
        WKFlowArrayInstance& array = *record.m_flowArrayInstance;
        Ref<WKFlow> element = own(other).m_flowArrayInstance->getFlow();
        const bool changed = array.updateDefinition(element);
        if (element != nullptr && element->hasStartPointForTest()) {
            array.setDefinedStartPoint(true);
        }
        watchAgain(m_handlers, m_exceptions, record.m_flowArrayInstance, record, [&] {
            if (element != nullptr) {
                array.setExceptionHandlers(element->getExceptions());
            }
        });
        return changed;
    }

    bool present(WKWorkItemInfo& candidate) override {
        return alike(*m_instance, *own(candidate).m_flowArrayInstance) != nullptr;
    }

    WKWorkItemInfo* adopt(WKWorkItemInfo& candidate) override {
        const Ref<WKFlowArrayInstance>& array = own(candidate).m_flowArrayInstance;
        WKFlowArrayInstanceInfo* made = enter<WKFlowArrayInstanceInfo>(array, candidate, true);
        Ref<WKFlow> element = array->getFlow();
        array->setDefinedStartPoint(element != nullptr && element->hasStartPointForTest());
        if (m_exceptions != nullptr) {
            m_exceptions->registerActivity(array->getName(), made->m_pEvents.get(),
                                           made->m_CombineType);
        }
        if (m_handlers != nullptr) {
            m_handlers->registerHandlers(array);
        }
        m_controller.subscribeFlowArrayEvents(array->getName());
        return made;
    }

  private:
    static WKFlowArrayInstanceInfo& own(WKWorkItemInfo& record) {
        return static_cast<WKFlowArrayInstanceInfo&>(record);
    }
    // The tree's own flow array record of the same name and index range.
    static WKWorkItemInfo* alike(WKFlowInstance& tree, const WKFlowArrayInstance& array) {
        WKWorkItemInfo* found = nullptr;
        tree.forEachRecord(WKWorkItemInfo::Kind::kFlowArray,
                           [&](const std::string&, WKWorkItemInfo* record) {
                               if (record != nullptr && record->hasItem() &&
                                   own(*record).m_flowArrayInstance->getName() == array.getName() &&
                                   own(*record).m_flowArrayInstance->hasSameIndexRange(&array)) {
                                   found = record;
                               }
                               return found == nullptr;
                           });
        return found;
    }

    WKFlowArrayExceptionHandlers* m_handlers = WKFlowArrayExceptionHandlers::get();
    Ref<WKActivityExceptionWatch> m_exceptions = flowArrayExceptions();
};

std::unique_ptr<WKFlowInstanceController::ItemMerge> WKFlowInstanceController::ItemMerge::of(
    WKWorkItemInfo::Kind kind, WKFlowInstanceController& controller,
    const Ref<WKFlowInstance>& instance, WKFlowInstance& fresh, const char* kFn) {
    switch (kind) {
        case WKWorkItemInfo::Kind::kJob:
            return std::make_unique<Job>(controller, instance, fresh, kFn);
        case WKWorkItemInfo::Kind::kJobArray:
            return std::make_unique<JobArray>(controller, instance, fresh, kFn);
        case WKWorkItemInfo::Kind::kSubFlow:
            return std::make_unique<SubFlow>(controller, instance, fresh, kFn);
        case WKWorkItemInfo::Kind::kFlowArray:
            break;
    }
    return std::make_unique<FlowArray>(controller, instance, fresh, kFn);
}

bool WKFlowInstanceController::updateItems(WKWorkItemInfo::Kind kind,
                                           const Ref<WKFlowInstance>& fresh) {
    // Each kind keeps its own name in the log, as operators know it.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::updateJobInfo", "WKFlowInstanceController::updateJobArrayInfo",
        "WKFlowInstanceController::updateSubFlowInfo",
        "WKFlowInstanceController::updateFlowArrayInfo"};
    const char* const kFn = kNames[static_cast<int>(kind)];
    logMessage(kSource, 8, "%s: Entering...", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    std::unique_ptr<ItemMerge> merge = ItemMerge::of(kind, *this, instance, *fresh, kFn);
    std::vector<std::string> removed;
    bool changedBelow = false;
    const bool whole =
        instance->forEachRecord(kind, [&](const std::string& key, WKWorkItemInfo* record) {
            if (record == nullptr || (!record->hasItem() && !merge->passesEmptyRecord())) {
                missing(key);
                return false;
            }
            if (!record->hasItem()) {
                return true;
            }
            WKWorkItemInfo* replacement = merge->counterpart(*record);
            if (replacement == nullptr) {
                removed.push_back(key);
                return true;
            }
            updateEventList(record->m_pEvents, replacement->m_pEvents.get());
            record->m_CombineType = replacement->m_CombineType;
            changedBelow = merge->refresh(*record, *replacement) || changedBelow;
            return true;
        });
    if (!whole) {
        return changedBelow;
    }
    removeItems(kind, *instance, removed, kFn);
    bool adopted = false;
    fresh->forEachRecord(kind, [&](const std::string& key, WKWorkItemInfo* candidate) {
        if (candidate == nullptr || !candidate->hasItem()) {
            missing(key);
            return false;
        }
        if (merge->present(*candidate)) {
            return true;
        }
        WKWorkItemInfo* made = merge->adopt(*candidate);
        adopted = true;
        subscribeDependencyEvents(made->m_pEvents.get());
        return true;
    });
    // An item taken away changes the definition as much as one added: a
    // refresh of a completed instance says so either way.
    return adopted || !removed.empty() || changedBelow;
}
