// The held trigger events across restarts: the file "triggerevents.dat"
// written by snapshots, and the scheduler's part of the daemon's recovery.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/logMessage.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "manager/WKScheduler.h"

namespace {
const char* const kSource = "WKScheduler";

// The error number is saved before anything else runs, because building and logging the message
// may change errno. Call this straight after the failed rename, or the logged reason belongs to
// some other call.
[[noreturn]] void failRename(const char* operation, const std::string& from,
                             const std::string& to) {
    const int error = errno;
    WKI18NMsg msg(26191, 3);
    msg << from << to;
    logMessage(kSource, 3, "%s: %s: %s", operation, msg.getText().c_str(), strerror(error));
    throw WKStorageException(6001, 0);
}
}  // namespace

// First half of a two-step write: the whole set goes to a ".update" file beside the real one,
// which stays untouched until doCommit renames the new file over it. The layout is a count, then a
// name and an event list for each flow; loadRecoveryData reads in exactly this order.
void WKScheduler::doPrepare() {
    MutexGuard guard(m_schedulerLock);
    WKArchive ar(m_triggerEventsPath + ".update", WKArchive::WRITE);
    ar << static_cast<int>(m_triggeredEvents.size());
    for (const auto& [name, events] : m_triggeredEvents) {
        ar << name;
        if (events != nullptr) {
            ar << *events;
        } else {
            // A flow without a list still writes an empty one, since the count above includes it
            // and the reader expects a list after every name.
            ar << EventList();
        }
    }
    ar.close();
}

void WKScheduler::doCommit() {
    const std::string update = m_triggerEventsPath + ".update";
    // No update file means nothing was prepared, so a call without doPrepare, or a second call,
    // changes nothing.
    if (!WKFile::isRegularFile(update)) {
        return;
    }
    if (WKFile::renameFile(update, m_triggerEventsPath, false) != 0) {
        failRename("WKScheduler::doCommit", update, m_triggerEventsPath);
    }
}

void WKScheduler::doAbort() {
    const std::string update = m_triggerEventsPath + ".update";
    const bool hasFile = WKFile::isRegularFile(m_triggerEventsPath);
    if (!WKFile::isRegularFile(update)) {
        return;
    }
    // With a committed file in place the update is only a leftover, and deleting it lets the last
    // committed state stand.
    if (hasFile) {
        if (unlink(update.c_str()) != 0) {
            const int error = errno;
            WKI18NMsg msg(26192, 3);
            msg << update;
            logMessage(kSource, 3, "%s: %s: %s", "WKScheduler::doAbort", msg.getText().c_str(),
                       strerror(error));
            throw WKStorageException(6001, 0);
        }
        return;
    }
    // A first snapshot interrupted after its prepare keeps the only file there is.
    if (WKFile::renameFile(update, m_triggerEventsPath, false) != 0) {
        failRename("WKScheduler::doAbort", update, m_triggerEventsPath);
    }
}

void WKScheduler::recover() {
    const char* operation = "WKScheduler::recover()";
    logMessage(kSource, 8, "%s: Entered...", operation);
    m_recovering = true;
    std::list<std::string> names;
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlowNameList(names);
    long count = 0;
    const long total = static_cast<long>(names.size());
    // loadRecoveryData merges only into flows that findFlow returns and that have a list in
    // m_triggeredEvents, so the flows are added before the file is read. A name without a
    // definition is logged and passed over.
    for (const std::string& name : names) {
        logMessage(kSource, 8, "%s: adding %s", operation, name.c_str());
        Ref<WKFlow> flow = findFlow(name, kEffective, "");
        if (flow == nullptr) {
            WKI18NMsg msg(26182, 3);
            msg << name;
            logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
            continue;
        }
        addFlow(flow, false);
        if (++count % 100 == 0) {
            logMessage(kSource, 6, "%s: Added %ld of %ld flows.", operation, count, total);
        }
    }
    try {
        loadRecoveryData();
    } catch (const WKStorageException& e) {
        // Code 6001 passes without a message, other storage errors are logged; either way recovery
        // goes on with what was merged so far.
        if (e.getCode() != 6001) {
            WKI18NMsg msg(26183, 4);
            logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
        }
    }
    // The triggers listen before the switchboard replays its event log and
    // the batch follower reads on in the batch event log, or an instance that
    // ended while the daemon was down would end before anyone waited for it;
    // __inform keeps what they hear until endRecovery. The generators have
    // not read their proxies yet, so no latch comes of these registrations:
    // what a latch would catch up, the replays bring.
    {
        MutexGuard guard(m_schedulerLock);
        registerAndSubscribeEventsForRecoveredFlows(false);
    }
    logMessage(kSource, 8, "WKScheduler::recover(): Finished...");
}

void WKScheduler::loadRecoveryData() {
    const char* operation = "WKScheduler::loadRecoveryData()";
    MutexGuard guard(m_schedulerLock);
    WKArchive ar(m_triggerEventsPath, WKArchive::READ);
    int flows = 0;
    ar >> flows;
    long merged = 0;
    for (int i = 0; i < flows; ++i) {
        std::string name;
        EventList loaded;
        ar >> name;
        // Name and list are both read before any check, so that skipping a flow leaves the archive
        // at the next name.
        ar >> loaded;
        auto entry = m_triggeredEvents.find(name);
        Ref<WKFlow> flow = findFlow(name, kEffective, "");
        if (entry == m_triggeredEvents.end() || entry->second == nullptr || flow == nullptr) {
            WKI18NMsg msg(26190, 4);
            msg << name;
            logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
            continue;
        }
        EventList& held = *entry->second;
        for (const Ref<WKEvent>& event : loaded) {
            if (event == nullptr || event->getEventDef() == nullptr) {
                continue;
            }
            bool known = false;
            for (const Ref<WKEvent>& each : held) {
                // An event already held wins over a loaded one with an equal definition. As
                // accepted events join the held list, a second one of that definition in the file
                // is dropped too.
                known = known || (each->getEventDef() != nullptr &&
                                  each->getEventDef()->equals(event->getEventDef().get()));
            }
            if (!known) {
                held.push_back(event);
            }
        }
        // The cut covers the whole held list, not just the loaded events. With a release time of
        // 1000, events of 999 and 1000 go and one of 1001 stays, so events from before the last
        // release cannot count towards a new instance.
        const long releaseTime = static_cast<long>(flow->getReleaseTime());
        held.remove_if([&](const Ref<WKEvent>& event) {
            if (static_cast<long>(event->getTime().getTime()) <= releaseTime) {
                logMessage(kSource, 9, "%s - erase obsolete event", operation);
                return true;
            }
            return false;
        });
        if (++merged % 100 == 0) {
            logMessage(kSource, 6, "%s: Recovered events for %ld of %ld flows.", operation, merged,
                       static_cast<long>(flows));
        }
    }
    ar.close();
}
