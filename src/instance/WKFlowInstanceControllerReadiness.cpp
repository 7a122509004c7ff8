// Informing the waiting work items of an event, and the readiness of an item
// by its awaited events.
//
// An event that reaches the controller is offered to every item that can be
// waiting for it (the controller's index names them, in the order a walk over
// all items would reach them): an item still waiting records it and, once its
// And/Or condition holds, is started at once (or, while the instance is being
// recovered, only marked so that the start of the controller starts it). An
// item past waiting still records the event but starts nothing. The four
// kinds of item share one path; hooks of the record tell where they differ.
#include <type_traits>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKKinds.h"
#include "common/WKTime.h"
#include "common/WKUpdateManager.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowCompletionCriteria.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKWorkItemIndex.h"

namespace {

const char* const kSource = "WKFlowInstanceController";
// The single %s takes the operation's name. informItem logs this and returns without an error when
// holdOwner gives no instance.
const char* const kGone = "%s: Finished flow instance no longer exists...";

// Message 26181 or 26179 at level 3 and the engine exception of the code.
[[noreturn]] void missingItem(int message, int code, const char* operation, int line) {
    // The caller picks the message number and the exception code separately: informItem pairs
    // 26181 with 2005 for jobs and job arrays, and 26179 with 2007 for sub-flows and flow arrays.
    WKI18NMsg text(message, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation, line, text.getText().c_str());
    throw WKEngineException(code, 3);
}

std::string definitionText(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

// Whether items may still start in the instance: it runs, or it has ended
// and its flow lets items go on after the end.
bool instanceLetsItemsStart(const WKFlowInstance& instance) {
    // Running answers at once, and of the other states only a finished one goes on to the flow's
    // attribute. An instance that is neither running nor finished lets nothing start.
    if (instance.getState() == WKFlowState::Running) {
        return true;
    }
    if (!instance.isFinished()) {
        return false;
    }
    // A null flow leaves the text empty, and since empty is neither of the two stopping values,
    // items may start. With "FlowStop" or "FlowStopKill" the answer is false.
    Ref<WKFlow> flow = instance.getFlow();
    std::string end = flow != nullptr ? flow->getAttribute("EndBehaviour") : std::string();
    return end != "FlowStop" && end != "FlowStopKill";
}

}  // namespace

// Takes real events only: a null event ends here, whereas informItem reads one as a manual
// trigger. The empty instance reference handed on means informItem stores nothing on this path.
void WKFlowInstanceController::informItems(const Ref<WKEvent>& event, bool submit) {
    logMessage(kSource, 8, "%s: Entered...", "WKFlowInstanceController::informJobs");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    // May be null. informItem then throws, with code 2005 for a job and 2002 for the other kinds,
    // so the first item reached ends the call.
    Ref<WKEventDef> definition = event->getEventDef();
    std::vector<WKWorkItemIndex::Item> reached;
    // A false answer means the index did not narrow the choice. The list is then ignored and the
    // event goes to the items of all four kinds, without the hint to the completion criteria given
    // further down.
    if (!m_itemIndex.itemsFor(*instance, definition.get(), reached)) {
        walkItems(*instance, [&](WKWorkItemInfo::Kind, WKWorkItemInfo* record) {
            informItem(event, definition, record, Ref<WKFlowInstance>(), submit);
        });
        return;
    }
    for (const WKWorkItemIndex::Item& item : reached) {
        // Looked up afresh: informing one item may have changed the records.
        if (WKWorkItemInfo* record = recordOf(*instance, item.first, item.second)) {
            informItem(event, definition, record, Ref<WKFlowInstance>(), submit);
        }
    }
    // What the event may have started is what the end check looks at first.
    if (!reached.empty()) {
        // Reached only by way of the index, since the full walk has returned by now and has no
        // list to pass on.
        Ref<WKFlowCompletionCriteria> criteria = instance->getCompletionCriteria();
        if (criteria != nullptr) {
            criteria->suggestPending(reached);
        }
    }
}

// The same offer limited to one kind, made through all its records without asking the index. The
// kind's numeric value picks the log name, so the names below must stand in the order of the enum.
void WKFlowInstanceController::informKind(WKWorkItemInfo::Kind kind, const Ref<WKEvent>& event,
                                          bool submit) {
    // Each kind keeps its own name in the log.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::informJobs", "WKFlowInstanceController::informJobArrays",
        "WKFlowInstanceController::informSubFlows", "WKFlowInstanceController::informFlowArrays"};
    logMessage(kSource, 8, "%s: Entered...", kNames[static_cast<int>(kind)]);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    instance->forEachRecord(kind, [&](const std::string&, WKWorkItemInfo* record) {
        informItem(event, event->getEventDef(), record, Ref<WKFlowInstance>(), submit);
        return true;
    });
}

namespace {

// The operation the log lines of an item's kind name (flow arrays share the
// sub-flows').
const char* informOperation(WKWorkItemInfo::Kind kind) {
    switch (kind) {
        case WKWorkItemInfo::Kind::kJob:
            return "WKFlowInstanceController::informJob";
        case WKWorkItemInfo::Kind::kJobArray:
            return "WKFlowInstanceController::informJobArray";
        default:
            return "WKFlowInstanceController::informSubFlow";
    }
}

}  // namespace

// A null event means a manual trigger, for which the definition says what to trigger. Mistakes
// that a real event passes over silently, such as an item that awaits nothing, raise an exception
// for a manual one. The instance is used only to store the change after a manual trigger, and may
// be null.
void WKFlowInstanceController::informItem(const Ref<WKEvent>& event,
                                          const Ref<WKEventDef>& definition, WKWorkItemInfo* record,
                                          const Ref<WKFlowInstance>& instance, bool submit) {
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const WKWorkItemInfo::Kind kind = record->kind();
    const char* const kFn = informOperation(kind);
    const bool jobLike =
        kind == WKWorkItemInfo::Kind::kJob || kind == WKWorkItemInfo::Kind::kJobArray;
    // A job is left out here on purpose of its code: with a null definition it falls through to
    // the next check and ends in 2005 with a log line, while the other three kinds throw 2002 at
    // once.
    if (kind != WKWorkItemInfo::Kind::kJob && definition == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (!record->hasItem() || definition == nullptr) {
        missingItem(jobLike ? 26181 : 26179, jobLike ? 2005 : 2007, kFn, __LINE__);
    }
    Ref<WKFlowInstance> owner = holdOwner();
    if (owner == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    bool manual = event == nullptr;
    WKEventStateList* events = record->m_pEvents.get();
    // An item without awaited events cannot match anything. A real event leaves it untouched, a
    // manual trigger is refused with 2036.
    if (events == nullptr || events->empty()) {
        if (manual) {
            throw WKEngineException(2036, 3) << definitionText(definition);
        }
        return;
    }
    bool matched = false;
    bool updated = false;
    // From here to the return the item is past waiting. A manual trigger is refused with 2035, and
    // the results in matched and updated are not looked at, so nothing is announced or started.
    if (!record->waitsToStart()) {
        if (manual) {
            throw WKEngineException(2035, 3) << definitionText(definition);
        }
        // Events of the file agent are not recorded for items past waiting.
        if (!WKKinds::has(definition->getGeneratorType(), WKKinds::kFileEvents)) {
            updateDependency(events, event, matched, updated);
        }
        dropRepeatableEvent(definition, events);
        return;
    }
    // Turning the manual trigger into an event here lets both cases share the matching, the update
    // message and the start below.
    Ref<WKEvent> applied = manual ? createEventManually(events, definition) : event;
    const std::string name = record->itemName();
    if (jobLike) {
        logMessage(kSource, 9, "%s: looking at jobName %s", kFn, name.c_str());
    } else if (kind == WKWorkItemInfo::Kind::kFlowArray) {
        logMessage(kSource, 9, "%s: looking at flowName %s", kFn, name.c_str());
    }
    updateDependency(events, applied, matched, updated);
    if (matched && updated) {
        // The kind is looked up (a job's under its lock) only for a message
        // that is read.
        sendEventTriggerUpdate(
            name, WKUpdateManager::kReadsMessages ? record->triggerType() : std::string(), applied);
        logMessage(kSource, 9, "%s: event trigger sent for <%s>", kFn, name.c_str());
    }
    // Tested after updateDependency, because only that call tells whether the made event changed
    // an entry. It comes before storing, so a refused trigger writes nothing.
    if (manual && !updated) {
        throw WKEngineException(2036, 3) << definitionText(definition);
    }
    // Stored before the start is tried, so the recorded trigger is handed to the storage even if
    // the start then fails.
    if (matched && manual && instance != nullptr) {
        storeInstance(instance);
    }
    // Called even when submit is false, and not a pure question: it also puts a repeatable event
    // that is no longer valid back to awaited.
    bool ready = isReadyToSubmit(events, record->m_CombineType);
    logMessage(kSource, 10, "%s: isReadyToGo=%d bChangedState=%d", kFn, ready ? 1 : 0,
               matched ? 1 : 0);
    // A manually run instance starts nothing from here. Otherwise an item that starts after the
    // end skips the check of the instance's state, and the rest need instanceLetsItemsStart to
    // agree.
    bool mayRun =
        !owner->isManualRun() && (record->startsAfterEnd() || instanceLetsItemsStart(*owner));
    // The matched test keeps an unrelated event from starting an item whose condition already
    // held. An item on hold has its event recorded by now, but is not started by it.
    if (!submit || !ready || !matched || !mayRun || record->isOnHold()) {
        return;
    }
    startItem(*record, *owner);
}

// Does the start itself, with no test of readiness: informItem has made those tests before
// calling. The casts below rely on kind() naming the record's real class.
void WKFlowInstanceController::startItem(WKWorkItemInfo& record, WKFlowInstance& owner) {
    const char* const kFn = informOperation(record.kind());
    const std::string name = record.itemName();
    switch (record.kind()) {
        case WKWorkItemInfo::Kind::kJob: {
            auto& job = static_cast<WKJobInstanceInfo&>(record);
            if (owner.isRecovering()) {
                logMessage(kSource, 9, "%s: In recovery mode, set toRun flag for job %s", kFn,
                           name.c_str());
                job.markToStart();
                return;
            }
            logMessage(kSource, 10, "%s: ready to submit %s", kFn, name.c_str());
            // A failed submission is logged with the job's name and goes no further, so
            // informItems carries on with the next item. m_submitted is set only after the call
            // has returned normally.
            try {
                submitToExecAgent(name, job.m_jobInstance);
                job.m_submitted = true;
            } catch (WKException& e) {
                e << name;
                e.log();
            }
            return;
        }
        case WKWorkItemInfo::Kind::kJobArray: {
            auto& array = static_cast<WKJobArrayInstanceInfo&>(record);
            // Set before the recovery test, so an array that is only marked during recovery has a
            // start time too.
            array.m_jobInstance->setStartTime(WKDateTime::now());
            // On false the array is neither marked nor submitted. The list is filled before the
            // recovery test, so a marked array has been through this step as well.
            if (!fillJobArrayInstanceInfoList(&array)) {
                return;
            }
            if (owner.isRecovering()) {
                logMessage(kSource, 9, "%s: In recovery mode, set m_toSubmit flag for jobarray %s",
                           kFn, name.c_str());
                array.markToStart();
                return;
            }
            submitJobArrayRanges(array);
            return;
        }
        case WKWorkItemInfo::Kind::kSubFlow: {
            if (owner.isRecovering()) {
                logMessage(kSource, 9, "%s: In recovery mode, set m_toSubmit flag for subflow %s",
                           kFn, name.c_str());
                record.markToStart();
                return;
            }
            // There is no catch here, unlike for a job: an exception from start() passes through
            // informItem to its caller.
            static_cast<WKSubFlowInstanceInfo&>(record).m_flowInstance->start();
            return;
        }
        case WKWorkItemInfo::Kind::kFlowArray: {
            if (owner.isRecovering()) {
                logMessage(kSource, 9,
                           "%s: In recovery mode, set m_toSubmit flag for flow array %s", kFn,
                           name.c_str());
                record.markToStart();
                return;
            }
            // Subscribed before start(), so that events raised while the array is starting already
            // find the subscription in place.
            subscribeFlowArrayEvents(name);
            static_cast<WKFlowArrayInstanceInfo&>(record).m_flowArrayInstance->start();
            return;
        }
    }
}

void WKFlowInstanceController::submitJobArrayRanges(WKJobArrayInstanceInfo& record) {
    static const char* const kFn = "WKFlowInstanceController::informJobArray";
    const std::string name = record.itemName();
    (void)subscribeJobArrayEvents(name);
    // Suppose the ranges are A, B and C and handing over B throws. A stays in
    // m_acceptedSubmissions, m_submitted is not set and the error is logged. The next call skips
    // A, hands over B and C, sets m_submitted and removes all three entries.
    try {
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            // A submission the agent took already, before an earlier attempt
            // failed on a later one, is not handed over a second time.
            if (m_acceptedSubmissions.count(submission.get()) > 0) {
                continue;
            }
            logMessage(kSource, 7, "%s: starting jobarray %s", kFn, name.c_str());
            submitToExecAgent(submission->getName(), submission);
            // Entered only after the agent call has returned. The entry holds a reference beside
            // the raw pointer used as key, so the address cannot pass to another submission while
            // the entry stands.
            m_acceptedSubmissions.emplace(submission.get(), submission);
        }
        record.m_submitted = true;
        // With the whole array handed over the entries have done their work. Left in place, they
        // would make a later submission of the same objects skip every range.
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            m_acceptedSubmissions.erase(submission.get());
        }
    } catch (WKException& e) {
        e << name;
        e.log();
    }
}

// The walks go through the instance's inline walks, not through
// forEachRecord: they run for every event over every item, and a second call
// per record shows.
void WKFlowInstanceController::walkItems(WKFlowInstance& instance, const ItemVisit& visit) {
    (void)instance.findAnyRecord([&visit](const std::string&, auto* record) {
        using Record = std::remove_pointer_t<decltype(record)>;
        // The kind follows from the record's static type, so the record is not asked for it, and a
        // null record still reaches the visitor with its kind.
        visit(WKFlowInstance::kindOf<Record>(), record);
        // False means not found, which keeps the walk going to the last record.
        return false;
    });
}

void WKFlowInstanceController::walkItems(WKFlowInstance& instance, const KeyedVisit& visit,
                                         const KindBegin& begin) {
    // The argument only carries a record type into the generic lambda. It is null in all four
    // calls below and never dereferenced.
    auto walk = [&](auto* none) {
        using Record = std::remove_pointer_t<decltype(none)>;
        constexpr WKWorkItemInfo::Kind kind = WKFlowInstance::kindOf<Record>();
        // Runs once per kind before its records, also for a kind that has none, so a caller can
        // count on four calls in the fixed order below.
        begin(kind);
        (void)instance.findRecordOf<Record>([&](const std::string& key, Record* record) {
            visit(kind, key, record);
            return false;
        });
    };
    walk(static_cast<WKJobInstanceInfo*>(nullptr));
    walk(static_cast<WKJobArrayInstanceInfo*>(nullptr));
    walk(static_cast<WKSubFlowInstanceInfo*>(nullptr));
    walk(static_cast<WKFlowArrayInstanceInfo*>(nullptr));
}

bool WKFlowInstanceController::findItem(WKFlowInstance& instance, const ItemFind& found) {
    // The first record for which found returns true ends the walk, and that true becomes the
    // result.
    return instance.findAnyRecord([&found](const std::string&, auto* record) {
        using Record = std::remove_pointer_t<decltype(record)>;
        return found(WKFlowInstance::kindOf<Record>(), record);
    });
}

// Asks the direct sub-flows first, then the elements of the flow arrays, and stops at the first
// true. It goes one level down only: deeper levels are up to the question asked.
bool WKFlowInstanceController::askNested(WKFlowInstance& instance, const NestedAsk& ask,
                                         const NestedWalk& how) {
    // Both branches throw, so this never returns. The code after each call relies on that when it
    // dereferences the pointer just tested.
    auto missing = [&how](const std::string& key) {
        if (how.namesKey) {
            throw WKEngineException(2002, 3) << key;
        }
        throw WKEngineException(2002, 3);
    };
    const bool foundInSubFlow = instance.findRecordOf<WKSubFlowInstanceInfo>(
        [&](const std::string& key, WKSubFlowInstanceInfo* record) {
            if (record == nullptr) {
                missing(key);
            }
            // skipsMissingItem covers a record without its instance. A record that is itself null
            // throws in either setting.
            if (record->m_flowInstance == nullptr) {
                if (how.skipsMissingItem) {
                    return false;
                }
                missing(key);
            }
            return ask(*record->m_flowInstance);
        });
    if (foundInSubFlow) {
        return true;
    }
    // Runs between the two walks, and only if no sub-flow has answered true.
    if (how.afterSubFlows != nullptr) {
        how.afterSubFlows();
    }
    return instance.findRecordOf<WKFlowArrayInstanceInfo>(
        [&](const std::string& key, WKFlowArrayInstanceInfo* record) {
            if (record == nullptr) {
                missing(key);
            }
            const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
            if (array == nullptr) {
                if (how.skipsMissingItem) {
                    return false;
                }
                missing(key);
            }
            if (!array->hasElements()) {
                return false;
            }
            // Element indexes start at 1, and the index > 0 test ends the loop at once for a first
            // index of 0 or less. With a first index of 3 and a last of 5, elements 3, 4 and 5 are
            // asked in turn.
            for (int64_t index = array->getFirstIndex();
                 index > 0 && index <= array->getLastIndex(); ++index) {
                Ref<WKFlowInstance> element = array->getElement(index);
                // Governed by requiresElements alone: a gap among the elements is passed over
                // unless the caller demands them all.
                if (element == nullptr) {
                    if (!how.requiresElements) {
                        continue;
                    }
                    missing(key);
                }
                if (ask(*element)) {
                    return true;
                }
            }
            return false;
        });
}

WKWorkItemInfo* WKFlowInstanceController::recordOf(WKFlowInstance& instance,
                                                   WKWorkItemInfo::Kind kind,
                                                   const std::string& key) {
    // Null tells informItems that the record has gone since the index named it, and the item is
    // skipped.
    return instance.findRecord(kind, key);
}

void WKFlowInstanceController::storeInstance(const Ref<WKFlowInstance>& instance) {
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    // Without a storage nothing happens, and a failed update is only logged, so the manual trigger
    // that led here still goes on to start its item.
    if (storage != nullptr && !storage->updateFlowInstance(instance)) {
        logMessage(kSource, 7, "WKFlowInstanceController::storeInstance: <%s> not stored",
                   instance->getName().c_str());
    }
}

bool WKFlowInstanceController::isReadyToSubmit(WKEventStateList* events,
                                               const std::string& combineType) {
    static const char* const kFn = "WKFlowInstanceController::isReadyToSubmit";
    // An item that awaits nothing counts as ready under either condition.
    if (events == nullptr || events->empty()) {
        logMessage(kSource, 7, "%s: null event list", kFn);
        return true;
    }
    // The start value is the answer for a loop that runs to its end. Under And that means no entry
    // failed, hence true; under Or no entry was valid, hence false. With one valid entry of three,
    // Or returns true on reaching it and And returns false at the first invalid one.
    const bool all = WKEventsDefListType::needsAll(combineType);
    bool ready = all;
    for (WKEventState& state : *events) {
        bool valid = state.m_received && state.m_event != nullptr && state.m_event->isValid();
        if (valid) {
            logMessage(kSource, 10, "%s: event valid ... ", kFn);
            if (!all) {
                logMessage(kSource, 10, "%s: setting isReadyToGo to true", kFn);
                return true;
            }
            continue;
        }
        // Only entries the loop gets to are renewed. And stops at its first invalid entry, so
        // later ones keep their flag until a call gets that far.
        if (state.m_received && state.m_eventDef != nullptr && state.m_eventDef->isRepeatable()) {
            // The event's window has passed: it is awaited anew.
            state.m_received = false;
            registerAndsubscribeEvent(state);
        }
        logMessage(kSource, 10, "%s: not valid ... ", kFn);
        if (all) {
            logMessage(kSource, 10, "%s: setting isReadyToGo to false", kFn);
            return false;
        }
    }
    return ready;
}

void WKFlowInstanceController::clearReceivedFlags(WKEventStateList* events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        // Only the flag is reset and m_event stays. That is enough, since isReadyToSubmit counts
        // an entry only when both are set.
        state.m_received = false;
    }
}
