#include "exception/WKJobExceptionInfo.h"

#include "common/logMessage.h"
#include "event/WKExceptionEventDefBase.h"
#include "event/WKExceptionType.h"
#include "exception/WKExceptionText.h"
#include "exception/WKHandlerManagerBase.h"

std::string WKJobExceptionInfo::runOf(int batchJobId, const WKDateTime& started) {
    return std::to_string(batchJobId) + "@" +
           std::to_string(static_cast<long long>(started.getTime()));
}

bool WKJobExceptionInfo::isPublished(const std::string& exceptionText) const {
    return !m_run.empty() && m_publishedRun == m_run && m_published.count(exceptionText) != 0;
}

void WKJobExceptionInfo::markPublished(const std::string& exceptionText) {
    if (!m_run.empty()) {
        notePublished(m_run, exceptionText);
    }
}

void WKJobExceptionInfo::notePublished(const std::string& run, const std::string& exceptionText) {
    if (m_adoptsRun) {
        m_run = run;
        m_adoptsRun = false;
    }
    // Only one run's marks are kept: a later run's leave the earlier behind.
    if (m_publishedRun != run) {
        m_published.clear();
        m_publishedRun = run;
    }
    m_published.insert(exceptionText);
}

bool WKJobExceptionInfo::noteRaised(WKEvent& raised, const std::string& exceptionText,
                                    bool readAgain, bool deferAlarm, const char* source,
                                    const char* fn, const std::string& name) {
    if (readAgain || isPublished(exceptionText)) {
        // The run's end is read again after a stop: a waiting rerun keeps its
        // own account of it, and no alarm is raised again.
        raised.setProperty(WKHandlerManagerBase::kRaisedBeforeProperty, "Yes");
        logMessage(source, 7, "%s: <%s> of <%s> was published for its run", fn,
                   exceptionText.c_str(), name.c_str());
        return false;
    }
    if (deferAlarm) {
        raised.setProperty(WKHandlerManagerBase::kRaisedBeforeProperty, "Yes");
        logMessage(source, 7, "%s: the alarms of <%s> of <%s> wait for the replay", fn,
                   exceptionText.c_str(), name.c_str());
        return true;
    }
    markPublished(exceptionText);
    return false;
}

std::list<Ref<WKEvent>> WKJobExceptionInfo::startedOrEnded(bool started, const WKDateTime& when,
                                                           const std::string& name,
                                                           WKTimeWatches& watches,
                                                           const char* source, const char* fn,
                                                           std::list<Ref<WKEventDef>>* deferred) {
    if (started) {
        // A rerun starts afresh: its Overrun is reported again, and its end
        // counts again.
        if (m_ended) {
            m_ended = false;
            m_overrunPublished = false;
        }
        m_started = true;
        m_startTime = when;
    } else {
        m_ended = true;
    }
    // A start or an end closes every Misschedule watch.
    std::list<Ref<WKEventDef>> misschedule;
    misschedule.swap(m_misscheduleEvents);
    for (const Ref<WKEventDef>& timeEventDef : misschedule) {
        if (timeEventDef != nullptr) {
            watches.remove(timeEventDef, name);
        }
    }
    std::list<Ref<WKEvent>> found;
    const double life = WKDateTime::difference(when, m_startTime);
    for (auto& entry : m_timedExceptions) {
        const std::string& text = entry.first;
        TimedException& timed = entry.second;
        const auto* exception =
            static_cast<const WKExceptionEventDefBase*>(timed.m_exceptionDef.get());
        const bool overrun = exception->getExceptionType() == WKExceptionType::Overrun;
        const int minutes = WKExceptionText::minutesOf(exception->getDuration());
        if (started) {
            // An older timer is left to go stale: it finds no definition. An
            // Overrun timer comes a minute later than the limit: its minute may
            // begin up to 59 s before base + minutes.
            timed.m_timer =
                overrun ? watches.setTimer(when, minutes + 1, name, WKTimeEventRole::OverrunTimer)
                        : watches.setTimer(when, minutes, name, WKTimeEventRole::UnderrunTimer);
            continue;
        }
        Ref<WKEvent> raised;
        if (overrun) {
            if (!m_overrunPublished && m_started && life > minutes * 60.0) {
                raised = timed.m_exceptionDef->createEvent();
                m_overrunPublished = true;
                logMessage(source, 7, "%s: Overrun of <%s> at its end", fn, name.c_str());
            }
        } else if (m_started && life < minutes * 60.0) {
            raised = timed.m_exceptionDef->createEvent();
            raised->setTime(when);
            logMessage(source, 9, "%s: Underrun of <%s>", fn, name.c_str());
        }
        if (raised != nullptr) {
            if (noteRaised(*raised, text, false, deferred != nullptr, source, fn, name)) {
                deferred->push_back(timed.m_exceptionDef);
            }
            found.push_back(raised);
        }
        // Once the item ended its timer has nothing left to do: an Overrun
        // timer would find it ended, an Underrun timer only ends the watch.
        // Dropped now, it takes its internal calendar along, and the
        // definition, which holds the calendar in the cache, goes too.
        if (timed.m_timer != nullptr) {
            watches.remove(timed.m_timer, name);
            timed.m_timer = nullptr;
        }
    }
    return found;
}
