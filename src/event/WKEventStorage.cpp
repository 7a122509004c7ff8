#include "event/WKEventStorage.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKFlowHandlerFilter.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

const char* const kSource = "WKEventStorage";
const char* const kTerminator = "E_O_RECORD";
constexpr long kReplayCountLine = 1000;

void logCatalogue(const char* function, int number, int severity) {
    WKI18NMsg msg(number, severity);
    logMessage(kSource, severity, "%s: %s", function, msg.getText().c_str());
}

}  // namespace

WKEventStorage::WKEventStorage() {
    static const char* const kFn = "WKEventStorage::WKEventStorage()";
    logMessage(kSource, 8, "%s: entered", kFn);
    umask(022);
    std::string workDir;
    // An empty value would put the log under the root directory.
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        logCatalogue(kFn, 26112, 3);
        throw WKStorageException(6001, 0);
    }
    m_eventsDir = workDir + "/events";
    _createDir();
    m_logPath = m_eventsDir + "/qn.events";
    m_nextPath = m_logPath + ".new";
    logMessage(kSource, 8, "%s: finished", kFn);
}

WKEventStorage::~WKEventStorage() {
    MutexGuard guard(m_lock);
    // Events still waiting for room at the end would be lost to the next
    // start: one last try, and if the disk is still full the daemon says so
    // and ends with a status that is not 0.
    if (!m_held.empty() && !_writeHeld()) {
        logMessage(kSource, 3,
                   "WKEventStorage: %zu events could not be written to %s for want of room; "
                   "the next start does not see them",
                   m_held.size(), m_logPath.c_str());
        if (mydaemon != nullptr) {
            mydaemon->setExitStatus(7);
        }
    }
    _closeLog();
}

void WKEventStorage::_createDir() {
    if (!makeStorageDirectory(m_eventsDir)) {
        logMessage(
            kSource, 7,
            "WKEventStorage::_createDir(): Unable to obtain the mandatory Events directory %s",
            m_eventsDir.c_str());
        WKStorageException e(6113, 3);
        e.log();
        throw e;
    }
}

std::string WKEventStorage::getName() const {
    return "WKEventStorage";
}

bool WKEventStorage::_logMayHaveMoved() {
    if (m_logWatch >= 0) {
        // Anything reported (a move, a link count change, an attribute, an
        // overflow) sends the path to be looked up below.
        alignas(struct inotify_event) char events[4096];
        const ssize_t got = read(m_logWatch, events, sizeof events);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        }
    }
    struct stat named {};
    return stat(m_logPath.c_str(), &named) != 0 || named.st_dev != m_logDevice ||
           named.st_ino != m_logInode;
}

WKArchive& WKEventStorage::_openLog() {
    if (m_log != nullptr) {
        if (!_logMayHaveMoved()) {
            return *m_log;
        }
        // Moved or removed behind our back: what the path names now is the log.
        _closeLog();
    }
    auto log = std::make_unique<WKArchive>(m_logPath, WKArchive::APPEND);
    struct stat held {};
    if (fstat(log->getDescriptor(), &held) != 0) {
        int error = errno;
        logMessage(kSource, 3, "WKEventStorage::_openLog(): cannot identify %s: %m",
                   m_logPath.c_str());
        throw WKStorageException(6002, 3) << m_logPath << strerror(error);
    }
    m_logDevice = held.st_dev;
    m_logInode = held.st_ino;
    m_log = std::move(log);
    // The watch names the path: it is trusted only when the path still names
    // the file just opened once it is in place.
    m_logWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    struct stat named {};
    if (m_logWatch >= 0 && (inotify_add_watch(m_logWatch, m_logPath.c_str(),
                                              IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB) < 0 ||
                            stat(m_logPath.c_str(), &named) != 0 || named.st_dev != m_logDevice ||
                            named.st_ino != m_logInode)) {
        close(m_logWatch);
        m_logWatch = -1;
    }
    return *m_log;
}

void WKEventStorage::_closeLog() {
    if (m_logWatch >= 0) {
        close(m_logWatch);
        m_logWatch = -1;
    }
    if (m_log == nullptr) {
        return;
    }
    try {
        m_log->close();
    } catch (const WKStorageException&) {
        // Every record was handed over when it was appended; nothing is left
        // in the archive that a failed close could lose.
    }
    m_log.reset();
}

void WKEventStorage::logEvent(const Ref<WKEvent>& event) {
    logEvents({event});
}

void WKEventStorage::logEvents(const std::vector<Ref<WKEvent>>& events) {
    logMessage(kSource, 8, "WKEventStorage::logEvent(): entered");
    if (events.empty()) {
        return;
    }
    MutexGuard guard(m_lock);
    WKArchive& log = _openLog();
    // The archive holds nothing between calls: the file's end is where
    // these records start.
    const off_t end = lseek(log.getDescriptor(), 0, SEEK_END);
    const off_t before = end > 0 ? end : 0;
    try {
        for (const Ref<WKEvent>& event : events) {
            _putRecord(log, event);
        }
        log.flush();
    } catch (const WKStorageException&) {
        // What reached the file would read as a damaged record in front of
        // the next good one: the archive is dropped (whatever it still holds
        // goes with it) and the file cut back to its length before the call.
        m_log.reset();
        if (m_logWatch >= 0) {
            close(m_logWatch);
            m_logWatch = -1;
        }
        if (truncate(m_logPath.c_str(), before) != 0) {
            logMessage(kSource, 3, "WKEventStorage::logEvent(): cannot cut %s back to %ld: %m",
                       m_logPath.c_str(), static_cast<long>(before));
        }
        throw;
    }
    logMessage(kSource, 8, "WKEventStorage::logEvent(): Finished");
}

bool WKEventStorage::logOrHold(const std::vector<Ref<WKEvent>>& events) {
    MutexGuard guard(m_lock);
    if (m_held.empty()) {
        try {
            logEvents(events);
            return true;
        } catch (const WKStorageException& e) {
            if (m_heldFailure.failed()) {
                e.log();
            }
        }
        m_held = events;
    } else {
        m_held.insert(m_held.end(), events.begin(), events.end());
        if (m_heldFailure.due() && _writeHeld()) {
            return true;
        }
    }
    if (m_held.size() > kMostHeld) {
        logMessage(kSource, 3, "WKEventStorage::logOrHold(): %zu events wait for room in %s",
                   m_held.size(), m_logPath.c_str());
        throw WKStorageException(6004, 3) << m_logPath << "too many events wait for room";
    }
    return false;
}

bool WKEventStorage::writeHeld() {
    MutexGuard guard(m_lock);
    if (m_held.empty()) {
        return true;
    }
    return m_heldFailure.due() && _writeHeld();
}

bool WKEventStorage::_writeHeld() {
    try {
        logEvents(m_held);
    } catch (const WKStorageException& e) {
        if (m_heldFailure.failed()) {
            e.log();
            logMessage(kSource, 4,
                       "WKEventStorage: %zu events wait for room in %s; they are written as "
                       "soon as there is",
                       m_held.size(), m_logPath.c_str());
        }
        return false;
    } catch (...) {
        (void)m_heldFailure.failed();
        return false;
    }
    logMessage(kSource, 4, "WKEventStorage: the %zu events that waited for room are in %s",
               m_held.size(), m_logPath.c_str());
    m_held.clear();
    m_heldFailure.succeeded();
    return true;
}

void WKEventStorage::_putRecord(WKArchive& log, const Ref<WKEvent>& event) {
    // Each record is read back through an archive that restarts its object
    // numbers at every record.
    log.restartObjectNumbering();
    log << event;
    log << kTerminator;
}

void WKEventStorage::_writeRecord(WKArchive& log, const Ref<WKEvent>& event) {
    _putRecord(log, event);
    log.flush();
}

void WKEventStorage::logCarriedEvent(const Ref<WKEvent>& event) {
    MutexGuard guard(m_lock);
    logEvent(event);
    if (m_movePrepared) {
        (void)_appendToNext(event);
    }
}

bool WKEventStorage::_appendToNext(const Ref<WKEvent>& event) {
    static const char* const kFn = "WKEventStorage::_appendToNext";
    const long before = WKFile::appendStart(m_nextPath);
    try {
        WKArchive next(m_nextPath, WKArchive::APPEND);
        _writeRecord(next, event);
        next.close();
        return true;
    } catch (const WKStorageException& e) {
        e.log();
        if (before >= 0 && !WKFile::cutBack(m_nextPath, before)) {
            logMessage(kSource, 3, "%s: cannot cut %s back to %ld: %m", kFn, m_nextPath.c_str(),
                       before);
        }
        logMessage(kSource, 3, "%s: <%s> is not kept in the next event log", kFn,
                   event->getEventDef() != nullptr ? event->getEventDef()->toString().c_str() : "");
        return false;
    }
}

void WKEventStorage::setMoveObserver(MoveObserver observer) {
    MutexGuard guard(m_lock);
    m_moveObserver = std::move(observer);
}

void WKEventStorage::_observe(const char* step) {
    logMessage(kSource, 8, "WKEventStorage: the move of the log is %s", step);
    if (m_moveObserver) {
        m_moveObserver(step);
    }
}

void WKEventStorage::replay() {
    logMessage(kSource, 8, "WKEventStorage::replay(): Entered...");
    _readLogFile();
    logMessage(kSource, 8, "WKEventStorage::replay(): Finished...");
}

int64_t WKEventStorage::getLogStartTime() const {
    try {
        WKArchive log(m_logPath, WKArchive::READ);
        return log.getTime();
    } catch (const WKStorageException&) {
        return 0;
    }
}

void WKEventStorage::_readLogFile() {
    static const char* const kFn = "WKEventStorage::_readLogFile()";
    logMessage(kSource, 8, "%s: %s, entered", kFn, m_logPath.c_str());
    std::unique_ptr<WKArchive> ar;
    try {
        ar = std::make_unique<WKArchive>(m_logPath, WKArchive::READ);
    } catch (const WKStorageException&) {
        logMessage(kSource, 7, "WKEventStorage::_readLogFile(): cannot open %s for read.",
                   m_logPath.c_str());
        return;
    }
    long replayed = 0;
    try {
        for (;;) {
            try {
                // Every record was written through an archive of its own, so
                // its object numbers start afresh.
                ar->restartObjectNumbering();
                Ref<WKEvent> event;
                *ar >> event;
                const Ref<WKEventDef>& eventDef =
                    event != nullptr ? event->getEventDef() : Ref<WKEventDef>();
                if (event != nullptr && eventDef == nullptr) {
                    logMessage(kSource, 7, "%s: event without a definition skipped", kFn);
                } else if (event != nullptr) {
                    Ref<WKEventGeneratorBase> generator;
                    try {
                        generator =
                            WKEventGeneratorBase::getEventGenerator(eventDef->getGeneratorType());
                    } catch (const WKCommonException&) {
                        WKI18NMsg msg(26130, 3);
                        msg << eventDef->getGeneratorType();
                        logMessage(kSource, 3, "%s: Line %d %s", kFn, __LINE__,
                                   msg.getText().c_str());
                    }
                    if (generator != nullptr) {
                        // What it set off was done when it first came.
                        event->setReplayed(true);
                        if (generator->passedFilters(event)) {
                            // The flow exception handler manager keeps its
                            // own account of the batch system's job events;
                            // it is not asked whether they are published.
                            WKEventFilter* flows =
                                WKKinds::has(eventDef->getGeneratorType(), WKKinds::kBatchFollower)
                                    ? WKFlowHandlerFilter::get()
                                    : nullptr;
                            if (flows != nullptr) {
                                (void)flows->passedFilter(event);
                            }
                            logMessage(kSource, 9, "%s: publish %s for instance %ld", kFn,
                                       eventDef->toString().c_str(),
                                       static_cast<long>(eventDef->getInstanceId()));
                            WKEventService::getEventService()->publishEvent(event);
                        }
                        if (++replayed % kReplayCountLine == 0) {
                            logMessage(kSource, 6, "%s: Replayed %ld events from qn.events.", kFn,
                                       replayed);
                        }
                    }
                }
                std::string terminator;
                *ar >> terminator;
            } catch (const WKStorageException& e) {
                if (e.getCode() == 6005) {
                    logMessage(kSource, 9, "WKEventStorage::_readLogFile(): EOF on read, exited");
                    break;
                }
                if (e.getCode() == 6051) {
                    // Its calendar was a timer's of the run before, or one
                    // removed since: the record is whole, only out of date.
                    logMessage(kSource, 7,
                               "WKEventStorage::_readLogFile(): a time event whose calendar no "
                               "longer exists is skipped");
                } else {
                    logMessage(kSource, 7, "WKEventStorage::_readLogFile(): corrupted record");
                }
                if (!ar->skipToLine(kTerminator)) {
                    logCatalogue(kFn, 26114, 4);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
    } catch (...) {
        logCatalogue(kFn, 26079, 4);
    }
}

void WKEventStorage::doPrepare() {
    static const char* const kFn = "WKEventStorage::doPrepare";
    logMessage(kSource, 6, "%s: Waiting for event queue to be cleared up.", kFn);
    // The stop's last snapshot waits no longer than it has: the events
    // still queued then are in the log, which stays whole for the next start.
    std::chrono::steady_clock::time_point until;
    if (!WKSnapshotService::lastSnapshotDeadline(until)) {
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    } else if (!WKEventService::getEventService()->waitUntilQueueIsEmpty(until)) {
        WKSnapshotService::giveUpLastSnapshot(getName());
    }
    logMessage(kSource, 6, "%s: Event queue is now empty.", kFn);
    std::vector<CarryOver> carryOvers;
    {
        MutexGuard guard(m_lock);
        // Events held for room belong to the log that is moved: they reach
        // it first, or there is no snapshot.
        if (!m_held.empty() && !_writeHeld()) {
            throw WKStorageException(6004, 3) << m_logPath << "events wait for room";
        }
        // An empty ".new" says that a move is prepared; from now on every
        // carried event reaches it, also one logged while the sources are
        // asked below (it may then come twice, which a replay takes as once).
        const int fd = open(m_nextPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            logMessage(kSource, 3, "%s: cannot make %s: %m", kFn, m_nextPath.c_str());
            throw WKStorageException(6004, 3) << m_nextPath << strerror(error);
        }
        close(fd);
        m_movePrepared = true;
        carryOvers = m_carryOvers;
    }
    // The sources take their own locks, which come before this one.
    std::list<Ref<WKEvent>> carried;
    for (const CarryOver& source : carryOvers) {
        carried.splice(carried.end(), source());
    }
    MutexGuard guard(m_lock);
    for (const Ref<WKEvent>& event : carried) {
        if (!_appendToNext(event)) {
            // A rerun left out would be lost with the move: no snapshot.
            throw WKStorageException(6004, 3) << m_nextPath << "a carried event is missing";
        }
    }
    _observe("prepared");
}

void WKEventStorage::addCarryOver(CarryOver source) {
    MutexGuard guard(m_lock);
    m_carryOvers.push_back(std::move(source));
}

void WKEventStorage::doCommit() {
    static const char* const kFn = "WKEventStorage::doCommit";
    // Under the append lock: an append either reaches the log before it
    // moves or starts the new one, never both.
    MutexGuard guard(m_lock);
    m_movePrepared = false;
    // Without ".new" nothing was prepared, or a commit cut short at its last
    // step already put it in place: the log is not moved (again).
    if (!WKFile::isRegularFile(m_nextPath)) {
        return;
    }
    // Closed before the move: the next record starts the new log.
    _closeLog();
    // After a crash between the two renames the log is gone already and
    // ".bak" holds it.
    if (WKFile::isRegularFile(m_logPath)) {
        // The rename replaces the previous ".bak" in one step, so a
        // failure leaves both files as they were.
        const std::string backup = m_logPath + ".bak";
        if (renameRetrying(m_logPath, backup) != 0) {
            int error = errno;
            WKI18NMsg msg(26115, 5);
            msg << m_logPath << "bak";
            errno = error;
            logMessage(kSource, 5, "%s: %s: %m", kFn, msg.getText().c_str());
            throw WKStorageException(6001, 0);
        }
    }
    _observe("moved");
    // With nothing carried there is no log until the next record.
    const bool empty = WKFile::fileSize(m_nextPath) == 0;
    if (empty ? unlink(m_nextPath.c_str()) != 0 : renameRetrying(m_nextPath, m_logPath) != 0) {
        logMessage(kSource, 5, "%s: cannot put %s in the place of %s: %m", kFn, m_nextPath.c_str(),
                   m_logPath.c_str());
        throw WKStorageException(6001, 0);
    }
    _observe("started");
}

void WKEventStorage::doAbort() {
    MutexGuard guard(m_lock);
    m_movePrepared = false;
    if (unlink(m_nextPath.c_str()) != 0 && errno != ENOENT) {
        logMessage(kSource, 3, "WKEventStorage::doAbort: cannot remove %s: %m", m_nextPath.c_str());
    }
}
