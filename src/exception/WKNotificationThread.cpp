/*
 * Runs one body on a pool of one thread and lets other threads wake or end it through a control
 * channel. start marks the body as running, run marks it as ended however it finishes, and stop
 * waits for that mark before it shuts the pool down. m_stop is never cleared, so a stopped object
 * cannot be started again.
 */
#include "exception/WKNotificationThread.h"

#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKNotificationAgentBase";
// The codes written into the channel: stop, and look at the queue.
constexpr int kStopCode = 1;
constexpr int kWakeCode = 2;
}  // namespace

WKNotificationThread::WKNotificationThread(const char* owner)
    : m_pool(std::make_unique<ThreadPool>(1)) {
    if (!m_channel.init()) {
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", owner);
        throw WKCommonException(1, 3);
    }
}

WKNotificationThread::~WKNotificationThread() {
    stop();
}

void WKNotificationThread::start(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> guard(m_exitLock);
        if (!m_exited || m_stop.load()) {
            return;
        }
        // Set before the task is queued, so that a stop right after start waits for the body
        // instead of finding it ended.
        m_exited = false;
    }
    m_body = std::move(body);
    m_pool->addTask(makeThreadInfo(this, &WKNotificationThread::run));
}

void WKNotificationThread::stop() {
    // The flag goes before the code, so that a body woken by the code already sees it. Called from
    // the body itself, stop would wait for its own end.
    m_stop.store(true);
    (void)m_channel.opCtrl(kStopCode);
    {
        std::unique_lock<std::mutex> guard(m_exitLock);
        m_exitChanged.wait(guard, [this] { return m_exited; });
    }
    m_pool->shutdown();
}

void WKNotificationThread::wake() {
    if (!m_wakePending.exchange(true)) {
        (void)m_channel.opCtrl(kWakeCode);
    }
}

void WKNotificationThread::sleep(int seconds) {
    if (m_stop.load()) {
        return;
    }
    // A channel that fails at once must not turn the loop into a spin.
    if (m_channel.wait(seconds) < 0 && !m_stop.load()) {
        WKUtils::sleepMillis(100);
    }
}

void WKNotificationThread::run() {
    // However the body ends, stop must learn of it.
    struct Exited {
        WKNotificationThread* self;
        ~Exited() {
            std::lock_guard<std::mutex> guard(self->m_exitLock);
            self->m_exited = true;
            self->m_exitChanged.notify_all();
        }
    } exited{this};
    m_body();
}
