/*
 * Turns a flow instance and everything nested in it into one tree of elements, written in a single
 * pass to a sink. The public entry takes the controller's lock, writes the plain values, then
 * walks the maps of job arrays, jobs, sub-flows and flow arrays, and ends with the variables and
 * triggers. Sub-flows recurse through a second writer on the same sink, while flow arrays are
 * written by this one. Each helper opens an element and closes it before returning, so the next
 * one writes at the level its caller expects; a new early return must keep that balance.
 */
#include "storage/WKXMLFlowInstanceSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKEvent.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "storage/WKXMLEventSerializer.h"
#include "storage/WKXMLFlowSerializer.h"
#include "storage/WKXMLJobInstanceSerializer.h"
#include "storage/WKXMLWriterHelpers.h"

using namespace xercesc;

namespace {

const char* const kSource = "WKXMLFlowInstanceSerializer";
// A sizing estimate, not a limit: an instance with 200 entries in its job map reserves 204800
// bytes up front.
constexpr size_t kBytesPerJob = 1024;

// The variables of a scope with their references resolved there.
std::map<std::string, std::string> substituted(const std::string& scope,
                                               const std::map<std::string, std::string>& values) {
    // The scope is the name of the instance or array that owns the values, so the same reference
    // can resolve differently in a parent and in its sub-flow.
    return WKVariableMgr::getVariableMgr()->substituteVariablesInMap(scope, values);
}

}  // namespace

// The reference is bound to the owned sink, so the pointer must stay declared ahead of it in the
// class. With the sink constructor the pointer stays null and the caller keeps ownership.
WKXMLFlowInstanceSerializer::WKXMLFlowInstanceSerializer(DOMElement* target, double clientVersion)
    : m_ownSink(std::make_unique<WKXMLDOMSink>(target)),
      m_sink(*m_ownSink),
      m_clientVersion(clientVersion) {}

WKXMLFlowInstanceSerializer::~WKXMLFlowInstanceSerializer() = default;

// Used for flow instances and flow arrays alike. The definition writer fills whatever element is
// open, so the wrapping element is opened and closed here.
void WKXMLFlowInstanceSerializer::appendFlowDefinition(const Ref<WKFlow>& flow) {
    m_sink.start("flowDefinition");
    WKXMLFlowSerializer(m_sink, m_clientVersion).serialize(flow);
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serialize(const Ref<WKFlowInstance>& instance) {
    // This check has to come before the lock is taken, because taking it dereferences the
    // instance. Nothing has been written at this point.
    if (instance == nullptr) {
        refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serialize()", __LINE__,
                      "Null Flow Instance Pointer.");
    }
    // The records are the controller's: read under its lock, and a nested
    // instance's under its own inside this one.
    WKFlowInstance::ControllerHold hold(*instance);
    // Only a full report reserves; a sub-flow's writer shares the sink of its parent and skips
    // this.
    if (m_fullReport) {
        // A job takes about a kilobyte of the report, its definition included.
        m_sink.reserve(instance->getJobMap().size() * kBytesPerJob);
    }
    appendFlowDefinition(instance->getFlow());
    m_sink.value("id", static_cast<long>(instance->getId()));
    m_sink.value("name", instance->getName());
    m_sink.value("owner", instance->getOwner());
    m_sink.value("triggerUser", instance->getEffectiveUser().getName());
    m_sink.value("state", instance->getState());
    m_sink.value("statusCode", instance->getStatusCode());
    m_sink.value("startTime", instance->getStartTime());
    m_sink.value("finishTime", instance->getFinishTime());
    m_sink.value("isFromOwnFlowDefinition", instance->isFromOwnFlowDefinition());
    m_sink.value("isDraft", instance->isDraft());
    // The maps are reached through a const reference, so writing the report cannot alter the
    // records it walks.
    const WKFlowInstance& records = *instance;
    serializeJobArrays_("jobArrayInstances", records.getJobArrayMap(), instance->getFlow());
    serializeJobInstances_("jobInstances", records.getJobMap());
    serializeSubFlows_("subFlowInstances", records.getSubFlowMap());
    logMessage(kSource, LOG_DEBUG3,
               "WKXMLFlowInstanceSerializer::serialize: serializing flow array instances");
    serializeFlowArrays_("flowArrayInstances", records.getFlowArrayMap());
    // Input and output data are left out entirely for a sub-flow, not written as empty values.
    if (m_fullReport) {
        m_sink.value("inputData", instance->getInputData());
        m_sink.value("outputData", instance->getOutputData());
    }
    // Both variable maps are resolved under this one name before they are written, so the report
    // shows values and not the references stored in the instance.
    const std::string scope = instance->getName();
    serializeVariables_("variables", substituted(scope, instance->getVariables()));
    serializeVariables_("inputVars", substituted(scope, instance->getInputVariables()));
    // The triggers are collected into a local list and passed to the static helper, which takes
    // the sink and client version as arguments because it has no writer object to read them from.
    if (m_fullReport) {
        std::list<Ref<WKEvent>> triggers;
        instance->getTriggerEvents(triggers);
        writeTriggeredEventList(m_sink, "events", triggers, m_clientVersion);
    }
}

void WKXMLFlowInstanceSerializer::writeTriggeredEventList(WKXMLSink& sink, const char* name,
                                                          const std::list<Ref<WKEvent>>& events,
                                                          double clientVersion) {
    sink.start(name);
    for (const Ref<WKEvent>& event : events) {
        // The event writer opens no element around its values, so each event needs its own item
        // here or the values of neighbouring events would run together.
        sink.start("item");
        WKXMLEventSerializer(sink, clientVersion).serialize(event);
        sink.end();
    }
    sink.end();
}

void WKXMLFlowInstanceSerializer::serializeVariables_(const char* name,
                                                      const Variables& variables) {
    m_sink.start(name);
    // A variable X with value 1 becomes an item with varName "X" and varValue "1", and no child
    // elements.
    for (const auto& variable : variables) {
        m_sink.start("item");
        // The answer's writer escapes attribute values itself; here only
        // tabs and newlines become the markers clients read back.
        m_sink.attribute("varName", encodeValueMarkers(variable.first));
        m_sink.attribute("varValue", encodeValueMarkers(variable.second));
        m_sink.end();
    }
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serializeEventList_(const char* name,
                                                      const WKEventStateList* events) {
    // No list and an empty list differ in the output: a null pointer writes no element, an empty
    // list writes an element without items.
    if (events == nullptr) {
        return;
    }
    m_sink.start(name);
    for (const WKEventState& state : *events) {
        // A state without a received event is passed over, so there may be fewer items than
        // states: three states with one event give a single item.
        if (state.m_event == nullptr) {
            continue;
        }
        m_sink.start("item");
        WKXMLEventSerializer(m_sink, m_clientVersion).serialize(state.m_event);
        m_sink.end();
    }
    m_sink.end();
}

// The job writer and the event list both write into the same item, so a job's events follow its
// values directly. One job writer serves the whole loop, as it works on whatever element the sink
// has open.
void WKXMLFlowInstanceSerializer::serializeJobInstances_(const char* name,
                                                         const WKFlowInstance::JobMap& jobs) {
    m_sink.start(name);
    WKXMLJobInstanceSerializer writer(m_sink);
    for (const auto& entry : jobs) {
        const WKJobInstanceInfo* record = entry.second.get();
        // The refusal must not return, because the record is dereferenced right after it. The
        // check comes before the item is opened.
        if (record == nullptr || record->m_jobInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeJobInstances_()",
                          __LINE__, "Null Job Info.");
        }
        m_sink.start("item");
        writer.serialize(record->m_jobInstance);
        serializeEventList_("events", record->m_pEvents.get());
        m_sink.end();
    }
    m_sink.end();
}

// An array nests deeper than a plain job: its own values and events sit in a jobInstance element
// inside the item, and the element states, job ids and index list follow as siblings of that
// element.
void WKXMLFlowInstanceSerializer::serializeJobArrays_(const char* name,
                                                      const WKFlowInstance::JobArrayMap& arrays,
                                                      const Ref<WKFlow>& flow) {
    m_sink.start(name);
    WKXMLJobInstanceSerializer writer(m_sink);
    for (const auto& entry : arrays) {
        const WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeJobArrays_()", __LINE__,
                          "Null Job Array Info.");
        }
        m_sink.start("item");
        m_sink.start("jobInstance");
        writer.serialize(record->m_jobInstance);
        serializeEventList_("events", record->m_pEvents.get());
        // Closes jobInstance only; the item stays open for the values that follow.
        m_sink.end();
        serializeJobArrayCompletedMap_("states", *record);
        serializeJobIdList_("jobIds", *record);
        // The index list the definition gives now; none for an array it no
        // longer has.
        Ref<WKJob> definition;
        // Declared inside the loop so that each array starts with an empty text. If the lookup
        // finds nothing, or there is no flow, an empty index list is written and not that of the
        // previous array.
        std::string indexList;
        WKEventsDefListType events;
        if (flow != nullptr) {
            // The map key identifies the array to the flow. The definition and events are filled
            // only because the call requires them; the index list is the one result used.
            flow->getJobArray(entry.first, definition, indexList, events);
        }
        m_sink.value("indexList", indexList);
        m_sink.end();
    }
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serializeJobArrayCompletedMap_(
    const char* name, const WKJobArrayInstanceInfo& record) {
    m_sink.start(name);
    // The key is written as the id and the mapped state beside it: an entry with key 3 and state 1
    // gives an item with id 3 and state 1.
    for (const auto& element : record.m_mElements) {
        m_sink.start("item");
        m_sink.value("id", element.first);
        m_sink.value("state", element.second.m_state);
        m_sink.end();
    }
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serializeJobIdList_(const char* name,
                                                      const WKJobArrayInstanceInfo& record) {
    m_sink.start(name);
    for (const Ref<WKJobInstance>& job : record.m_rangeJobInstances) {
        // An empty slot is written as 0 and not skipped, so positions are kept: a null followed by
        // job 812 gives the items 0 and 812.
        m_sink.value("item", job != nullptr ? job->getJobId() : 0);
    }
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serializeSubFlows_(const char* name,
                                                     const WKFlowInstance::SubFlowMap& subFlows) {
    m_sink.start(name);
    for (const auto& entry : subFlows) {
        const WKSubFlowInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_flowInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeSubFlows_", __LINE__,
                          "NULL Subflow Pointer");
        }
        m_sink.start("item");
        // The nested writer always gets client version 0, whatever version this one has, and the
        // reduced form, which it passes on to its own sub-flows. Its serialize takes the
        // sub-flow's lock while the parent's is still held.
        WKXMLFlowInstanceSerializer(m_sink, 0, false).serialize(record->m_flowInstance);
        // The events come from the parent's record of the sub-flow, so this writer adds them, with
        // its own client version, after the nested one has filled the item.
        serializeEventList_("events", record->m_pEvents.get());
        m_sink.end();
    }
    m_sink.end();
}

void WKXMLFlowInstanceSerializer::serializeFlowArrays_(const char* name,
                                                       const WKFlowInstance::FlowArrayMap& arrays) {
    static const char* const kFn = "WKXMLFlowInstanceSerializer::serializeFlowArrays_";
    logMessage(kSource, LOG_DEBUG3, "%s: entered", kFn);
    m_sink.start(name);
    logMessage(kSource, LOG_DEBUG3, "%s: serializing a flow arrray ", kFn);
    for (const auto& entry : arrays) {
        const WKFlowArrayInstanceInfo* record = entry.second.get();
        // Both the record and its array are checked before the item is opened, and the call below
        // relies on the refusal not returning.
        if (record == nullptr || record->m_flowArrayInstance == nullptr) {
            refuseMissing(kSource, kFn, __LINE__, "NULL Flow Array Pointer");
        }
        logMessage(kSource, LOG_DEBUG3, "%s: serializing a single flow arrray ", kFn);
        m_sink.start("item");
        serializeFlowArray(record->m_flowArrayInstance);
        logMessage(kSource, LOG_DEBUG3, "%s: serializing events ", kFn);
        serializeEventList_("events", record->m_pEvents.get());
        m_sink.end();
    }
    m_sink.end();
}

// Takes no lock for the array itself: it runs inside the hold that serialize has on the enclosing
// instance, and only the element instances are locked further down.
void WKXMLFlowInstanceSerializer::serializeFlowArray(const Ref<WKFlowArrayInstance>& array) {
    static const char* const kFn = "WKXMLFlowInstanceSerializer::serializeFlowArray";
    if (array == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "NULL Flow Array Pointer");
    }
    const std::string arrayName = array->getName();
    logMessage(kSource, LOG_DEBUG3, "%s: entered for fai: %s", kFn, arrayName.c_str());
    appendFlowDefinition(array->getFlow());
    logMessage(kSource, LOG_DEBUG3, "%s: adding name", kFn);
    m_sink.value("name", arrayName);
    m_sink.value("owner", array->getOwner());
    m_sink.value("state", array->getState());
    m_sink.value("statusCode", array->getExitCode());
    m_sink.value("startTime", array->getStartTime());
    m_sink.value("finishTime", array->getFinishTime());
    // These are the array's own variables, resolved under the array's name; those of the elements
    // are resolved separately below.
    serializeVariables_("ItemlocalVars", substituted(arrayName, array->getVariables()));
    const int first = array->getFirstIndex();
    const int last = array->getLastIndex();
    // Zero marks a bound that has no number yet, and its text is written instead. Each bound is
    // decided alone, so first 1 with last 0 gives the number 1 and the text of the last element.
    if (first != 0) {
        m_sink.value("firstElement", first);
    } else {
        m_sink.value("firstElement", array->getFirstElementText());
    }
    if (last != 0) {
        m_sink.value("lastElement", last);
    } else {
        m_sink.value("lastElement", array->getLastElementText());
    }
    logMessage(kSource, LOG_DEBUG3, "%s: adding element info", kFn);
    // Returns before the elements element is opened, so it is absent here, whereas an array whose
    // elements are all null still gets an empty one.
    if (!array->hasElements()) {
        logMessage(kSource, LOG_DEBUG3, "%s: no elements yet", kFn);
        return;
    }
    logMessage(kSource, LOG_DEBUG3, "%s: First: %d, Last: %d", kFn, first, last);
    m_sink.start("elements");
    // The index is 64 bits wide so that the increment past a last index of INT_MAX cannot
    // overflow. From 2 to 4 it visits 2, 3 and 4; a first index of 0 ends the loop at once, as the
    // bound is not known.
    for (int64_t index = first; index > 0 && index <= last; ++index) {
        Ref<WKFlowInstance> instance = array->getElement(index);
        // Gaps are skipped, so an element's position in the output does not tell its index; that
        // is why the index is written with it.
        if (instance == nullptr) {
            continue;
        }
        logMessage(kSource, LOG_DEBUG3, "%s: adding single element info", kFn);
        // The element is the controller's: its own lock, inside its parent's.
        WKFlowInstance::ControllerHold hold(*instance);
        // The hold taken above lasts to the end of this pass, so sibling elements are locked one
        // after another and not together.
        m_sink.start("element");
        m_sink.value("index", index);
        logMessage(kSource, LOG_DEBUG3, "%s: adding state", kFn);
        m_sink.value("state", instance->getState());
        logMessage(kSource, LOG_DEBUG3, "%s: adding start time", kFn);
        m_sink.value("startTime", instance->getStartTime());
        logMessage(kSource, LOG_DEBUG3, "%s: adding finish time", kFn);
        m_sink.value("finishTime", instance->getFinishTime());
        logMessage(kSource, LOG_DEBUG3, "%s: adding exit status", kFn);
        m_sink.value("statusCode", instance->getStatusCode());
        // Each element resolves its variables under its own instance name and not the array's, so
        // elements sharing a definition can show different values.
        const std::string scope = instance->getName();
        serializeVariables_("localVars", substituted(scope, instance->getVariables()));
        serializeVariables_("inputVars", substituted(scope, instance->getInputVariables()));
        m_sink.end();
        // The cast loses nothing, since the index never exceeds the last index, which is an int.
        logMessage(kSource, LOG_DEBUG3, "%s: done for %d", kFn, static_cast<int>(index));
    }
    m_sink.end();
    logMessage(kSource, LOG_DEBUG3, "%s: done collecting elements", kFn);
}
