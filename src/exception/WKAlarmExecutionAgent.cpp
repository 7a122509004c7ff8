#include "exception/WKAlarmExecutionAgent.h"

#include <syslog.h>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKNotificationAgentBase.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

XERCES_CPP_NAMESPACE_USE

namespace {
const char* const kSource = "WKAlarmExecutionAgent";
}  // namespace

Ref<WKJob> WKAlarmExecutionAgent::parseJobDef(DOMElement* element) {
    static const char* const kFn = "WKAlarmExecutionAgent::parseJob";
    logMessage(kSource, 8, "%s Entered.", kFn);
    Ref<WKJob> job = new WKJob(WKXMLUtils::getAttribute(element, "ExecutionType"));
    job->setName(WKXMLUtils::getAttribute(element, "Name"));
    for (DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            job->setAttribute(WKXMLUtils::getNodeName(child),
                              WKXMLUtils::getAttribute(static_cast<DOMElement*>(child), "Value"));
        }
    }
    const std::string alarm = job->getAttribute("AlarmDef");
    try {
        (void)WKAlarmManager::getAlarmManager()->getAlarmDef(alarm);
    } catch (const WKAlarmException& e) {
        WKAlarmException missing(e);
        missing.log();
        WKCommonException failure(23, LOG_ERR);
        failure << job->getName() << alarm;
        failure.addNested(missing);
        throw failure;
    }
    logMessage(kSource, 8, "%s Exited.", kFn);
    return job;
}

int WKAlarmExecutionAgent::submitJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKAlarmExecutionAgent::submitJob";
    const std::string name = job->getName();
    logMessage(kSource, 8, "%s (%s) Entered.", kFn, name.c_str());
    Ref<WKJob> definition = job->getJob();
    const std::string alarm =
        definition != nullptr ? definition->getAttribute("AlarmDef") : std::string();
    if (alarm.empty()) {
        (WKAlarmException(20003, LOG_ERR) << alarm).log();
        logMessage(kSource, 8, "%s (%s) Exited.", kFn, name.c_str());
        return kNotHandedOver;
    }
    try {
        Ref<WKAlarmDef> alarmDef = WKAlarmManager::getAlarmManager()->getAlarmDef(alarm);
        WKNotificationAgentBase* agent =
            WKNotificationAgentBase::getNotificationAgent(alarmDef->getNotificationMethod());
        if (agent == nullptr) {
            (WKAlarmException(20001, LOG_ERR) << alarm).log();
            logMessage(kSource, 8, "%s (%s) Exited.", kFn, name.c_str());
            return kNotHandedOver;
        }
        logMessage(kSource, 10, "%s, sending notification: \"%s\"", kFn, alarm.c_str());
        agent->notify(job);
        logMessage(kSource, 8, "%s (%s) Finished.", kFn, name.c_str());
        return 0;
    } catch (const WKAlarmException&) {
        (WKAlarmException(20002, LOG_ERR) << alarm).log();
        logMessage(kSource, 8, "%s (%s) Exited.", kFn, name.c_str());
        return kNotHandedOver;
    }
}
