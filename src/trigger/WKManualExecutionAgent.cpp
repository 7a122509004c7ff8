/*
 * Hands a manual job to a person instead of running it: it mails the instructions and then
 * publishes the job's New event through the "manual" generator. The mail text comes from the job's
 * attributes, with variables resolved in the scope of the job's name. Failures on the way are
 * thrown before New is published, so the order of mail first and event last matters. Killing jobs
 * touches nothing but the manual job manager's table.
 */
#include "trigger/WKManualExecutionAgent.h"

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"
#include "exception/WKEmailNotification.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobInstance.h"
#include "trigger/WKManualEventGenerator.h"
#include "trigger/WKManualJobManager.h"
#include "trigger/WKVariableExecutionAgent.h"

XERCES_CPP_NAMESPACE_USE

namespace {
const char* const kSource = "WKManualExecutionAgent";
const char* const kSubmitFn = "WKManualExecutionAgent::submitJob()";

// A job without a definition gives an empty string, so callers treat it like an empty attribute.
std::string attributeOf(const Ref<WKJobInstance>& job, const char* name) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getAttribute(name) : std::string();
}
}  // namespace

Ref<WKJob> WKManualExecutionAgent::parseJobDef(DOMElement* element) {
    return WKVariableExecutionAgent::readJobDef(element);
}

int WKManualExecutionAgent::submitJob(const Ref<WKJobInstance>& job) {
    logMessage(kSource, 8, "%s: Entered...", kSubmitFn);
    const std::string name = job->getName();
    logMessage(kSource, 9, "%s: jobName %s", kSubmitFn, name.c_str());
    std::string description = attributeOf(job, "Description");
    // The literal word "null" counts as no description and must not reach the event as text.
    if (description == "null") {
        description.clear();
    }
    // The mail agent is required before the address is looked at, so even a job that notifies
    // nobody fails to submit without it.
    auto* email =
        dynamic_cast<WKEmailNotification*>(WKNotificationAgentBase::getNotificationAgent("email"));
    if (email == nullptr) {
        logMessage(kSource, 7, "%s: NULL email notificationAgent", kSubmitFn);
        throw WKCommonException(2, 3);
    }
    const std::string addressText = attributeOf(job, "NotificationAddress");
    if (addressText.empty()) {
        logMessage(kSource, 9, "%s: empty address. No notification", kSubmitFn);
    } else {
        // An address that cannot be created ends the submission, while an empty one above merely
        // skips the mail.
        Ref<WKAddress> address = email->createAddress(addressText);
        if (address == nullptr) {
            logMessage(kSource, 7, "%s: NULL address", kSubmitFn);
            throw WKCommonException(2, 3);
        }
        logMessage(kSource, 9, "%s: notifying %s", kSubmitFn, address->getAddress().c_str());
        // Recipients that are not plain mailboxes are dropped by the sender;
        // the job waits for its completion all the same.
        email->notify(address, _createMessage(job));
    }
    Ref<WKManualEventGenerator> generator =
        WKGeneratorLookup::require<WKManualEventGenerator>("manual", kSubmitFn, __LINE__);
    // Comes last on purpose: subscribers see New only after the address was accepted and the mail
    // was passed to the agent.
    generator->generateEvent(WKJobEventDef::New, name, description, 0);
    logMessage(kSource, 8, "%s: Finished...", kSubmitFn);
    return 0;
}

int WKManualExecutionAgent::killJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    WKManualJobManager* manager = WKManualJobManager::getManualJobManager();
    for (const Ref<WKJobInstance>& job : jobs) {
        // Removal goes by name, and a name that is not in the table is passed over, so killing a
        // job twice does no harm.
        manager->removeManualJob(job->getName());
    }
    return 0;
}

// Escapes are undone before the variables are substituted, so a substituted value goes into the
// mail as it is and is not unescaped in turn. The subject is the first line of the returned text.
// If nothing is left of the message, the mail says "<Empty message>".
std::string WKManualExecutionAgent::_createMessage(const Ref<WKJobInstance>& job) {
    std::string message;
    substituteVariables(WKUtils::unescapeXML(attributeOf(job, "NotificationMessage")), message,
                        job);
    const std::string reference = "manual job <" + job->getName() + ">";
    return "Subject: Completion of " + reference + "\n" +
           "Your flow is awaiting the completion of " + reference + ". " +
           "It has the following message:\n\n" + (message.empty() ? "<Empty message>" : message) +
           "\n\nAfter you finish the task associated with the job, " +
           "complete the job using the \"wqcomplete\" command or the Flow Manager.\n";
}

// The outcome is not reported to the caller: the mail goes out with whatever text the variable
// manager left in output, and unresolved names show up only in the log.
void WKManualExecutionAgent::substituteVariables(const std::string& input, std::string& output,
                                                 const Ref<WKJobInstance>& job) {
    const std::string name = job->getName();
    std::list<std::string> missing;
    int result = WKVariableMgr::getVariableMgr()->substituteVariables(name, input, output, missing,
                                                                      input, false, false, false);
    if (result == WKVariableMgr::kResolved) {
        return;
    }
    // Missing variables a and b are listed as "{a},{b}".
    std::string list;
    for (const std::string& variable : missing) {
        list += (list.empty() ? "{" : ",{") + variable + "}";
    }
    // Other unresolved outcomes map to 0 and are not logged here.
    int message = result == WKVariableMgr::kNotFound         ? 26241
                  : result == WKVariableMgr::kGlobalCircular ? 26291
                                                             : 0;
    if (message != 0) {
        WKI18NMsg msg(message, 3);
        msg << list << name;
        logMessage(kSource, 3, "%s: %s", "WKManualExecutionAgent::substituteVariables",
                   msg.getText().c_str());
    }
}
