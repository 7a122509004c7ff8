/*
 * Builds a WKJob from a job element and, on submission, collects one job's events in a local list
 * that goes to the event service in a single publish call. Whatever the generator puts in the list
 * comes first, then the job's own three events. Both generator checks throw before that call, so a
 * refused submission publishes nothing. No state is kept in the agent between calls.
 */
#include "trigger/WKVariableExecutionAgent.h"

#include <list>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "trigger/WKVariableEventGenerator.h"

XERCES_CPP_NAMESPACE_USE

namespace {
const char* const kSource = "WKVariableExecutionAgent";

// The caller passes its own __LINE__, so the log points at the check that failed. The format has
// to take the function name, the line and the message text, in this order.
[[noreturn]] void refuseGenerator(const char* format, int line) {
    WKI18NMsg msg(26130, 3);
    msg << "variable";
    logMessage(kSource, 3, format, "WKVariableExecutionAgent::submitJob", line,
               msg.getText().c_str());
    throw WKCommonException(2, 3);
}
}  // namespace

Ref<WKJob> WKVariableExecutionAgent::parseJobDef(DOMElement* element) {
    static const char* const kFn = "WKVariableExecutionAgent::parseJobDef";
    logMessage(kSource, 9, "%s: Entered", kFn);
    Ref<WKJob> job = readJobDef(element);
    logMessage(kSource, 9, "%s: Finished", kFn);
    return job;
}

Ref<WKJob> WKVariableExecutionAgent::readJobDef(DOMElement* element) {
    Ref<WKJob> job = new WKJob(WKXMLUtils::getAttribute(element, "ExecutionType"));
    for (DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            job->setAttribute(WKXMLUtils::getNodeName(child),
                              WKXMLUtils::getAttribute(static_cast<DOMElement*>(child), "Value"));
        }
    }
    return job;
}

int WKVariableExecutionAgent::submitJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKVariableExecutionAgent::submitJob";
    logMessage(kSource, 9, "%s: Entered", kFn);
    std::list<Ref<WKEvent>> events;
    const std::string name = job->getName();
    Ref<WKJob> definition = job->getJob();
    // A job without a definition gets an empty description, and so does one whose attribute is the
    // literal text "null".
    std::string description = definition != nullptr ? definition->getAttribute("Description") : "";
    if (description == "null") {
        description.clear();
    }
    Ref<WKEventGeneratorBase> found;
    // A WKCommonException leaves found null, so it ends in the same refusal as a generator that
    // was not found. Other exception types pass through.
    try {
        found = WKEventGeneratorBase::getEventGenerator("variable");
    } catch (const WKCommonException&) {
        // Reported below as the agent's own failure.
    }
    if (found == nullptr) {
        refuseGenerator("%s: Line %d %s", __LINE__);
    }
    // A borrowed pointer: found has to stay in scope until generateEvent has returned.
    auto* generator = dynamic_cast<WKVariableEventGenerator*>(found.get());
    if (generator == nullptr) {
        refuseGenerator("%s: Line: %d %s", __LINE__);
    }
    generator->generateEvent(name, events);
    for (int type : {WKJobEventDef::New, WKJobEventDef::Done, WKJobEventDef::End}) {
        Ref<WKEventDef> eventDef(new WKJobEventDef(name, type, "vyr"));
        eventDef->setAttribute("Description", description);
        eventDef->setAttribute("Source", name);
        events.push_back(new WKJobEvent(eventDef, 0, 0, 0, 0, 0.0, 0.0, 0.0));
    }
    logMessage(kSource, 9, "%s: publishing JobNew, JobDone, JobEnd for job %s", kFn, name.c_str());
    WKEventService::getEventService()->publish(events);
    logMessage(kSource, 9, "%s: Finished", kFn);
    return 0;
}
