#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/ReaderWriterLock.h"
#include "common/Ref.h"
#include "common/Referable.h"
#include "event/WKEventStorage.h"
#include "event/WKFilter.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"

class ThreadPool;
struct WKRuntimeClass;

// The daemon's event switchboard: every change of state travels through it.
// Publishers hand it events; it matches each against the subscriptions made
// for the event's class in the global group (key 0) and in the group of the
// event's flow instance, appends every matched event to the event log once
// recovery is over, queues it for each subscriber that matched and has its
// worker threads deliver the queues: one worker per subscriber at a time, the
// subscriber's events strictly in the order they were queued.
//
// Locks, in their order: the switchboard lock (shared while matching, so that
// publishers run side by side; exclusive while the subscriptions change), then
// the queue lock (the queues and the per-subscriber book), then the event
// log's. Handlers run holding none of them, so a handler may publish,
// subscribe and unsubscribe, its own subscriber included; it must not wait for
// the queue to drain. A filter runs under the shared lock and may subscribe,
// unsubscribe and publish too: the thread then upgrades the lock it holds.
class WKEventService final {
  public:
    // A copy of one subscription, as getSubscriptions hands it out. The key is
    // the subscriber's key when it subscribed and names the group that holds
    // the subscription whatever the subscriber answers later.
    struct SubItem {
        int m_id = 0;
        int64_t m_key = 0;
        // The subscriber's current run of subscriptions (see SubscriberBook).
        uint64_t m_life = 0;
        Ref<WKSubscriber> m_pSubscriber;
        // None accepts every event of the class.
        Ref<WKFilter> m_pFilter;
        const WKRuntimeClass* m_pEventClass = nullptr;
        // The item name the filter demands of every event it accepts
        // (WKFilter::getIndexName), read once when subscribing; m_named is
        // false for a filter that accepts events of any item.
        std::string m_name;
        bool m_named = false;
    };

    // The events waiting for one subscriber.
    class EventQueue final : public Referable {
      public:
        EventQueue(const Ref<WKSubscriber>& subscriber, int64_t key)
            : m_pSubscriber(subscriber), m_key(key) {}

        std::list<Ref<WKEvent>> m_events;
        Ref<WKSubscriber> m_pSubscriber;
        // A global subscriber (key 0) is handed one event per delivery pass,
        // any other its whole queue at once.
        int64_t m_key;
        // Set while a worker delivers to the subscriber: no other worker takes
        // the queue meanwhile, events that arrive are left to that worker
        // unannounced, and an unsubscribe leaves it to that worker to remove
        // the queue once the batch in hand is done.
        bool m_delivering = false;
        bool m_unsubscribed = false;
        // Whether it waits in the switchboard's list of queues that have
        // events and no worker, and where.
        bool m_ready = false;
        std::list<Ref<EventQueue>>::iterator m_readyAt;
    };

    static constexpr int kDefaultWorkers = 5;
    enum State { STATE_CREATED = 0, STATE_REPLAYING = 2, STATE_RUNNING = 4 };

    // Makes the switchboard when there is none and starts its workers.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKEventService* getEventService();
    static bool isCreated();
    // Stops the workers, drops every subscription and queue and deletes the
    // switchboard.
    static void cleanup();
    // Whether the calling thread is one of the switchboard's workers.
    static bool isWorkerThread();

    ~WKEventService();
    WKEventService(const WKEventService&) = delete;
    WKEventService& operator=(const WKEventService&) = delete;

    // The subscription's id, from 1 and never reused; 0 when nothing was
    // subscribed (no class or subscriber given, or a failure inside).
    [[nodiscard]] int subscribe(const WKRuntimeClass* eventClass, const Ref<WKFilter>& filter,
                                const Ref<WKSubscriber>& subscriber);
    // As subscribe with a WKGenFilter on the definition, without making one:
    // the switchboard compares each event's definition with it itself
    // (WKEventDef::equals). Most subscriptions are of this kind.
    [[nodiscard]] int subscribeDefinition(const WKRuntimeClass* eventClass,
                                          const Ref<WKEventDef>& definition,
                                          const Ref<WKSubscriber>& subscriber);
    // Whether the subscription existed. Events already queued stay queued.
    bool unsubscribe(int subscriptionId);
    // Whether any subscription of the subscriber was removed. Its queued
    // events are dropped, and so are events matched for it but not yet queued.
    bool unsubscribe(const Ref<WKSubscriber>& subscriber);
    // The same for each of the subscribers, in one exclusive hold of the
    // switchboard: how many had a subscription removed.
    size_t unsubscribe(const std::vector<Ref<WKSubscriber>>& subscribers);
    // False when the events were not all kept for a restart: the system
    // shuts down and takes none, or the event log could not take one that
    // matched (the daemon then stops; what matched is delivered all the
    // same). A publisher that keeps its own position in a source stays
    // before them, so that a restart reads them again.
    bool publish(const std::list<Ref<WKEvent>>& events);
    void publishEvent(const Ref<WKEvent>& event);
    // Returns once nothing is pending, or once nothing was pending at some
    // moment since the call. A call from a worker, or while holding a lock of
    // the controllers' rank or above, would never return: it is reported
    // (LockRank::report) and returns at once.
    void waitUntilQueueIsEmpty();
    // The same, giving up at the time: false when it came first.
    [[nodiscard]] bool waitUntilQueueIsEmpty(std::chrono::steady_clock::time_point until);
    // Replays the event log.
    void recover();
    void setState(int state) { m_state.store(state); }
    int getState() const { return m_state.load(); }
    WKEventStorage& getEventStorage() { return m_eventStorage; }
    // Whether every event published so far is in the event log: events that
    // waited for room are written first when their pause is over. A reader
    // of a source that must not record its position past events still
    // waiting (the batch event-log follower) asks before it does.
    [[nodiscard]] bool eventsLogged() { return m_eventStorage.writeHeld(); }
    // Ends every worker and waits until each has finished; a second call does
    // nothing. Not from a worker, whose own pool cannot end under it.
    void stopThreads();
    // Starts QN_EVENTSWITCH_THREAD_COUNT workers (5 when unset or below 1).
    void createESThread();
    int getWorkerCount() const { return m_workerCount; }
    // The worker loop.
    void wait();
    // The subscriptions into the log at level 7.
    void logSwitchboard();
    // Copies of the subscriptions of the subscriber, appended to the list.
    void getSubscriptions(const Ref<WKSubscriber>& subscriber, std::list<SubItem>& items);

  private:
    // What one subscriber's subscriptions have in common: their number, their
    // groups, and the run (life) they belong to. A subscriber whose last
    // subscription goes loses its book; subscribing again starts a new life.
    // Events matched in an earlier life are dropped instead of being queued.
    struct Entry;
    struct SubscriberBook {
        uint64_t m_life = 0;
        int m_subscriptions = 0;
        std::map<int64_t, int> m_keys;
        // Its subscriptions, linked through their own entries, so that
        // letting go of one subscriber never walks the others' (a flow array
        // has a subscriber for every element, all in one group).
        Entry* m_first = nullptr;
    };
    using SubscriberBooks = std::map<const WKSubscriber*, SubscriberBook>;
    // The events one publish call has matched for one subscriber.
    struct Delivery {
        Ref<WKSubscriber> m_pSubscriber;
        uint64_t m_life = 0;
        int64_t m_key = 0;
        std::list<Ref<WKEvent>> m_events;
    };
    using DeliveryMap = std::map<const WKSubscriber*, Delivery>;
    class ReadSection;
    class WriteSection;

    WKEventService();

    struct Chain;
    struct ClassSubscriptions;
    // A hash that is not kept in each node (a daemon has a name for every
    // active job): a lookup hashes its neighbour's name instead.
    struct NameHash {
        size_t operator()(const std::string& name) const noexcept {
            return std::hash<std::string>()(name);
        }
    };
    // One subscription as the switchboard keeps it: a daemon holds two for
    // every active job, so it is one small block. What all subscriptions of
    // one list share (group, event class, item name) is kept by the list.
    struct Entry {
        // The neighbours in its chain, in the order the subscriptions were made.
        Entry* m_prev = nullptr;
        Entry* m_next = nullptr;
        Chain* m_chain = nullptr;
        // The neighbours among its subscriber's subscriptions.
        Entry* m_ownPrev = nullptr;
        Entry* m_ownNext = nullptr;
        Ref<WKSubscriber> m_pSubscriber;
        // At most one of the two: a filter, or a definition the events' own
        // must equal. Neither accepts every event of the class.
        Ref<WKFilter> m_pFilter;
        Ref<WKEventDef> m_pDefinition;
        int m_id = 0;
        // Into the class's records of the subscribed class: 0 unless another
        // record of the same class name was subscribed for as well.
        uint32_t m_classIndex = 0;
    };
    // The subscriptions of one class and group that demand the same item name,
    // or demand none; its entries belong to it.
    struct Chain {
        Entry* m_head = nullptr;
        Entry* m_tail = nullptr;
        ClassSubscriptions* m_owner = nullptr;
        // The key of its place in the class's lookup by name; none for the
        // chain of those that demand no name.
        const std::string* m_name = nullptr;
    };
    // The subscriptions of one event class in one group: by the item name
    // their filter demands, those that demand none apart. Every chain keeps
    // the order made, which is the order a published event meets them in.
    struct ClassSubscriptions {
        ClassSubscriptions() { m_unnamed.m_owner = this; }
        // Deletes every entry it holds.
        ~ClassSubscriptions();
        ClassSubscriptions(const ClassSubscriptions&) = delete;
        ClassSubscriptions& operator=(const ClassSubscriptions&) = delete;

        int64_t m_key = 0;
        // The key of its place in its group.
        const std::string* m_className = nullptr;
        // The class records subscribed for under this class name; nearly
        // always one.
        std::vector<const WKRuntimeClass*> m_classes;
        size_t m_count = 0;
        Chain m_unnamed;
        std::unordered_map<std::string, Chain, NameHash> m_byName;
    };
    // Event class name to its subscriptions.
    using EventMap = std::unordered_map<std::string, ClassSubscriptions>;
    // The subscriptions by id: open addressing over one array of pointers,
    // a few bytes for each subscription rather than a node of its own.
    class IdTable {
      public:
        Entry* find(int id) const;
        // The id is not in the table yet.
        void insert(Entry* entry);
        void erase(int id);
        void clear();
        size_t size() const { return m_size; }

      private:
        // The ids of a run that shares its home's cache line: 1 << kRunBits.
        static constexpr unsigned kRunBits = 3;
        size_t home(int id) const;
        void rehash(size_t capacity);

        std::vector<Entry*> m_slots;
        size_t m_size = 0;
        unsigned m_shift = 64;
    };
    using Graveyard = std::vector<std::unique_ptr<Entry>>;
    // What every group's matching needs of one event, worked out once.
    struct EventKeys {
        const WKRuntimeClass* m_class = nullptr;
        std::string m_className;
        std::string m_name;
        bool m_named = false;
        const WKEventDef* m_definition = nullptr;
    };

    // Matches one event against both its groups; one that matched goes to
    // toLog while the switchboard runs.
    void match(const Ref<WKEvent>& event, DeliveryMap& delivery, std::vector<Ref<WKEvent>>& toLog);
    // Logs the matched events of a publish in one append; false when the log
    // could not take them (the daemon then stops).
    bool logMatched(const std::vector<Ref<WKEvent>>& events);
    int eventSubscribedFor(int64_t key, const Ref<WKEvent>& event, const EventKeys& keys,
                           DeliveryMap& delivery);
    const ClassSubscriptions* findClass(int64_t key, const std::string& className) const;
    // Takes the subscription out of its chain, its subscriber's list (when
    // the book is given) and the lookup by id; the caller drops emptied
    // classes and groups.
    std::unique_ptr<Entry> detach(Entry* entry, SubscriberBook* book);
    // A subscriber that unsubscribes, with what the log lines name of it.
    struct Leaving {
        const WKSubscriber* subscriber = nullptr;
        std::string className;
        int64_t key = 0;
    };
    // Takes every subscription and the queue of one subscriber, under the
    // exclusive hold; what it takes goes into the graveyard, the queues and
    // the dropped events, for the caller to let go of after the hold.
    bool detachSubscriber(const Leaving& leaving, Graveyard& graveyard,
                          std::vector<Ref<EventQueue>>& queues, std::list<Ref<WKEvent>>& dropped);
    // Puts the queue, which has events and no worker, in the list the
    // workers take from; false when it is there already.
    bool makeReady(const Ref<EventQueue>& queue);
    void leaveReady(EventQueue& queue);
    // Erases the class from its group, and the group when that is empty too,
    // once it holds no subscription any more.
    void dropIfEmpty(ClassSubscriptions& subscriptions);
    // Called under the exclusive hold with the subscriptions just detached.
    // While a walk is in progress on any thread (one may be inside one of
    // their filters) they are moved aside until the last walk has ended (see
    // ReadSection); otherwise they stay for the caller to drop once the lock
    // is let go.
    void bury(Graveyard& graveyard);
    static void append(Chain& chain, Entry* entry);
    // Erases a subscriber's book, which the last subscription may have used.
    void forgetBook(SubscriberBooks::iterator book);
    SubItem copyOf(const Entry& entry) const;
    int addSubscription(const WKRuntimeClass* eventClass, const Ref<WKFilter>& filter,
                        const Ref<WKEventDef>& definition, const Ref<WKSubscriber>& subscriber);
    void queueDeliveries(DeliveryMap& delivery);
    // One delivery pass of a worker.
    void _publish();
    // Moves the events of one delivery pass out of the queue; under the
    // queue lock.
    void takeBatch(EventQueue& queue, std::list<Ref<WKEvent>>& batch);
    void deliver(EventQueue& queue, const Ref<WKEvent>& event);
    void addPending(long count);
    void takePending(long count);
    // Both waits for an empty queue; with no time, without end.
    bool waitForEmptyQueue(const std::chrono::steady_clock::time_point* until);

    std::atomic<bool> m_stop{false};
    std::unique_ptr<ThreadPool> m_pool;
    sem_t m_work;
    // Events queued and neither delivered nor dropped, and the times it was
    // seen at 0, for waitUntilQueueIsEmpty.
    std::mutex m_pendingLock;
    std::condition_variable m_emptyCondition;
    long m_pending = 0;
    uint64_t m_emptyTimes = 0;

    std::unordered_map<int64_t, EventMap> m_switchboard;
    std::map<const WKSubscriber*, Ref<EventQueue>> m_mQueues;
    // The queues that have events and no worker, in the order they came to
    // have them: a worker takes the first instead of looking through every
    // subscriber's queue, of which a daemon has one per active instance
    // and flow array element.
    std::list<Ref<EventQueue>> m_ready;
    IdTable m_mSubscriptions;
    SubscriberBooks m_mSubscribers;
    // The book the last subscription went to, or none; under the exclusive
    // hold, and let go of with its book (forgetBook).
    SubscriberBooks::value_type* m_lastBook = nullptr;
    ReaderWriterLock m_switchboardLock{LockRank::kSwitchboard};
    Mutex m_queueLock{LockRank::kEventQueue};
    int m_nextSubscriptionId = 1;
    uint64_t m_nextLife = 1;
    // Counts every change of the subscriptions, so that a matching walk that
    // let a filter change them knows to find its place again.
    uint64_t m_changes = 0;
    // The walks in progress (outermost read sections), and the subscriptions
    // detached while one was: a walk may be inside one of their filters.
    std::atomic<int> m_walkers{0};
    std::mutex m_deferredLock;
    Graveyard m_deferred;
    std::atomic<bool> m_anyDeferred{false};
    int m_workerCount = kDefaultWorkers;
    WKEventStorage m_eventStorage;
    std::atomic<int> m_state{STATE_CREATED};
};
