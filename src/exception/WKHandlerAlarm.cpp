#include "exception/WKHandlerAlarm.h"

#include "common/WKExecutionAgentBase.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

int WKHandlerAlarm::raise(const std::string& itemName, const std::string& owner,
                          const Ref<WKJob>& alarmJob) {
    if (alarmJob == nullptr) {
        return -1;
    }
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(WKKinds::kAlarm);
    if (agent == nullptr) {
        logMessage("WKHandlerAlarm", 3, "WKHandlerAlarm::raise: no \"alarm\" agent for <%s>",
                   itemName.c_str());
        return -1;
    }
    const std::string jobName = alarmJob->getName();
    const size_t colon = jobName.rfind(':');
    Ref<WKJobInstance> job = new WKJobInstance(
        alarmJob,
        itemName + ":" + (colon == std::string::npos ? jobName : jobName.substr(colon + 1)));
    job->setOwner(owner);
    // Each alarm its own run: a start that finds it queued from before the
    // stop never takes a later alarm of the same name for it.
    job->setRunBegan(WKRunOrder::now());
    return agent->submitJob(job);
}
