#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "exception/WKTimeWatches.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

// What an exception generator knows of one job or job array: whether it was
// seen to start and end, when it last started, the time events whose arrival
// or expiry means a Misschedule, and its registered Overrun and Underrun
// definitions with their current timers. A New after an End (a rerun)
// clears the end and the Overrun mark, so the rerun is watched afresh.
class WKJobExceptionInfo final : public Referable {
  public:
    // The item started (a New) or ended at the time: the marks follow, its
    // Misschedule watches end, a start arms a timer for each timed
    // exception (an older one is left to go stale) and an end drops them.
    // The Overrun of an end past the limit (once until a rerun) and the
    // Underrun of one before it are returned, in definition text order, for
    // the caller to show its filters and publish. Under the owner's lock;
    // its log lines go under the source, naming the caller fn.
    std::list<Ref<WKEvent>> startedOrEnded(bool started, const WKDateTime& when,
                                           const std::string& name, WKTimeWatches& watches,
                                           const char* source, const char* fn);

    // A registered timed exception and the timer armed for it at the job's
    // last New (null before).
    struct TimedException {
        Ref<WKEventDef> m_exceptionDef;
        Ref<WKEventDef> m_timer;
    };

    WKJobExceptionInfo() = default;
    virtual ~WKJobExceptionInfo() = default;

    bool m_started = false;
    bool m_ended = false;
    bool m_overrunPublished = false;
    WKDateTime m_startTime;
    // The batch job of the last New: the run an End's exceptions are of.
    int m_batchJobId = 0;
    std::list<Ref<WKEventDef>> m_misscheduleEvents;
    // By the exception definition's text, so that two objects of one text
    // are one entry and the walk goes in text order.
    std::map<std::string, TimedException> m_timedExceptions;
};
