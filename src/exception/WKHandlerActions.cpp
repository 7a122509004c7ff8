#include "exception/WKHandlerActions.h"

#include "calendar/WKCalendarException.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/logMessage.h"
#include "event/WKSubscriber.h"
#include "exception/WKTimer.h"
#include "flow/WKEventDef.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"

namespace {
const char* const kSource = "WKHandlerActions";
}  // namespace

Ref<WKEventDef> WKHandlerActions::armTimer(const WKDateTime& base, int delay,
                                           const Ref<WKSubscriber>& subscriber, int& subscription) {
    WKTimer* timers = WKTimer::getTimer();
    if (timers == nullptr) {
        throw WKCalendarException(18056, 3);
    }
    // Timers fire at the start of a minute: the first minute not before the
    // delay's end, never a whole minute after it.
    const time_t end = base.getTime() + static_cast<time_t>(delay) * 60;
    Ref<WKEventDef> timer = timers->setTimer(WKDateTime((end + 59) / 60 * 60), 0);
    try {
        subscription = WKFlowUtils::registerAndSubscribe(timer, subscriber);
    } catch (const WKException&) {
        timers->unsetTimer(timer);
        throw;
    }
    return timer;
}

void WKHandlerActions::disarmTimer(Ref<WKEventDef>& timer, int& subscription) {
    if (timer == nullptr) {
        return;
    }
    WKFlowUtils::unregisterAndUnsubscribe(timer, subscription);
    if (WKTimer* timers = WKTimer::getTimer()) {
        timers->unsetTimer(timer);
    }
    timer = nullptr;
    subscription = 0;
}

void WKHandlerActions::raiseAlarm(const WKExceptionHandler& handler,
                                  const Ref<WKFlowInstance>& flow, const std::string& owner) {
    Ref<WKJob> alarm = handler.getJob();
    if (alarm == nullptr || flow == nullptr) {
        return;
    }
    const std::string jobName = alarm->getName();
    const size_t colon = jobName.rfind(':');
    const std::string name =
        flow->getName() + ":" + (colon == std::string::npos ? jobName : jobName.substr(colon + 1));
    Ref<WKJobInstance> job(new WKJobInstance(alarm, name));
    job->setOwner(owner);
    // Each alarm its own run: a start that finds it queued from before the
    // stop never takes a later alarm of the same name for it.
    job->setRunBegan(WKRunOrder::now());
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(WKKinds::kAlarm);
    if (agent == nullptr) {
        logMessage(kSource, 3, "%s: no \"alarm\" agent to raise <%s>",
                   "WKHandlerActions::raiseAlarm", name.c_str());
        return;
    }
    (void)agent->submitJob(job);
}

namespace {

void storeNow(const Ref<WKFlowInstance>& flow, const std::string& caller) {
    bool stored = false;
    try {
        Ref<WKFlowInstance> top = WKInstanceDirectory::get().getInstance(flow->getId());
        WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
        stored = top != nullptr && storage != nullptr && storage->updateFlowInstance(top);
    } catch (const WKException& e) {
        e.log();
    }
    if (stored) {
        logMessage(kSource, 10, "%s: flow instance <%s> written again", caller.c_str(),
                   flow->getName().c_str());
    } else {
        WKI18NMsg msg(26188, 3);
        msg << caller << flow->getName();
        logMessage(kSource, 3, "%s: %s", caller.c_str(), msg.getText().c_str());
    }
}

// The write of one flow instance, on a pool thread.
class StoreTask final : public ThreadInfoImplBase {
  public:
    StoreTask(const Ref<WKFlowInstance>& flow, const char* caller)
        : m_flow(flow), m_caller(caller) {}
    void run() override { storeNow(m_flow, m_caller); }

  private:
    Ref<WKFlowInstance> m_flow;
    std::string m_caller;
};

}  // namespace

void WKHandlerActions::storeFlowInstance(const Ref<WKFlowInstance>& flow, const char* caller) {
    if (flow == nullptr) {
        return;
    }
    // The managers are asked with a controller's or a generator's lock held
    // (a restored instance brought up to date, a job event being filtered);
    // the flow manager's and the storage's locks come before those, so the
    // write goes to a pool thread that holds none.
    ThreadPool* pool = nullptr;
    try {
        pool = ThreadPool::getThreadPool();
    } catch (const WKException&) {
        pool = nullptr;
    }
    if (pool != nullptr) {
        pool->addTask(Ref<ThreadInfoImplBase>(new StoreTask(flow, caller)));
        return;
    }
    storeNow(flow, caller);
}
