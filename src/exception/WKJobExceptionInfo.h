#pragma once

#include <list>
#include <map>
#include <set>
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
//
// Where the owner names the run (m_run), the record also keeps which timed
// exceptions were published for it: the owner writes them to the event log,
// so that a start after a stop publishes none of them again. A record
// without a run marks nothing and publishes as the marks above say.
class WKJobExceptionInfo final : public Referable {
  public:
    // The run's name for the marks: its batch job id and, after "@", its
    // start in seconds as the batch system gave it (ids may come again).
    static std::string runOf(int batchJobId, const WKDateTime& started);

    // Whether the exception of the definition text was published for the
    // current run.
    bool isPublished(const std::string& exceptionText) const;
    // Marks it so for the current run; nothing without one.
    void markPublished(const std::string& exceptionText);
    // A mark read back from the event log, for the run it names: it counts
    // once that run is the current one (at once when the current run takes
    // its name from its records, see m_adoptsRun).
    void notePublished(const std::string& run, const std::string& exceptionText);
    // An Overrun or Underrun raised for the current run: marked raised
    // before when it was published for the run already, or when the end
    // that raised it is read again; marked published otherwise. While the
    // daemon starts (deferAlarm) the log may yet tell it was published:
    // it is marked raised before, and true answers that its alarms wait.
    bool noteRaised(WKEvent& raised, const std::string& exceptionText, bool readAgain,
                    bool deferAlarm, const char* source, const char* fn, const std::string& name);

    // The item started (a New) or ended at the time: the marks follow, its
    // Misschedule watches end, a start arms a timer for each timed
    // exception (an older one is left to go stale) and an end drops them.
    // The Overrun of an end past the limit (once until a rerun) and the
    // Underrun of one before it are returned, in definition text order, for
    // the caller to show its filters and publish. Under the owner's lock;
    // its log lines go under the source, naming the caller fn.
    // With deferred, while the daemon starts, the definitions of those
    // whose alarms wait (noteRaised) are added to it.
    std::list<Ref<WKEvent>> startedOrEnded(bool started, const WKDateTime& when,
                                           const std::string& name, WKTimeWatches& watches,
                                           const char* source, const char* fn,
                                           std::list<Ref<WKEventDef>>* deferred = nullptr);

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
    // The current run (runOf), empty until the owner names one.
    std::string m_run;
    // While the daemon starts, the current run's name is not the one its
    // records bear yet (a restored item, or a run the event log's New
    // named): the next record the log replays for the item names it.
    bool m_adoptsRun = false;
    // The run the published marks belong to, and the definition texts of
    // the timed exceptions published for it.
    std::string m_publishedRun;
    std::set<std::string> m_published;
    std::list<Ref<WKEventDef>> m_misscheduleEvents;
    // By the exception definition's text, so that two objects of one text
    // are one entry and the walk goes in text order.
    std::map<std::string, TimedException> m_timedExceptions;
};
