/*
 * Runs one background thread that wakes at a fixed interval, lets the registered definitions look
 * for files and hands the resulting events to the event service. The order of calls is init,
 * startup, then cleanup, while registrations may come and go from other threads in between. Run
 * waits and calls publishEvents_, which gathers events under the registration lock and publishes
 * them after releasing it. Two locks divide the work: one covers the creation and removal of the
 * single agent, the other its table of registrations.
 */
#include "trigger/WKFileAgent.h"

#include <atomic>
#include <exception>
#include <memory>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "flow/WKEvent.h"
#include "trigger/WKFileEventDef.h"

namespace {
const char* const kSource = "WKFileAgent";
// Used both when the setting is unusable and when there is no agent. The message in init() spells
// out the number itself, so the two must be changed together.
const int kDefaultSensitivity = 30;

// Guards g_agent, which owns the agent. g_current mirrors it and is changed under the same lock,
// but is read without it, so the static getters never wait for init() or cleanup().
Mutex g_lifeLock;
std::unique_ptr<WKFileAgent> g_agent;
std::atomic<WKFileAgent*> g_current{nullptr};
}  // namespace

WKFileAgent::WKFileAgent(int sensitivity, bool useTimestamp)
    : m_sensitivity(sensitivity), m_useTimestamp(useTimestamp) {}

WKFileAgent::~WKFileAgent() {
    // Destroying a std::thread that is still joinable ends the process, so the join must happen
    // here, before the members go. The control call comes first because Run has no other regular
    // end, and the join would otherwise keep waiting. An agent that was never started skips both.
    if (m_thread.joinable()) {
        (void)m_control.opCtrl(1);
        m_thread.join();
    }
}

void WKFileAgent::init() {
    logMessage(kSource, 8, "WKFileAgent::init ():Entered");
    MutexGuard guard(g_lifeLock);
    if (g_agent == nullptr) {
        int sensitivity = 0;
        // An unreadable setting and one below 1 are treated alike: 0 or -5 becomes 30, while 1 is
        // kept.
        if (!WKSettings::QN_FILEAGENT_SENSITIVITY.read(sensitivity) || sensitivity < 1) {
            logMessage(kSource, 7,
                       "WKFileAgent::init(): QN_FILEAGENT_SENSITIVITY is invalid; default (30) "
                       "used");
            sensitivity = kDefaultSensitivity;
        }
        logMessage(kSource, 10, "WKFileAgent::init (): sensitivity (%d)", sensitivity);
        bool useTimestamp = false;
        if (!WKSettings::QN_CHECKFILEARRIVAL_USETIMESTAMP.read(useTimestamp)) {
            useTimestamp = false;
        }
        g_agent.reset(new WKFileAgent(sensitivity, useTimestamp));
        // Stored only once the agent is fully built, so a reader sees either null or a complete
        // agent. A second init() finds g_agent set and changes nothing, not even the settings.
        g_current.store(g_agent.get());
    }
    logMessage(kSource, 8, "WKFileAgent::init ():Finished");
}

WKFileAgent* WKFileAgent::getFileAgent() {
    WKFileAgent* agent = g_current.load();
    if (agent == nullptr) {
        throwSingletonMissing(kSource, "WKFileAgent::getFileAgent", __LINE__);
    }
    return agent;
}

void WKFileAgent::startup() {
    logMessage(kSource, 8, "WKFileAgent::startup ():Entered");
    WKFileAgent* agent = g_current.load();
    if (agent == nullptr) {
        throwSingletonMissing(kSource, "WKFileAgent::startup()", __LINE__);
    }
    // A joinable thread means polling has already been started, so a repeated call does nothing.
    // The control channel is opened before the thread is created because Run waits on it at once.
    if (!agent->m_thread.joinable()) {
        if (!agent->m_control.init()) {
            throw WKFileException(14008, 3, __LINE__, kSource);
        }
        agent->m_thread = std::thread(&WKFileAgent::Run, agent);
    }
    logMessage(kSource, 8, "WKFileAgent::startup ():Finished");
}

void WKFileAgent::cleanup() {
    logMessage(kSource, 8, "WKFileAgent::cleanup ():Entered");
    // The agent is moved into a local so that the join in its destructor happens after g_lifeLock
    // is released. With g_current cleared first, getFileAgent() fails from then on, even while a
    // last poll is still finishing.
    std::unique_ptr<WKFileAgent> agent;
    {
        MutexGuard guard(g_lifeLock);
        g_current.store(nullptr);
        agent.swap(g_agent);
    }
    // The destructor stops the thread and waits for its poll to end before
    // the registrations go.
    agent.reset();
    logMessage(kSource, 8, "WKFileAgent::cleanup ():Finished");
}

void WKFileAgent::recover() {
    logMessage(kSource, 8, "WKFileAgent::recover ():Entered");
    logMessage(kSource, 10, "WKFileAgent::recover ():Nothing to do now");
    logMessage(kSource, 8, "WKFileAgent::recover ():Finished");
}

int WKFileAgent::sensitivity() {
    WKFileAgent* agent = g_current.load();
    return agent != nullptr ? agent->m_sensitivity : kDefaultSensitivity;
}

bool WKFileAgent::useTimestamp() {
    WKFileAgent* agent = g_current.load();
    return agent != nullptr && agent->m_useTimestamp;
}

void WKFileAgent::registerEvent(const Ref<WKFileEventDef>& definition) {
    std::string text = definition->getExpression().getText();
    long id = static_cast<long>(definition->getId());
    logMessage(kSource, 8, "WKFileAgent::registerEvent (): Entered %s#%ld", text.c_str(), id);
    // Watching begins now, not at the next poll: a file that comes between
    // the two has arrived. Before the registration, so no poll sees the
    // definition before it knows what was there.
    definition->startWatching();
    {
        MutexGuard guard(m_mutex);
        Registration& registration = m_registrations[definition->getId()];
        // The index operator has just created the entry with count 0 if the id was new.
        // Registering an id twice gives count 2 but still one definition and one check per poll.
        if (registration.count == 0) {
            registration.definition = definition;
        }
        ++registration.count;
    }
    logMessage(kSource, 8, "WKFileAgent::registerEvent ():Finished");
}

void WKFileAgent::unregisterEvent(const Ref<WKFileEventDef>& definition) {
    std::string text = definition->getExpression().getText();
    long id = static_cast<long>(definition->getId());
    logMessage(kSource, 8, "WKFileAgent::unregisterEvent (): Entered %s#%ld", text.c_str(), id);
    {
        MutexGuard guard(m_mutex);
        auto found = m_registrations.find(definition->getId());
        if (found == m_registrations.end()) {
            throw WKCommonException(21, 8) << text << "WKFileAgent";
        }
        // A count of 2 drops to 1 and the definition stays polled; from 1 it drops to 0 and the
        // entry goes, with its reference to the definition.
        if (--found->second.count <= 0) {
            m_registrations.erase(found);
        }
    }
    logMessage(kSource, 8, "WKFileAgent::unregisterEvent ():Finished");
}

int WKFileAgent::getRegistrationCount(int64_t id) {
    // Shares the lock with the poll, so the call can wait until a running round of checks is over.
    MutexGuard guard(m_mutex);
    auto found = m_registrations.find(id);
    return found == m_registrations.end() ? 0 : found->second.count;
}

void WKFileAgent::getEventsToPublish_(const Ref<WKFileEventDef>& definition,
                                      std::list<Ref<WKEvent>>& events,
                                      WKFileEventDef::Listings& listings) {
    // Collected apart from the caller's list, so a check that throws halfway adds none of its
    // events.
    std::list<Ref<WKEvent>> made;
    definition->checkEvent(made, &listings);
    for (const Ref<WKEvent>& event : made) {
        if (event != nullptr) {
            logMessage(kSource, 7,
                       "WKFileAgent::getEventsToPublish_ (): event (%s) pushed in the list.",
                       definition->getExpression().getText().c_str());
            events.push_back(event);
        }
    }
}

void WKFileAgent::publishEvents_() {
    static const char* const kFn = "WKFileAgent::publishEvents_";
    std::list<Ref<WKEvent>> events;
    {
        MutexGuard guard(m_mutex);
        // One object serves all the checks of this poll and is dropped with it, so nothing in it
        // carries over to the next poll.
        WKFileEventDef::Listings listings;
        for (auto& entry : m_registrations) {
            // A definition whose check fails (a file that cannot be examined,
            // a host part) costs only itself: the others are still polled and
            // what they found, with their states moved on, is published.
            try {
                getEventsToPublish_(entry.second.definition, events, listings);
            } catch (const WKFileException& e) {
                logMessage(kSource, 10, "WKFileAgent::Run ():%s.%d", e.getFile().c_str(),
                           e.getLine());
                e.log();
            } catch (const WKException& e) {
                e.log();
            } catch (const std::exception& e) {
                WKI18NMsg msg(26032, 3);
                msg << e.what();
                logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            }
        }
    }
    while (!events.empty()) {
        try {
            // Waited for before each event, not once per poll, since a snapshot may begin between
            // two of them. A failure here ends the publishing without an exception, and Run goes
            // on to its next wait.
            WKSnapshotService::getSnapshotService()->waitForSnapshot();
        } catch (...) {
            logMessage(kSource, 7,
                       "%s: Snapshot Service failed to intialize or system shutdown in progress. "
                       "Cannot publish file event.",
                       kFn);
            return;
        }
        WKEventService::getEventService()->publishEvent(events.front());
        events.pop_front();
    }
}

void WKFileAgent::Run() {
    static const char* const kFn = "WKFileAgent::Run";
    logMessage(kSource, 8, "WKFileAgent::Run ():Entered");
    while (true) {
        // Every failure of a poll is logged and the polling goes on: a
        // thread that ended would stop every file event until a restart.
        try {
            // The wait is both the pause between polls and the way to be stopped. It comes first,
            // so with a sensitivity of 30 the first poll follows about 30 seconds after the start,
            // and a poll's own duration adds to the interval. Results other than 1, -1 and 0 just
            // lead to another wait.
            int result = m_control.wait(m_sensitivity);
            if (result == 1 || result == -1) {
                break;
            }
            if (result == 0) {
                publishEvents_();
            }
        } catch (const WKFileException& e) {
            // Ordinary failures of a single check are already handled in publishEvents_, so what
            // arrives here comes mainly from the wait or the publishing. The specific types stand
            // before WKException because the first matching handler is taken.
            logMessage(kSource, 10, "WKFileAgent::Run ():%s.%d", e.getFile().c_str(), e.getLine());
            e.log();
        } catch (const WKStorageException& e) {
            WKI18NMsg msg(26214, 3);
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            e.log();
        } catch (const WKException& e) {
            e.log();
        } catch (const std::exception& e) {
            WKI18NMsg msg(26032, 3);
            msg << e.what();
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        } catch (...) {
            WKI18NMsg msg(26079, 3);
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        }
    }
    logMessage(kSource, 8, "WKFileAgent::Run ():Finished");
}
