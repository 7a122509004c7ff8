/*
 * Builds each job from its definition element and puts one agent under each of eight execution
 * types.
 */
#include "support/flow/TestAgents.h"

#include "common/WKXMLUtils.h"
#include "flow/WKJob.h"

Ref<WKJob> TestAgent::parseJobDef(xercesc::DOMElement* element) {
    Ref<WKJob> job(new WKJob(WKXMLUtils::getAttribute(element, "ExecutionType")));
    job->fromXMLElement(element);
    if (getName() == "alarm") {
        job->setName(WKXMLUtils::getAttribute(element, "Name"));
    }
    return job;
}

void registerTestAgents() {
    for (const char* type :
         {"vyr", "local", "manual", "otherbatch", "variable", "script", "link", "alarm"}) {
        // An agent already registered for a type stays in place, so a second call adds nothing.
        if (WKExecutionAgentBase::getExecutionAgent(type) == nullptr) {
            WKExecutionAgentBase::registerExecutionAgent(type, new TestAgent(type));
        }
    }
}
