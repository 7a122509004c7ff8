#include "daemon/WKSignalHandler.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

#include "batchlib/comm/sigHelpers.h"
#include "common/Mutex.h"
#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKLockFile.h"

namespace {

const char* const kSource = "WKSignalHandler";

Mutex g_moduleLock;
WKSignalHandler* g_handler = nullptr;

// Children are waited for by whoever started them, never reaped behind their back.
void ignoreChild(int) {}

void logSignal(int number, int severity, int signal) {
    WKI18NMsg msg(number, severity);
    msg << signal;
    logMessage(kSource, severity, "%s: %s", "WKSignalHandler::worker", msg.getText().c_str());
}

}  // namespace

WKSignalHandler::WKSignalHandler() {
    (void)setSigHandler_(SIGPIPE, SIG_IGN);
    (void)setSigHandler_(SIGTTOU, SIG_IGN);
    (void)setSigHandler_(SIGTTIN, SIG_IGN);
    (void)setSigHandler_(SIGCHLD, ignoreChild);
    sigfillset(&m_signals);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    // A child's end stays blocked everywhere but is not waited for here: it
    // needs no answer, and each job's processes would wake this thread for
    // nothing several times.
    sigdelset(&m_signals, SIGCHLD);
}

WKSignalHandler::~WKSignalHandler() {
    m_stop.store(true);
    // Only this process: the signal merely wakes the worker from sigwait, and
    // the other members of the process group have no business with it.
    kill(getpid(), SIGUSR1);
    m_pool.reset();
}

void WKSignalHandler::init() {
    MutexGuard guard(g_moduleLock);
    if (g_handler == nullptr) {
        g_handler = new WKSignalHandler();
    }
    g_handler->start();
}

WKSignalHandler* WKSignalHandler::getSignalHandler() {
    MutexGuard guard(g_moduleLock);
    if (g_handler == nullptr) {
        throwSingletonMissing(kSource, "WKSignalHandler::getSignalHandler", 126);
    }
    return g_handler;
}

void WKSignalHandler::cleanup() {
    MutexGuard guard(g_moduleLock);
    delete g_handler;
    g_handler = nullptr;
}

void WKSignalHandler::start() {
    if (m_pool) {
        return;
    }
    m_pool = std::make_unique<ThreadPool>(1);
    m_pool->addTask(makeThreadInfo(this, &WKSignalHandler::worker));
}

void WKSignalHandler::worker() {
    const char* operation = "WKSignalHandler::worker";
    while (!m_stop.load()) {
        int signal = 0;
        if (sigwait(&m_signals, &signal) != 0) {
            continue;
        }
        logMessage(kSource, 7, "%s: got signal %d", operation, signal);
        switch (signal) {
            case SIGSEGV:
            case SIGABRT:
                logSignal(26080, 3, signal);
                abort();
            case SIGINT:
            case SIGTERM:
            case SIGQUIT:
                logSignal(26081, 5, signal);
                if (mydaemon != nullptr) {
                    mydaemon->stop();
                }
                // A start that still waits for another daemon's lock file ends
                // now rather than after its attempts.
                WKLockFile::stopStartupWait();
                break;
            default:
                break;
        }
    }
}

void WKSignalHandler::signalProcessGroup(int signal) {
    int level = 0;
    if (!WKSettings::QN_DEBUG_LEVEL.read(level)) {
        level = 0;
    }
    // At debug level 3 the process group is that of the shell or the program
    // that started the daemon in the foreground.
    kill(level == 3 ? getpid() : 0, signal);
}
