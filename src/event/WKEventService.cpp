#include "event/WKEventService.h"

#include <cxxabi.h>

#include <cerrno>
#include <ctime>
#include <exception>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKRuntimeClass.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKFilter.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

namespace {

const char* const kSource = "WKEventService";
constexpr long kStatisticsLine = 10000;

Mutex g_lifeLock;
std::unique_ptr<WKEventService> g_instance;
std::atomic<WKEventService*> g_current{nullptr};

// Only for the periodic statistics lines.
std::atomic<long> g_eventsReceived{0};
std::atomic<long> g_flowEventsReceived{0};
std::atomic<long> g_eventsPublished{0};
std::atomic<long> g_eventsProcessed{0};

// How deep the calling thread is inside sections that hold the switchboard
// lock shared (a filter may publish again); and whether it is a worker.
thread_local int t_readDepth = 0;
thread_local bool t_worker = false;

// Asked for by most log lines, and the same for the thread's whole life.
int threadId() {
    thread_local const int id = static_cast<int>(WKUtils::gettid());
    return id;
}

std::string definitionText(const Ref<WKFilter>& filter) {
    std::string text;
    Ref<WKEventDef> eventDef = filter != nullptr ? filter->getEventDef() : Ref<WKEventDef>();
    if (eventDef != nullptr) {
        eventDef->getDefinition(text);
    }
    return text;
}

}  // namespace

// The shared hold of the switchboard lock; a thread already inside one (a
// filter that publishes) does not ask again, which could wait behind a writer
// that waits for this very thread.
class WKEventService::ReadSection final {
  public:
    explicit ReadSection(WKEventService& service) : m_service(service) {
        if (t_readDepth++ == 0) {
            m_service.m_switchboardLock.readLock();
        }
    }
    ~ReadSection() {
        if (--t_readDepth == 0) {
            m_service.m_switchboardLock.readUnlock();
        }
    }
    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

  private:
    WKEventService& m_service;
};

// The exclusive hold of the switchboard lock, with the queue lock inside it.
// A thread that holds the lock shared (a filter inside publish) upgrades it
// and downgrades it again afterwards.
class WKEventService::WriteSection final {
  public:
    WriteSection(WKEventService& service, const char* function, const std::string* who)
        : m_service(service), m_function(function), m_who(who), m_upgrade(t_readDepth > 0) {
        const char* how = m_upgrade ? "upgrading" : "acquiring";
        if (m_who != nullptr) {
            logMessage(kSource, 9, "%s: thread <%d> %s lock for <%s>", m_function, threadId(), how,
                       m_who->c_str());
        } else {
            logMessage(kSource, 9, "%s: thread <%d> %s lock...", m_function, threadId(), how);
        }
        if (m_upgrade) {
            m_service.m_switchboardLock.upgrade();
        } else {
            m_service.m_switchboardLock.writeLock();
        }
        logMessage(kSource, 9, "%s: <%d> permission to modify the switchboard", m_function,
                   threadId());
        m_service.m_queueLock.lock();
    }
    ~WriteSection() {
        m_service.m_queueLock.unlock();
        logMessage(kSource, 9, "%s: <%d> relinquishing right to modify switchboard", m_function,
                   threadId());
        if (m_upgrade) {
            m_service.m_switchboardLock.downgrade();
        } else {
            m_service.m_switchboardLock.writeUnlock();
        }
        const char* how = m_upgrade ? "downgraded" : "relinquished";
        if (m_who != nullptr) {
            logMessage(kSource, 9, "%s: thread <%d> %s lock for <%s>", m_function, threadId(), how,
                       m_who->c_str());
        } else {
            logMessage(kSource, 9, "%s: thread <%d> %s lock.", m_function, threadId(), how);
        }
    }
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

  private:
    WKEventService& m_service;
    const char* m_function;
    const std::string* m_who;
    bool m_upgrade;
};

// Lifecycle.

WKEventService::WKEventService() {
    sem_init(&m_work, 0, 0);
}

WKEventService::~WKEventService() {
    stopThreads();
    sem_destroy(&m_work);
}

void WKEventService::init() {
    static const char* const kFn = "WKEventService::init";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    MutexGuard guard(g_lifeLock);
    if (g_instance == nullptr) {
        std::unique_ptr<WKEventService> service(new WKEventService());
        service->createESThread();
        g_instance = std::move(service);
        g_current.store(g_instance.get());
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

WKEventService* WKEventService::getEventService() {
    WKEventService* service = g_current.load();
    if (service == nullptr) {
        throwSingletonMissing(kSource, "WKEventService::getEventService()", __LINE__);
    }
    return service;
}

bool WKEventService::isCreated() {
    return g_current.load() != nullptr;
}

bool WKEventService::isWorkerThread() {
    return t_worker;
}

void WKEventService::cleanup() {
    MutexGuard guard(g_lifeLock);
    WKEventService* service = g_current.load();
    if (service == nullptr) {
        return;
    }
    service->stopThreads();
    // Subscriptions and queues hold subscribers, filters and events, whose
    // destructors may still call the switchboard: they go while it exists,
    // and outside its locks.
    std::unordered_map<int64_t, EventMap> subscriptions;
    std::map<const WKSubscriber*, Ref<EventQueue>> queues;
    {
        WriteSection section(*service, "WKEventService::cleanup", nullptr);
        subscriptions.swap(service->m_switchboard);
        queues.swap(service->m_mQueues);
        service->m_mSubscriptions.clear();
        service->m_mSubscribers.clear();
        ++service->m_changes;
    }
    subscriptions.clear();
    queues.clear();
    g_current.store(nullptr);
    g_instance.reset();
}

void WKEventService::createESThread() {
    static const char* const kFn = "WKEventService::createESThread";
    if (m_pool != nullptr) {
        return;
    }
    int count = m_workerCount;
    int configured = 0;
    if (WKCfgMgr::getCfgMgr()->getInt("QN_EVENTSWITCH_THREAD_COUNT", configured)) {
        count = configured;
    }
    if (count < 1) {
        // No worker would deliver anything: every handler would wait for ever.
        logMessage(kSource, 4,
                   "%s: QN_EVENTSWITCH_THREAD_COUNT <%d> is below 1; using <%d> threads instead",
                   kFn, count, kDefaultWorkers);
        count = kDefaultWorkers;
    }
    m_workerCount = count;
    logMessage(kSource, 7, "%s: creating <%d> threads for EventService", kFn, count);
    m_pool = std::make_unique<ThreadPool>(count);
    for (int i = 0; i < count; ++i) {
        m_pool->addTask(makeThreadInfo(this, &WKEventService::wait));
    }
}

void WKEventService::stopThreads() {
    m_stop.store(true);
    {
        // Anyone waiting for the queue to drain would wait for ever now.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_emptyCondition.notify_all();
    }
    for (int i = 0; i < m_workerCount; ++i) {
        sem_post(&m_work);
    }
    if (isWorkerThread()) {
        // A worker cannot wait for its own pool to end; the workers end by
        // themselves and the switchboard's deletion waits for them.
        LockRank::report("WKEventService::stopThreads: called by a switchboard worker");
        return;
    }
    if (m_pool != nullptr) {
        // A worker loop not yet begun has nothing to do any more; the pool
        // would wait for its queue to drain before it ends its threads.
        m_pool->removeAllTasks();
        // Deleting the pool waits until every worker has left its loop.
        m_pool.reset();
    }
}

// Subscriptions.

int WKEventService::subscribe(const WKRuntimeClass* eventClass, const Ref<WKFilter>& filter,
                              const Ref<WKSubscriber>& subscriber) {
    static const char* const kFn = "WKEventService::subscribe";
    if (eventClass == nullptr || subscriber == nullptr) {
        logMessage(kSource, 3, "%s: no event class or no subscriber given; nothing subscribed",
                   kFn);
        return 0;
    }
    std::string who;
    int64_t key = 0;
    std::string name;
    bool named = false;
    try {
        // The subscriber's and the filter's own code runs before the lock is
        // taken: it may well call the switchboard itself.
        who = subscriber->getClassName();
        key = subscriber->getSubscriptionKey();
        named = filter != nullptr && filter->getIndexName(name);
        Ref<WKEventDef> eventDef = filter != nullptr ? filter->getEventDef() : Ref<WKEventDef>();
        int64_t instance = eventDef != nullptr ? eventDef->getInstanceId() : key;
        if (key != 0 && instance != key) {
            WKI18NMsg msg(26106, 3);
            msg << static_cast<long>(key) << static_cast<long>(instance);
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        logMessage(kSource, 3, "%s: subscription for <%s> failed", kFn, who.c_str());
        return 0;
    }
    int id = 0;
    WriteSection section(*this, kFn, &who);
    try {
        auto item = std::make_unique<SubItem>();
        item->m_key = key;
        item->m_pSubscriber = subscriber;
        item->m_pFilter = filter;
        item->m_pEventClass = eventClass;
        item->m_name = name;
        item->m_named = named;
        ClassSubscriptions& subscriptions = m_switchboard[key][eventClass->m_className];
        SubscriberBook& book = m_mSubscribers[subscriber.get()];
        if (book.m_subscriptions == 0) {
            book.m_life = m_nextLife++;
        }
        item->m_life = book.m_life;
        item->m_id = m_nextSubscriptionId;
        IndexList& index = named ? subscriptions.m_byName[name] : subscriptions.m_unnamed;
        Position position;
        position.m_item = item.get();
        position.m_class = &subscriptions;
        position.m_indexed = index.insert(index.end(), item.get());
        position.m_self =
            subscriptions.m_items.insert(subscriptions.m_items.end(), std::move(item));
        m_mSubscriptions[position.m_item->m_id] = position;
        ++book.m_subscriptions;
        ++book.m_keys[key];
        id = m_nextSubscriptionId++;
        ++m_changes;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        logMessage(kSource, 3, "%s: subscription for <%s> failed", kFn, who.c_str());
        id = 0;
    }
    return id;
}

bool WKEventService::unsubscribe(int subscriptionId) {
    static const char* const kFn = "WKEventService::unsubscribe";
    static const char* const kWith = "WKEventService::unsubscribe with subscriptionID";
    Graveyard graveyard;
    bool removed = false;
    {
        WriteSection section(*this, kFn, nullptr);
        auto found = m_mSubscriptions.find(subscriptionId);
        if (found == m_mSubscriptions.end()) {
            logMessage(kSource, 7,
                       "%s: subscription id <%d> is not a valid entry in the switchboard", kFn,
                       subscriptionId);
            return false;
        }
        SubItem* target = found->second.m_item;
        const WKSubscriber* subscriber = target->m_pSubscriber.get();
        std::string who = target->m_pSubscriber->getClassName();
        std::string className = target->m_pEventClass->m_className;
        int64_t key = target->m_key;
        auto group = m_switchboard.find(key);
        if (group != m_switchboard.end()) {
            logMessage(kSource, 7, "%s: BEFORE: eventMap for <%s>: <%d> entries.", kWith,
                       who.c_str(), static_cast<int>(group->second.size()));
            auto list = group->second.find(className);
            if (list != group->second.end()) {
                SubItemList& items = list->second.m_items;
                logMessage(kSource, 7, "%s: got sub item list for <%s>", kWith, className.c_str());
                logMessage(kSource, 7,
                           "%s: there are <%d> subscriptions for <%s>, subscription id is <%d> ",
                           kWith, static_cast<int>(items.size()), className.c_str(),
                           subscriptionId);
                if (found->second.m_class == &list->second) {
                    logMessage(kSource, 7, "%s: deleting <%d>", kWith, subscriptionId);
                    graveyard.push_back(detach(found));
                    found = m_mSubscriptions.end();
                    removed = true;
                }
                if (items.empty()) {
                    logMessage(kSource, 7, "%s: successfully delete all of <%s> ", kWith,
                               className.c_str());
                    group->second.erase(list);
                } else {
                    logMessage(kSource, 7, "%s: <%s> still has <%d> entried", kWith,
                               className.c_str(), static_cast<int>(items.size()));
                }
            }
            if (group->second.empty()) {
                logMessage(kSource, 7, "%s: eventMap for <%s> is empty.", kWith, who.c_str());
                m_switchboard.erase(group);
            } else {
                logMessage(kSource, 7, "%s: AFTER: eventMap for <%s>:<%d> entries.", kWith,
                           who.c_str(), static_cast<int>(group->second.size()));
            }
        }
        if (found != m_mSubscriptions.end()) {
            m_mSubscriptions.erase(found);
        }
        if (removed) {
            auto book = m_mSubscribers.find(subscriber);
            if (book != m_mSubscribers.end()) {
                if (--book->second.m_keys[key] <= 0) {
                    book->second.m_keys.erase(key);
                }
                if (--book->second.m_subscriptions <= 0) {
                    m_mSubscribers.erase(book);
                }
            }
        }
        ++m_changes;
    }
    // The items go here, with no lock held: they may hold the last reference
    // to their subscriber.
    return removed;
}

bool WKEventService::unsubscribe(const Ref<WKSubscriber>& subscriber) {
    static const char* const kFn = "WKEventService::unsubscribe";
    static const char* const kWith = "WKEventService::unsubscribe with subscr";
    if (subscriber == nullptr) {
        return false;
    }
    logMessage(kSource, 8, "%s: Entered: thread <%d> .", kFn, threadId());
    std::string who = subscriber->getClassName();
    int64_t currentKey = subscriber->getSubscriptionKey();
    const WKSubscriber* target = subscriber.get();
    Graveyard graveyard;
    Ref<EventQueue> queue;
    std::list<Ref<WKEvent>> dropped;
    bool removed = false;
    {
        WriteSection section(*this, kFn, nullptr);
        // The groups the subscriber's items were filed under; its key as it
        // answers now only when it has none.
        std::vector<int64_t> keys;
        auto book = m_mSubscribers.find(target);
        if (book != m_mSubscribers.end()) {
            for (const auto& entry : book->second.m_keys) {
                keys.push_back(entry.first);
            }
            m_mSubscribers.erase(book);
        } else {
            keys.push_back(currentKey);
        }
        for (int64_t key : keys) {
            auto group = m_switchboard.find(key);
            if (group == m_switchboard.end()) {
                continue;
            }
            for (auto list = group->second.begin(); list != group->second.end();) {
                const std::string& className = list->first;
                logMessage(kSource, 7, "%s: removing classname <%s>", kWith, className.c_str());
                logMessage(kSource, 7, "%s: got sub item list for <%s>", kWith, className.c_str());
                SubItemList& items = list->second.m_items;
                logMessage(kSource, 7, "%s: there are <%d> subscriptions for <%s>", kWith,
                           static_cast<int>(items.size()), className.c_str());
                for (auto it = items.begin(); it != items.end();) {
                    const SubItem& item = **it;
                    ++it;
                    if (item.m_pSubscriber.get() != target) {
                        continue;
                    }
                    logMessage(kSource, 7, "%s: deleting <%d>", kWith, item.m_id);
                    graveyard.push_back(detach(m_mSubscriptions.find(item.m_id)));
                    removed = true;
                }
                if (items.empty()) {
                    logMessage(kSource, 7, "%s: successfully delete all of <%s> ", kWith,
                               className.c_str());
                    list = group->second.erase(list);
                } else {
                    logMessage(kSource, 7, "%s: <%s> still has <%d> entried", kWith,
                               className.c_str(), static_cast<int>(items.size()));
                    ++list;
                }
            }
            if (group->second.empty()) {
                m_switchboard.erase(group);
            }
        }
        ++m_changes;

        auto found = m_mQueues.find(target);
        if (found != m_mQueues.end()) {
            queue = found->second;
            long count = static_cast<long>(queue->m_events.size());
            dropped.splice(dropped.end(), queue->m_events);
            logMessage(kSource, 7, "%s: erasing event queue for <%s>", kFn, who.c_str());
            if (queue->m_delivering) {
                // The worker in the middle of a batch for it removes the queue
                // when the batch is done; until then events of a new
                // subscription would wait here rather than reach the
                // subscriber on a second worker at the same time.
                queue->m_unsubscribed = true;
            } else {
                m_mQueues.erase(found);
            }
            takePending(count);
        } else {
            logMessage(kSource, 7, "%s: no event queue for <%s>", kFn, who.c_str());
        }
    }
    logMessage(kSource, 8, "%s: Finished: thread <%d> .", kFn, threadId());
    return removed;
}

void WKEventService::getSubscriptions(const Ref<WKSubscriber>& subscriber,
                                      std::list<SubItem>& items) {
    if (subscriber == nullptr) {
        return;
    }
    try {
        ReadSection section(*this);
        for (const auto& group : m_switchboard) {
            for (const auto& list : group.second) {
                for (const auto& item : list.second.m_items) {
                    if (item->m_pSubscriber == subscriber) {
                        items.push_back(*item);
                    }
                }
            }
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

void WKEventService::logSwitchboard() {
    logMessage(kSource, 7, "WKEventService::logSwitchboard entered");
    {
        ReadSection section(*this);
        // Ascending keys and class names, as an operator reads them best.
        std::map<int64_t, std::map<std::string, const SubItemList*>> sorted;
        for (const auto& group : m_switchboard) {
            for (const auto& list : group.second) {
                sorted[group.first][list.first] = &list.second.m_items;
            }
        }
        for (const auto& group : sorted) {
            for (const auto& list : group.second) {
                logMessage(kSource, 7, "ID <%ld> ClassName <%s>, Subscriptions <%d>",
                           static_cast<long>(group.first), list.first.c_str(),
                           static_cast<int>(list.second->size()));
                for (const auto& item : *list.second) {
                    logMessage(kSource, 7, "subscriber <%s>, eventdef <%s>",
                               item->m_pSubscriber->getClassName().c_str(),
                               definitionText(item->m_pFilter).c_str());
                }
            }
        }
    }
    logMessage(kSource, 7, "WKEventService::logSwitchboard finished");
}

// Publishing.

void WKEventService::publishEvent(const Ref<WKEvent>& event) {
    publish(std::list<Ref<WKEvent>>{event});
}

void WKEventService::publish(const std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKEventService::publish";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    if (WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_SHUTDOWN) {
        logMessage(kSource, 8,
                   "%s: Snapshot Service failed to intialize or system shutdown in progress. "
                   "Cannot publish new events.",
                   kFn);
        logMessage(kSource, 8, "%s: Finished...", kFn);
        return;
    }
    DeliveryMap delivery;
    {
        ReadSection section(*this);
        logMessage(kSource, 9, "%s: <%d> permission to read the switchboard", kFn, threadId());
        for (const Ref<WKEvent>& event : events) {
            matchAndLog(event, delivery);
        }
        logMessage(kSource, 9, "%s: <%d> relinquishing right to read switchboard", kFn, threadId());
    }
    queueDeliveries(delivery);
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

void WKEventService::matchAndLog(const Ref<WKEvent>& event, DeliveryMap& delivery) {
    static const char* const kFn = "WKEventService::publish";
    if (event == nullptr) {
        WKI18NMsg msg(26104, 3);
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    try {
        const Ref<WKEventDef>& eventDef = event->getEventDef();
        EventKeys keys;
        keys.m_class = event->getRuntimeClass();
        keys.m_className = keys.m_class->m_className;
        keys.m_named = eventDef != nullptr && eventDef->getMatchName(keys.m_name);
        int matches = eventSubscribedFor(0, event, keys, delivery);
        int64_t instance = eventDef != nullptr ? eventDef->getInstanceId() : 0;
        if (instance != 0) {
            matches += eventSubscribedFor(instance, event, keys, delivery);
            ++g_flowEventsReceived;
        }
        ++g_eventsReceived;
        if (matches < 1) {
            return;
        }
        logMessage(kSource, 9, "%s: there were <%d> subscriptions to event", kFn, matches);
        if (m_state.load() == STATE_RUNNING) {
            try {
                m_eventStorage.logEvent(event);
            } catch (const WKStorageException&) {
                // Without its log the daemon cannot keep its promise after a
                // restart: it stops, but this event still reaches its subscribers.
                WKI18NMsg msg(26105, 3);
                logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
                if (mydaemon != nullptr) {
                    mydaemon->setExitStatus(7);
                    mydaemon->stop();
                }
            }
        }
        long published = ++g_eventsPublished;
        if (published % kStatisticsLine == 0) {
            logMessage(kSource, 6,
                       "%s: total events received <%ld>, events for flow instances received <%ld>, "
                       "events published <%ld>",
                       kFn, g_eventsReceived.load(), g_flowEventsReceived.load(), published);
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const WKException& e) {
        // What was matched before the failure is delivered all the same.
        e.log();
    } catch (const std::exception& e) {
        logMessage(kSource, 7, "%s: matching an event failed: %s", kFn, e.what());
    } catch (...) {
        logMessage(kSource, 7, "%s: matching an event failed", kFn);
    }
}

const WKEventService::ClassSubscriptions* WKEventService::findClass(
    int64_t key, const std::string& className) const {
    auto group = m_switchboard.find(key);
    if (group == m_switchboard.end()) {
        return nullptr;
    }
    auto list = group->second.find(className);
    return list == group->second.end() ? nullptr : &list->second;
}

std::unique_ptr<WKEventService::SubItem> WKEventService::detach(Positions::iterator position) {
    Position where = position->second;
    ClassSubscriptions& subscriptions = *where.m_class;
    if (where.m_item->m_named) {
        auto byName = subscriptions.m_byName.find(where.m_item->m_name);
        byName->second.erase(where.m_indexed);
        if (byName->second.empty()) {
            subscriptions.m_byName.erase(byName);
        }
    } else {
        subscriptions.m_unnamed.erase(where.m_indexed);
    }
    std::unique_ptr<SubItem> item = std::move(*where.m_self);
    subscriptions.m_items.erase(where.m_self);
    m_mSubscriptions.erase(position);
    return item;
}

int WKEventService::eventSubscribedFor(int64_t key, const Ref<WKEvent>& event,
                                       const EventKeys& keys, DeliveryMap& delivery) {
    if (event == nullptr) {
        logMessage(kSource, 8, "%s: NULL event", "WKEventService::eventSubscribedFor");
        return 0;
    }
    const ClassSubscriptions* subscriptions = findClass(key, keys.m_className);
    if (subscriptions == nullptr) {
        return 0;
    }
    int matches = 0;
    auto addMatch = [&](const SubItem& item) {
        Delivery& entry = delivery[item.m_pSubscriber.get()];
        if (entry.m_pSubscriber == nullptr) {
            entry.m_pSubscriber = item.m_pSubscriber;
            entry.m_life = item.m_life;
            entry.m_key = item.m_key;
        }
        entry.m_events.push_back(event);
        ++matches;
    };
    // A filter that demands an item name accepts no event of another item,
    // so only the subscriptions filed under the event's own item name and
    // those that demand none can match. The two lists are met merged in the
    // order the subscriptions were made, as one list of them all would be.
    static const IndexList kNone;
    const IndexList* named = &kNone;
    const IndexList* unnamed = &kNone;
    IndexList::const_iterator a;
    IndexList::const_iterator b;
    auto place = [&](int after) {
        named = &kNone;
        if (keys.m_named) {
            auto found = subscriptions->m_byName.find(keys.m_name);
            if (found != subscriptions->m_byName.end()) {
                named = &found->second;
            }
        }
        unnamed = &subscriptions->m_unnamed;
        a = named->begin();
        while (a != named->end() && (*a)->m_id <= after) {
            ++a;
        }
        b = unnamed->begin();
        while (b != unnamed->end() && (*b)->m_id <= after) {
            ++b;
        }
    };
    place(0);
    while (a != named->end() || b != unnamed->end()) {
        const bool fromNamed =
            a != named->end() && (b == unnamed->end() || (*a)->m_id < (*b)->m_id);
        const SubItem& item = fromNamed ? **a++ : **b++;
        if (!keys.m_class->isDerivedFrom(item.m_pEventClass)) {
            continue;
        }
        if (item.m_pFilter == nullptr) {
            addMatch(item);
            continue;
        }
        // Held for the call: the filter may unsubscribe its own subscription.
        Ref<WKFilter> filter = item.m_pFilter;
        const int id = item.m_id;
        const uint64_t changes = m_changes;
        bool accepted = filter->match(event);
        if (m_changes == changes) {
            if (accepted) {
                addMatch(item);
            }
            continue;
        }
        // The filter changed the subscriptions, or a filter of another thread
        // that upgraded at the same moment did: the item and the lists may be
        // gone. The lists hold their items in the order of their ids, so the
        // walk goes on after the id.
        auto still = m_mSubscriptions.find(id);
        if (accepted && still != m_mSubscriptions.end()) {
            addMatch(*still->second.m_item);
        }
        subscriptions = findClass(key, keys.m_className);
        if (subscriptions == nullptr) {
            break;
        }
        place(id);
    }
    return matches;
}

void WKEventService::queueDeliveries(DeliveryMap& delivery) {
    static const char* const kFn = "WKEventService::publish";
    if (delivery.empty()) {
        return;
    }
    int posts = 0;
    logMessage(kSource, 9, "%s: <%d> locking the event queue", kFn, threadId());
    {
        MutexGuard guard(m_queueLock);
        for (auto& [subscriber, entry] : delivery) {
            auto book = m_mSubscribers.find(subscriber);
            if (book == m_mSubscribers.end() || book->second.m_life != entry.m_life) {
                // It unsubscribed after the match: a queue made now would
                // deliver to a subscriber that has gone, and stay for ever.
                logMessage(kSource, 7, "%s: <%d> events for <%s> dropped: it unsubscribed", kFn,
                           static_cast<int>(entry.m_events.size()),
                           entry.m_pSubscriber->getClassName().c_str());
                continue;
            }
            Ref<EventQueue>& queue = m_mQueues[subscriber];
            if (queue == nullptr) {
                queue = new EventQueue(entry.m_pSubscriber, entry.m_key);
            }
            queue->m_unsubscribed = false;
            long count = static_cast<long>(entry.m_events.size());
            queue->m_events.splice(queue->m_events.end(), entry.m_events);
            addPending(count);
            ++posts;
        }
    }
    // The process's CPU time is a costly call (the kernel adds up every
    // thread): asked for only when the line is written.
    if (WKLogger::getLogger()->getLevel() >= 9) {
        logMessage(kSource, 9, "%s: Before post() time = %ld", kFn, static_cast<long>(clock()));
    }
    for (int i = 0; i < posts; ++i) {
        sem_post(&m_work);
    }
}

// Delivery.

void WKEventService::wait() {
    static const char* const kFn = "WKEventService::wait";
    t_worker = true;
    logMessage(kSource, 8, "%s: Entered...event service thread starting...", kFn);
    while (!m_stop.load()) {
        logMessage(kSource, 9, "%s: waiting for an event to occur...", kFn);
        while (sem_wait(&m_work) != 0 && errno == EINTR) {
        }
        if (m_stop.load()) {
            break;
        }
        logMessage(kSource, 9, "%s: received an event, publishing...", kFn);
        _publish();
    }
    logMessage(kSource, 8, "%s: Finished...event service thread exiting.", kFn);
    t_worker = false;
}

void WKEventService::_publish() {
    static const char* const kFn = "WKEventService::_publish";
    logMessage(kSource, 8, "%s: Entered...thread <%d> processing event", kFn, threadId());
    // Held by reference for the whole delivery: an unsubscribe may take the
    // queue out of the map meanwhile.
    Ref<EventQueue> queue;
    std::list<Ref<WKEvent>> batch;
    {
        MutexGuard guard(m_queueLock);
        logMessage(kSource, 9, "%s: <%d> locked the queue", kFn, threadId());
        for (const auto& entry : m_mQueues) {
            if (!entry.second->m_delivering && !entry.second->m_events.empty()) {
                queue = entry.second;
                break;
            }
        }
        if (queue != nullptr) {
            queue->m_delivering = true;
            if (queue->m_key == 0) {
                batch.splice(batch.end(), queue->m_events, queue->m_events.begin());
                logMessage(kSource, 10, "%s: process one event for subscriber 0", kFn);
            } else {
                batch.splice(batch.end(), queue->m_events);
                logMessage(
                    kSource, 10, "%s: process event list. eventList size %d, eventQ size %d (0)",
                    kFn, static_cast<int>(batch.size()), static_cast<int>(queue->m_events.size()));
            }
        }
    }
    logMessage(kSource, 9, "%s: <%d> unlocked the queue", kFn, threadId());
    if (queue == nullptr) {
        logMessage(kSource, 9, "%s: no available subscriber found...", kFn);
    } else {
        for (const Ref<WKEvent>& event : batch) {
            deliver(*queue, event);
            takePending(1);
            long processed = ++g_eventsProcessed;
            if (processed % kStatisticsLine == 0) {
                long pending = 0;
                {
                    std::lock_guard<std::mutex> lock(m_pendingLock);
                    pending = m_pending;
                }
                logMessage(kSource, 6, "%s: events processed <%ld>, events to process <%ld>", kFn,
                           processed, pending);
            }
        }
        batch.clear();
        {
            MutexGuard guard(m_queueLock);
            queue->m_delivering = false;
            if (queue->m_unsubscribed && queue->m_events.empty()) {
                auto found = m_mQueues.find(queue->m_pSubscriber.get());
                if (found != m_mQueues.end() && found->second == queue) {
                    m_mQueues.erase(found);
                }
            }
        }
        // Work left behind: further events of a global subscriber, queues
        // passed over while this one was busy, events that came meanwhile.
        sem_post(&m_work);
    }
    logMessage(kSource, 8, "%s: Finished...thread <%d>", kFn, threadId());
}

void WKEventService::deliver(EventQueue& queue, const Ref<WKEvent>& event) {
    static const char* const kFn = "WKEventService::_publish";
    if (event == nullptr) {
        return;
    }
    try {
        queue.m_pSubscriber->__inform(event);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const WKException& e) {
        logMessage(kSource, 7, "%s: subscriber inform threw WKException", kFn);
        e.log();
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
    } catch (...) {
        logMessage(kSource, 7, "%s: caught unknown exception", kFn);
    }
}

void WKEventService::addPending(long count) {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending += count;
}

void WKEventService::takePending(long count) {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending -= count;
    if (m_pending <= 0) {
        m_pending = 0;
        ++m_emptyTimes;
        m_emptyCondition.notify_all();
    }
}

void WKEventService::waitUntilQueueIsEmpty() {
    static const char* const kFn = "WKEventService::waitUntilQueueIsEmpty";
    if (isWorkerThread()) {
        // The worker's own batch keeps the count above 0.
        LockRank::report(std::string(kFn) + ": called by a switchboard worker");
        return;
    }
    int held = LockRank::highestHeld();
    if (held >= LockRank::kController) {
        LockRank::report(std::string(kFn) + ": called holding a lock of rank " +
                         std::to_string(held) + ", which a handler may need");
        return;
    }
    bool waited = false;
    {
        std::unique_lock<std::mutex> lock(m_pendingLock);
        if (m_pending != 0 && !m_stop.load()) {
            uint64_t seen = m_emptyTimes;
            m_emptyCondition.wait(
                lock, [&] { return m_pending == 0 || m_emptyTimes != seen || m_stop.load(); });
            waited = true;
        }
    }
    if (waited) {
        logMessage(kSource, 10, "%s: finished...", kFn);
    } else {
        logMessage(kSource, 10, "%s: finished..., no events in queue", kFn);
    }
}

void WKEventService::recover() {
    logMessage(kSource, 8, "%s: Entered...", " WKEventService::recover()");
    m_eventStorage.replay();
    logMessage(kSource, 8, "WKEventService::recover(): Finished...");
}
