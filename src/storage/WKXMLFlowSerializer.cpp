/*
 * Turns one flow definition into nested XML elements on a sink, which either wraps a DOM element
 * or appends to an answer's text. serialize() first tries to copy a kept text; otherwise
 * writeRequest() sets the request's attributes and writeFlow() recurses through the flow. For each
 * flow, writeDefinition() lists the items as activities, then writeFlow() writes the definitions
 * behind those items, so a new item kind has to be added to both passes. Event writing clears
 * m_steady, and serialize() reads it at the end to decide whether the text may be kept. A missing
 * job, flow or event definition throws and abandons the whole request, except in an exception
 * handler pair.
 */
#include "storage/WKXMLFlowSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include <cstdio>

#include "common/WKKinds.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKDynamicFlow.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "storage/WKWrittenDefinitions.h"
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
    // Serves both as the XML attribute's name and as the key looked up in the flow's attributes,
    // so changing it changes both sides.
    const char* name;
    ValueWhen when;
};
constexpr ValueWhen kAlways = ValueWhen::kAlways;
constexpr ValueWhen kNotEmpty = ValueWhen::kWhenNotEmpty;
// With an empty value, a kAlways row still appears as an empty attribute, while a kNotEmpty row is
// left out altogether.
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

// The modes are indexed by ItemKind, so the enum's order and the columns must change together. A
// new kind needs a seventh column in every row: an entry left out of an initializer becomes zero,
// which is N, and the attribute would silently vanish for that kind.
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
void setItemAttributes(WKXMLSink& sink, ItemKind kind, const Source& source) {
    setPositions(sink, source);
    // For kind kFlowArray (3), the "Exclusive" row {N, N, N, E, N, E} yields E, so the attribute
    // appears only when it has a value. For kSubFlow (2) the same row yields N and the attribute
    // is not even looked up.
    for (const ActivityRow& row : kActivityRows) {
        Mode mode = row.modes[kind];
        if (mode != N) {
            setValue(sink, row.name, source.getAttribute(row.name), row.form,
                     mode == A ? ValueWhen::kAlways : ValueWhen::kWhenNotEmpty);
        }
    }
}

template <class Source>
const char* attribute(const Source& source, const char* key) {
    return source.getAttribute(key).c_str();
}

// A negative value wraps instead of printing a minus sign: with a 32-bit unsigned, -1 becomes
// "4294967295". Those ten digits and the terminator fit the 16 bytes.
std::string unsignedText(int value) {
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Version 0 lies below kLocalGeneratorVersion, so this constructor writes events with the
// generator name older clients know.
WKXMLFlowSerializer::WKXMLFlowSerializer(DOMElement* target) : WKXMLFlowSerializer(target, 0) {}

// m_sink is bound to the object m_ownSink holds, and members are initialized in the order the
// class declares them, so m_ownSink must stay declared before m_sink. With the constructor that
// takes a sink, m_ownSink stays null and the caller's sink has to outlive this object.
WKXMLFlowSerializer::WKXMLFlowSerializer(DOMElement* target, double clientVersion)
    : m_ownSink(std::make_unique<WKXMLDOMSink>(target)),
      m_sink(*m_ownSink),
      m_clientVersion(clientVersion) {}

WKXMLFlowSerializer::~WKXMLFlowSerializer() = default;

void WKXMLFlowSerializer::serialize(const Ref<WKFlow>& flow) {
    // Only the top-level reference may be empty without an error; an empty one further down is
    // refused in writeFlow().
    if (flow == nullptr) {
        return;
    }
    std::string* text = m_sink.writtenText();
    // A sink without a text gives nothing to append a kept copy to or to cut a new one from, so
    // the definition is simply written.
    if (text == nullptr) {
        writeRequest(flow);
        return;
    }
    // An answer's text: the definition's text as written before, while no
    // definition has changed since; else written and kept when nothing
    // changed while it was written and it holds nothing that changes by
    // itself.
    WKWrittenDefinitions& written = WKWrittenDefinitions::instance();
    // The client's version affects the output only through this one comparison, so a flag is
    // enough to tell kept texts apart. Versions 8.0 and 9.0 share one text; 9.1 gets the other.
    const bool olderClient = m_clientVersion < kLocalGeneratorVersion;
    if (written.append(*flow, olderClient, *text)) {
        return;
    }
    // Read before the first element is written. Read afterwards, it would already include a change
    // made during the writing, and a text that mixes old and new state would be kept as current.
    const uint64_t revision = WKDefinitionRevision::current();
    // The answer may already hold other text, so only the part from here on belongs to this
    // definition. If the text grows from 500 to 20500 characters, the 20000 after position 500 are
    // what is measured and kept.
    const size_t mark = text->size();
    // Set again for each call, since an earlier definition or a direct writeEventDef() may have
    // left it false.
    m_steady = true;
    writeRequest(flow);
    // An exception from writeRequest() skips this step, so a half-written text is never kept.
    if (m_steady && text->size() - mark >= WKWrittenDefinitions::kMinBytes) {
        written.keep(*flow, olderClient, revision, text->substr(mark));
    }
}

void WKXMLFlowSerializer::writeRequest(const Ref<WKFlow>& flow) {
    m_sink.start("TaskweaveReq");
    setValue(m_sink, "DTDVersion", "3.0", ValueForm::kAsStored);
    setValue(m_sink, "MainEntry", flow->getName(), ValueForm::kAsStored);
    setValue(m_sink, "Operation", "Schedule", ValueForm::kAsStored);
    for (const RequestRow& row : kRequestRows) {
        setValue(m_sink, row.name, flow->getAttribute(row.name), kEscaped, row.when);
    }
    writeFlow(flow);
    m_sink.end();
}

// The flow's "TaskweaveDef" comes first, whole; then, in the order of its
// activities, the definition of each job and job array, each sub-flow's and
// flow array's own definitions (depth first), and each dynamic item's.
void WKXMLFlowSerializer::writeFlow(const Ref<WKFlow>& flow) {
    // refuseMissing() throws, which is why the code after this check can dereference the flow.
    if (flow == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeFlow()", __LINE__,
                      "Null Flow Pointer Recieved.");
    }
    // Has to run first, because its checks cover the jobs the loops below visit. For a flow A with
    // job J and a sub-flow B that has job K, the order is: definition of A, job J, definition of
    // B, job K.
    writeDefinition(*flow);
    // The activities above refused a record without its job (or a job array
    // without its index list): the maps are walked as they stand, in the
    // order of the names, with no copy of each item's dependencies.
    for (const auto& entry : flow->getJobEventsMap()) {
        // An entry without a record becomes an empty reference here, which writeJob() refuses,
        // instead of being dereferenced.
        writeJob(entry.second != nullptr ? entry.second->job : Ref<WKJob>());
    }
    for (const auto& entry : flow->getJobArrayEventsMap()) {
        writeJob(entry.second != nullptr ? entry.second->job : Ref<WKJob>());
    }
    std::list<std::string> names;
    flow->getSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> subFlow;
        WKEventsDefListType events;
        // The events are fetched only because the call hands them out together with the flow;
        // writeDefinition() has already written them in the item's activity.
        flow->getSubFlow(name, subFlow, events);
        writeFlow(subFlow);
    }
    // The one list serves all four kinds of item in turn, so the names of the previous kind are
    // dropped before the next getter gets it.
    names.clear();
    flow->getFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> array;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow->getFlowArray(name, array, first, last, events);
        writeFlow(array);
    }
    names.clear();
    flow->getDynamicSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        WKEventsDefListType events;
        flow->getDynamicSubFlow(name, dynamic, events);
        writeDynamicFlow(dynamic);
    }
    names.clear();
    flow->getDynamicFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow->getDynamicFlowArray(name, dynamic, first, last, events);
        writeDynamicFlow(dynamic);
    }
}

void WKXMLFlowSerializer::writeDefinition(WKFlow& flow) {
    m_sink.start("TaskweaveDef");
    setValue(m_sink, "Name", flow.getName(), ValueForm::kAsStored);
    const std::string& basedOn = flow.getAttribute("BasedTemplateName");
    if (!basedOn.empty()) {
        m_sink.start("BasedTemplateName");
        setValue(m_sink, "Value", basedOn, ValueForm::kAsStored);
        m_sink.end();
    }
    m_sink.start("flowVersion");
    // The version serializer writes into whichever element is open on the shared sink, so
    // "flowVersion" has to be opened before this call and closed after it.
    WKXMLFlowVersionSerializer(m_sink).serialize(flow.getFlowVersion());
    m_sink.end();

    std::string combination;
    // The call also fills in the combination, so it must come before writeEvents() uses that
    // string. A flow without triggers gets no "Events" element.
    const WKEventDefList& triggers = flow.getTriggeringEvents(combination);
    if (!triggers.empty()) {
        writeEvents(combination, triggers);
    }
    // Always there, and written as for the oldest clients. Received events
    // come and go with the triggers.
    if (!flow.getTriggeredEventList().empty()) {
        m_steady = false;
    }
    WKXMLFlowInstanceSerializer::writeTriggeredEventList(m_sink, "TriggeredEvents",
                                                         flow.getTriggeredEventList(), 0);
    if (!flow.getExceptions().empty()) {
        writeExceptions(flow.getExceptions());
    }
    // Jobs, flows and dynamic items follow the same sequence here as their definitions do in
    // writeFlow().
    writeJobActivities(flow);
    writeFlowActivities(flow);
    writeDynamicActivities(flow);
    m_sink.end();
}

void WKXMLFlowSerializer::writeJobActivities(WKFlow& flow) {
    // A definition may hold many thousand jobs: its map is walked as it
    // stands, in the order of the names, instead of each name looked up.
    static const WKEventsDefListType kNoEvents;
    for (const auto& entry : flow.getJobEventsMap()) {
        const std::string& name = entry.first;
        const Ref<WKJob> job = entry.second != nullptr ? entry.second->job : Ref<WKJob>();
        // Does more than guard the job: since an entry without a record also yields an empty job,
        // passing this check proves that entry.second can be dereferenced below.
        refuseMissingJob(job);
        // Checked once per job so that a large flow doesn't pay for three attribute lookups each
        // time when the message would not be logged.
        if (logLevelOn(LOG_DEBUG3)) {
            logMessage(kSource, LOG_DEBUG3,
                       "WKXMLFlowSerializer::makeFlow Job: \"%s\" PositionX=\"%s\" "
                       "PositionY=\"%s\" Description=\"%s\"",
                       name.c_str(), attribute(*job, "PositionX"), attribute(*job, "PositionY"),
                       attribute(*job, "Description"));
        }
        // A job without dependencies may have no event list at all. The shared empty list gives
        // the reference something to bind to without a copy, and writeActivity() then leaves out
        // "Events".
        const WKEventsDefListType& events =
            entry.second->events != nullptr ? *entry.second->events : kNoEvents;
        writeActivity(name, "Job", events, "", job->getExceptionHandlers(), "", "", kJob, *job);
    }
    std::list<std::string> names;
    names.clear();
    flow.getJobArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKJob> job;
        std::string indexList;
        WKEventsDefListType events;
        flow.getJobArray(name, job, indexList, events);
        refuseMissingJob(job);
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow Job Array:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\"",
                   name.c_str(), attribute(*job, "PositionX"), attribute(*job, "PositionY"),
                   attribute(*job, "Description"));
        // A job array has the same ImplementType as a single job; in the written activity it is
        // the "IndexList" attribute that marks it as an array.
        writeActivity(name, "Job", events, indexList, job->getExceptionHandlers(), "", "",
                      kJobArray, *job);
    }
}

void WKXMLFlowSerializer::writeFlowActivities(WKFlow& flow) {
    std::list<std::string> names;
    flow.getSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> subFlow;
        WKEventsDefListType events;
        flow.getSubFlow(name, subFlow, events);
        // Comes before the log call, whose arguments dereference the sub-flow.
        refuseMissingFlow(subFlow);
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow SubFlow:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\" EndBehaviour=\"%s\" "
                   "ExitCodeRule=\"%s\" ",
                   name.c_str(), attribute(*subFlow, "PositionX"), attribute(*subFlow, "PositionY"),
                   attribute(*subFlow, "Description"), attribute(*subFlow, "EndBehaviour"),
                   attribute(*subFlow, "ExitCodeRule"));
        writeActivity(name, "SubFlow", events, "", subFlow->getExceptions(), "", "", kSubFlow,
                      *subFlow);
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
        refuseMissingFlow(array);
        // Flow arrays share the "SubFlow" type with single sub-flows, which pass empty element
        // bounds. The first and last element therefore show a reader that this item is an array.
        writeActivity(name, "SubFlow", events, "", array->getExceptions(), first, last, kFlowArray,
                      *array);
    }
}

// Works like writeFlowActivities(), with one ImplementType for both dynamic kinds and the element
// bounds telling them apart. The kind passed along still matters, since it selects the column of
// kActivityRows: "Exclusive", for instance, is written for a dynamic flow array but not for a
// dynamic sub-flow.
void WKXMLFlowSerializer::writeDynamicActivities(WKFlow& flow) {
    std::list<std::string> names;
    flow.getDynamicSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        WKEventsDefListType events;
        flow.getDynamicSubFlow(name, dynamic, events);
        refuseMissingDynamicFlow(dynamic);
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeFlow DynamicSubFlow:\"%s\" PositionX=\"%s\" "
                   "PositionY=\"%s\" Description=\"%s\" EndBehaviour=\"%s\"",
                   name.c_str(), attribute(*dynamic, "PositionX"), attribute(*dynamic, "PositionY"),
                   attribute(*dynamic, "Description"), attribute(*dynamic, "EndBehaviour"));
        writeActivity(name, "DynamicSubFlow", events, "", dynamic->getExceptionHandlers(), "", "",
                      kDynamicSubFlow, *dynamic);
    }
    names.clear();
    flow.getDynamicFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKDynamicFlow> dynamic;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow.getDynamicFlowArray(name, dynamic, first, last, events);
        refuseMissingDynamicFlow(dynamic);
        logMessage(kSource, LOG_DEBUG3,
                   "WKXMLFlowSerializer::makeDynamicFlowArray: \"%s\" FirstElement=\"%s\" "
                   "LastElement=\"%s\"",
                   name.c_str(), first.c_str(), last.c_str());
        writeActivity(name, "DynamicSubFlow", events, "", dynamic->getExceptionHandlers(), first,
                      last, kDynamicFlowArray, *dynamic);
    }
}

// Returns only when the reference is set, so callers may dereference it right after. The method
// name given to refuseMissing() is fixed text and not the name of the calling method, which
// matters when tracing a logged refusal.
void WKXMLFlowSerializer::refuseMissingJob(const Ref<WKJob>& job) {
    if (job == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeJob()", __LINE__, "Null Job Pointer.");
    }
}

void WKXMLFlowSerializer::refuseMissingFlow(const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeFlow()", __LINE__,
                      "Null Flow Pointer Recieved.");
    }
}

void WKXMLFlowSerializer::refuseMissingDynamicFlow(const Ref<WKDynamicFlow>& flow) {
    if (flow == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeDynamicFlow()", __LINE__,
                      "Null Dynamic Flow Pointer.");
    }
}

void WKXMLFlowSerializer::writeJob(const Ref<WKJob>& job) {
    // Checked before the element is opened, so a refused job does not leave an open "JobDef"
    // behind. The alarm job of an exception handler gets its only check here.
    refuseMissingJob(job);
    m_sink.start("JobDef");
    job->write(m_sink);
    m_sink.end();
}

void WKXMLFlowSerializer::writeDynamicFlow(const Ref<WKDynamicFlow>& flow) {
    refuseMissingDynamicFlow(flow);
    m_sink.start("JobDynamicFlowDef");
    flow->write(m_sink);
    m_sink.end();
}

// The kind is passed as an int because ItemKind is local to this file and the header cannot name
// it; it must be a value of ItemKind, as it becomes an array index. The template can be defined
// here because it is private and all its callers are in this file.
template <class Source>
void WKXMLFlowSerializer::writeActivity(const std::string& itemName, const char* implementType,
                                        const WKEventsDefListType& events,
                                        const std::string& indexList,
                                        const WKExceptionHandlerList& handlers,
                                        const std::string& firstElement,
                                        const std::string& lastElement, int kind,
                                        const Source& source) {
    m_sink.start("ActivityDef");
    setValue(m_sink, "Name", itemName, ValueForm::kAsStored);
    setValue(m_sink, "ImplementType", implementType, ValueForm::kAsStored);
    // The item's own name is used as the reference too, so Name and ImplementRefer are equal in
    // each activity.
    setValue(m_sink, "ImplementRefer", itemName, ValueForm::kAsStored);
    setValue(m_sink, "IndexList", indexList, kEscaped, kNotEmpty);
    // The last element is never written without the first.
    if (!firstElement.empty()) {
        setValue(m_sink, "FirstElement", firstElement, kEscaped);
        setValue(m_sink, "LastElement", lastElement, kEscaped);
    }
    // All attributes are set before the first child element. XML keeps attributes in the start
    // tag, so a sink that writes straight into a text could not add them after "Events" or
    // "Exceptions".
    setItemAttributes(m_sink, static_cast<ItemKind>(kind), source);
    if (!events.m_eventDefs.empty()) {
        writeEvents(events.m_CombineType, events.m_eventDefs);
    }
    if (!handlers.empty()) {
        writeExceptions(handlers);
    }
    m_sink.end();
}

void WKXMLFlowSerializer::writeEvents(const std::string& combination,
                                      const std::list<Ref<WKEventDef>>& definitions) {
    m_sink.start("Events");
    setValue(m_sink, "CombinationType", combination, ValueForm::kAsStored);
    // An empty reference in the list is not skipped: writeEventDef() throws for it, and the whole
    // request fails.
    for (const Ref<WKEventDef>& definition : definitions) {
        writeEventDef(definition);
    }
    m_sink.end();
}

void WKXMLFlowSerializer::writeEventDef(const Ref<WKEventDef>& definition) {
    if (definition == nullptr) {
        refuseMissing(kSource, "WKXMLFlowSerializer::makeEventDef()", __LINE__,
                      "Null Event Recieved.");
    }
    // One such event anywhere in the flow, its sub-flows or its exception handlers is enough to
    // keep the text from being reused. The flag is only ever cleared here, so a later steady event
    // cannot undo it.
    if (!definition->isSteady()) {
        m_steady = false;
    }
    m_sink.start("Event");
    // Taken as a copy, because the name may be replaced for an older client while the definition
    // itself must stay unchanged for other readers.
    std::string type = definition->getGeneratorType();
    if (m_clientVersion < kLocalGeneratorVersion && WKKinds::has(type, WKKinds::kLocalJob)) {
        type = WKKinds::kVyr;
    }
    setValue(m_sink, "GeneratorType", type, ValueForm::kAsStored);
    logEventDefinition(kSource, *definition);
    setPositions(m_sink, *definition);
    setValue(m_sink, "Description", definition->getAttribute("Description"), kEscaped);
    setValue(m_sink, "IsProxy", definition->getAttribute("IsProxy"), ValueForm::kAsStored);
    setValue(m_sink, "Source", definition->getAttribute("Source"), ValueForm::kAsStored);
    setValue(m_sink, "Name", definition->getAttribute("Name"), kEscaped);
    setEventTimeAttributes(m_sink, *definition);
    std::string duration = definition->getAttribute("TimeDuration");
    // An event without a duration is written with "0", so the attribute never goes out empty.
    setValue(m_sink, "TimeDuration", duration.empty() ? "0" : duration, ValueForm::kAsStored);
    std::string text;
    definition->getDefinition(text);
    // The definition's text is content and not an attribute, so it follows the last attribute.
    // CDATA lets characters such as "<" and "&" in an expression stand without escaping.
    m_sink.cdata(text);
    m_sink.end();
}

void WKXMLFlowSerializer::writeExceptions(const WKExceptionHandlerList& handlers) {
    m_sink.start("Exceptions");
    for (const WKExceptionHandlerPair& pair : handlers) {
        writeException(pair.first, pair.second);
    }
    m_sink.end();
}

void WKXMLFlowSerializer::writeException(const Ref<WKEventDef>& definition,
                                         const WKExceptionHandler& handler) {
    m_sink.start("Exception");
    // Unlike writeEventDef(), this accepts an empty reference: the pair leaves an "Exception"
    // element without attributes or children, so the number of elements still matches the number
    // of handlers.
    if (definition == nullptr) {
        m_sink.end();
        return;
    }
    // Indexed directly by the action's value, so the order here must follow the action constants
    // from Kill to Alarm. An action outside that range gives an empty type instead of reading past
    // the table.
    static const char* const kTypes[] = {"kill", "rerun", "alarm"};
    const int action = handler.getAction();
    setValue(m_sink, "Type",
             action >= WKExceptionHandler::Kill && action <= WKExceptionHandler::Alarm
                 ? kTypes[action]
                 : "",
             ValueForm::kAsStored);
    setValue(m_sink, "Delay", unsignedText(handler.getDelay()), ValueForm::kAsStored);
    setValue(m_sink, "NumberRerun", unsignedText(handler.getTimesLimit()), ValueForm::kAsStored);
    writeEventDef(definition);
    // Only an alarm carries a job, written after the event. An alarm handler without one is
    // refused by writeJob(), which fails the whole request.
    if (action == WKExceptionHandler::Alarm) {
        writeJob(handler.getJob());
    }
    m_sink.end();
}
