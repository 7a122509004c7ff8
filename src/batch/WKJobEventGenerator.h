#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "daemon/WKSnapshotable.h"
#include "event/WKJobEventConditions.h"
#include "event/WKProxyStorage.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKEventDef;
class WKJobEvent;
class WKJobEventDef;
class WKJobInstance;
struct jobStatusRec;

// The base of every generator of job events: the batch event-log follower and
// the execution-monitor generators. Flow instances and the scheduler register
// the job event definitions they wait for; the subclass, while it turns what
// it learns of a job into job events, asks this base whether anybody waits for
// the job, which exit conditions its end satisfies and which proxy definitions
// get a copy of an event, and publishes the events itself.
//
// Proxy definitions (the attribute "IsProxy" "Yes") name a job without a flow
// instance: the triggers of published flows. Each is kept with the time of its
// job's last event, in memory, in a latch file of its own ("<ProxyId>.dat")
// and in "lastevent.dat", both under QN_WORK_DIR "/proxy_storage/job"; when
// the scheduler registers it again within its "TimeDuration" minutes of that
// event, a latch event is published at once, so that a job that ended shortly
// before still triggers the flow.
//
// Locks: the registration lock (the base's) before the proxy lock, never the
// other way.
// The latch event is published while both are held.
class WKJobEventGenerator : public WKEventGeneratorBase,
                            public WKSnapshotable,
                            public WKJobEventConditions {
  public:
    // The modes of checkExitCondition: the job exited, it is done, or Fail
    // definitions only.
    static constexpr int kExitMode = 0;
    static constexpr int kDoneMode = 1;
    static constexpr int kFailMode = 2;

    // Reads QN_WORK_DIR and makes its "system" and "proxy_storage/job" folders.
    // Throws WKCommonException 3 (after message 26112) when it is not set.
    explicit WKJobEventGenerator(const std::string& generatorName);
    ~WKJobEventGenerator() override;

    std::string getClassName() const override { return "WKJobEventGenerator"; }
    std::string getName() const override { return "WKJobEventGenerator"; }

    // A job event definition of this generator from its text: Done, End,
    // Start, New or Fail with the job in parentheses, or Exit with job,
    // operator and exit codes separated by commas; the type word in any case.
    // Anything else throws WKCommonException 18.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // With the latch check, since 0.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    // Counts the registration under the definition's item name. A definition
    // of another generator throws WKCommonException 20. With checkLatch, a
    // proxy definition whose job's event lies after since and within its
    // window gets its latch event.
    void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long since) override;
    // Takes back one registration; the last one of an item name calls
    // removeJob. Throws WKCommonException 20 (another generator's definition)
    // or 21 (an item name never registered).
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    // Ignored until the subclass has started.
    void registerProxyEvent(const Ref<WKEventDef>& eventDef) override;
    void unregisterProxyEvent(const Ref<WKEventDef>& eventDef) override;

    // Stamps the proxy definitions of the event's job with its time, then
    // appends after the event a copy of it for every definition registered
    // under the job's name without its instance prefix.
    void checkProxyEvent(std::list<Ref<WKEvent>>& events, const Ref<WKEvent>& event) override;
    // checkExitCondition in Fail mode, for an exit of that status.
    void appendFailConditions(const std::string& jobName, int batchStatus, int exitStatus,
                              std::list<Ref<WKEvent>>& events) override;
    // Appends an event for every exit condition of the job that its end
    // satisfies (mode 0 the job exited, 1 it is done, 2 Fail definitions
    // only), each followed by its proxy copies. False when nobody waits for
    // the job, or when a filter refuses one of the events: then none of this
    // call's events is appended.
    virtual bool checkExitCondition(const std::string& jobName, const jobStatusRec& record,
                                    std::list<Ref<WKEvent>>& events, int mode);
    // 128 and the signal for a process ended by one, else its exit code.
    virtual int getExitCode(int rawStatus) const;
    // The job instance of the job in its flow instance; none (after message
    // 26188 or 2025) when either is missing.
    virtual Ref<WKJobInstance> getJobInstanceInfo(const std::string& jobName);
    // Called when the last registration of an item name goes.
    virtual bool removeJob(const std::string& itemName);

    // Whether a registration waits for the job, under its name or the name
    // without its instance prefix.
    bool isJobRegistered(const std::string& jobName);
    // The registrations counted under the item name.
    int getRegistrationCount(const std::string& itemName);
    // Hands the variable files that the job left (flow, global and parent
    // flow scope) to the variable manager, from the folder of the account it
    // ran as (jobUser, else the account its instance names) and from
    // var_comm itself. Files owned by the daemon's user are taken, and those
    // of that account.
    void processVarFile(const std::string& jobName, int index,
                        const std::string& jobUser = std::string());
    // The account the job's script ran as; empty when the job is not known.
    static std::string jobUserOf(const std::string& jobName);
    const std::string& getGeneratorName() const { return m_generatorName; }
    const std::string& getProxyStorageDir() const { return m_proxies.getDirectory(); }

  protected:
    // Stamps the proxy definitions listening for the event's job.
    void updateProxyEvents(WKJobEvent& event, WKJobEventDef& eventDef);

    std::string m_generatorName;
    // The proxies with their latch files and last-event book, in
    // "proxy_storage/job"; the subclass starts it once it runs, and proxy
    // registrations count from then on.
    WKProxyStorage m_proxies;
    // The base's registrations and their lock under the names this
    // generator's callers and subclasses know them by: the registrations
    // count each item name's definitions, so no count map of its own is kept.
    WKEventRegistrations& m_eventCounts = m_eventNodes;
    Mutex& m_eventsMutex = m_nodesLock;

  private:
    // Part of registerEvent, under both locks: publishes the latch event of a
    // proxy definition registered again within its window.
    void checkLatch(const Ref<WKEventDef>& eventDef, long since);
};
