#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKException.h"
#include "common/WKPersistentCounter.h"
#include "daemon/WKSnapshotable.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowVersion.h"
#include "manager/WKTriggerSubscription.h"
#include "storage/WKPseudoFlowDef.h"

class WKUser;

// The owner of the submitted flow definitions and of their triggers. The
// definitions themselves live in the flow cache and the flow storage; the
// scheduler keeps beside them what only it needs: for each definition it
// knows, the trigger events that have arrived and not yet led to an instance,
// and its subscriptions with the switchboard, one per distinct trigger.
//
// Requests arrive on service threads and trigger events on a switchboard
// worker (one global subscription per trigger). Every operation runs under
// the scheduler's recursive lock, which is taken outside the locks of the
// flow cache, the flow storage, the version histories, the history log, the
// update manager, the generators and the switchboard.
class WKScheduler final : public WKSubscriber, public WKSnapshotable {
  public:
    // The submission modes.
    enum SubmitMode { kPlain = 0, kDuplicate = 1, kNewVersion = 2 };
    // The kinds of findFlow.
    enum FindKind { kNewest = 0, kEffective = 1, kByVersion = 2 };
    // The modes of registerAndSubscribeEvents.
    enum SubscribeMode { kAllTriggers = 0, kRepeatableOnly = 1 };

    // Creates the singleton when there is none. Throws WKCommonException 3
    // (after message 26126) without QN_WORK_DIR.
    static void init();
    // Throws WKCommonException 2 (after message 26001) before init.
    static WKScheduler* getScheduler();
    static bool exists();
    static void cleanup();
    // The definitions restored at start-up get their proxies and triggers.
    static void endRecovery();

    ~WKScheduler() override;

    // WKSubscriber.
    void __inform(const Ref<WKEvent>& event) override;
    std::string getClassName() const override { return "WKScheduler"; }

    // WKSnapshotable: the held trigger events in "triggerevents.dat".
    std::string getName() const override { return "WKScheduler"; }
    void doPrepare() override;
    void doCommit() override;
    void doAbort() override;

    // Definitions. The codes are those the scheduler service passes on; a
    // definition refused as it is prepared (17, 11, 19) leaves the reason in
    // refusal, when given.
    int submitFlow(WKUser& user, const std::string& text, bool ready, const std::string& comment,
                   const std::string& userVersion, int mode, std::string* versionOut,
                   std::string* nameOut, std::optional<WKException>* refusal = nullptr);
    int submitFlow(WKUser& user, const std::string& text, bool ready, const std::string& comment,
                   int mode, std::string* versionOut, std::string* nameOut,
                   std::optional<WKException>* refusal = nullptr);
    int removeFlow(WKUser& user, const std::string& name, bool force);
    int holdFlow(WKUser& user, const std::string& name);
    int releaseFlow(WKUser& user, const std::string& name);
    int publishFlow(WKUser& user, const std::string& name);
    int unpublishFlow(WKUser& user, const std::string& name);
    // An update type other than Automatic, Manual and Default, or a target
    // that is not the item's own stored target, is refused with 6 and the
    // reason in refusal, before anything changes.
    int setUpdateType(WKUser& user, const std::string& itemName, const std::string& targetName,
                      const std::string& updateType, bool updateNow,
                      std::optional<WKException>* refusal = nullptr);
    int setDefaultVer(WKUser& user, const std::string& name, const std::string& version);
    // Enters a definition in the table (internal, under the lock).
    void addFlow(const Ref<WKFlow>& flow, bool save);
    Ref<WKFlow> findFlow(const std::string& name, int kind, const std::string& version);

    // Triggers and instances.
    void registerAndSubscribeEvents(const Ref<WKFlow>& flow, int mode);
    void registerAndSubscribeEvent(const Ref<WKEventDef>& eventDef, const Ref<WKFlow>& flow);
    void unregisterAndUnsubscribeEvents(const Ref<WKFlow>& flow);
    void unregisterAndUnsubscribeEvent(const Ref<WKEventDef>& eventDef, const Ref<WKFlow>& flow);
    // replayed: the event comes again from the event log at a start, so one
    // in the second of the flow's last instantiation may have been taken
    // before (see isObsolete).
    void informFlow(const Ref<WKEvent>& event, const Ref<WKFlow>& flow, bool replayed = false);
    bool flowIsInstantiable(const Ref<WKFlow>& flow, std::list<Ref<WKEvent>>& held,
                            std::list<Ref<WKEvent>>& matched);
    // The new instance's id, or the negative value of the engine failure,
    // which failure (when given) then holds.
    long instantiate(const Ref<WKFlow>& flow, const std::string& owner, const WKUser& user,
                     const std::list<Ref<WKEvent>>& events, const std::string& variables,
                     bool setUser, std::optional<WKException>* failure = nullptr);
    // Both answer a result code; for any code but 0, refusal (when given)
    // holds the catalogue message that tells the client why.
    int triggerFlow(WKUser& user, const std::string& name, long& id, const std::string& variables,
                    const std::string& version, std::optional<WKException>* refusal = nullptr);
    int submitAndRunFlow(WKUser& user, const std::string& text, long& id,
                         const std::string& variables,
                         std::optional<WKException>* refusal = nullptr);
    void completeDependency(WKUser& user, const std::string& name, const Ref<WKEventDef>& eventDef);

    // Recovery step 7.
    void recover();
    void loadRecoveryData();

    // Queries.
    int queryFlow(WKUser& user, const std::string& name, Ref<WKFlow>& flow);
    int queryFlowByVersion(WKUser& user, const std::string& name, const std::string& version,
                           Ref<WKFlow>& flow);
    int getFlows(WKUser& user, const std::string& expression, std::list<std::string>& names);
    int getFlows(WKUser& user, std::list<std::string>& names);
    int getPseudoFlows(WKUser& user, std::list<WKPseudoFlowDef>& flows,
                       const std::string& expression);
    int getFlowVersionHistory(WKUser& user, const std::string& name,
                              std::list<WKFlowVersion>& versions);
    void getProxyLocations(WKUser& user, std::list<ProxyLocation>& locations);
    void getProxyDependants(WKUser& user, std::list<ProxyDependant>& dependants,
                            const std::string& source);
    bool hasProxyFor(WKUser& user, const std::string& name, std::string& found);

    // A flow name becomes part of storage file names: no separators, no
    // walking up, no control characters.
    static bool isSafeFlowName(const std::string& name);
    // The longest flow name in bytes: the files of a flow are named after it
    // with a tag number and a suffix, and a file system holds a file name to
    // 255 bytes.
    static constexpr size_t kMaxFlowNameLength = 200;

    const std::string& getTriggerEventsPath() const { return m_triggerEventsPath; }
    // The held events of a flow, copied; empty for a name the scheduler does
    // not know.
    std::list<Ref<WKEvent>> getHeldEvents(const std::string& name);

  private:
    // Whether the event comes too late for the flow: before its release
    // time, or, read again from the event log at a start (while recovering
    // or replayed), in the second of the release when it is one of the
    // events that made the flow's instances in that second. Those events'
    // places in the daemon's order (WKRunOrder) are kept with the
    // definition, as "Flow_InstantiatedBy" (the second, then each place),
    // so that the other events of that second, which a start killed early
    // had read and never acted on, still make their instances. A definition
    // without them (stored by an earlier release, or released by hand in
    // that second) takes every such event as taken.
    static bool isObsolete(const WKFlow& flow, const WKEvent& event, bool again);
    // Records the events of an instantiation made at the time.
    static void noteInstantiatedBy(WKFlow& flow, long eventTime,
                                   const std::list<Ref<WKEvent>>& matched);
    using EventList = std::list<Ref<WKEvent>>;

    WKScheduler();

    int _holdFlow(WKUser& user, const Ref<WKFlow>& flow);
    WKTriggerSubscription* findSubscription(const Ref<WKEventDef>& eventDef);
    // The triggers of the restored ready definitions, and with withProxies
    // the proxies of their items; a trigger already subscribed stays as it is.
    void registerAndSubscribeEventsForRecoveredFlows(bool withProxies);
    // An event heard on a trigger, to each definition that waits for it;
    // a failure is logged, never thrown.
    void deliver(const Ref<WKEvent>& event, bool replayed);
    // The subscriptions of the name go, and so does its table entry.
    void _retireEffective(const Ref<WKFlow>& flow);
    // Refuses a definition whose triggers name a generator nobody registered.
    static void checkGenerators(const Ref<WKFlow>& flow);
    // Prepares a submitted definition (as a draft for a definition run at
    // once): 0, or the result code of a refusal the client is told (the
    // caller may not name the owner, the definition cannot be prepared, the
    // owner is a variable), whose reason is then in why. Any other failure is
    // thrown on.
    static int prepareSubmitted(const Ref<WKFlow>& flow, WKUser& user, bool draft,
                                std::optional<WKException>& why);
    void sendUpdate(const char* operation, const std::string& name, const std::string& userName);
    static void writeHistory(const std::string& user, const std::string& key,
                             const std::string& action, const std::string& data);
    // Stores the definition again; a failure is logged with the message.
    static void rewrite(const Ref<WKFlow>& flow, int message, const char* operation);

    WKPersistentCounter m_duplicateCounter{"duplicate_flow_cnt"};
    std::list<Ref<WKFlow>> m_recoveredFlows;
    // The events the triggers heard from the recovery until endRecovery,
    // each with whether the switchboard was replaying its event log.
    std::list<std::pair<Ref<WKEvent>, bool>> m_heardWhileRecovering;
    std::map<std::string, std::unique_ptr<EventList>> m_triggeredEvents;
    std::list<std::unique_ptr<WKTriggerSubscription>> m_subscriptions;
    Mutex m_schedulerLock{LockRank::kManager};
    bool m_recovering = false;
    bool m_changeFlowOwner = false;
    std::string m_triggerEventsPath;
};
