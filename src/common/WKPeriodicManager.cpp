#include "common/WKPeriodicManager.h"

#include <cxxabi.h>
#include <sched.h>

#include <chrono>
#include <climits>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKPeriodicManager";

Mutex g_moduleLock;
std::atomic<WKPeriodicManager*> g_instance{nullptr};

void logCatalogue(int number, const std::string* description) {
    try {
        WKI18NMsg msg(number, 3);
        if (description != nullptr) {
            msg << *description;
        }
        logMessage(kSource, 3, "%s: %s", "WKPeriodicManager::invokeMethods", msg.getText().c_str());
    } catch (...) {
        // The body is ending anyway; a failed log line must not stop that.
    }
}

}  // namespace

WKPeriodicManager::WKPeriodicManager() {
    m_pool = std::make_unique<ThreadPool>(1);
    m_gate.open();
    if (!m_control.init()) {
        logMessage(kSource, LOG_DEBUG1, "%s: Finished ..., with MEM_EXCEPTION",
                   "WKPeriodicManager()");
        throw WKCommonException(1, 3);
    }
}

WKPeriodicManager::~WKPeriodicManager() {
    stopBody();
}

void WKPeriodicManager::init() {
    MutexGuard guard(g_moduleLock);
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKPeriodicManager());
    }
}

WKPeriodicManager* WKPeriodicManager::getPeriodicManager() {
    WKPeriodicManager* manager = g_instance.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKPeriodicManager::getPeriodicManager", __LINE__);
    }
    return manager;
}

void WKPeriodicManager::start() {
    const char* operation = "WKPeriodicManager::start()";
    logMessage(kSource, 7, "%s: Entered", operation);
    WKPeriodicManager* manager = g_instance.load();
    if (manager == nullptr) {
        logMessage(kSource, 7, "%s: Finished: not initialized", operation);
        return;
    }
    manager->startBody();
    logMessage(kSource, 7, "%s: Finished", operation);
}

void WKPeriodicManager::cleanup() {
    const char* operation = "WKPeriodicManager::cleanup";
    logMessage(kSource, 7, "%s: Entered", operation);
    WKPeriodicManager* manager = g_instance.load();
    if (manager == nullptr) {
        logMessage(kSource, 7, "%s: Finished: not initialized", operation);
        return;
    }
    manager->stopBody();
    logMessage(kSource, 7, "%s: Finished", operation);
}

void WKPeriodicManager::destroy() {
    cleanup();
    MutexGuard guard(g_moduleLock);
    delete g_instance.exchange(nullptr);
}

void WKPeriodicManager::startBody() {
    // Once cleaned up the pool is gone for good; a second start while the body
    // runs would only queue a second body behind the first.
    if (m_stop.load()) {
        return;
    }
    bool wasStopped = true;
    if (!m_stopped.compare_exchange_strong(wasStopped, false)) {
        return;
    }
    try {
        m_pool->addTask(makeThreadInfo(this, &WKPeriodicManager::invokeMethods));
    } catch (...) {
        // No body will run to set it, and cleanup would wait for it forever.
        m_stopped.store(true);
        throw;
    }
}

void WKPeriodicManager::stopBody() {
    m_stop.store(true);
    // A body held by a pause must get past the gate to see the stop flag; it
    // starts no method once the flag is set.
    m_gate.open();
    (void)m_control.opCtrl(1);
    // Woken, the body ends at once unless a method runs: a look a second
    // would add most of a second to every shutdown.
    while (!m_stopped.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
    }
    // The timer thread is the pool's one worker: end it too.
    m_pool->shutdown();
}

void WKPeriodicManager::registerMethod(const std::string& name, const Ref<ThreadInfoImplBase>& task,
                                       long period) {
    const char* operation = "WKPeriodicManager::registerMethod";
    {
        MutexGuard guard(m_lock);
        if (!task) {
            logMessage(kSource, 7, "%s: Cannot register NULL function - %s", operation,
                       name.c_str());
            return;
        }
        MethodRecord record;
        record.name = name;
        // A period too long to count in milliseconds is, in effect, never.
        long unit = m_unitMilliseconds.load();
        int64_t units = period < 0 ? 0 : period;
        record.period = units > INT64_MAX / 2 / unit ? INT64_MAX / 2 : units * unit;
        record.remaining = record.period;
        record.task = task;
        record.id = ++m_nextId;
        m_methods.push_back(std::move(record));
    }
    logMessage(kSource, LOG_DEBUG3, "%s: Registered method name: %s", operation, name.c_str());
}

void WKPeriodicManager::unregisterMethod(const std::string& name) {
    // The record dies outside the lock: its task's destructor may call back here.
    std::list<MethodRecord> removed;
    {
        MutexGuard guard(m_lock);
        for (auto it = m_methods.begin(); it != m_methods.end(); ++it) {
            if (it->name == name) {
                removed.splice(removed.begin(), m_methods, it);
                break;
            }
        }
    }
    logMessage(kSource, LOG_DEBUG3, "%s: unregistered method name: %s",
               "WKPeriodicManager::unregisterMethod", name.c_str());
}

void WKPeriodicManager::pause() {
    m_paused.store(true);
    m_gate.close();
    while (!m_idle.load()) {
        sleepOneLook();
    }
}

void WKPeriodicManager::setUnitMilliseconds(long milliseconds) {
    if (milliseconds > 0) {
        m_unitMilliseconds.store(milliseconds);
    }
}

void WKPeriodicManager::sleepOneLook() const {
    long look = m_unitMilliseconds.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(look < 1000 ? look : 1000));
}

void WKPeriodicManager::resume() {
    m_paused.store(false);
    m_gate.open();
}

void WKPeriodicManager::invokeMethods() {
    const char* operation = "WKPeriodicManager::invokeMethods";
    logMessage(kSource, 7, "%s: Entered", operation);
    try {
        runPasses();
    } catch (abi::__forced_unwind&) {
        m_stopped.store(true);
        throw;
    } catch (const std::exception& e) {
        std::string description = e.what();
        logCatalogue(26009, &description);
    } catch (...) {
        logCatalogue(26010, nullptr);
    }
    m_idle.store(true);
    // Nothing below may touch the manager: cleanup returns, and the manager
    // may be deleted, as soon as this is seen.
    m_stopped.store(true);
    logMessage(kSource, 7, "%s: Finished", operation);
}

void WKPeriodicManager::runPasses() {
    while (!m_stop.load()) {
        int64_t wait = 0;
        bool any = false;
        {
            MutexGuard guard(m_lock);
            for (const MethodRecord& record : m_methods) {
                if (!any || record.remaining < wait) {
                    wait = record.remaining;
                }
                any = true;
            }
        }
        if (wait < 0) {
            wait = 0;
        }
        // With nothing registered there is nothing to time: sleep a unit at
        // a time instead of spinning until a method appears.
        int64_t sleepFor = any ? wait : m_unitMilliseconds.load();
        (void)m_control.waitMilliseconds(sleepFor > LONG_MAX ? LONG_MAX
                                                             : static_cast<long>(sleepFor));
        // Woken by cleanup: no method is called again.
        if (m_stop.load()) {
            break;
        }
        runDueMethods(wait);
    }
}

void WKPeriodicManager::runDueMethods(int64_t waited) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<uint64_t, Ref<ThreadInfoImplBase>>> due;
    {
        MutexGuard guard(m_lock);
        for (MethodRecord& record : m_methods) {
            record.remaining -= waited;
            if (record.remaining <= 0 && record.task) {
                due.emplace_back(record.id, record.task);
            }
        }
    }
    // The tasks run without the lock, so a method may register or remove
    // methods itself; the list is looked up again afterwards.
    for (auto& [id, task] : due) {
        if (!passGate()) {
            return;
        }
        task->execute();
        {
            MutexGuard guard(m_lock);
            for (MethodRecord& record : m_methods) {
                if (record.id == id) {
                    record.remaining = record.period;
                    break;
                }
            }
        }
        m_idle.store(true);
    }
    // Counted in milliseconds, so the time the methods took is charged in
    // full and the periods do not drift later pass after pass.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    MutexGuard guard(m_lock);
    for (MethodRecord& record : m_methods) {
        record.remaining -= took;
    }
}

bool WKPeriodicManager::passGate() {
    for (;;) {
        m_gate.wait();
        if (m_stop.load()) {
            return false;
        }
        m_idle.store(false);
        if (!m_paused.load()) {
            return true;
        }
        // Paused between the gate and here: pause may already have seen us
        // idle and returned, so step back and wait for the gate to close.
        m_idle.store(true);
        sched_yield();
    }
}
