/*
 * Watches flows for exceptions through the shared activity generator, and brings the record of a
 * restored flow up to date with its stored state. Live flow events pass through readActivityEvent,
 * while updateFlowInstance works from the stored start and finish times. Both feed the same
 * records in m_activities, guarded by m_mutex.
 */
#include "exception/WKFlowExceptionEventGenerator.h"

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "event/WKExceptionEventDefBase.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "event/WKFlowExceptionEvent.h"
#include "event/WKFlowExceptionType.h"
#include "exception/WKFlowExceptionText.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"

WKFlowExceptionEventGenerator::WKFlowExceptionEventGenerator()
    : WKActivityExceptionEventGenerator({"WKFlowExceptionEventGenerator", "flow_except",
                                         WKFlowEventDef::kGeneratorType, true, false}) {}

// The base learns the flow's name and the event type from here; an event of another class gives
// false and leaves both outputs alone.
bool WKFlowExceptionEventGenerator::readActivityEvent(WKEvent* event, std::string& activity,
                                                      int& type) const {
    auto* flowEvent = dynamic_cast<WKFlowEvent*>(event);
    if (flowEvent == nullptr) {
        return false;
    }
    activity = flowEvent->getFlowName();
    type = flowEvent->getEventType();
    return true;
}

// An instance without a record is skipped, and so is a killed one or one that is neither finished
// nor running. What is to be published is chosen under the lock but sent after it, because filters
// and subscribers run during publishing.
void WKFlowExceptionEventGenerator::updateFlowInstance(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowExceptionEventGenerator::updateFlowInstance";
    if (instance == nullptr) {
        return;
    }
    const std::string name = instance->getName();
    Ref<WKEvent> pending;
    std::string run;
    {
        MutexGuard guard(m_mutex);
        Ref<WKActivityExceptionInfo> info = m_activities.find(name, nullptr);
        if (info == nullptr) {
            logMessage("WKFlowExceptionEventGenerator", 10, "%s: cannot find job <%s> in infoMap",
                       kFn, name.c_str());
            return;
        }
        const int state = instance->getState();
        // A killed flow was cut short, so its lifetime would say nothing about an Overrun or
        // Underrun.
        if (instance->isFinished() && state != WKFlowState::Killed) {
            info->m_ended = true;
            restoredRun(*info);
            const long lifetime = static_cast<long>(instance->getFinishTime().getTime()) -
                                  static_cast<long>(instance->getStartTime().getTime());
            // One event at most: of the qualifying definitions, the last in
            // text order.
            Ref<WKEventDef> qualifying;
            for (const auto& entry : info->m_timedExceptions) {
                const auto* exception =
                    static_cast<const WKExceptionEventDefBase*>(entry.second.m_exceptionDef.get());
                // The duration is text in minutes, brought to seconds to match the lifetime; the
                // multiplication is done in long.
                const long limit = WKFlowExceptionText::minutesOf(exception->getDuration()) * 60L;
                const bool overrun = exception->getExceptionType() == WKFlowExceptionType::Overrun;
                // Both comparisons are strict. With a limit of 10 minutes, 601 seconds is an
                // Overrun and 599 an Underrun, while exactly 600 is neither.
                if ((overrun && limit < lifetime) || (!overrun && lifetime < limit)) {
                    qualifying = entry.second.m_exceptionDef;
                }
            }
            if (qualifying != nullptr && isRecovering()) {
                // Whether it went out before the stop, the event log tells.
                hold(name, qualifying, WKDateTime::now(), "");
            } else if (qualifying != nullptr && !info->isPublished(textOf(qualifying))) {
                // Marked under the lock, before the event goes out, so that the same definition is
                // not published again for this run. If the last qualifying one was already
                // published, no earlier one takes its place.
                info->markPublished(textOf(qualifying));
                pending = new WKFlowExceptionEvent(qualifying);
                run = info->m_run;
            }
        } else if (state == WKFlowState::Running) {
            // Arms the timers from the real start and closes the Misschedule
            // watches.
            Ref<WKEvent> started(new WKFlowEvent(name, WKJobDepConstants::NEW, instance->getId()));
            // The event must carry the stored start before applyEvent sees it; otherwise the time
            // the flow ran before the restart would not count towards its limits.
            started->setTime(instance->getStartTime());
            logMessage("WKFlowExceptionEventGenerator", 10, "%s: <%s> started at %ld", kFn,
                       name.c_str(), static_cast<long>(instance->getStartTime().getTime()));
            (void)applyEvent(started, name, WKJobDepConstants::NEW);
            restoredRun(*info);
        }
    }
    // The run is copied along with the event because the record may change once the lock is gone.
    if (pending != nullptr) {
        logMessage("WKFlowExceptionEventGenerator", 10, "%s: Throwing exception", kFn);
        (void)filterAndPublish(pending, run);
    }
}
