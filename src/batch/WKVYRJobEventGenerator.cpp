#include "batch/WKVYRJobEventGenerator.h"
#include "batch/WKVYRSubmissionMarks.h"

#include <cxxabi.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "batchlib/events/eventRec.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKFlowHandlerFilter.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventFilter.h"

namespace {

const char* const kSource = "WKVYRJobEventGenerator";
const char* const kStart = "WKVYRJobEventGenerator::start";

std::string messageText(int number, int severity) {
    WKI18NMsg msg(number, severity);
    return msg.getText();
}

void stopDaemon(int status) {
    if (mydaemon != nullptr) {
        mydaemon->setExitStatus(status);
        mydaemon->stop();
    }
}

// The snapshot gate: false when the snapshot service is gone.
bool passSnapshotGate() {
    try {
        WKSnapshotService::getSnapshotService()->waitForSnapshot();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// A watch of the event-log folder on the follower's thread: a line appended to
// the live file, a file made, moved or removed wakes the follower at once. The
// folder's parent is watched too, so that the folder removed, moved or made
// anew wakes it as well (the folder's own report of its removal may come only
// once nothing holds it any more); the folder is then watched anew. While the
// folder is missing, the poll finds the records.
class WKVYRJobEventGenerator::FolderWatch final {
  public:
    explicit FolderWatch(std::string folder) : m_folder(std::move(folder)) {
        if (m_folder.empty()) {
            return;
        }
        m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd < 0) {
            logMessage(kSource, 4, "%s: inotify_init1: %m; polling only", kStart);
            return;
        }
        std::string trimmed = m_folder;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        std::string parent = trimmed.substr(0, trimmed.rfind('/'));
        if (!parent.empty()) {
            // A parent that is missing is not waited for: the poll covers it.
            (void)inotify_add_watch(
                m_fd, parent.c_str(),
                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
        }
    }
    ~FolderWatch() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    int descriptor() const { return m_fd; }
    // A watch that could be had but has no folder yet (it is missing or is
    // being made anew).
    bool lacksFolder() const { return m_fd >= 0 && m_wd < 0; }

    // Watches the folder unless the watch still holds it; a folder that was
    // replaced (another inode) is watched anew.
    void arm() {
        if (m_fd < 0) {
            return;
        }
        struct stat info {};
        if (stat(m_folder.c_str(), &info) != 0) {
            drop();
            return;
        }
        if (m_wd >= 0 && info.st_ino == m_inode && info.st_dev == m_device) {
            return;
        }
        drop();
        m_wd = inotify_add_watch(m_fd, m_folder.c_str(),
                                 IN_MODIFY | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (m_wd >= 0) {
            m_inode = info.st_ino;
            m_device = info.st_dev;
        }
    }

    // Reads what the watch has reported so far; a folder that went away is
    // let go, to be watched again by the next arm.
    void drain() {
        if (m_fd < 0) {
            return;
        }
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->wd == m_wd &&
                    (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                    m_wd = -1;
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

  private:
    void drop() {
        if (m_wd >= 0) {
            (void)inotify_rm_watch(m_fd, m_wd);
            m_wd = -1;
        }
    }

    std::string m_folder;
    int m_fd = -1;
    int m_wd = -1;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};

WKVYRJobEventGenerator::WKVYRJobEventGenerator() : WKJobEventGenerator("vyr") {
    static const char* const kFn = "WKVYRJobEventGenerator()";
    std::string systemDir = WKProxyStorage::requireWorkDir(
                                kSource, "WKVYRJobEventGenerator::WKVYRJobEventGenerator", 26112) +
                            "/system";
    m_killRequeueFile = systemDir + "/killreqjobs.dat";
    m_oldJobIdMapFile = systemDir + "/jobidmap.dat";
    m_jobIdMapFile = systemDir + "/jobidmap.dat" + ".1";
    m_jobIdMapUpdateFile = m_jobIdMapFile + ".update";
    m_threadPool = std::make_unique<ThreadPool>(1);
    (void)WKSettings::QN_JOB_STAT_DONE.read(m_jobStatDone);
    logMessage(kSource, 7, "%s: QN_JOB_STAT_DONE is %s", kFn, m_jobStatDone ? "true" : "false");
    int poll = 0;
    if (WKSettings::QN_VYR_EVENT_POLL.read(poll) && poll > 0) {
        m_pollInterval = poll;
    }
    m_eventsFile.setSleeper([this](int seconds) { return pause(seconds); });
    std::string fault;
    if (WKEnvironment::WK_FAULT_KILL_BEFORE_POSITION_SAVE.read(fault)) {
        m_faultEndsBeforeSave = atoi(fault.c_str());
    }
    if (!m_control.init()) {
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", kFn);
        throw WKCommonException(1, 3);
    }
}

WKVYRJobEventGenerator::~WKVYRJobEventGenerator() {
    cleanup();
    m_threadPool.reset();
}

bool WKVYRJobEventGenerator::pause(int seconds) {
    if (m_stop.load()) {
        return false;
    }
    int rc = m_control.wait(seconds);
    return rc == 0 && !m_stop.load();
}

void WKVYRJobEventGenerator::recover() {
    static const char* const kFn = "WKVYRJobEventGenerator::recover";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    m_stopAtEnd.store(true);
    m_eventsFile.recover();
    loadJobIdMap();
    loadKillRequeueJobList();
    // The latch files, then the last-event book of the proxies.
    m_proxies.recover();
    start();
    m_stop.store(false);
    m_finished.store(false);
    m_stopAtEnd.store(false);
    // The instances have recovered: the records of submissions whose jobs
    // they hold as ended go.
    WKVYRSubmissionMarks::dropEnded();
    logMessage(kSource, 8, "WKVYRJobEventGenerator::recover(): Finished...");
}

void WKVYRJobEventGenerator::startup() {
    m_stopAtEnd.store(false);
    m_threadPool->addTask(makeThreadInfo(this, &WKVYRJobEventGenerator::start));
    m_running.store(true);
    m_proxies.start();
}

void WKVYRJobEventGenerator::cleanup() {
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Entered...");
    m_stop.store(true);
    (void)m_control.opCtrl(1);
    // The body sees the stop flag at its next pass; the control code cuts its
    // wait short. Polled briefly, so a stop while idle returns at once.
    while (m_running.load() && !m_finished.load()) {
        usleep(10000);
    }
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Finished...");
}

void WKVYRJobEventGenerator::waitForRecords(FolderWatch& watch) {
    // While the folder is missing the watch cannot report its return: the
    // follower looks for it every second, so that it is watched again at once.
    int seconds = watch.lacksFolder() && m_pollInterval > 1 ? 1 : m_pollInterval;
    long milliseconds = seconds * 1000L;
    if (m_unsaved.records > 0 && m_saveFailure.failing()) {
        // A save that failed is tried again when its pause is over.
        milliseconds = std::max(
            10L, std::min(milliseconds, static_cast<long>(m_saveFailure.untilDue().count())));
    } else if (m_unsaved.records > 0) {
        // An unsaved batch is saved when it comes of age, records or not.
        auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_unsaved.since);
        milliseconds =
            std::max(1L, std::min(milliseconds, static_cast<long>((kUnsavedAge - age).count())));
    }
    // While the log grows fast, each pass starts at most every kReadPause,
    // so that one wake reads what several writers appended: a wake per
    // record cost more than the record. Once two passes in a row found
    // several records the log is busy with many jobs, and the next pass
    // waits longer, so that their records share a pass, a publish and a wake
    // of the switchboard. A chain of jobs, whose end record starts the next
    // job, keeps the short pause: its passes seldom read more than two
    // records twice in a row. The pause comes before the wait, so that
    // records that came meanwhile end the wait without a second sleep; a
    // record after a quiet spell is read at once.
    const bool busy = m_passRecords >= kBusyRecords && m_previousPassRecords >= kBusyRecords;
    const auto pause = busy ? kBusyPause : kReadPause;
    const auto since = std::chrono::steady_clock::now() - m_lastWake;
    if (since < pause) {
        const long rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(pause - since).count() + 1;
        (void)m_control.waitMilliseconds(std::min(rest, milliseconds));
        if (m_stop.load()) {
            return;
        }
    }
    logMessage(kSource, 10, "%s: waiting at most %ld ms", kStart, milliseconds);
    int rc = m_control.waitMilliseconds(milliseconds, watch.descriptor());
    logMessage(kSource, 10, "%s: woken by %d", kStart, rc);
    m_lastWake = std::chrono::steady_clock::now();
}

void WKVYRJobEventGenerator::addToBatch(const std::list<Ref<WKEvent>>& events, bool listChanged) {
    if (m_unsaved.records == 0) {
        m_unsaved.since = std::chrono::steady_clock::now();
    }
    ++m_unsaved.records;
    m_unsaved.killRequeueListChanged = m_unsaved.killRequeueListChanged || listChanged;
    for (const Ref<WKEvent>& event : events) {
        const auto* def = dynamic_cast<const WKJobEventDef*>(event->getEventDef().get());
        if (def != nullptr && def->getEventType() == WKJobEventDef::End) {
            ++m_unsaved.endedJobs;
        }
    }
}

bool WKVYRJobEventGenerator::batchIsDue() const {
    return m_unsaved.records >= kUnsavedRecords ||
           (m_unsaved.records > 0 &&
            std::chrono::steady_clock::now() - m_unsaved.since >= kUnsavedAge);
}

void WKVYRJobEventGenerator::saveBatch() {
    // A held position stays before the record that was not kept; a save
    // that failed waits for its pause.
    if (m_unsaved.records == 0 || m_positionHeld.load() || !m_saveFailure.due()) {
        return;
    }
    m_endsPublished += m_unsaved.endedJobs;
    if (m_faultEndsBeforeSave > 0 && m_endsPublished >= m_faultEndsBeforeSave) {
        logMessage(kSource, 3, "%s: killed before saving the position of %d records", kStart,
                   m_unsaved.records);
        raise(SIGKILL);
    }
    // The position passes the batch's records only once their events and
    // their jobs' map lines are written: a restart before then reads them
    // again. While the disk is full all of it waits and is tried again.
    bool saved = false;
    try {
        if (WKEventService::getEventService()->eventsLogged() && journalWritten()) {
            m_eventsFile.update();
            if (!m_unsaved.killRequeueListChanged || persistKillRequeueJobList()) {
                m_unsaved = UnsavedBatch();
                saved = true;
            }
        }
    } catch (...) {
    }
    if (saved) {
        if (m_saveFailure.failing()) {
            logMessage(kSource, 4, "%s: the follower's position is saved again", kStart);
        }
        m_saveFailure.succeeded();
        return;
    }
    m_endsPublished -= m_unsaved.endedJobs;
    if (m_saveFailure.failed()) {
        logMessage(kSource, 4, "%s: %s", kStart, messageText(26233, 4).c_str());
    }
}

WKVYRJobEventGenerator::ReadRecord WKVYRJobEventGenerator::convertRecord(eventRec* record) {
    ReadRecord read;
    std::string name;
    switch (record->type) {
        case EVENT_JOB_NEW: {
            const char* jobName = record->eventLog.jobNewRec.jobName;
            name = jobName == nullptr ? std::string() : std::string(jobName);
            name = name.substr(0, name.find('['));
            if (!isJobRegistered(name)) {
                (void)removeJob(record->eventLog.jobNewRec.jobId, name);
            }
            break;
        }
        case EVENT_JOB_START:
            name = getJobName(record->eventLog.jobStartRec.jobId);
            break;
        case EVENT_JOB_STATUS:
            name = getJobName(record->eventLog.jobStatusRec.jobId);
            break;
        case EVENT_JOB_REQUEUE:
            name = getJobName(record->eventLog.requeueRec.jobId);
            break;
        case EVENT_JOB_EXT_MSG:
            name = getJobName(record->eventLog.jobExtMsgRec.jobId);
            break;
        case EVENT_JOB_SIGNAL:
            name = getJobName(record->eventLog.jobSignalRec.jobId);
            break;
        default:
            break;
    }
    if (!name.empty() && isJobRegistered(name)) {
        read.listChanged = eventRecToJobEvents(record, read.events);
    }
    // Each event carries its record's time: the job's times and the history
    // tell the step by when it happened, however late or often it is read.
    for (const Ref<WKEvent>& event : read.events) {
        if (auto* jobEvent = dynamic_cast<WKJobEvent*>(event.get())) {
            jobEvent->setRecordTime(record->eventTime);
        }
    }
    // The flow exception handlers see the job's events first, as they see a
    // job array's; their answer changes nothing here.
    WKEventFilter* handlers = WKFlowHandlerFilter::get();
    if (handlers != nullptr) {
        for (const Ref<WKEvent>& event : read.events) {
            (void)handlers->passedFilter(event);
        }
    }
    return read;
}

bool WKVYRJobEventGenerator::publishRead(std::vector<ReadRecord>& pending) {
    if (pending.empty()) {
        return true;
    }
    // Taken out first: records whose publishing failed with an exception are
    // not published a second time.
    std::vector<ReadRecord> read;
    read.swap(pending);
    pending.reserve(kPublishRecords);
    std::list<Ref<WKEvent>> events;
    for (const ReadRecord& record : read) {
        // Copied, not moved: each record's own events are counted below.
        events.insert(events.end(), record.events.begin(), record.events.end());
    }
    const bool kept = passSnapshotGate() && WKEventService::getEventService()->publish(events);
    if (!kept || m_positionHeld.load()) {
        // The records were not kept whole for a restart: their events did
        // not reach the event log (the daemon stops, or shuts down), or a
        // job's map line was not written. The saved position stays where
        // the last whole batch left it, so that the restart reads these
        // records again (and the batch before them, which the job-id map
        // dedupes), and no later record moves it.
        logMessage(kSource, 4, "%s: events of a record not kept; position held before it", kStart);
        m_positionHeld.store(true);
        return false;
    }
    for (const ReadRecord& record : read) {
        addToBatch(record.events, record.listChanged);
    }
    if (batchIsDue()) {
        saveBatch();
    }
    return true;
}

void WKVYRJobEventGenerator::start() {
    logMessage(kSource, 7, "%s: Entered...", kStart);
    FolderWatch watch(m_stopAtEnd.load() ? std::string() : m_eventsFile.getEventsDir());
    std::vector<ReadRecord> read;
    read.reserve(kPublishRecords);
    // A pass empties the watch before it reads: a record appended before
    // that is read by the pass, one appended after it makes the watch report
    // it, so the wait that ends the pass is safe. The pass reads to the end
    // of the log once, publishes what it read in one call and waits; it does
    // not go back for records that came meanwhile, which the watch has woken
    // it for already. While the log grows fast a pass thus takes every
    // record of the last few milliseconds (see waitForRecords) instead of
    // one at a time, each with a publish and a look at the end of the log.
    bool passStarts = true;
    while (!m_stop.load() && !m_positionHeld.load()) {
        try {
            if (!passSnapshotGate()) {
                // What was read and not published is read again after the
                // restart: the saved position stays before it.
                if (read.empty()) {
                    saveBatch();
                }
                m_finished.store(true);
                logMessage(kSource, 8, "%s: Finished...", kStart);
                return;
            }
            if (passStarts) {
                watch.arm();
                watch.drain();
                passStarts = false;
                m_previousPassRecords = m_passRecords;
                m_passRecords = 0;
            }
            eventRec* record = nullptr;
            try {
                record = m_eventsFile.nextRecord();
            } catch (...) {
                logMessage(kSource, 3, "%s: %s", kStart, messageText(26236, 3).c_str());
                stopDaemon(7);
                record = nullptr;
            }
            if (record == nullptr) {
                // Nothing more for now: what was read goes out at once.
                if (!publishRead(read)) {
                    continue;
                }
                if (m_stopAtEnd.load()) {
                    saveBatch();
                    m_stop.store(true);
                    continue;
                }
                if (batchIsDue()) {
                    saveBatch();
                }
                waitForRecords(watch);
                passStarts = true;
                continue;
            }
            ++m_passRecords;
            read.push_back(convertRecord(record));
            if (read.size() >= kPublishRecords || m_positionHeld.load()) {
                (void)publishRead(read);
            }
            continue;
        } catch (const WKException& e) {
            e.log();
            logMessage(kSource, 3, "%s: %s", kStart, messageText(26238, 3).c_str());
        } catch (const std::exception& e) {
            WKI18NMsg msg(26237, 3);
            msg << e.what();
            logMessage(kSource, 3, "%s: %s", kStart, msg.getText().c_str());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            logMessage(kSource, 3, "%s: %s", kStart, messageText(26239, 3).c_str());
            stopDaemon(6);
        }
        // Only a pass cut short by an exception gets here: a moment's pause
        // (ended by cleanup) keeps a failure that repeats from spinning.
        (void)pause(1);
    }
    // Records read before a stop still go out; the position follows them.
    if (!m_positionHeld.load() && publishRead(read)) {
        saveBatch();
    }
    m_finished.store(true);
    logMessage(kSource, 7, "%s: Finished...", kStart);
}
