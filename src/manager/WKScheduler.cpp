// The scheduler's life and the operations that change the set of flow
// definitions: submission, removal, hold and release, publication, the
// update type of dynamic items and the effective version.
#include "manager/WKScheduler.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <exception>

#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUpdateManager.h"
#include "common/WKUpdateMsg.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKXMLStringSource.h"
#include "manager/WKInstanceManager.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"
#include "storage/WKFlowVersionStorage.h"

namespace {

const char* const kSource = "WKScheduler";

// The request codes of the access checks made here.
constexpr int kPublishRequest = 3;
constexpr int kUnpublishRequest = 4;
constexpr int kRemoveRequest = 7;
constexpr int kUpdateRequest = 8;
constexpr int kDefaultVersionRequest = 9;
constexpr int kHoldRequest = 11;

// g_lifeLock guards creation and cleanup, and g_instance owns the object. g_current mirrors it as
// a bare pointer, so that look-ups need no lock.
Mutex g_lifeLock;
Ref<WKScheduler> g_instance;
std::atomic<WKScheduler*> g_current{nullptr};

// The form of a name used for look-ups. When the rewriting fails or yields nothing, the name goes
// on as given, so the result is empty only for an empty name.
std::string canonical(const std::string& name) {
    std::string out;
    if (WKUtils::replaceUserNameInFlowName(out, name) && !out.empty()) {
        return out;
    }
    return name;
}

// accessCheck() answers 0 for a permitted request. The flow is dereferenced at once, so callers
// test it for null first.
bool denied(const Ref<WKFlow>& flow, const WKUser& user, int code) {
    return WKSecurityManager::accessCheck(flow->getSecurityDescriptor(), user, code) != 0;
}

// Whether the caller may hold and release the flows of the owner: asked of
// the owner, not of each flow the caller happens to see, so that a request
// for all of an owner's flows is refused as a whole rather than answered as
// done with nothing held.
bool mayHoldFlowsOf(const WKUser& user, const std::string& owner) {
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(owner));
    return WKSecurityManager::accessCheck(descriptor, user, kHoldRequest) == 0;
}

// A name "OWNER:0" stands for every flow of the owner.
bool namesAllFlowsOf(const std::string& name, std::string& owner) {
    // For "ops:0" the owner is "ops" and the answer true; for "ops:nightly" the answer is false,
    // yet `owner` is still written.
    WKStringTokenizer tokens(name, ":");
    owner = tokens.nextToken();
    return tokens.nextToken() == "0";
}

// The one mapping of failures shared by hold, release, publication, the
// effective version and the update type.
template <class Body>
int guarded(const char* operation, Body body) {
    // Handlers are tried in order: a storage failure has to meet its own one first to give 5,
    // since everything else ends as 6. A code the body returns passes through untouched, and no
    // exception of the body leaves here unless a handler throws in turn.
    try {
        return body();
    } catch (const WKStorageException& e) {
        e.log();
        logMessage(kSource, 8, "%s: Finished...,ERR_PERSIST", operation);
        return 5;
    } catch (const WKException& e) {
        e.log();
        logMessage(kSource, 8, "%s: Finished...,ERR_EXCEPTION", operation);
        return 6;
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 3);
        msg << e.what();
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        return 6;
    } catch (...) {
        WKI18NMsg msg(26079, 3);
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        return 6;
    }
}

}  // namespace

// Refuses an empty name, a slash, two dots in a row anywhere and control characters: "a.b" passes,
// "a..b" does not.
bool WKScheduler::isSafeFlowName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos) {
        return false;
    }
    // iscntrl() is undefined for most negative values, which a plain char above 127 can become;
    // hence the unsigned type.
    for (unsigned char c : name) {
        if (std::iscntrl(c) != 0) {
            return false;
        }
    }
    return true;
}

// A second call finds the instance and changes nothing. The work directory is checked before
// construction, because the constructor reads it again without testing the result.
void WKScheduler::init() {
    MutexGuard guard(g_lifeLock);
    if (g_instance != nullptr) {
        return;
    }
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        WKI18NMsg msg(26126, 3);
        logMessage(kSource, 3, "%s: %s", "WKScheduler::WKScheduler()", msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    g_instance = new WKScheduler();
    if (g_instance == nullptr) {
        logMessage(kSource, 7, "WKScheduler::init: MEM_EXCEPTION");
        throw WKCommonException(1, 3);
    }
    // Published last, so a look-up sees either no scheduler or a fully built one.
    g_current.store(g_instance.get());
}

// Takes no lock and hands out a bare pointer, which does not keep the scheduler alive past
// cleanup().
WKScheduler* WKScheduler::getScheduler() {
    WKScheduler* scheduler = g_current.load();
    if (scheduler == nullptr) {
        throwSingletonMissing(kSource, "WKScheduler::getScheduler", __LINE__);
    }
    return scheduler;
}

bool WKScheduler::exists() {
    return g_current.load() != nullptr;
}

void WKScheduler::cleanup() {
    Ref<WKScheduler> last;
    {
        MutexGuard guard(g_lifeLock);
        // From here on look-ups find no scheduler. `last` carries the reference out of the block,
        // so that unsubscribing and the possible destruction run without g_lifeLock.
        g_current.store(nullptr);
        last = g_instance;
        g_instance = nullptr;
    }
    // The switchboard holds the scheduler through its subscriptions: they go
    // with it, so that the object ends here and not with the switchboard.
    if (last != nullptr && WKEventService::isCreated()) {
        WKEventService::getEventService()->unsubscribe(Ref<WKSubscriber>(last.get()));
    }
}

WKScheduler::WKScheduler() {
    std::string workDir;
    (void)WKSettings::QN_WORK_DIR.read(workDir);
    bool change = false;
    if (WKSettings::QN_CHANGE_FLOW_OWNER.read(change)) {
        m_changeFlowOwner = change;
    }
    std::string system = workDir + "/system";
    // umask() is process-wide, so it is changed only around the mkdir() and put back at once. With
    // 022 the mode 0755 survives whole. A directory that exists already makes mkdir() fail, which
    // is ignored.
    const mode_t previous = umask(022);
    (void)mkdir(system.c_str(), 0755);
    umask(previous);
    m_triggerEventsPath = system + "/triggerevents.dat";
}

WKScheduler::~WKScheduler() {
    logMessage(kSource, 8, "WKScheduler::~WKScheduler(): entered");
    m_triggeredEvents.clear();
    m_subscriptions.clear();
    logMessage(kSource, 8, "WKScheduler::~WKScheduler(): finished");
}

// `version` counts only for kByVersion, and a kind that is neither of the two tested gives the
// newest definition. The effective one can be older than the newest after setDefaultVer().
Ref<WKFlow> WKScheduler::findFlow(const std::string& name, int kind, const std::string& version) {
    WKFlowPtrCacheManager* cache = WKFlowPtrCacheManager::getFlowPtrCacheManager();
    if (kind == kEffective) {
        return cache->getEffectiveFlow(name);
    }
    if (kind == kByVersion) {
        return cache->getFlowByVersion(name, version);
    }
    return cache->getNewestFlow(name);
}

// Returns a copy of the list made under the lock, so the caller can walk it while the scheduler
// changes its own. A name without an entry gives an empty list.
std::list<Ref<WKEvent>> WKScheduler::getHeldEvents(const std::string& name) {
    MutexGuard guard(m_schedulerLock);
    auto entry = m_triggeredEvents.find(name);
    if (entry == m_triggeredEvents.end() || entry->second == nullptr) {
        return {};
    }
    return *entry->second;
}

void WKScheduler::writeHistory(const std::string& user, const std::string& key,
                               const std::string& action, const std::string& data) {
    if (WKHistoryLogBase::exists()) {
        WKHistoryLogBase::getHistoryLog()->logHistory(
            WKHistoryRecord(WKHistoryRecord::FLOWDEF, user, key, action, data));
    }
}

void WKScheduler::sendUpdate(const char* operation, const std::string& name,
                             const std::string& userName) {
    WKUpdateMsg message;
    message.setValue("Operation", operation);
    message.setValue("Name", name);
    message.setValue("UserName", userName);
    (void)WKUpdateManager::getUpdateManagerService()->sendUpdate("qn_flowdefinitions", message);
}

// A write the storage answers with false is only logged, under the given message number, and the
// change stays in force in memory. An exception from the storage does go on to the caller.
void WKScheduler::rewrite(const Ref<WKFlow>& flow, int message, const char* operation) {
    if (!WKFlowStorageBase::getFlowStorage()->updateFlow(flow)) {
        WKI18NMsg msg(message, 4);
        msg << flow->getName() << operation;
        logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
    }
}

// Throws WKCommonException 2 at the first trigger whose generator type has no generator.
// submitFlow() and releaseFlow() run it before they touch the tables or subscribe anything.
void WKScheduler::checkGenerators(const Ref<WKFlow>& flow) {
    std::string combination;
    for (const Ref<WKEventDef>& eventDef : flow->getTriggeringEvents(combination)) {
        if (WKEventGeneratorBase::getEventGenerator(eventDef->getGeneratorType()) == nullptr) {
            throw WKCommonException(2, 3);
        }
    }
}

// Enters a definition under its name and, when released, puts its triggers to work. An entry in
// m_triggeredEvents is what makes a name count as taken; a list already there keeps its events.
// submitFlow() and setDefaultVer() call this with the scheduler's lock held, so the mutex has to
// allow the same thread in again.
void WKScheduler::addFlow(const Ref<WKFlow>& flow, bool save) {
    MutexGuard guard(m_schedulerLock);
    // Asked before operator[] below, which creates the entry and would make every name look known.
    const bool known = m_triggeredEvents.count(flow->getName()) != 0;
    auto& entry = m_triggeredEvents[flow->getName()];
    if (entry == nullptr) {
        entry = std::make_unique<EventList>();
    }
    if (!m_recovering) {
        if (save) {
            // A definition the storage did not take leaves no name behind:
            // the name would count as stored to a submission while trigger,
            // query and removal find nothing under it.
            try {
                flow->save(false);
            } catch (...) {
                if (!known) {
                    m_triggeredEvents.erase(flow->getName());
                }
                throw;
            }
        }
        // Proxies are registered for a flow on hold too; only the triggers wait for the release.
        flow->registerProxies();
        if (flow->isReleased()) {
            registerAndSubscribeEvents(flow, kAllTriggers);
        }
        logMessage(kSource, 8, "WKScheduler::addFlow Finished...");
        return;
    }
    // During recovery nothing is saved or subscribed here: the version storage is brought up to
    // date and the flow is queued in m_recoveredFlows.
    WKFlowVersionStorage* versions = WKFlowVersionStorage::getFlowVersionStorage();
    (void)versions->recoverVersion(flow->getName(), WKFlowVersion(flow->getFlowVersion()));
    versions->updateVersion(flow->getName(), flow->getUser());
    m_recoveredFlows.push_back(flow);
}

// Turns three refusals of prepare() into return codes and leaves the exception in `why` for its
// text. Code 2072, for example, gives 11. Zero stands for success, and inside the handler for an
// error without a mapping, which is thrown on.
int WKScheduler::prepareSubmitted(const Ref<WKFlow>& flow, WKUser& user, bool draft,
                                  std::optional<WKException>& why) {
    try {
        flow->prepare(&user, draft);
        return 0;
    } catch (const WKEngineException& e) {
        const int code = e.getCode() == 2071   ? 17
                         : e.getCode() == 2072 ? 11
                         : e.getCode() == 2070 ? 19
                                               : 0;
        if (code == 0) {
            throw;
        }
        why.emplace(e);
        return code;
    }
}

int WKScheduler::submitFlow(WKUser& user, const std::string& text, bool ready,
                            const std::string& comment, int mode, std::string* versionOut,
                            std::string* nameOut, std::optional<WKException>* refusal) {
    return submitFlow(user, text, ready, comment, "", mode, versionOut, nameOut, refusal);
}

// Takes in a definition in three stages: the document is parsed and checked without the lock, then
// name and version are settled under it, then a former version is retired and the new one added.
// Answers are 0 for success, 2 for a taken name, 7 for a refused caller, 23 and 25 for versions
// and 11, 17 or 19 from prepareSubmitted(). Other failures leave as exceptions, since guarded() is
// not used here.
int WKScheduler::submitFlow(WKUser& user, const std::string& text, bool ready,
                            const std::string& comment, const std::string& userVersion, int mode,
                            std::string* versionOut, std::string* nameOut,
                            std::optional<WKException>* refusal) {
    std::optional<WKException> ignored;
    std::optional<WKException>& why = refusal != nullptr ? *refusal : ignored;
    logMessage(kSource, 8, "WKScheduler::submitFlow: Entered...");
    logMessage(kSource, 7, "WKScheduler::submitFlow parsing flow");
    // The document is read and checked without the scheduler's lock, as a
    // submit-and-run reads its own: a large or faulty document takes its
    // time on its own request's thread, not on every trigger's behind it.
    Ref<WKFlow> flow;
    WKXMLStringSource source(&text);
    source.CreateFlow("temp", flow);
    if (flow == nullptr) {
        throw WKParserException(4010, 3);
    }
    // Before the name reaches a file name or the tables.
    if (!isSafeFlowName(flow->getName())) {
        WKParserException e(4011, 3);
        e << flow->getName();
        e.log();
        throw e;
    }
    // A name too long for its files would fail only as its version history
    // is written, with a text that says nothing of the name.
    if (flow->getName().size() > kMaxFlowNameLength) {
        const std::string& name = flow->getName();
        WKParserException e(26512, 3);
        e << name.substr(0, 40) + "..." << std::to_string(name.size())
          << std::to_string(kMaxFlowNameLength);
        e.log();
        throw e;
    }
    if (const int refused = prepareSubmitted(flow, user, false, why); refused != 0) {
        return refused;
    }
    // State 1 is released, 0 on hold. Generators are checked only for a ready flow; one submitted
    // on hold has the check made by releaseFlow().
    flow->setState(ready ? 1 : 0);
    if (ready) {
        checkGenerators(flow);
    }
    // Held to the end, so that no other submission can take the name between the look-up below and
    // addFlow().
    MutexGuard guard(m_schedulerLock);

    WKFlowVersion version;
    version.setComments(comment);
    version.setUser(user);
    version.setSubmissionTime(time(nullptr));
    // These stay as they are for a new name and for a duplicate: unpublished, with no former
    // version to retire.
    bool published = false;
    Ref<WKFlow> effective;

    std::string name = flow->getName();
    if (m_triggeredEvents.count(name) != 0) {
        if (mode == kDuplicate) {
            logMessage(kSource, 8, "WKScheduler::submitFlow - Submit duplicate flow");
            // The counter is shared by all names and goes up at each try: standing at 4, "nightly"
            // is tried as "nightly_5", then "nightly_6". The flow keeps its first name until
            // resetName(), so suffixes do not pile up.
            do {
                name = flow->getName() + "_" + std::to_string(++m_duplicateCounter);
                logMessage(kSource, 9, "WKScheduler::submitFlow setting new name to %s",
                           name.c_str());
            } while (m_triggeredEvents.count(name) != 0);
            flow->resetName(name);
            if (nameOut != nullptr) {
                *nameOut = name;
            }
        } else if (mode == kNewVersion) {
            logMessage(kSource, 8, "WKScheduler::submitFlow - Submit and overwrite flow");
            // Numbering goes on from the newest version, not the one in effect. With 0.3 newest
            // and 0.1 in effect, a wish for 0.2 is refused by exception 4003, as is 0.3 itself.
            Ref<WKFlow> newest = findFlow(name, kNewest, "");
            if (newest != nullptr) {
                if (!version.setVersion(newest->getFlowVersion().getVersion())) {
                    return 23;
                }
                if (userVersion.empty()) {
                    // When no next version can be had, the submission ends with 25 before anything
                    // in the tables has changed.
                    if (!version.getNextVersion()) {
                        return 25;
                    }
                } else {
                    WKFlowVersion wanted;
                    if (!wanted.setVersion(userVersion)) {
                        return 23;
                    }
                    if (!(wanted > version)) {
                        WKSchedulerException e(4003, 3);
                        e << newest->getFlowVersion().getVersion();
                        throw e;
                    }
                    (void)version.setVersion(userVersion);
                }
            }
            effective = findFlow(name, kEffective, "");
            if (effective != nullptr) {
                // The new version takes over whether its predecessor was published.
                published = effective->isPublished();
            }
            if (versionOut != nullptr) {
                *versionOut = version.getVersion();
            }
        } else {
            logMessage(kSource, 7, "WKScheduler::submitFlow: Finished...,ERR_DUPLICATE_FLOW");
            return 2;
        }
    } else {
        if (mode == kDuplicate && nameOut != nullptr) {
            *nameOut = name;
        }
        if (mode == kNewVersion) {
            if (!userVersion.empty()) {
                WKFlowVersion wanted;
                // A first version must be at least 0.1, and 0.1 itself is accepted.
                if (!wanted.setVersion(userVersion) || WKFlowVersion("0.1") > wanted) {
                    return 23;
                }
                (void)version.setVersion(userVersion);
            }
            if (versionOut != nullptr) {
                *versionOut = version.getVersion();
            }
        }
    }
    flow->setFlowVersion(version);
    flow->setPublished(published);

    // The former version's held events, should it have to come back.
    std::unique_ptr<EventList> heldBefore;
    if (mode == kNewVersion && effective != nullptr) {
        // Overwriting needs the update right on the version in effect. A refusal comes before any
        // change to the tables, and takes back the version already written to the caller's string.
        if (denied(effective, user, kUpdateRequest)) {
            if (versionOut != nullptr) {
                versionOut->clear();
            }
            return 7;
        }
        auto entry = m_triggeredEvents.find(name);
        if (entry != m_triggeredEvents.end() && entry->second != nullptr) {
            // _retireEffective() drops the table entry with its list, so the copy has to be made
            // before.
            heldBefore = std::make_unique<EventList>(*entry->second);
        }
        // The former version leaves first because both share one name: retiring it after addFlow()
        // would erase the entry of the new one.
        _retireEffective(effective);
        effective->setEffective(false);
        (void)WKFlowStorageBase::getFlowStorage()->updateFlow(effective);
    }

    logMessage(kSource, 7, "WKScheduler::submitFlow adding flow");
    try {
        addFlow(flow, true);
    } catch (...) {
        // The flow cache has made the former version effective again; so is
        // it here, with its flag, its file, its proxies and its triggers.
        if (mode == kNewVersion && effective != nullptr) {
            effective->setEffective(true);
            (void)WKFlowStorageBase::getFlowStorage()->updateFlow(effective);
            if (heldBefore != nullptr) {
                // Put back before addFlow(), which makes an empty list only when it finds none.
                m_triggeredEvents[name] = std::move(heldBefore);
            }
            addFlow(effective, false);
        }
        // The restoring does not hide the failure: the original exception goes on to the caller.
        throw;
    }

    writeHistory(user.getName(), flow->getName(), "Submit flow definition", "");
    if (mode == kNewVersion) {
        writeHistory(user.getName(), flow->getName(),
                     "Flow version updated to: " + version.getVersion(), "");
    }
    WKUpdateMsg message;
    message.setValue("Operation", "Add");
    message.setValue("Name", flow->getName());
    message.setValue("UserName", flow->getOwner().getName());
    message.setValue("State", ready ? "true" : "false");
    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    message.setValue("NumberOfEvents", static_cast<int>(triggers.size()));
    message.setValue("CombinationType", combination);
    int position = 0;
    for (const Ref<WKEventDef>& eventDef : triggers) {
        const std::string serialized = eventDef->toString();
        logMessage(kSource, 8, "WKScheduler::submitFlow: Event Seralized: <%s>",
                   serialized.c_str());
        // Numbered from 1: two triggers arrive as Event_1 and Event_2 beside a NumberOfEvents of
        // 2.
        message.setValue("Event_" + std::to_string(++position), serialized);
    }
    (void)WKUpdateManager::getUpdateManagerService()->sendUpdate("qn_flowdefinitions", message);
    logMessage(kSource, 8, "WKScheduler::submitFlow: Finished...");
    return 0;
}

// The caller must hold the scheduler's lock. Takes away proxies, subscriptions and the table entry
// with its held events, but leaves the effective flag and the stored definition to the caller.
void WKScheduler::_retireEffective(const Ref<WKFlow>& flow) {
    flow->unregisterProxies();
    unregisterAndUnsubscribeEvents(flow);
    m_triggeredEvents.erase(flow->getName());
}

// Refusals come first and change nothing: 1 for no such flow, 7 for missing rights, and exception
// 4002 when hasProxyFor() finds a proxy, a check that `force` skips. Unlike hold and release this
// does not run in guarded(), so failures reach the caller as exceptions.
int WKScheduler::removeFlow(WKUser& user, const std::string& givenName, bool force) {
    const std::string name = canonical(givenName);
    MutexGuard guard(m_schedulerLock);
    logMessage(kSource, 8, "WKScheduler::removeFlow: Entered...");
    auto entry = m_triggeredEvents.find(name);
    Ref<WKFlow> flow = findFlow(name, kEffective, "");
    // Both the table entry and an effective definition are needed; one without the other counts as
    // not found.
    if (entry == m_triggeredEvents.end() || entry->second == nullptr || flow == nullptr) {
        logMessage(kSource, 8, "WKScheduler::removeFlow: Finished...,ERR_FLOW_NOT_FOUND");
        return 1;
    }
    if (denied(flow, user, kRemoveRequest)) {
        return 7;
    }
    if (!force) {
        std::string found;
        if (hasProxyFor(user, name, found)) {
            WKSchedulerException e(4002, 4);
            e << found;
            throw e;
        }
    }
    _retireEffective(flow);
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->removeFlow(flow, true);
    writeHistory(user.getName(), name, "Remove flow definition", "");
    sendUpdate("Remove", name, user.getName());
    WKInstanceManager::getInstanceManager()->markFlowDefinitionRemoved(user, name);
    logMessage(kSource, 8, "WKScheduler::removeFlow: Finished...");
    return 0;
}

// Holds one flow, or for "OWNER:0" each flow of the owner that getFlows() lists for the caller.
// Failures come back as codes through guarded().
int WKScheduler::holdFlow(WKUser& user, const std::string& name) {
    const char* operation = "WKScheduler::holdFlow()";
    return guarded(operation, [&] {
        logMessage(kSource, 8, "%s: Entered...", operation);
        std::string userPart;
        if (namesAllFlowsOf(name, userPart)) {
            if (!mayHoldFlowsOf(user, userPart)) {
                logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
                return 7;
            }
            std::list<std::string> names;
            (void)getFlows(user, "user=" + userPart, names);
            MutexGuard guard(m_schedulerLock);
            // Every flow the caller may hold is held; the answer is the
            // first refusal among them. A flow removed since it was listed
            // has nothing left to hold.
            int answer = 0;
            for (const std::string& each : names) {
                const int result = _holdFlow(user, findFlow(each, kEffective, ""));
                // Results 0, 1, 7, 0 give 7: the refusal is kept and the loop goes on. An
                // exception does end it, leaving the flows held so far on hold.
                if (answer == 0 && result != 0 && result != 1) {
                    answer = result;
                }
            }
            return answer;
        }
        const std::string full = canonical(name);
        MutexGuard guard(m_schedulerLock);
        return _holdFlow(user, findFlow(full, kEffective, ""));
    });
}

// Stops the triggers but leaves the entry in m_triggeredEvents, so a flow on hold still occupies
// its name for submitFlow().
int WKScheduler::_holdFlow(WKUser& user, const Ref<WKFlow>& flow) {
    const char* operation = "WKScheduler::_holdFlow()";
    MutexGuard guard(m_schedulerLock);
    if (flow == nullptr) {
        logMessage(kSource, 8, "%s: Finished...,ERR_FLOW_NOT_FOUND", operation);
        return 1;
    }
    if (denied(flow, user, kHoldRequest)) {
        logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
        return 7;
    }
    // Holding twice is a success, with no second history record or update message.
    if (!flow->isReleased()) {
        logMessage(kSource, 8, "%s: Finished... flow already on hold", operation);
        return 0;
    }
    flow->setState(0);
    unregisterAndUnsubscribeEvents(flow);
    rewrite(flow, 26186, operation);
    writeHistory(flow->getOwner().getName(), flow->getName(), "Hold flow definition", "");
    sendUpdate("Hold", flow->getName(), flow->getOwner().getName());
    logMessage(kSource, 8, "%s: Finished...", operation);
    return 0;
}

// Puts the triggers of a flow on hold back to work. The refusals and the generator check come
// before the first change, so a release that fails there leaves the flow on hold.
int WKScheduler::releaseFlow(WKUser& user, const std::string& givenName) {
    const char* operation = "WKScheduler::releaseFlow";
    return guarded(operation, [&] {
        const std::string name = canonical(givenName);
        MutexGuard guard(m_schedulerLock);
        logMessage(kSource, 8, "%s: Entered...", operation);
        Ref<WKFlow> flow = findFlow(name, kEffective, "");
        // "OWNER:0" is no flow a release knows, but a caller who may not act
        // on the owner's flows is told so, as by a hold of the same name.
        std::string owner;
        if (flow == nullptr && namesAllFlowsOf(givenName, owner) && !mayHoldFlowsOf(user, owner)) {
            logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
            return 7;
        }
        if (flow == nullptr) {
            logMessage(kSource, 8, "%s: Finished...,ERR_FLOW_NOT_FOUND", operation);
            return 1;
        }
        if (denied(flow, user, kHoldRequest)) {
            logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
            return 7;
        }
        if (flow->isReleased()) {
            logMessage(kSource, 8, "WKScheduler::releaseFlow: Finished... flow already released");
            return 0;
        }
        checkGenerators(flow);
        flow->setState(1);
        auto& held = m_triggeredEvents[name];
        if (held == nullptr) {
            held = std::make_unique<EventList>();
        }
        // Events collected before the release are dropped, so a combination of triggers starts
        // from nothing.
        held->clear();
        // Both values are on the flow before its triggers are subscribed and before rewrite()
        // stores it.
        flow->setReleaseTime(time(nullptr));
        flow->setAttribute("Flow_Releasing", "true");
        registerAndSubscribeEvents(flow, kAllTriggers);
        rewrite(flow, 26185, operation);
        writeHistory(user.getName(), name, "Release flow definition", "");
        sendUpdate("Release", name, flow->getOwner().getName());
        logMessage(kSource, 8, "%s: Finished...", operation);
        return 0;
    });
}

namespace {
// One body for publishing and unpublishing, chosen by `publish`. As a free function it is given
// the scheduler and its lock by the two methods below. It sends no update message, unlike hold and
// release.
int setPublication(WKScheduler& scheduler, Mutex& lock, WKUser& user, const std::string& name,
                   bool publish) {
    const char* operation = publish ? "WKScheduler::publishFlow()" : "WKScheduler::unpublishFlow()";
    return guarded(operation, [&] {
        MutexGuard guard(lock);
        logMessage(kSource, 8, "%s: Entered...", operation);
        Ref<WKFlow> flow = scheduler.findFlow(canonical(name), WKScheduler::kEffective, "");
        if (flow == nullptr) {
            logMessage(kSource, 8, "%s: Finished...,ERR_FLOW_NOT_FOUND", operation);
            return 1;
        }
        if (denied(flow, user, publish ? kPublishRequest : kUnpublishRequest)) {
            logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
            return 7;
        }
        // Nothing to change is a success and writes neither the definition nor history.
        if (flow->isPublished() == publish) {
            logMessage(kSource, 8,
                       publish ? "%s:: Finished... flow already published"
                               : "%s:: Finished... flow already unpublished",
                       operation);
            return 0;
        }
        flow->setPublished(publish);
        // A write answered with false is only logged; the new state holds in memory and the answer
        // is still 0.
        if (!WKFlowStorageBase::getFlowStorage()->updateFlow(flow)) {
            WKI18NMsg msg(26186, 4);
            msg << flow->getName();
            logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
        }
        if (WKHistoryLogBase::exists()) {
            WKHistoryLogBase::getHistoryLog()->logHistory(WKHistoryRecord(
                WKHistoryRecord::FLOWDEF, user.getName(), flow->getName(),
                publish ? "Publish flow definition" : "Unpublish flow definition", ""));
        }
        logMessage(kSource, 8, "%s: Finished...", operation);
        return 0;
    });
}
}  // namespace

int WKScheduler::publishFlow(WKUser& user, const std::string& name) {
    return setPublication(*this, m_schedulerLock, user, name, true);
}

int WKScheduler::unpublishFlow(WKUser& user, const std::string& name) {
    return setPublication(*this, m_schedulerLock, user, name, false);
}

// Changes the update type of a dynamic item. Answers 0 done, 1 no such flow, 7 no right, 16 no
// such item, 5 or 6 for failures. For a bad word or target the reason is also left in `refusal`,
// which must come in empty, as a value already there would be read as a refusal.
int WKScheduler::setUpdateType(WKUser& user, const std::string& itemName,
                               const std::string& targetName, const std::string& updateType,
                               bool updateNow, std::optional<WKException>* refusal) {
    const char* operation = "WKScheduler::setUpdateType()";
    std::optional<WKException> ignored;
    std::optional<WKException>& why = refusal != nullptr ? *refusal : ignored;
    try {
        return guarded(operation, [&] {
            logMessage(kSource, 8, "%s: Entered...", operation);
            const size_t first = itemName.find(':');
            const size_t second =
                first == std::string::npos ? std::string::npos : itemName.find(':', first + 1);
            // An item name needs two colons. In "ops:nightly:load" the flow is what stands before
            // the second one, "ops:nightly", while the item is looked up by its full name.
            if (second == std::string::npos) {
                logMessage(kSource, 8, "%s: Finished..., ERR_FLOW_NOT_FOUND", operation);
                return 1;
            }
            const std::string flowName = canonical(itemName.substr(0, second));
            const std::string item = canonical(itemName);
            MutexGuard guard(m_schedulerLock);
            Ref<WKFlow> flow = findFlow(flowName, kEffective, "");
            if (flow == nullptr) {
                logMessage(kSource, 8, "%s: Finished..., ERR_FLOW_NOT_FOUND", operation);
                return 1;
            }
            if (denied(flow, user, kUpdateRequest)) {
                logMessage(kSource, 8, "%s: Finished..., ERR_PERMISSION_DENIED", operation);
                return 7;
            }
            try {
                // What the item would be left with is checked before anything
                // changes: a word that is no update type, or a target the item
                // does not have, would be kept and followed as if it were one.
                Ref<WKDynamicFlow> dynamic = flow->getDynamicFlowByName(item);
                if (dynamic == nullptr) {
                    // Caught by the inner handler and answered as 16; left to guarded() it would
                    // become 6.
                    throw WKEngineException(2007, 3);
                }
                // The words are compared exactly, capitals included. The target must have a
                // version in effect and be the very one the item names already, so a call with
                // another target is refused.
                if (updateType != "Automatic" && updateType != "Manual" &&
                    updateType != "Default") {
                    why = WKSchedulerException(26441, 3) << updateType;
                } else if (findFlow(canonical(targetName), kEffective, "") == nullptr) {
                    why = WKSchedulerException(26442, 3) << targetName << item;
                } else if (canonical(targetName) !=
                           canonical(dynamic->getAttribute("TargetFlowDefName"))) {
                    why = WKSchedulerException(26443, 3)
                          << targetName << item << dynamic->getAttribute("TargetFlowDefName");
                }
                if (why) {
                    why->log();
                    logMessage(kSource, 8, "%s: Finished..., ERR_EXCEPTION", operation);
                    return 6;
                }
                flow->setFlowUpdateType(item, targetName, updateType, updateNow);
            } catch (const WKEngineException& e) {
                e.log();
                // A name of no dynamic item at all (a job, or nothing) fails
                // the look-up as a missing definition does: it is the
                // caller's wrong name either way, not a failure of ours.
                return e.getCode() == 2052 || e.getCode() == 2007 ? 16 : 6;
            }
            rewrite(flow, 26188, operation);
            std::string action = "Set update type to: " + updateType;
            if (updateNow) {
                action += " and update to default version now";
            }
            writeHistory(user.getName(), flowName, action, "");
            logMessage(kSource, 8, "%s: Finished...", operation);
            return 0;
        });
    } catch (...) {
        // guarded() catches what its body throws, so only an exception from one of its handlers
        // gets here.
        return 6;
    }
}

// Moves the effective mark from one version to another. Answers 1 for an unknown flow or when the
// cache refuses, 7 for missing rights, 21 for an unknown version, and 0 also when the version is
// in effect already.
int WKScheduler::setDefaultVer(WKUser& user, const std::string& givenName,
                               const std::string& version) {
    const char* operation = "WKScheduler::setDefaultVer()";
    return guarded(operation, [&] {
        const std::string name = canonical(givenName);
        MutexGuard guard(m_schedulerLock);
        logMessage(kSource, 8, "%s: Entered...", operation);
        Ref<WKFlow> current = findFlow(name, kEffective, "");
        if (current == nullptr) {
            logMessage(kSource, 8, "%s: Finished...,ERR_FLOW_NOT_FOUND", operation);
            return 1;
        }
        if (denied(current, user, kDefaultVersionRequest)) {
            logMessage(kSource, 8, "%s: Finished...,ERR_PERMISSION_DENIED", operation);
            return 7;
        }
        // A flow that lacks only the version is no missing flow.
        Ref<WKFlow> target = findFlow(name, kByVersion, version);
        if (target == nullptr) {
            logMessage(kSource, 8, "%s: Finished...,ERR_VERSION_NOT_FOUND", operation);
            return 21;
        }
        if (target->isEffective() || target.get() == current.get()) {
            logMessage(kSource, 8, "%s:: Finished... flow is already effective", operation);
            return 0;
        }
        // The cache is asked first, so that its refusal leaves the version
        // in effect and its subscriptions as they were.
        if (!WKFlowPtrCacheManager::getFlowPtrCacheManager()->updateEffectiveMap(name, version)) {
            logMessage(kSource, 8, "%s: Finished..., can not update effective map", operation);
            return 1;
        }
        target->setEffective(true);
        target->setPublished(current->isPublished());
        // Retired before the target is added, since both share one table entry. The events held
        // for the former version go with it, and the target starts with an empty list.
        _retireEffective(current);
        // Nothing is saved by this call; rewrite() below stores the target with its new flags.
        addFlow(target, false);
        rewrite(target, 26188, operation);
        current->setEffective(false);
        // Rewritten as well, so that the stored definitions do not both claim to be effective.
        rewrite(current, 26188, operation);
        writeHistory(user.getName(), target->getName(), "Set default version to: " + version, "");
        logMessage(kSource, 8, "%s: Finished...", operation);
        return 0;
    });
}
