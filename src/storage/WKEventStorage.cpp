#include "storage/WKEventStorage.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "storage/WKStorageFiles.h"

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
    if (!WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", workDir) || workDir.empty()) {
        logCatalogue(kFn, 26112, 3);
        throw WKStorageException(6001, 0);
    }
    m_eventsDir = workDir + "/events";
    _createDir();
    m_logPath = m_eventsDir + "/qn.events";
    logMessage(kSource, 8, "%s: finished", kFn);
}

WKEventStorage::~WKEventStorage() {
    MutexGuard guard(m_lock);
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
    logMessage(kSource, 8, "WKEventStorage::logEvent(): entered");
    MutexGuard guard(m_lock);
    WKArchive& log = _openLog();
    // The archive holds nothing between records: the file's end is where
    // this record starts.
    const off_t end = lseek(log.getDescriptor(), 0, SEEK_END);
    const off_t before = end > 0 ? end : 0;
    try {
        // Each record is read back through an archive that restarts its
        // object numbers at every record.
        log.restartObjectNumbering();
        log << event;
        log << kTerminator;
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

void WKEventStorage::replay() {
    logMessage(kSource, 8, "WKEventStorage::replay(): Entered...");
    _readLogFile();
    logMessage(kSource, 8, "WKEventStorage::replay(): Finished...");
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
                        // The flow exception handler manager, once it exists,
                        // is shown each replayed batch job event here first.
                        if (generator->passedFilters(event)) {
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
                logMessage(kSource, 7, "WKEventStorage::_readLogFile(): corrupted record");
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
    WKEventService::getEventService()->waitUntilQueueIsEmpty();
    logMessage(kSource, 6, "%s: Event queue is now empty.", kFn);
}

void WKEventStorage::addCarryOver(CarryOver source) {
    MutexGuard guard(m_lock);
    m_carryOvers.push_back(std::move(source));
}

void WKEventStorage::doCommit() {
    std::vector<CarryOver> carryOvers;
    {
        // Under the append lock: an append either reaches the log before it
        // moves or starts the new one, never both.
        MutexGuard guard(m_lock);
        // Closed before the move: the next record starts the new log.
        _closeLog();
        if (WKFile::isRegularFile(m_logPath)) {
            // The rename replaces the previous ".bak" in one step, so a
            // failure leaves both files as they were.
            std::string backup = m_logPath + ".bak";
            if (renameRetrying(m_logPath, backup) != 0) {
                int error = errno;
                WKI18NMsg msg(26115, 5);
                msg << m_logPath << "bak";
                errno = error;
                logMessage(kSource, 5, "%s: %s: %m", "WKEventStorage::doCommit",
                           msg.getText().c_str());
                throw WKStorageException(6001, 0);
            }
        }
        carryOvers = m_carryOvers;
    }
    // The sources take their own locks, which come before this one.
    for (const CarryOver& source : carryOvers) {
        for (const Ref<WKEvent>& event : source()) {
            try {
                logEvent(event);
            } catch (const WKStorageException& e) {
                e.log();
                logMessage(kSource, 3, "%s: <%s> is not kept in the new event log",
                           "WKEventStorage::doCommit",
                           event->getEventDef() != nullptr
                               ? event->getEventDef()->toString().c_str()
                               : "");
            }
        }
    }
}

void WKEventStorage::doAbort() {}
