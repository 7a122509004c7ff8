/*
 * Keeps the table that lets several names wait on one subscription. watch joins or creates an
 * entry, setTimer creates a timer and enters it through watch, and remove undoes both once nobody
 * waits. No method takes a lock, so calls must already be serialised by the owner.
 */
#include "exception/WKTimeWatches.h"

#include <memory>

#include "calendar/WKCalendarException.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKSubscriber.h"
#include "exception/WKTimer.h"
#include "instance/WKFlowUtils.h"

namespace {

std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    // A null definition is looked up as the empty text rather than dereferenced.
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

}  // namespace

Ref<WKEventDef> WKTimeWatches::watch(const Ref<WKEventDef>& timeEventDef, const std::string& name,
                                     WKTimeEventRole role) {
    const std::string text = textOf(timeEventDef);
    Ref<WKTimeExceptionInfo> watch = find(text);
    if (watch == nullptr) {
        watch = new WKTimeExceptionInfo();
        watch->m_timeEventDef = timeEventDef;
        // Subscribed before the entry goes into m_watches, so an exception here leaves the table
        // unchanged.
        watch->m_subscriptionId =
            WKFlowUtils::registerAndSubscribe(timeEventDef, Ref<WKSubscriber>(m_subscriber));
        if (std::shared_ptr<WKTimer::Calendars> calendars = WKTimer::getCalendars()) {
            calendars->resetPublishedOccurrence(timeEventDef);
        }
        m_watches[text] = watch;
    }
    if (role != WKTimeEventRole::DependentTime) {
        watch->m_timer = true;
    }
    // A name has one role per watch; entering it again replaces the role.
    watch->m_jobs[name] = role;
    return watch->m_timeEventDef;
}

Ref<WKEventDef> WKTimeWatches::setTimer(const WKDateTime& base, int minutes,
                                        const std::string& name, WKTimeEventRole role) {
    WKTimer* timers = WKTimer::getTimer();
    if (timers == nullptr) {
        throw WKCalendarException(18056, 3);
    }
    Ref<WKEventDef> timer = timers->setTimer(base, minutes);
    try {
        (void)watch(timer, name, role);
    } catch (const WKException&) {
        // The timer's calendar already exists, and without a watch remove would never drop it, so
        // it is dropped here before the exception goes on.
        timers->unsetTimer(timer);
        throw;
    }
    logMessage(m_logName, 10, "%s::setTimer: timer of <%s> set, %d minutes from %ld", m_logName,
               name.c_str(), minutes, static_cast<long>(base.getTime()));
    return timer;
}

void WKTimeWatches::remove(const Ref<WKEventDef>& timeEventDef, const std::string& name) {
    auto found = m_watches.find(textOf(timeEventDef));
    if (found == m_watches.end() || found->second == nullptr) {
        logMessage(m_logName, 7, "%s::removeTimeEvent: timeEvent  not found", m_logName);
        return;
    }
    // This reference keeps the watch alive after its table entry is erased; its definition and
    // subscription are still needed below.
    Ref<WKTimeExceptionInfo> watch = found->second;
    watch->m_jobs.erase(name);
    if (!watch->m_jobs.empty() && !name.empty()) {
        return;
    }
    m_watches.erase(found);
    WKFlowUtils::unregisterAndUnsubscribe(watch->m_timeEventDef, watch->m_subscriptionId);
    WKTimer* timers = WKTimer::getTimer();
    // Dropping the calendar comes after the unsubscription, since unsetTimer does not end the
    // registration.
    if (watch->m_timer && timers != nullptr) {
        timers->unsetTimer(watch->m_timeEventDef);
    }
}

Ref<WKTimeExceptionInfo> WKTimeWatches::find(const std::string& text) const {
    auto found = m_watches.find(text);
    return found != m_watches.end() ? found->second : Ref<WKTimeExceptionInfo>();
}
