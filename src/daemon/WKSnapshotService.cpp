#include "daemon/WKSnapshotService.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>

#include "common/Mutex.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotable.h"

namespace {
const char* const kSource = "WKSnapshotService";
const char* const kDefaultSchedule = "Daily@Sys:0:0%30";

// Made on first use: components may register during static initialisation.
Mutex& stateMutex() {
    static Mutex* mutex = new Mutex();
    return *mutex;
}
int g_systemState = WKSnapshotService::STATE_SYSTEM_INIT;
// Under stateMutex(): the snapshot in progress is the shutdown's last one.
bool g_lastSnapshot = false;

// No lock: components register while the daemon starts and unregister while it
// shuts down, never while a snapshot can run.
std::vector<WKSnapshotable*>& componentList() {
    static auto* list = new std::vector<WKSnapshotable*>();
    return *list;
}

// The steady clock's time (in its own ticks) by which the stop's last
// snapshot is to be over; 0 while none runs.
std::atomic<std::chrono::steady_clock::rep> g_lastDeadline{0};

Mutex g_creationLock;
std::atomic<WKSnapshotService*> g_instance{nullptr};
// Never deleted: threads that waited for a snapshot may still be inside the
// wait when the shutdown deletes the service.
Gate& snapshotGate() {
    static auto* gate = new Gate();
    return *gate;
}
// Held by a snapshot that the general pool runs and by the shutdown while it
// takes the service apart, so that a snapshot queued before the shutdown never
// runs on a service that is gone.
Mutex g_lifetimeLock;
std::unique_ptr<WKSnapshotSchedule>& schedule() {
    static auto* holder = new std::unique_ptr<WKSnapshotSchedule>();
    return *holder;
}

// The stop's last snapshot's time; a crash test's switch shortens it.
std::chrono::seconds lastSnapshotTime() {
    std::string text;
    if (WKEnvironment::WK_FAULT_LAST_SNAPSHOT_SECONDS.read(text) && !text.empty()) {
        return std::chrono::seconds(std::strtol(text.c_str(), nullptr, 10));
    }
    return WKSnapshotService::kLastSnapshotTime;
}

void logCatalogue(const char* operation, int number, int severity) {
    WKI18NMsg msg(number, severity);
    logMessage(kSource, severity, "%s: %s", operation, msg.getText().c_str());
}

void logCatalogueErrno(const char* operation, int number, const std::string& a,
                       const std::string* b = nullptr) {
    WKI18NMsg msg(number, 3);
    msg << a;
    if (b != nullptr) {
        msg << *b;
    }
    logMessage(kSource, 3, "%s: %s: %m", operation, msg.getText().c_str());
}

void resumePeriodicManager() {
    try {
        WKPeriodicManager::getPeriodicManager()->resume();
    } catch (const WKException&) {
        // Without a periodic-task manager there is nothing to resume.
    }
}

}  // namespace

void WKSnapshotService::registerComponent(WKSnapshotable* component) {
    logMessage(kSource, 8, "%s: Entered", "WKSnapshotService::registerComponent");
    if (component == nullptr) {
        logMessage(kSource, 7, "%s: Unable To Register Component",
                   "WKSnapshotService::registerComponent");
        return;
    }
    componentList().push_back(component);
    logMessage(kSource, 8, "%s: Ended", "WKSnapshotService::registerComponent");
}

void WKSnapshotService::unregisterComponent(WKSnapshotable* component) {
    logMessage(kSource, 8, "%s: Entered", "WKSnapshotService::unregisterComponent");
    if (component == nullptr) {
        logMessage(kSource, 7, "%s: Unable To Un-Register Component",
                   "WKSnapshotService::unregisterComponent");
        return;
    }
    auto& list = componentList();
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
    logMessage(kSource, 8, "%s: Ended", "WKSnapshotService::unregisterComponent");
}

std::vector<WKSnapshotable*> WKSnapshotService::components() {
    return componentList();
}

int WKSnapshotService::getSystemState() {
    MutexGuard guard(stateMutex());
    return g_systemState;
}

void WKSnapshotService::setSystemState(int state) {
    MutexGuard guard(stateMutex());
    g_systemState = state;
}

bool WKSnapshotService::isSnapshotInProgress() {
    return getSystemState() == STATE_SYSTEM_SNAPSHOT;
}

bool WKSnapshotService::isShuttingDown() {
    MutexGuard guard(stateMutex());
    return g_systemState == STATE_SYSTEM_SHUTDOWN ||
           (g_systemState == STATE_SYSTEM_SNAPSHOT && g_lastSnapshot);
}

WKSnapshotService::WKSnapshotService() {
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work)) {
        logCatalogue("WKSnapshotService::WKSnapshotService", 26082, 3);
        return;
    }
    m_systemDir = work + "/system/";
    umask(022);
    if (mkdir(m_systemDir.c_str(), 0755) != 0) {
        // An existing directory is the usual case; a missing one shows when
        // the first marker cannot be made.
    }
    m_prepareMarker = m_systemDir + "snapshot.prepare";
    m_commitMarker = m_systemDir + "snapshot.commit";
    snapshotGate().open();
}

void WKSnapshotService::init() {
    logMessage(kSource, 8, "%s: Entered ...", "WKSnapshotService::init");
    if (g_instance.load() == nullptr) {
        MutexGuard guard(g_creationLock);
        if (g_instance.load() == nullptr) {
            g_instance.store(new WKSnapshotService());
        }
    }
    logMessage(kSource, 8, "%s: Finished ...", "WKSnapshotService::init");
}

WKSnapshotService* WKSnapshotService::getSnapshotService() {
    WKSnapshotService* service = g_instance.load();
    if (service == nullptr) {
        if (getSystemState() != STATE_SYSTEM_SHUTDOWN) {
            throwSingletonMissing(kSource, "WKSnapshotService::getSnapshotService()", __LINE__);
        }
        throw WKCommonException(2, 3);
    }
    return service;
}

void WKSnapshotService::setSchedule(std::unique_ptr<WKSnapshotSchedule> installed) {
    schedule() = std::move(installed);
}

void WKSnapshotService::cleanup() {
    WKSnapshotService* service = g_instance.load();
    if (service == nullptr) {
        return;
    }
    logMessage(kSource, 8, "%s: Entered", "WKSnapshotService::cleanup");
    // A snapshot running on the general pool holds the lock: the last one
    // waits for it to end and never runs beside it.
    MutexGuard lifetime(g_lifetimeLock);
    // Only a daemon that got as far as running holds state worth saving; the
    // components of a start-up that failed during recovery are half restored,
    // and a snapshot of them would overwrite the good files of the last run.
    const bool reachedRunning = getSystemState() == STATE_SYSTEM_RUNNING;
    setSystemState(STATE_SYSTEM_SHUTDOWN);
    if (reachedRunning) {
        g_lastDeadline.store(
            (std::chrono::steady_clock::now() + lastSnapshotTime()).time_since_epoch().count());
        service->systemSnapshot();
        g_lastDeadline.store(0);
    } else {
        logMessage(kSource, 7, "%s: the daemon never ran; no last snapshot is taken",
                   "WKSnapshotService::cleanup");
    }
    if (schedule()) {
        schedule()->unsubscribeAndunregister();
        schedule().reset();
    }
    MutexGuard guard(g_creationLock);
    delete g_instance.exchange(nullptr);
}

bool WKSnapshotService::lastSnapshotDeadline(std::chrono::steady_clock::time_point& until) {
    const std::chrono::steady_clock::rep ticks = g_lastDeadline.load();
    if (ticks == 0) {
        return false;
    }
    until = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    return true;
}

bool WKSnapshotService::isLastSnapshotOverdue() {
    std::chrono::steady_clock::time_point until;
    return lastSnapshotDeadline(until) && std::chrono::steady_clock::now() >= until;
}

void WKSnapshotService::giveUpLastSnapshot(const std::string& component) {
    const long seconds = static_cast<long>(lastSnapshotTime().count());
    WKI18NMsg msg(26655, 5);
    msg << component << seconds;
    logMessage(kSource, 5, "%s: %s", "WKSnapshotService::systemSnapshot", msg.getText().c_str());
    throw WKCommonException(26655, 5) << component << seconds;
}

void WKSnapshotService::waitForSnapshot() {
    if (isSnapshotInProgress()) {
        snapshotGate().wait();
    }
}

void WKSnapshotService::systemSnapshot() {
    const char* operation = "WKSnapshotService::systemSnapshot";
    bool shuttingDown = false;
    {
        // The test and the switch are one step, so that two snapshots queued
        // close together never run at the same time; the gate closes with them,
        // so whoever sees state 6 finds the gate closed.
        MutexGuard guard(stateMutex());
        if (g_systemState == STATE_SYSTEM_SNAPSHOT) {
            return;
        }
        shuttingDown = g_systemState == STATE_SYSTEM_SHUTDOWN;
        g_lastSnapshot = shuttingDown;
        g_systemState = STATE_SYSTEM_SNAPSHOT;
        snapshotGate().close();
    }
    logCatalogue(operation, 26092, 5);
    int fd = m_prepareMarker.empty()
                 ? -1
                 : open(m_prepareMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logCatalogueErrno(operation, 26093, m_prepareMarker);
        endSnapshot(shuttingDown);
        return;
    }
    close(fd);
    std::vector<WKSnapshotable*> list = components();
    if (!prepareAll(list)) {
        endSnapshot(shuttingDown);
        logCatalogue(operation, 26094, 5);
        return;
    }
    if (WKFile::renameFile(m_prepareMarker, m_commitMarker, false) != 0) {
        logCatalogueErrno(operation, 26095, m_prepareMarker, &m_commitMarker);
        endSnapshot(shuttingDown);
        return;
    }
    commitAll(list);
    endSnapshot(shuttingDown);
    logCatalogue(operation, 26086, 5);
}

void WKSnapshotService::endSnapshot(bool shuttingDown) {
    {
        MutexGuard guard(stateMutex());
        g_systemState = shuttingDown ? STATE_SYSTEM_SHUTDOWN : STATE_SYSTEM_RUNNING;
        g_lastSnapshot = false;
    }
    snapshotGate().open();
    resumePeriodicManager();
}

bool WKSnapshotService::prepareAll(const std::vector<WKSnapshotable*>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        try {
            list[i]->doPrepare();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            logCatalogue("WKSnapshotService::prepareAll", 26087, 3);
            // The component that failed has nothing prepared to throw away.
            abortAll(list, i);
            return false;
        }
    }
    return true;
}

bool WKSnapshotService::commitAll(const std::vector<WKSnapshotable*>& list) {
    const char* operation = "WKSnapshotService::commitAll";
    for (WKSnapshotable* component : list) {
        try {
            component->doCommit();
            logMessage(kSource, 6, "%s: Committed component <%s>.", operation,
                       component->getName().c_str());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            logCatalogue(operation, 26090, 3);
            // The marker stays: the components after this one still hold
            // prepared state, and the next start commits them, so that the
            // saved files of all components stay from one snapshot.
            return false;
        }
    }
    removeMarker(m_commitMarker, operation);
    return true;
}

void WKSnapshotService::abortAll(const std::vector<WKSnapshotable*>& list, size_t count) {
    const char* operation = "WKSnapshotService::abortAll";
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        try {
            list[i]->doAbort();
            logMessage(kSource, 6, "%s: Aborted component <%s>.", operation,
                       list[i]->getName().c_str());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            logCatalogue(operation, 26088, 3);
            break;
        }
    }
    removeMarker(m_prepareMarker, operation);
}

void WKSnapshotService::removeMarker(const std::string& path, const char* operation) {
    if (unlink(path.c_str()) != 0) {
        logCatalogueErrno(operation, 26089, path);
    }
}

void WKSnapshotService::recover() {
    const char* operation = "WKSnapshotService::recover";
    std::vector<WKSnapshotable*> list = components();
    if (!m_prepareMarker.empty() && WKFile::isRegularFile(m_prepareMarker)) {
        logCatalogue(operation, 26083, 5);
        snapshotGate().close();
        abortAll(list, list.size());
        snapshotGate().open();
        logCatalogue(operation, 26084, 5);
    } else if (!m_commitMarker.empty() && WKFile::isRegularFile(m_commitMarker)) {
        logCatalogue(operation, 26085, 5);
        snapshotGate().close();
        commitAll(list);
        snapshotGate().open();
        logCatalogue(operation, 26086, 5);
    }
    setSystemState(STATE_SYSTEM_RECOVERY);
}

void WKSnapshotService::startup() {
    std::string text;
    if (!WKSettings::QN_DATACAPTURE_TIME.read(text)) {
        text = kDefaultSchedule;
    }
    parseAndSubscribe(text);
    setSystemState(STATE_SYSTEM_RUNNING);
}

void WKSnapshotService::splitExpression(const std::string& token, std::string& expression,
                                        std::string& user) {
    expression.clear();
    user.clear();
    size_t at = token.find('@');
    size_t colon = token.find(':');
    if (at == std::string::npos || colon == std::string::npos) {
        return;
    }
    // The user runs from "@" to the first ":" after it; the time fields follow.
    size_t after = token.find(':', at);
    if (after == std::string::npos) {
        return;
    }
    user = token.substr(at + 1, after - at - 1);
    expression = token.substr(0, at) + ":" + token.substr(after + 1);
}

void WKSnapshotService::parseAndSubscribe(const std::string& text) {
    const char* operation = "WKSnapshotService::parseAndSubscribe";
    logMessage(kSource, 8, "%s: Entered ...,strExpr: <%s>", operation, text.c_str());
    if (!schedule()) {
        logMessage(kSource, 7,
                   "%s: no calendar schedule is installed; snapshots are taken on "
                   "request and at shutdown only",
                   operation);
        return;
    }
    std::list<std::string> tokens;
    WKStringTokenizer::split(text, tokens, ",");
    for (const std::string& token : tokens) {
        logMessage(kSource, 10, "%s: token: <%s>", operation, token.c_str());
        std::string expression;
        std::string user;
        splitExpression(token, expression, user);
        logMessage(kSource, 9, "%s: expr: <%s>, user: <%s>", operation, expression.c_str(),
                   user.c_str());
        schedule()->subscribe(expression, user);
    }
    logMessage(kSource, 8, "%s: Finished ...", operation);
}

void WKSnapshotService::processTimeEvent(const WKSnapshotSchedule::Event* event) {
    const char* operation = "WKSnapshotService::processTimeEvent";
    logMessage(kSource, 8, "%s: Entered ...", operation);
    if (getSystemState() != STATE_SYSTEM_RUNNING) {
        logMessage(kSource, 8, "%s: Finished ..., with STATE_SYSTEM_SHUTDOWN", operation);
        return;
    }
    if (event == nullptr) {
        logMessage(kSource, 8, "%s: Finished ..., with pEvent=NULL", operation);
        return;
    }
    if (!event->isValid()) {
        logCatalogue(operation, 26091, 5);
        return;
    }
    queueSnapshot();
    logMessage(kSource, 8, "%s: Finished ...", operation);
}

void WKSnapshotService::queueSnapshot() {
    WKPeriodicManager::getPeriodicManager()->pause();
    try {
        ThreadPool::getThreadPool()->addTask(makeThreadInfo(&WKSnapshotService::runQueuedSnapshot));
    } catch (...) {
        resumePeriodicManager();
        throw;
    }
}

void WKSnapshotService::runQueuedSnapshot() {
    if (g_lifetimeLock.trylock() != 0) {
        // Another snapshot runs, and resumes the manager when it ends; or the
        // shutdown is taking the service apart.
        if (!isSnapshotInProgress()) {
            resumePeriodicManager();
        }
        return;
    }
    MutexGuard lifetime(g_lifetimeLock, kAdoptLock);
    WKSnapshotService* service = g_instance.load();
    if (service == nullptr) {
        resumePeriodicManager();
        return;
    }
    service->systemSnapshot();
}
