#include "storage/WKXMLFlowSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include <cstdio>

#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "flow/WKDynamicFlow.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "storage/WKXMLFlowInstanceSerializer.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLWriterHelpers.h"

using namespace xercesc;

namespace {

const char* const kSource = "WKXMLFlowSerializer";

// Clients before this version know the local batch system's generator only
// as "vyr".
constexpr double kLocalGeneratorVersion = 9.1;

// The attributes of "TaskweaveReq" taken from the flow's attributes, all
// escaped, in the order they are set.
struct RequestRow {
    const char* name;
    ValueWhen when;
};
constexpr ValueWhen kAlways = ValueWhen::kAlways;
constexpr ValueWhen kNotEmpty = ValueWhen::kWhenNotEmpty;
const RequestRow kRequestRows[] = {{"Description", kAlways},
                                   {"UpdateType", kAlways},
                                   {"EndBehaviour", kAlways},
                                   {"ExitConditionIgnoreWaitingActivities", kAlways},
                                   {"MailDestination", kAlways},
                                   {"FlowStateMailWhen", kAlways},
                                   {"Exclusive", kNotEmpty},
                                   {"FlowEnvVars", kNotEmpty},
                                   {"FlowWorkingDir", kNotEmpty},
                                   {"ExitCodeRule", kAlways},
                                   {"Owner", kNotEmpty},
                                   {"FlowUseStdoutFrom", kNotEmpty},
                                   {"FlowOverrideStdout", kNotEmpty},
                                   {"FlowStdout", kNotEmpty},
                                   {"FlowCreateStdout", kNotEmpty},
                                   {"FlowStdoutDir", kNotEmpty},
                                   {"FlowStdoutAutoIndex", kNotEmpty},
                                   {"FlowUseStderrFrom", kNotEmpty},
                                   {"FlowOverrideStderr", kNotEmpty},
                                   {"FlowStderr", kNotEmpty},
                                   {"FlowCreateStderr", kNotEmpty},
                                   {"FlowStderrDir", kNotEmpty},
                                   {"FlowStderrAutoIndex", kNotEmpty},
                                   {"InputFiles", kNotEmpty},
                                   {"OutputFiles", kNotEmpty}};

// The item kinds, in the order of the columns below.
enum ItemKind { kJob, kJobArray, kSubFlow, kFlowArray, kDynamicSubFlow, kDynamicFlowArray };

// Whether an activity carries an item attribute: never, always, or only
// with a value.
enum Mode : char { N, A, E };

struct ActivityRow {
    const char* name;
    ValueForm form;
    Mode modes[6];
};

constexpr ValueForm kEscaped = ValueForm::kEscaped;
// The item attributes an activity carries after its positions, in order.
const ActivityRow kActivityRows[] = {
    {"Description", kEscaped, {A, A, A, A, A, A}},
    {"OnHold", ValueForm::kAsStored, {E, N, N, N, N, N}},
    {"EndBehaviour", kEscaped, {N, N, A, A, A, A}},
    {"ExitConditionIgnoreWaitingActivities", kEscaped, {N, N, A, A, A, A}},
    {"Exclusive", kEscaped, {N, N, N, E, N, E}},
    {"FlowEnvVars", kEscaped, {N, N, E, E, E, E}},
    {"FlowWorkingDir", kEscaped, {N, N, E, E, N, N}},
    {"TargetFlowDefName", kEscaped, {N, N, E, E, N, N}},
    {"TargetFlowDefVersion", kEscaped, {N, N, E, E, N, N}},
    {"IsSubmissionForm", kEscaped, {N, N, E, N, N, N}},
    {"ExitCodeRule", kEscaped, {N, N, A, A, N, N}},
    {"FlowUseStdoutFrom", kEscaped, {N, N, E, E, N, N}},
    {"FlowUseStderrFrom", kEscaped, {N, N, E, E, N, N}},
    {"FlowOverrideStdout", kEscaped, {N, N, E, E, N, N}},
    {"FlowStdout", kEscaped, {N, N, E, E, N, N}},
    {"FlowCreateStdout", kEscaped, {N, N, E, E, N, N}},
    {"FlowStdoutDir", kEscaped, {N, N, E, E, N, N}},
    {"FlowStdoutAutoIndex", kEscaped, {N, N, E, E, N, N}},
    {"FlowOverrideStderr", kEscaped, {N, N, E, E, N, N}},
    {"FlowStderr", kEscaped, {N, N, E, E, N, N}},
    {"FlowCreateStderr", kEscaped, {N, N, E, E, N, N}},
    {"FlowStderrDir", kEscaped, {N, N, E, E, N, N}},
    {"FlowStderrAutoIndex", kEscaped, {N, N, E, E, N, N}},
};

// The item attributes of an activity, from the attribute map of the
// definition that implements the item.
template <class Source>
void setItemAttributes(DOMElement* activity, ItemKind kind, const Source& source) {
    setPositions(activity, source);
    for (const ActivityRow& row : kActivityRows) {
        Mode mode = row.modes[kind];
        if (mode != N) {
            setValue(activity, row.name, source.getAttribute(row.name), row.form,
                     mode == A ? ValueWhen::kAlways : ValueWhen::kWhenNotEmpty);
        }
    }
}

template <class Source>
const char* attribute(const Source& source, const char* key) {
    return source.getAttribute(key).c_str();
}

std::string unsignedText(int value) {
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return text;
}

}  // namespace

WKXMLFlowSerializer::WKXMLFlowSerializer(DOMElement* target) : WKXMLFlowSerializer(target, 0) {}

WKXMLFlowSerializer::WKXMLFlowSerializer(DOMElement* target, double clientVersion)
    : m_target(target), m_document(target->getOwnerDocument()), m_clientVersion(clientVersion) {}

WKXMLFlowSerializer::WKXMLFlowSerializer(DOMDocument* document, double clientVersion)
    : m_target(nullptr), m_document(document), m_clientVersion(clientVersion) {}

DOMElement* WKXMLFlowSerializer::newElement(const char* name) const {
    return m_document->createElement(WKXMLText(name).get());
}

void WKXMLFlowSerializer::serialize(const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        return;
    }
    DOMElement* request = newElement("TaskweaveReq");
    setValue(request, "DTDVersion", "3.0", ValueForm::kAsStored);
    setValue(request, "MainEntry", flow->getName(), ValueForm::kAsStored);
    setValue(request, "Operation", "Schedule", ValueForm::kAsStored);
    for (const RequestRow& row : kRequestRows) {
        setValue(request, row.name, flow->getAttribute(row.name), kEscaped, row.when);
    }
    makeFlow(request, flow);
    m_target->appendChild(request);
}

void WKXMLFlowSerializer::makeFlow(DOMElement* root, const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeFlow()", __LINE__,
                      "Null Flow Pointer Recieved.");
    }
    // Appended at once, so that it stands before the definitions below.
    DOMElement* definition = newElement("TaskweaveDef");
    setValue(definition, "Name", flow->getName(), ValueForm::kAsStored);
    root->appendChild(definition);

    const std::string& basedOn = flow->getAttribute("BasedTemplateName");
    if (!basedOn.empty()) {
        DOMElement* based = newElement("BasedTemplateName");
        setValue(based, "Value", basedOn, ValueForm::kAsStored);
        definition->appendChild(based);
    }
    DOMElement* version = newElement("flowVersion");
    WKXMLFlowVersionSerializer(version).serialize(flow->getFlowVersion());
    definition->appendChild(version);

    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    if (!triggers.empty()) {
        definition->appendChild(makeEvents(combination, triggers));
    }
    // Always there, and written as for the oldest clients.
    WKXMLFlowInstanceSerializer(definition)
        .serializeTriggeredEventList(definition, "TriggeredEvents", flow->getTriggeredEventList());
    if (!flow->getExceptions().empty()) {
        definition->appendChild(makeExceptions(flow->getExceptions()));
    }
    makeJobs(root, definition, *flow);
    makeSubFlows(root, definition, *flow);
    makeDynamicFlows(root, definition, *flow);
}

void WKXMLFlowSerializer::makeJobs(DOMElement* root, DOMElement* definition, WKFlow& flow) {
    std::list<std::string> names;
    flow.getJobNames(names);
    for (const std::string& name : names) {
        Ref<WKJob> job;
        WKEventsDefListType events;
        flow.getJob(name, job, events);
        root->appendChild(makeJob(job));
        DOMElement* activity =
            makeActivity(name, "Job", events, "", job->getExceptionHandlers(), "", "");
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow Job: \"%s\" PositionX=\"%s\" PositionY=\"%s\" "
                   "Description=\"%s\"",
                   name.c_str(), attribute(*job, "PositionX"), attribute(*job, "PositionY"),
                   attribute(*job, "Description"));
        setItemAttributes(activity, kJob, *job);
        definition->appendChild(activity);
    }
    names.clear();
    flow.getJobArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKJob> job;
        std::string indexList;
        WKEventsDefListType events;
        flow.getJobArray(name, job, indexList, events);
        root->appendChild(makeJob(job));
        DOMElement* activity =
            makeActivity(name, "Job", events, indexList, job->getExceptionHandlers(), "", "");
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow Job Array:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\"",
                   name.c_str(), attribute(*job, "PositionX"), attribute(*job, "PositionY"),
                   attribute(*job, "Description"));
        setItemAttributes(activity, kJobArray, *job);
        definition->appendChild(activity);
    }
}

void WKXMLFlowSerializer::makeSubFlows(DOMElement* root, DOMElement* definition, WKFlow& flow) {
    std::list<std::string> names;
    flow.getSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> subFlow;
        WKEventsDefListType events;
        flow.getSubFlow(name, subFlow, events);
        makeFlow(root, subFlow);
        DOMElement* activity =
            makeActivity(name, "SubFlow", events, "", subFlow->getExceptions(), "", "");
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow SubFlow:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\" EndBehaviour=\"%s\" "
                   "ExitCodeRule=\"%s\" ",
                   name.c_str(), attribute(*subFlow, "PositionX"), attribute(*subFlow, "PositionY"),
                   attribute(*subFlow, "Description"), attribute(*subFlow, "EndBehaviour"),
                   attribute(*subFlow, "ExitCodeRule"));
        setItemAttributes(activity, kSubFlow, *subFlow);
        definition->appendChild(activity);
    }
    names.clear();
    flow.getFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> array;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow.getFlowArray(name, array, first, last, events);
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlowArray: \"%s\" FirstElement=\"%s\" "
                   "LastElement=\"%s\"",
                   name.c_str(), first.c_str(), last.c_str());
        makeFlow(root, array);
        DOMElement* activity =
            makeActivity(name, "SubFlow", events, "", array->getExceptions(), first, last);
        setItemAttributes(activity, kFlowArray, *array);
        definition->appendChild(activity);
    }
}

void WKXMLFlowSerializer::makeDynamicFlows(DOMElement* root, DOMElement* definition, WKFlow& flow) {
    std::list<std::string> names;
    flow.getDynamicSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        WKEventsDefListType events;
        flow.getDynamicSubFlow(name, dynamic, events);
        root->appendChild(makeDynamicFlow(dynamic));
        DOMElement* activity = makeActivity(name, "DynamicSubFlow", events, "",
                                            dynamic->getExceptionHandlers(), "", "");
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow DynamicSubFlow:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\" EndBehaviour=\"%s\"",
                   name.c_str(), attribute(*dynamic, "PositionX"), attribute(*dynamic, "PositionY"),
                   attribute(*dynamic, "Description"), attribute(*dynamic, "EndBehaviour"));
        setItemAttributes(activity, kDynamicSubFlow, *dynamic);
        definition->appendChild(activity);
    }
    names.clear();
    flow.getDynamicFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow.getDynamicFlowArray(name, dynamic, first, last, events);
        root->appendChild(makeDynamicFlow(dynamic));
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeDynamicFlowArray: \"%s\" FirstElement=\"%s\" "
                   "LastElement=\"%s\"",
                   name.c_str(), first.c_str(), last.c_str());
        DOMElement* activity = makeActivity(name, "DynamicSubFlow", events, "",
                                            dynamic->getExceptionHandlers(), first, last);
        setItemAttributes(activity, kDynamicFlowArray, *dynamic);
        definition->appendChild(activity);
    }
}

DOMElement* WKXMLFlowSerializer::makeJob(const Ref<WKJob>& job) {
    if (job == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeJob()", __LINE__, "Null Job Pointer.");
    }
    DOMElement* element = newElement("JobDef");
    job->toXMLElement(element);
    return element;
}

DOMElement* WKXMLFlowSerializer::makeDynamicFlow(const Ref<WKDynamicFlow>& flow) {
    if (flow == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeDynamicFlow()", __LINE__,
                      "Null Dynamic Flow Pointer.");
    }
    DOMElement* element = newElement("JobDynamicFlowDef");
    flow->writeElement(element);
    return element;
}

DOMElement* WKXMLFlowSerializer::makeActivity(
    const std::string& itemName, const char* implementType, const WKEventsDefListType& events,
    const std::string& indexList, const WKExceptionHandlerList& handlers,
    const std::string& firstElement, const std::string& lastElement) {
    DOMElement* activity = newElement("ActivityDef");
    setValue(activity, "Name", itemName, ValueForm::kAsStored);
    setValue(activity, "ImplementType", implementType, ValueForm::kAsStored);
    setValue(activity, "ImplementRefer", itemName, ValueForm::kAsStored);
    setValue(activity, "IndexList", indexList, kEscaped, kNotEmpty);
    // The last element is never written without the first.
    if (!firstElement.empty()) {
        setValue(activity, "FirstElement", firstElement, kEscaped);
        setValue(activity, "LastElement", lastElement, kEscaped);
    }
    if (!events.m_eventDefs.empty()) {
        activity->appendChild(makeEvents(events.m_CombineType, events.m_eventDefs));
    }
    if (!handlers.empty()) {
        activity->appendChild(makeExceptions(handlers));
    }
    return activity;
}

DOMElement* WKXMLFlowSerializer::makeEvents(const std::string& combination,
                                            const std::list<Ref<WKEventDef>>& definitions) {
    DOMElement* events = newElement("Events");
    setValue(events, "CombinationType", combination, ValueForm::kAsStored);
    for (const Ref<WKEventDef>& definition : definitions) {
        events->appendChild(makeEventDef(definition));
    }
    return events;
}

DOMElement* WKXMLFlowSerializer::makeEventDef(const Ref<WKEventDef>& definition) {
    if (definition == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeEventDef()", __LINE__,
                      "Null Event Recieved.");
    }
    DOMElement* event = newElement("Event");
    std::string type = definition->getGeneratorType();
    if (m_clientVersion < kLocalGeneratorVersion && type == "local") {
        type = "vyr";
    }
    setValue(event, "GeneratorType", type, ValueForm::kAsStored);
    logEventDefinition(kSource, *definition);
    setPositions(event, *definition);
    setValue(event, "Description", definition->getAttribute("Description"), kEscaped);
    setValue(event, "IsProxy", definition->getAttribute("IsProxy"), ValueForm::kAsStored);
    setValue(event, "Source", definition->getAttribute("Source"), ValueForm::kAsStored);
    setValue(event, "Name", definition->getAttribute("Name"), kEscaped);
    setEventTimeAttributes(event, *definition);
    std::string duration = definition->getAttribute("TimeDuration");
    setValue(event, "TimeDuration", duration.empty() ? "0" : duration, ValueForm::kAsStored);
    std::string text;
    definition->getDefinition(text);
    event->appendChild(m_document->createCDATASection(WKXMLText(text).get()));
    return event;
}

DOMElement* WKXMLFlowSerializer::makeExceptions(const WKExceptionHandlerList& handlers) {
    DOMElement* exceptions = newElement("Exceptions");
    for (const WKExceptionHandlerPair& pair : handlers) {
        exceptions->appendChild(makeException(pair.first, pair.second));
    }
    return exceptions;
}

DOMElement* WKXMLFlowSerializer::makeException(const Ref<WKEventDef>& definition,
                                               const WKExceptionHandler& handler) {
    DOMElement* exception = newElement("Exception");
    if (definition == nullptr) {
        return exception;
    }
    static const char* const kTypes[] = {"kill", "rerun", "alarm"};
    const int action = handler.getAction();
    setValue(exception, "Type",
             action >= WKExceptionHandler::Kill && action <= WKExceptionHandler::Alarm
                 ? kTypes[action]
                 : "",
             ValueForm::kAsStored);
    setValue(exception, "Delay", unsignedText(handler.getDelay()), ValueForm::kAsStored);
    setValue(exception, "NumberRerun", unsignedText(handler.getTimesLimit()), ValueForm::kAsStored);
    exception->appendChild(makeEventDef(definition));
    if (action == WKExceptionHandler::Alarm) {
        exception->appendChild(makeJob(handler.getJob()));
    }
    return exception;
}
