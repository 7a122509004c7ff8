#include "exception/WKExceptionEventGeneratorBase.h"

#include <algorithm>
#include <utility>

#include "common/LockRank.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "event/WKJobArrayEvent.h"
#include "exception/WKHandlerManagerBase.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

namespace {

// A run of an array or an activity, named by where it began in the daemon's
// order of what happens: runs begun in one second (an item that ended at
// once, run again) are told apart, so that the exceptions published for one
// do not count as published for the next. A job array's New names its run
// itself (a New that the batch system's records make again after a stop has
// a mark of its own); an activity's is where its New stands. A New of a log
// written before events kept their mark names it by its second, as runs
// were then.
std::string runOfNew(const WKEvent& event) {
    const std::string named = event.getProperty(WKJobArrayEvent::kRunProperty);
    if (!named.empty()) {
        return named;
    }
    if (event.getOrder() > 0) {
        return "#" + std::to_string(static_cast<long long>(event.getOrder()));
    }
    return "@" + std::to_string(static_cast<long long>(event.getTime().getTime()));
}

// The run of a restored item that the event log did not name: the records
// made for it from here on name it so.
const char* const kRestoredRun = "@restored";

}  // namespace

WKExceptionEventGeneratorBase::WKExceptionEventGeneratorBase(const WKEventRoutingTable& routing)
    : m_mutex(LockRank::kGenerator), m_routing(&routing) {}

void WKExceptionEventGeneratorBase::publish(const Ref<WKEvent>& event) {
    WKEventService::getEventService()->publishEvent(event);
}

std::string WKExceptionEventGeneratorBase::textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

Ref<WKEvent> WKExceptionEventGeneratorBase::makeException(const Ref<WKEventDef>& definition) const {
    return definition->createEvent();
}

void WKExceptionEventGeneratorBase::startRecovery() {
    MutexGuard guard(m_mutex);
    m_recovering = true;
}

void WKExceptionEventGeneratorBase::recover() {
    const std::string source = className();
    std::list<std::pair<Ref<WKEvent>, std::string>> due;
    {
        MutexGuard guard(m_mutex);
        m_recovering = false;
        // A restored item whose run the log did not name keeps the one it
        // was restored in.
        forEachTimedRecord([](WKJobExceptionInfo& info) {
            if (info.m_adoptsRun) {
                info.m_adoptsRun = false;
                if (info.m_run.empty()) {
                    info.m_run = kRestoredRun;
                }
            }
        });
        std::list<HeldException> held;
        held.swap(m_held);
        for (const HeldException& exception : held) {
            Ref<WKJobExceptionInfo> info = timedRecord(exception.m_item);
            if (info == nullptr) {
                continue;
            }
            const std::string text = textOf(exception.m_exceptionDef);
            const std::string run = exception.m_run.empty() ? info->m_run : exception.m_run;
            if (run != info->m_run) {
                // Its run ended and a later one began, all in the log: it was
                // dealt with when that run ended.
                logMessage(source.c_str(), 7, "%s::recover: <%s> of run %s is of a run before",
                           source.c_str(), text.c_str(), run.c_str());
                continue;
            }
            if (info->isPublished(text)) {
                logMessage(source.c_str(), 7,
                           "%s::recover: <%s> was published for its run before the stop",
                           source.c_str(), text.c_str());
                continue;
            }
            info->markPublished(text);
            Ref<WKEvent> event = makeException(exception.m_exceptionDef);
            event->setTime(exception.m_time);
            if (exception.m_alarmOnly) {
                event->setProperty(WKHandlerManagerBase::kAlarmOnlyProperty, "Yes");
            }
            due.emplace_back(event, info->m_run);
        }
    }
    for (const auto& exception : due) {
        (void)filterAndPublish(exception.first, exception.second);
    }
}

bool WKExceptionEventGeneratorBase::passedFilters(const Ref<WKEvent>& event) {
    const std::string run = event != nullptr ? event->getProperty(kPublishedProperty) : "";
    if (run.empty() || event->getEventDef() == nullptr) {
        return WKEventGeneratorBase::passedFilters(event);
    }
    const std::string item = event->getEventDef()->getItemName();
    const std::string text = textOf(event->getEventDef());
    MutexGuard guard(m_mutex);
    Ref<WKJobExceptionInfo> info = timedRecord(item);
    if (info != nullptr && info->m_timedExceptions.count(text) != 0) {
        info->notePublished(run, text);
        logMessage(className().c_str(), 10, "%s::passedFilters: <%s> was published for run %s",
                   className().c_str(), text.c_str(), run.c_str());
    }
    return false;
}

std::list<Ref<WKEvent>> WKExceptionEventGeneratorBase::publishedRecords() {
    std::list<Ref<WKEvent>> records;
    MutexGuard guard(m_mutex);
    forEachTimedRecord([&](WKJobExceptionInfo& info) {
        // The marks of a run that is over protect nothing any more.
        if (info.m_run.empty() || info.m_publishedRun != info.m_run) {
            return;
        }
        for (const std::string& text : info.m_published) {
            auto timed = info.m_timedExceptions.find(text);
            if (timed == info.m_timedExceptions.end() || timed->second.m_exceptionDef == nullptr) {
                continue;
            }
            Ref<WKEvent> record = makeException(timed->second.m_exceptionDef);
            record->setProperty(kPublishedProperty, info.m_run);
            records.push_back(record);
        }
    });
    return records;
}

bool WKExceptionEventGeneratorBase::isTimerOfRunBefore(
    const WKEvent& timeEvent, const std::string& text,
    const std::map<std::string, WKTimeEventRole>& names) const {
    if (!timeEvent.isReplayed() || std::any_of(names.begin(), names.end(), [](const auto& entry) {
            return entry.second == WKTimeEventRole::DependentTime;
        })) {
        return false;
    }
    logMessage(className().c_str(), 7, "%s: a timer of the run before, ignoring <%s>",
               className().c_str(), text.c_str());
    return true;
}

bool WKExceptionEventGeneratorBase::noteActivityNew(WKJobExceptionInfo& info,
                                                    const WKEvent& event) {
    if (m_recovering && !event.isReplayed() && (info.m_started || info.m_ended)) {
        logMessage(className().c_str(), 10,
                   "%s: a New while the daemon starts, of an item restored as it was",
                   className().c_str());
        return false;
    }
    const std::string run = runOfNew(event);
    if (info.m_ended || !info.m_started) {
        // A run begins. While the daemon starts, the New is one the log
        // replays or one made again from what the log replays, and may bear
        // another mark than the one the run's records were made for (an
        // array's New is made apart from the one its exceptions are watched
        // by): the next record read names the run.
        info.m_run = run;
        info.m_adoptsRun = m_recovering;
    } else if (info.m_adoptsRun && info.m_run.empty()) {
        // The log's New of the run the item was restored in.
        info.m_run = run;
    }
    return true;
}

void WKExceptionEventGeneratorBase::restoredRun(WKJobExceptionInfo& info) const {
    if (!m_recovering) {
        return;
    }
    // The stored start may stand a second or more from the New the run was
    // named by: the event log's records or New name it.
    info.m_run.clear();
    info.m_adoptsRun = true;
}

void WKExceptionEventGeneratorBase::hold(const std::string& item,
                                         const Ref<WKEventDef>& exceptionDef,
                                         const WKDateTime& when, const std::string& run,
                                         bool alarmOnly) {
    // A run whose name its records may yet give is the one the item has
    // once they were read.
    Ref<WKJobExceptionInfo> info = timedRecord(item);
    const bool named = info == nullptr || !info->m_adoptsRun;
    m_held.push_back({item, exceptionDef, when, named ? run : std::string(), alarmOnly});
    logMessage(className().c_str(), 7, "%s: <%s> of <%s> held until the replay%s",
               className().c_str(), textOf(exceptionDef).c_str(), item.c_str(),
               alarmOnly ? ", for its alarms" : "");
}

bool WKExceptionEventGeneratorBase::publishCollected(const std::list<Ref<WKEvent>>& events,
                                                     const std::string& run) {
    bool passed = true;
    for (const Ref<WKEvent>& event : events) {
        // A replayed end's exceptions were recorded when they first came (or,
        // in a log from before records, never), one raised before already is.
        const bool recorded =
            event->isReplayed() ||
            event->getProperty(WKHandlerManagerBase::kRaisedBeforeProperty) == "Yes";
        if (!filterAndPublish(event, recorded ? std::string() : run)) {
            passed = false;
        }
    }
    return passed;
}

bool WKExceptionEventGeneratorBase::filterAndPublish(const Ref<WKEvent>& exception,
                                                     const std::string& run) {
    const bool passed = passedFilters(exception);
    // Once its handlers have acted: a stop before the record lets a start
    // publish it again, one after it none.
    logPublished(exception, run);
    publish(exception);
    return passed;
}

void WKExceptionEventGeneratorBase::logPublished(const Ref<WKEvent>& exception,
                                                 const std::string& run) const {
    if (run.empty() || exception == nullptr || exception->getEventDef() == nullptr ||
        !WKEventService::isCreated()) {
        return;
    }
    Ref<WKEvent> record = makeException(exception->getEventDef());
    record->setTime(exception->getTime());
    record->setProperty(kPublishedProperty, run);
    try {
        // Beside the log's move of a snapshot too: the carried records of the
        // snapshot were taken before this one.
        WKEventService::getEventService()->getEventStorage().logCarriedEvent(record);
    } catch (const WKException& e) {
        e.log();
        logMessage(className().c_str(), 3,
                   "%s::logPublished: <%s> of run %s is not recorded; a restart may publish it "
                   "again",
                   className().c_str(), textOf(exception->getEventDef()).c_str(), run.c_str());
    }
}
