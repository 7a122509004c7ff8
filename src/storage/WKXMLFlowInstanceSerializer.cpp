#include "storage/WKXMLFlowInstanceSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"
#include "flow/WKEvent.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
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
#include "trigger/WKVariableMgr.h"

using namespace xercesc;

namespace {

const char* const kSource = "WKXMLFlowInstanceSerializer";

// The variables of a scope with their references resolved there.
std::map<std::string, std::string> substituted(const std::string& scope,
                                               const std::map<std::string, std::string>& values) {
    return WKVariableMgr::getVariableMgr()->substituteVariablesInMap(scope, values);
}

void appendFlowDefinition(DOMElement* parent, const Ref<WKFlow>& flow, double clientVersion) {
    DOMElement* definition = createElementNear(parent, "flowDefinition");
    WKXMLFlowSerializer(definition, clientVersion).serialize(flow);
    parent->appendChild(definition);
}

}  // namespace

void WKXMLFlowInstanceSerializer::serialize(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serialize()", __LINE__,
                      "Null Flow Instance Pointer.");
    }
    // The records are the controller's: read under its lock, and a nested
    // instance's under its own inside this one.
    WKFlowInstance::ControllerHold hold(*instance);
    appendFlowDefinition(m_target, instance->getFlow(), m_clientVersion);
    appendValueElement(m_target, "id", static_cast<long>(instance->getId()));
    appendValueElement(m_target, "name", instance->getName());
    appendValueElement(m_target, "owner", instance->getOwner());
    appendValueElement(m_target, "triggerUser", instance->getEffectiveUser().getName());
    appendValueElement(m_target, "state", instance->getState());
    appendValueElement(m_target, "statusCode", instance->getStatusCode());
    appendValueElement(m_target, "startTime", instance->getStartTime());
    appendValueElement(m_target, "finishTime", instance->getFinishTime());
    appendValueElement(m_target, "isFromOwnFlowDefinition", instance->isFromOwnFlowDefinition());
    appendValueElement(m_target, "isDraft", instance->isDraft());
    const WKFlowInstance& records = *instance;
    serializeJobArrays_(m_target, "jobArrayInstances", records.getJobArrayMap(),
                        instance->getFlow());
    serializeJobInstances_(m_target, "jobInstances", records.getJobMap());
    serializeSubFlows_(m_target, "subFlowInstances", records.getSubFlowMap());
    logMessage(kSource, LOG_DEBUG3,
               "WKXMLFlowInstanceSerializer::serialize: serializing flow array instances");
    serializeFlowArrays_(m_target, "flowArrayInstances", records.getFlowArrayMap());
    if (m_fullReport) {
        appendValueElement(m_target, "inputData", instance->getInputData());
        appendValueElement(m_target, "outputData", instance->getOutputData());
    }
    const std::string scope = instance->getName();
    serializeVariables_(m_target, "variables", substituted(scope, instance->getVariables()));
    serializeVariables_(m_target, "inputVars", substituted(scope, instance->getInputVariables()));
    if (m_fullReport) {
        std::list<Ref<WKEvent>> triggers;
        instance->getTriggerEvents(triggers);
        serializeTriggeredEventList(m_target, "events", triggers);
    }
}

void WKXMLFlowInstanceSerializer::serializeTriggeredEventList(
    DOMElement* element, const std::string& name, const std::list<Ref<WKEvent>>& events) {
    DOMElement* list = createElementNear(element, name.c_str());
    for (const Ref<WKEvent>& event : events) {
        DOMElement* item = createElementNear(element, "item");
        WKXMLEventSerializer(item, m_clientVersion).serialize(event);
        list->appendChild(item);
    }
    element->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeVariables_(DOMElement* parent, const char* name,
                                                      const Variables& variables) {
    DOMElement* list = createElementNear(parent, name);
    for (const auto& variable : variables) {
        DOMElement* item = createElementNear(parent, "item");
        // The answer's writer escapes attribute values itself; here only
        // tabs and newlines become the markers clients read back.
        setValue(item, "varName", variable.first, ValueForm::kEscaped);
        setValue(item, "varValue", variable.second, ValueForm::kEscaped);
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeEventList_(DOMElement* parent, const char* name,
                                                      const WKEventStateList* events) {
    if (events == nullptr) {
        return;
    }
    DOMElement* list = createElementNear(parent, name);
    for (const WKEventState& state : *events) {
        if (state.m_event == nullptr) {
            continue;
        }
        DOMElement* item = createElementNear(parent, "item");
        WKXMLEventSerializer(item, m_clientVersion).serialize(state.m_event);
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeJobInstances_(DOMElement* parent, const char* name,
                                                         const WKFlowInstance::JobMap& jobs) {
    DOMElement* list = createElementNear(parent, name);
    for (const auto& entry : jobs) {
        const WKJobInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeJobInstances_()",
                          __LINE__, "Null Job Info.");
        }
        DOMElement* item = createElementNear(parent, "item");
        WKXMLJobInstanceSerializer(item).serialize(record->m_jobInstance);
        serializeEventList_(item, "events", record->m_pEvents.get());
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeJobArrays_(DOMElement* parent, const char* name,
                                                      const WKFlowInstance::JobArrayMap& arrays,
                                                      const Ref<WKFlow>& flow) {
    DOMElement* list = createElementNear(parent, name);
    for (const auto& entry : arrays) {
        const WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeJobArrays_()", __LINE__,
                          "Null Job Array Info.");
        }
        DOMElement* item = createElementNear(parent, "item");
        DOMElement* job = createElementNear(parent, "jobInstance");
        WKXMLJobInstanceSerializer(job).serialize(record->m_jobInstance);
        serializeEventList_(job, "events", record->m_pEvents.get());
        item->appendChild(job);
        serializeJobArrayCompletedMap_(item, "states", *record);
        serializeJobIdList_(item, "jobIds", *record);
        // The index list the definition gives now; none for an array it no
        // longer has.
        Ref<WKJob> definition;
        std::string indexList;
        WKEventsDefListType events;
        if (flow != nullptr) {
            flow->getJobArray(entry.first, definition, indexList, events);
        }
        appendValueElement(item, "indexList", indexList);
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeJobArrayCompletedMap_(
    DOMElement* parent, const char* name, const WKJobArrayInstanceInfo& record) {
    DOMElement* list = createElementNear(parent, name);
    for (const auto& element : record.m_mElements) {
        DOMElement* item = createElementNear(parent, "item");
        appendValueElement(item, "id", element.first);
        appendValueElement(item, "state", element.second.m_state);
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeJobIdList_(DOMElement* parent, const char* name,
                                                      const WKJobArrayInstanceInfo& record) {
    DOMElement* list = createElementNear(parent, name);
    for (const Ref<WKJobInstance>& job : record.m_rangeJobInstances) {
        appendValueElement(list, "item", job != nullptr ? job->getJobId() : 0);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeSubFlows_(DOMElement* parent, const char* name,
                                                     const WKFlowInstance::SubFlowMap& subFlows) {
    DOMElement* list = createElementNear(parent, name);
    for (const auto& entry : subFlows) {
        const WKSubFlowInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_flowInstance == nullptr) {
            refuseMissing(kSource, "WKXMLFlowInstanceSerializer::serializeSubFlows_", __LINE__,
                          "NULL Subflow Pointer");
        }
        DOMElement* item = createElementNear(parent, "item");
        WKXMLFlowInstanceSerializer(item, 0, false).serialize(record->m_flowInstance);
        serializeEventList_(item, "events", record->m_pEvents.get());
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeFlowArrays_(DOMElement* parent, const char* name,
                                                       const WKFlowInstance::FlowArrayMap& arrays) {
    static const char* const kFn = "WKXMLFlowInstanceSerializer::serializeFlowArrays_";
    logMessage(kSource, LOG_DEBUG3, "%s: entered", kFn);
    DOMElement* list = createElementNear(parent, name);
    logMessage(kSource, LOG_DEBUG3, "%s: serializing a flow arrray ", kFn);
    for (const auto& entry : arrays) {
        const WKFlowArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_flowArrayInstance == nullptr) {
            refuseMissing(kSource, kFn, __LINE__, "NULL Flow Array Pointer");
        }
        logMessage(kSource, LOG_DEBUG3, "%s: serializing a single flow arrray ", kFn);
        DOMElement* item = createElementNear(parent, "item");
        serializeFlowArray(item, record->m_flowArrayInstance);
        logMessage(kSource, LOG_DEBUG3, "%s: serializing events ", kFn);
        serializeEventList_(item, "events", record->m_pEvents.get());
        list->appendChild(item);
    }
    parent->appendChild(list);
}

void WKXMLFlowInstanceSerializer::serializeFlowArray(DOMElement* element,
                                                     const Ref<WKFlowArrayInstance>& array) {
    static const char* const kFn = "WKXMLFlowInstanceSerializer::serializeFlowArray";
    if (array == nullptr) {
        refuseMissing(kSource, kFn, __LINE__, "NULL Flow Array Pointer");
    }
    const std::string arrayName = array->getName();
    logMessage(kSource, LOG_DEBUG3, "%s: entered for fai: %s", kFn, arrayName.c_str());
    appendFlowDefinition(element, array->getFlow(), m_clientVersion);
    logMessage(kSource, LOG_DEBUG3, "%s: adding name", kFn);
    appendValueElement(element, "name", arrayName);
    appendValueElement(element, "owner", array->getOwner());
    appendValueElement(element, "state", array->getState());
    appendValueElement(element, "statusCode", array->getExitCode());
    appendValueElement(element, "startTime", array->getStartTime());
    appendValueElement(element, "finishTime", array->getFinishTime());
    serializeVariables_(element, "ItemlocalVars", substituted(arrayName, array->getVariables()));
    const int first = array->getFirstIndex();
    const int last = array->getLastIndex();
    if (first != 0) {
        appendValueElement(element, "firstElement", first);
    } else {
        appendValueElement(element, "firstElement", array->getFirstElementText());
    }
    if (last != 0) {
        appendValueElement(element, "lastElement", last);
    } else {
        appendValueElement(element, "lastElement", array->getLastElementText());
    }
    logMessage(kSource, LOG_DEBUG3, "%s: adding element info", kFn);
    if (!array->hasElements()) {
        logMessage(kSource, LOG_DEBUG3, "%s: no elements yet", kFn);
        return;
    }
    logMessage(kSource, LOG_DEBUG3, "%s: First: %d, Last: %d", kFn, first, last);
    DOMElement* elements = createElementNear(element, "elements");
    for (int64_t index = first; index > 0 && index <= last; ++index) {
        Ref<WKFlowInstance> instance = array->getElement(index);
        if (instance == nullptr) {
            continue;
        }
        logMessage(kSource, LOG_DEBUG3, "%s: adding single element info", kFn);
        // The element is the controller's: its own lock, inside its parent's.
        WKFlowInstance::ControllerHold hold(*instance);
        DOMElement* entry = createElementNear(element, "element");
        appendValueElement(entry, "index", index);
        logMessage(kSource, LOG_DEBUG3, "%s: adding state", kFn);
        appendValueElement(entry, "state", instance->getState());
        logMessage(kSource, LOG_DEBUG3, "%s: adding start time", kFn);
        appendValueElement(entry, "startTime", instance->getStartTime());
        logMessage(kSource, LOG_DEBUG3, "%s: adding finish time", kFn);
        appendValueElement(entry, "finishTime", instance->getFinishTime());
        logMessage(kSource, LOG_DEBUG3, "%s: adding exit status", kFn);
        appendValueElement(entry, "statusCode", instance->getStatusCode());
        const std::string scope = instance->getName();
        serializeVariables_(entry, "localVars", substituted(scope, instance->getVariables()));
        serializeVariables_(entry, "inputVars", substituted(scope, instance->getInputVariables()));
        elements->appendChild(entry);
        logMessage(kSource, LOG_DEBUG3, "%s: done for %d", kFn, static_cast<int>(index));
    }
    element->appendChild(elements);
    logMessage(kSource, LOG_DEBUG3, "%s: done collecting elements", kFn);
}
