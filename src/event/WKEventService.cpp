#include "event/WKEventService.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKRuntimeClass.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKFilter.h"
#include "event/WKGenFilter.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

namespace {

const char* const kSource = "WKEventService";
constexpr long kStatisticsLine = 10000;
// Batches a worker delivers to one subscriber in a row before it lets another
// worker take the subscriber's further events.
constexpr int kBatchesInARow = 64;
// Threads that let the subscriptions go at shutdown.
constexpr size_t kReleasers = 8;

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

std::string definitionText(const Ref<WKEventDef>& eventDef) {
    std::string text;
    if (eventDef != nullptr) {
        eventDef->getDefinition(text);
    }
    return text;
}

std::string definitionText(const Ref<WKFilter>& filter) {
    return definitionText(filter != nullptr ? filter->getEventDef() : Ref<WKEventDef>());
}

}  // namespace

// The shared hold of the switchboard lock; a thread already inside one (a
// filter that publishes) does not ask again, which could wait behind a writer
// that waits for this very thread. The outermost section counts as one walk:
// the last walk to end frees the subscriptions detached meanwhile, after
// letting go of the lock (they may hold the last reference to a subscriber).
class WKEventService::ReadSection final {
  public:
    explicit ReadSection(WKEventService& service) : m_service(service) {
        if (t_readDepth++ == 0) {
            m_service.m_switchboardLock.readLock();
            m_service.m_walkers.fetch_add(1);
        }
    }
    ~ReadSection() {
        if (--t_readDepth == 0) {
            Graveyard released;
            if (m_service.m_walkers.fetch_sub(1) == 1 && m_service.m_anyDeferred.load()) {
                std::lock_guard<std::mutex> lock(m_service.m_deferredLock);
                // A walk begun since may already be inside a filter of one of
                // them: only with none left are they out of every hand.
                if (m_service.m_walkers.load() == 0) {
                    released.swap(m_service.m_deferred);
                    m_service.m_anyDeferred.store(false);
                }
            }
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
    std::list<Ref<EventQueue>> ready;
    Graveyard deferred;
    {
        WriteSection section(*service, "WKEventService::cleanup", nullptr);
        subscriptions.swap(service->m_switchboard);
        queues.swap(service->m_mQueues);
        for (const Ref<EventQueue>& queue : service->m_ready) {
            queue->m_ready = false;
        }
        ready.swap(service->m_ready);
        service->m_mSubscriptions.clear();
        service->m_mSubscribers.clear();
        service->m_lastBook = nullptr;
        ++service->m_changes;
        std::lock_guard<std::mutex> lock(service->m_deferredLock);
        deferred.swap(service->m_deferred);
        service->m_anyDeferred.store(false);
    }
    // A daemon holds a group for every active instance, each a few small
    // blocks: they go several at once.
    std::vector<EventMap> groups;
    groups.reserve(subscriptions.size());
    for (auto& group : subscriptions) {
        groups.push_back(std::move(group.second));
    }
    subscriptions.clear();
    releaseSideBySide(groups, kReleasers);
    queues.clear();
    ready.clear();
    deferred.clear();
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
    if (WKSettings::QN_EVENTSWITCH_THREAD_COUNT.read(configured)) {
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
    return addSubscription(eventClass, filter, Ref<WKEventDef>(), subscriber);
}

int WKEventService::subscribeDefinition(const WKRuntimeClass* eventClass,
                                        const Ref<WKEventDef>& definition,
                                        const Ref<WKSubscriber>& subscriber) {
    if (definition == nullptr) {
        // A generic filter on no definition accepts nothing.
        return addSubscription(eventClass, Ref<WKFilter>(new WKGenFilter(definition)),
                               Ref<WKEventDef>(), subscriber);
    }
    return addSubscription(eventClass, Ref<WKFilter>(), definition, subscriber);
}

int WKEventService::addSubscription(const WKRuntimeClass* eventClass, const Ref<WKFilter>& filter,
                                    const Ref<WKEventDef>& definition,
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
        Ref<WKEventDef> eventDef = definition;
        if (definition != nullptr) {
            named = definition->getMatchName(name);
        } else if (filter != nullptr) {
            named = filter->getIndexName(name);
            eventDef = filter->getEventDef();
        }
        // Only a keyed subscription is held against its definition's instance:
        // an unkeyed one (the flow manager's, for any flow, whose definition
        // names no flow) has nothing to check, and its empty name no instance.
        if (key != 0 && eventDef != nullptr) {
            const int64_t instance = eventDef->getInstanceId();
            if (instance != key) {
                WKI18NMsg msg(26106, 3);
                msg << static_cast<long>(key) << static_cast<long>(instance);
                logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            }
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
        auto entry = std::make_unique<Entry>();
        entry->m_pSubscriber = subscriber;
        subscriber->m_subscriptionCount.fetch_add(1);
        entry->m_pFilter = filter;
        entry->m_pDefinition = definition;
        entry->m_id = m_nextSubscriptionId;
        auto [place, madeClass] = m_switchboard[key].try_emplace(eventClass->m_className);
        ClassSubscriptions& subscriptions = place->second;
        if (madeClass) {
            subscriptions.m_key = key;
            subscriptions.m_className = &place->first;
        }
        size_t classIndex = 0;
        while (classIndex < subscriptions.m_classes.size() &&
               subscriptions.m_classes[classIndex] != eventClass) {
            ++classIndex;
        }
        if (classIndex == subscriptions.m_classes.size()) {
            subscriptions.m_classes.push_back(eventClass);
        }
        entry->m_classIndex = static_cast<uint32_t>(classIndex);
        Chain* chain = &subscriptions.m_unnamed;
        if (named) {
            auto [byName, madeChain] = subscriptions.m_byName.try_emplace(name);
            chain = &byName->second;
            if (madeChain) {
                chain->m_owner = &subscriptions;
                chain->m_name = &byName->first;
            }
        }
        // An instance's subscriptions come one after another: the book of
        // the last subscriber is at hand without a search of every
        // subscriber's.
        if (m_lastBook == nullptr || m_lastBook->first != subscriber.get()) {
            m_lastBook = &*m_mSubscribers.try_emplace(subscriber.get()).first;
        }
        SubscriberBook& book = m_lastBook->second;
        int& keyCount = book.m_keys[key];
        m_mSubscriptions.insert(entry.get());
        // Nothing below throws.
        if (book.m_subscriptions == 0) {
            book.m_life = m_nextLife++;
        }
        Entry* made = entry.release();
        append(*chain, made);
        made->m_ownNext = book.m_first;
        if (book.m_first != nullptr) {
            book.m_first->m_ownPrev = made;
        }
        book.m_first = made;
        ++subscriptions.m_count;
        ++book.m_subscriptions;
        ++keyCount;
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

void WKEventService::forgetBook(SubscriberBooks::iterator book) {
    if (m_lastBook == &*book) {
        m_lastBook = nullptr;
    }
    m_mSubscribers.erase(book);
}

bool WKEventService::unsubscribe(int subscriptionId) {
    static const char* const kFn = "WKEventService::unsubscribe";
    static const char* const kWith = "WKEventService::unsubscribe with subscriptionID";
    Graveyard graveyard;
    {
        WriteSection section(*this, kFn, nullptr);
        Entry* target = m_mSubscriptions.find(subscriptionId);
        if (target == nullptr) {
            logMessage(kSource, 7,
                       "%s: subscription id <%d> is not a valid entry in the switchboard", kFn,
                       subscriptionId);
            return false;
        }
        const WKSubscriber* subscriber = target->m_pSubscriber.get();
        std::string who = target->m_pSubscriber->getClassName();
        ClassSubscriptions& subscriptions = *target->m_chain->m_owner;
        const std::string& className = *subscriptions.m_className;
        const int64_t key = subscriptions.m_key;
        auto group = m_switchboard.find(key);
        logMessage(kSource, 7, "%s: BEFORE: eventMap for <%s>: <%d> entries.", kWith, who.c_str(),
                   group != m_switchboard.end() ? static_cast<int>(group->second.size()) : 0);
        logMessage(kSource, 7, "%s: got sub item list for <%s>", kWith, className.c_str());
        logMessage(kSource, 7,
                   "%s: there are <%d> subscriptions for <%s>, subscription id is <%d> ", kWith,
                   static_cast<int>(subscriptions.m_count), className.c_str(), subscriptionId);
        logMessage(kSource, 7, "%s: deleting <%d>", kWith, subscriptionId);
        auto book = m_mSubscribers.find(subscriber);
        graveyard.push_back(detach(target, book != m_mSubscribers.end() ? &book->second : nullptr));
        if (subscriptions.m_count == 0) {
            logMessage(kSource, 7, "%s: successfully delete all of <%s> ", kWith,
                       className.c_str());
            dropIfEmpty(subscriptions);
            group = m_switchboard.find(key);
            if (group == m_switchboard.end()) {
                logMessage(kSource, 7, "%s: eventMap for <%s> is empty.", kWith, who.c_str());
            } else {
                logMessage(kSource, 7, "%s: AFTER: eventMap for <%s>:<%d> entries.", kWith,
                           who.c_str(), static_cast<int>(group->second.size()));
            }
        } else {
            logMessage(kSource, 7, "%s: <%s> still has <%d> entried", kWith, className.c_str(),
                       static_cast<int>(subscriptions.m_count));
            logMessage(kSource, 7, "%s: AFTER: eventMap for <%s>:<%d> entries.", kWith, who.c_str(),
                       static_cast<int>(group->second.size()));
        }
        if (book != m_mSubscribers.end()) {
            if (--book->second.m_keys[key] <= 0) {
                book->second.m_keys.erase(key);
            }
            if (--book->second.m_subscriptions <= 0) {
                forgetBook(book);
            }
        }
        ++m_changes;
        bury(graveyard);
    }
    // The entry goes with no lock held: it may hold the last reference to
    // its subscriber.
    return true;
}

bool WKEventService::unsubscribe(const Ref<WKSubscriber>& subscriber) {
    if (subscriber == nullptr) {
        return false;
    }
    return unsubscribe(std::vector<Ref<WKSubscriber>>{subscriber}) > 0;
}

size_t WKEventService::unsubscribe(const std::vector<Ref<WKSubscriber>>& subscribers) {
    static const char* const kFn = "WKEventService::unsubscribe";
    logMessage(kSource, 8, "%s: Entered: thread <%d> .", kFn, threadId());
    // What the log lines name, asked before the hold: a subscriber may take
    // locks of its own to answer.
    std::vector<Leaving> leaving;
    leaving.reserve(subscribers.size());
    for (const Ref<WKSubscriber>& subscriber : subscribers) {
        if (subscriber != nullptr) {
            leaving.push_back(
                {subscriber.get(), subscriber->getClassName(), subscriber->getSubscriptionKey()});
        }
    }
    size_t removed = 0;
    Graveyard graveyard;
    std::vector<Ref<EventQueue>> queues;
    std::list<Ref<WKEvent>> dropped;
    {
        WriteSection section(*this, kFn, nullptr);
        for (const Leaving& one : leaving) {
            if (detachSubscriber(one, graveyard, queues, dropped)) {
                ++removed;
            }
        }
        ++m_changes;
        bury(graveyard);
    }
    // The entries, queues and events go with no lock held: they may hold the
    // last reference to a subscriber.
    logMessage(kSource, 8, "%s: Finished: thread <%d> .", kFn, threadId());
    return removed;
}

bool WKEventService::detachSubscriber(const Leaving& leaving, Graveyard& graveyard,
                                      std::vector<Ref<EventQueue>>& queues,
                                      std::list<Ref<WKEvent>>& dropped) {
    static const char* const kFn = "WKEventService::unsubscribe";
    static const char* const kWith = "WKEventService::unsubscribe with subscr";
    const WKSubscriber* target = leaving.subscriber;
    const std::string& who = leaving.className;
    bool removed = false;
    // Its own subscriptions only, from its book: a walk of every entry of
    // its groups made letting go of each flow array element cost the
    // whole array.
    std::vector<Entry*> theirs;
    auto book = m_mSubscribers.find(target);
    if (book != m_mSubscribers.end()) {
        for (Entry* entry = book->second.m_first; entry != nullptr; entry = entry->m_ownNext) {
            theirs.push_back(entry);
        }
        forgetBook(book);
    } else {
        logMessage(kSource, 7, "%s: no subscription of <%s> with key <%ld>", kWith, who.c_str(),
                   static_cast<long>(leaving.key));
    }
    std::sort(theirs.begin(), theirs.end(),
              [](const Entry* a, const Entry* b) { return a->m_id < b->m_id; });
    std::vector<ClassSubscriptions*> emptied;
    for (Entry* entry : theirs) {
        ClassSubscriptions& subscriptions = *entry->m_chain->m_owner;
        logMessage(kSource, 7, "%s: removing <%d> of classname <%s>", kWith, entry->m_id,
                   subscriptions.m_className->c_str());
        graveyard.push_back(detach(entry, nullptr));
        removed = true;
        if (subscriptions.m_count == 0) {
            logMessage(kSource, 7, "%s: successfully delete all of <%s> ", kWith,
                       subscriptions.m_className->c_str());
            emptied.push_back(&subscriptions);
        }
    }
    for (ClassSubscriptions* subscriptions : emptied) {
        dropIfEmpty(*subscriptions);
    }

    auto found = m_mQueues.find(target);
    if (found != m_mQueues.end()) {
        Ref<EventQueue> queue = found->second;
        long count = static_cast<long>(queue->m_events.size());
        dropped.splice(dropped.end(), queue->m_events);
        logMessage(kSource, 7, "%s: erasing event queue for <%s>", kFn, who.c_str());
        leaveReady(*queue);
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
        queues.push_back(std::move(queue));
    } else {
        logMessage(kSource, 7, "%s: no event queue for <%s>", kFn, who.c_str());
    }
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
                std::vector<const Entry*> theirs;
                auto gather = [&](const Chain& chain) {
                    for (const Entry* entry = chain.m_head; entry != nullptr;
                         entry = entry->m_next) {
                        if (entry->m_pSubscriber == subscriber) {
                            theirs.push_back(entry);
                        }
                    }
                };
                gather(list.second.m_unnamed);
                for (const auto& named : list.second.m_byName) {
                    gather(named.second);
                }
                std::sort(theirs.begin(), theirs.end(),
                          [](const Entry* a, const Entry* b) { return a->m_id < b->m_id; });
                for (const Entry* entry : theirs) {
                    items.push_back(copyOf(*entry));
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
        std::map<int64_t, std::map<std::string, const ClassSubscriptions*>> sorted;
        for (const auto& group : m_switchboard) {
            for (const auto& list : group.second) {
                sorted[group.first][list.first] = &list.second;
            }
        }
        for (const auto& group : sorted) {
            for (const auto& list : group.second) {
                logMessage(kSource, 7, "ID <%ld> ClassName <%s>, Subscriptions <%d>",
                           static_cast<long>(group.first), list.first.c_str(),
                           static_cast<int>(list.second->m_count));
                // In the order they were made.
                std::vector<const Entry*> items;
                for (const Entry* entry = list.second->m_unnamed.m_head; entry != nullptr;
                     entry = entry->m_next) {
                    items.push_back(entry);
                }
                for (const auto& named : list.second->m_byName) {
                    for (const Entry* entry = named.second.m_head; entry != nullptr;
                         entry = entry->m_next) {
                        items.push_back(entry);
                    }
                }
                std::sort(items.begin(), items.end(),
                          [](const Entry* a, const Entry* b) { return a->m_id < b->m_id; });
                for (const Entry* item : items) {
                    logMessage(kSource, 7, "subscriber <%s>, eventdef <%s>",
                               item->m_pSubscriber->getClassName().c_str(),
                               item->m_pDefinition != nullptr
                                   ? definitionText(item->m_pDefinition).c_str()
                                   : definitionText(item->m_pFilter).c_str());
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

bool WKEventService::publish(const std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKEventService::publish";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    if (WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_SHUTDOWN) {
        logMessage(kSource, 8,
                   "%s: Snapshot Service failed to intialize or system shutdown in progress. "
                   "Cannot publish new events.",
                   kFn);
        logMessage(kSource, 8, "%s: Finished...", kFn);
        return false;
    }
    DeliveryMap delivery;
    bool kept = true;
    {
        ReadSection section(*this);
        logMessage(kSource, 9, "%s: <%d> permission to read the switchboard", kFn, threadId());
        // The matched events reach the log together, before any is queued.
        std::vector<Ref<WKEvent>> toLog;
        for (const Ref<WKEvent>& event : events) {
            match(event, delivery, toLog);
        }
        kept = logMatched(toLog);
        logMessage(kSource, 9, "%s: <%d> relinquishing right to read switchboard", kFn, threadId());
    }
    queueDeliveries(delivery);
    logMessage(kSource, 8, "%s: Finished...", kFn);
    return kept;
}

bool WKEventService::logMatched(const std::vector<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKEventService::publish";
    if (events.empty()) {
        return true;
    }
    try {
        // While the disk is full the events wait in memory for room, in
        // order, and still reach their subscribers; who must not move past
        // them before they are logged asks eventsLogged.
        (void)m_eventStorage.logOrHold(events);
        return true;
    } catch (const WKStorageException&) {
        // Too many events wait for room: without its log the daemon cannot
        // keep its promise after a restart. It stops, but these events still
        // reach their subscribers.
        WKI18NMsg msg(26105, 3);
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        if (mydaemon != nullptr) {
            mydaemon->setExitStatus(7);
            mydaemon->stop();
        }
        return false;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const WKException& e) {
        e.log();
    } catch (const std::exception& e) {
        logMessage(kSource, 7, "%s: logging events failed: %s", kFn, e.what());
    } catch (...) {
        logMessage(kSource, 7, "%s: logging events failed", kFn);
    }
    // Any other failure was only logged, as matching failures are.
    return true;
}

void WKEventService::match(const Ref<WKEvent>& event, DeliveryMap& delivery,
                           std::vector<Ref<WKEvent>>& toLog) {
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
        keys.m_definition = eventDef.get();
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
            toLog.push_back(event);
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

WKEventService::ClassSubscriptions::~ClassSubscriptions() {
    auto release = [](Chain& chain) {
        Entry* entry = chain.m_head;
        while (entry != nullptr) {
            Entry* next = entry->m_next;
            delete entry;
            entry = next;
        }
        chain.m_head = chain.m_tail = nullptr;
    };
    release(m_unnamed);
    for (auto& named : m_byName) {
        release(named.second);
    }
}

void WKEventService::append(Chain& chain, Entry* entry) {
    entry->m_chain = &chain;
    entry->m_next = nullptr;
    entry->m_prev = chain.m_tail;
    if (chain.m_tail != nullptr) {
        chain.m_tail->m_next = entry;
    } else {
        chain.m_head = entry;
    }
    chain.m_tail = entry;
}

WKEventService::SubItem WKEventService::copyOf(const Entry& entry) const {
    const Chain& chain = *entry.m_chain;
    const ClassSubscriptions& subscriptions = *chain.m_owner;
    SubItem item;
    item.m_id = entry.m_id;
    item.m_key = subscriptions.m_key;
    auto book = m_mSubscribers.find(entry.m_pSubscriber.get());
    item.m_life = book != m_mSubscribers.end() ? book->second.m_life : 0;
    item.m_pSubscriber = entry.m_pSubscriber;
    item.m_pFilter = entry.m_pDefinition != nullptr
                         ? Ref<WKFilter>(new WKGenFilter(entry.m_pDefinition))
                         : entry.m_pFilter;
    item.m_pEventClass = subscriptions.m_classes[entry.m_classIndex];
    item.m_named = chain.m_name != nullptr;
    if (item.m_named) {
        item.m_name = *chain.m_name;
    }
    return item;
}

std::unique_ptr<WKEventService::Entry> WKEventService::detach(Entry* entry, SubscriberBook* book) {
    if (book != nullptr) {
        (entry->m_ownPrev != nullptr ? entry->m_ownPrev->m_ownNext : book->m_first) =
            entry->m_ownNext;
        if (entry->m_ownNext != nullptr) {
            entry->m_ownNext->m_ownPrev = entry->m_ownPrev;
        }
    }
    Chain& chain = *entry->m_chain;
    (entry->m_prev != nullptr ? entry->m_prev->m_next : chain.m_head) = entry->m_next;
    (entry->m_next != nullptr ? entry->m_next->m_prev : chain.m_tail) = entry->m_prev;
    // The entry keeps its own links: a walk inside its filter finds its place
    // again by id, never through them.
    ClassSubscriptions& subscriptions = *chain.m_owner;
    --subscriptions.m_count;
    entry->m_pSubscriber->m_subscriptionCount.fetch_sub(1);
    if (chain.m_name != nullptr && chain.m_head == nullptr) {
        subscriptions.m_byName.erase(subscriptions.m_byName.find(*chain.m_name));
    }
    m_mSubscriptions.erase(entry->m_id);
    return std::unique_ptr<Entry>(entry);
}

void WKEventService::dropIfEmpty(ClassSubscriptions& subscriptions) {
    if (subscriptions.m_count != 0) {
        return;
    }
    auto group = m_switchboard.find(subscriptions.m_key);
    if (group == m_switchboard.end()) {
        return;
    }
    group->second.erase(*subscriptions.m_className);
    if (group->second.empty()) {
        m_switchboard.erase(group);
    }
}

void WKEventService::bury(Graveyard& graveyard) {
    if (graveyard.empty()) {
        return;
    }
    // Under the exclusive hold the only walks in progress are those of
    // threads that upgraded, this one included; none, and no filter can be
    // inside one of the entries: the caller drops them once the lock is
    // let go.
    if (t_readDepth == 0 && m_walkers.load() == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_deferredLock);
    for (auto& entry : graveyard) {
        m_deferred.push_back(std::move(entry));
    }
    m_anyDeferred.store(true);
    graveyard.clear();
}

// The subscriptions by id.

size_t WKEventService::IdTable::home(int id) const {
    // Fibonacci hashing of the id's run of eight: the runs of ids made one
    // after another are spread over the whole table, while the ids of one
    // run share a cache line. An instance's items are subscribed one after
    // another, and a start subscribes millions: a home of its own for each
    // id was a cache miss for each.
    const uint32_t id32 = static_cast<uint32_t>(id);
    const uint64_t run = static_cast<uint64_t>(id32 >> kRunBits) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>((run >> (m_shift + kRunBits)) << kRunBits) |
           (id32 & ((1U << kRunBits) - 1));
}

WKEventService::Entry* WKEventService::IdTable::find(int id) const {
    if (m_size == 0) {
        return nullptr;
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = home(id);; i = (i + 1) & mask) {
        Entry* entry = m_slots[i];
        if (entry == nullptr) {
            return nullptr;
        }
        if (entry->m_id == id) {
            return entry;
        }
    }
}

void WKEventService::IdTable::insert(Entry* entry) {
    // At most three quarters full, so that a search meets a free slot soon.
    if ((m_size + 1) * 4 > m_slots.size() * 3) {
        rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = home(entry->m_id);
    while (m_slots[i] != nullptr) {
        i = (i + 1) & mask;
    }
    m_slots[i] = entry;
    ++m_size;
}

void WKEventService::IdTable::erase(int id) {
    if (m_size == 0) {
        return;
    }
    const size_t mask = m_slots.size() - 1;
    size_t hole = home(id);
    while (m_slots[hole] != nullptr && m_slots[hole]->m_id != id) {
        hole = (hole + 1) & mask;
    }
    if (m_slots[hole] == nullptr) {
        return;
    }
    m_slots[hole] = nullptr;
    --m_size;
    // Moves back every later entry of the run that the hole would hide from
    // a search beginning at its home slot.
    for (size_t next = (hole + 1) & mask; m_slots[next] != nullptr; next = (next + 1) & mask) {
        const size_t want = home(m_slots[next]->m_id);
        const bool reachable =
            hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
        if (!reachable) {
            m_slots[hole] = m_slots[next];
            m_slots[next] = nullptr;
            hole = next;
        }
    }
    if (m_slots.size() > 64 && m_size * 8 < m_slots.size()) {
        try {
            rehash(m_slots.size() / 2);
        } catch (const std::bad_alloc&) {
            // The larger table stays; it is whole.
        }
    }
}

void WKEventService::IdTable::clear() {
    std::vector<Entry*>().swap(m_slots);
    m_size = 0;
    m_shift = 64;
}

void WKEventService::IdTable::rehash(size_t capacity) {
    std::vector<Entry*> slots(capacity, nullptr);
    unsigned bits = 0;
    while ((size_t{1} << bits) < capacity) {
        ++bits;
    }
    slots.swap(m_slots);
    m_shift = 64 - bits;
    const size_t mask = m_slots.size() - 1;
    for (Entry* entry : slots) {
        if (entry != nullptr) {
            size_t i = home(entry->m_id);
            while (m_slots[i] != nullptr) {
                i = (i + 1) & mask;
            }
            m_slots[i] = entry;
        }
    }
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
    auto addMatch = [&](const Entry& item) {
        Delivery& entry = delivery[item.m_pSubscriber.get()];
        if (entry.m_pSubscriber == nullptr) {
            entry.m_pSubscriber = item.m_pSubscriber;
            // The life the entry was made in: the subscriber's, as long as
            // the entry is subscribed.
            auto book = m_mSubscribers.find(item.m_pSubscriber.get());
            entry.m_life = book != m_mSubscribers.end() ? book->second.m_life : 0;
            entry.m_key = key;
        }
        entry.m_events.push_back(event);
        ++matches;
    };
    // A filter that demands an item name accepts no event of another item,
    // so only the subscriptions filed under the event's own item name and
    // those that demand none can match. The two chains are met merged in the
    // order the subscriptions were made, as one list of them all would be.
    const Entry* a = nullptr;
    const Entry* b = nullptr;
    auto place = [&](int after) {
        a = nullptr;
        if (keys.m_named) {
            auto found = subscriptions->m_byName.find(keys.m_name);
            if (found != subscriptions->m_byName.end()) {
                a = found->second.m_head;
            }
        }
        b = subscriptions->m_unnamed.m_head;
        while (a != nullptr && a->m_id <= after) {
            a = a->m_next;
        }
        while (b != nullptr && b->m_id <= after) {
            b = b->m_next;
        }
    };
    place(0);
    while (a != nullptr || b != nullptr) {
        const bool fromNamed = a != nullptr && (b == nullptr || a->m_id < b->m_id);
        const Entry& item = fromNamed ? *a : *b;
        auto advance = [&] {
            if (fromNamed) {
                a = a->m_next;
            } else {
                b = b->m_next;
            }
        };
        if (!keys.m_class->isDerivedFrom(subscriptions->m_classes[item.m_classIndex])) {
            advance();
            continue;
        }
        if (item.m_pDefinition != nullptr) {
            // The generic filter's rule, asked of the definitions directly.
            if (keys.m_definition != nullptr &&
                keys.m_definition->equals(item.m_pDefinition.get())) {
                addMatch(item);
            }
            advance();
            continue;
        }
        if (item.m_pFilter == nullptr) {
            addMatch(item);
            advance();
            continue;
        }
        // Asked without a reference of its own: should the filter unsubscribe
        // its own subscription, the entry is kept whole until this walk ends
        // (bury).
        const int id = item.m_id;
        const uint64_t changes = m_changes;
        bool accepted = item.m_pFilter->match(event);
        if (m_changes == changes) {
            if (accepted) {
                addMatch(item);
            }
            advance();
            continue;
        }
        // The filter changed the subscriptions, or a filter of another thread
        // that upgraded at the same moment did: the entry may be detached and
        // the chains changed. The chains hold their entries in the order of
        // their ids, so the walk goes on after the id.
        const Entry* still = m_mSubscriptions.find(id);
        if (accepted && still != nullptr) {
            addMatch(*still);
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
            // The worker serving this subscriber now takes these itself when
            // its batch is done (see _publish): a post would only wake
            // another worker to find the queue busy.
            if (!queue->m_delivering && makeReady(queue)) {
                ++posts;
            }
        }
    }
    // The process's CPU time is a costly call (the kernel adds up every
    // thread): asked for only when the line is written.
    if (logLevelShown(9)) {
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
    // Let go of once the queue lock is: the last hold of a queue holds its
    // subscriber, whose end may call the switchboard.
    std::vector<Ref<EventQueue>> passed;
    {
        MutexGuard guard(m_queueLock);
        logMessage(kSource, 9, "%s: <%d> locked the queue", kFn, threadId());
        while (!m_ready.empty()) {
            passed.push_back(m_ready.front());
            EventQueue& first = *passed.back();
            leaveReady(first);
            if (!first.m_delivering && !first.m_events.empty()) {
                queue = passed.back();
                break;
            }
        }
        if (queue != nullptr) {
            queue->m_delivering = true;
            takeBatch(*queue, batch);
        }
    }
    logMessage(kSource, 9, "%s: <%d> unlocked the queue", kFn, threadId());
    if (queue == nullptr) {
        logMessage(kSource, 9, "%s: no available subscriber found...", kFn);
        logMessage(kSource, 8, "%s: Finished...thread <%d>", kFn, threadId());
        return;
    }
    bool leftBehind = false;
    for (int batches = 1;; ++batches) {
        while (!batch.empty()) {
            // The worker's hold on the event goes before it counts as
            // delivered: whoever waited for the queue to drain may then end
            // what the event's last release still reaches (a calendar's
            // cache), and must not find a worker still dropping it.
            {
                Ref<WKEvent> event = batch.front();
                batch.pop_front();
                deliver(*queue, event);
            }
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
        MutexGuard guard(m_queueLock);
        // Events that reached this subscriber while it was served were not
        // announced to the other workers: this worker goes on with them, in
        // their order, with no hand-over to another thread (a chain of jobs
        // whose each end starts the next is delivered on one thread). After
        // a run of batches they go back to the pool with a post, so that
        // subscribers that keep feeding themselves cannot hold every worker.
        if (!queue->m_events.empty() && batches < kBatchesInARow && !m_stop.load()) {
            takeBatch(*queue, batch);
            continue;
        }
        queue->m_delivering = false;
        leftBehind = !queue->m_events.empty() && makeReady(queue);
        if (queue->m_unsubscribed && queue->m_events.empty()) {
            auto found = m_mQueues.find(queue->m_pSubscriber.get());
            if (found != m_mQueues.end() && found->second == queue) {
                m_mQueues.erase(found);
            }
        }
        break;
    }
    if (leftBehind) {
        sem_post(&m_work);
    }
    logMessage(kSource, 8, "%s: Finished...thread <%d>", kFn, threadId());
}

bool WKEventService::makeReady(const Ref<EventQueue>& queue) {
    if (queue->m_ready) {
        return false;
    }
    queue->m_readyAt = m_ready.insert(m_ready.end(), queue);
    queue->m_ready = true;
    return true;
}

void WKEventService::leaveReady(EventQueue& queue) {
    if (!queue.m_ready) {
        return;
    }
    queue.m_ready = false;
    // Never the queue's last hold: the caller has one.
    m_ready.erase(queue.m_readyAt);
}

void WKEventService::takeBatch(EventQueue& queue, std::list<Ref<WKEvent>>& batch) {
    static const char* const kFn = "WKEventService::_publish";
    if (queue.m_key == 0) {
        batch.splice(batch.end(), queue.m_events, queue.m_events.begin());
        logMessage(kSource, 10, "%s: process one event for subscriber 0", kFn);
    } else {
        batch.splice(batch.end(), queue.m_events);
        logMessage(kSource, 10, "%s: process event list. eventList size %d, eventQ size %d (0)",
                   kFn, static_cast<int>(batch.size()), static_cast<int>(queue.m_events.size()));
    }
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
    (void)waitForEmptyQueue(nullptr);
}

bool WKEventService::waitUntilQueueIsEmpty(std::chrono::steady_clock::time_point until) {
    return waitForEmptyQueue(&until);
}

bool WKEventService::waitForEmptyQueue(const std::chrono::steady_clock::time_point* until) {
    static const char* const kFn = "WKEventService::waitUntilQueueIsEmpty";
    if (isWorkerThread()) {
        // The worker's own batch keeps the count above 0.
        LockRank::report(std::string(kFn) + ": called by a switchboard worker");
        return true;
    }
    int held = LockRank::highestHeld();
    if (held >= LockRank::kController) {
        LockRank::report(std::string(kFn) + ": called holding a lock of rank " +
                         std::to_string(held) + ", which a handler may need");
        return true;
    }
    bool waited = false;
    bool emptied = true;
    {
        std::unique_lock<std::mutex> lock(m_pendingLock);
        if (m_pending != 0 && !m_stop.load()) {
            uint64_t seen = m_emptyTimes;
            const auto done = [&] {
                return m_pending == 0 || m_emptyTimes != seen || m_stop.load();
            };
            if (until == nullptr) {
                m_emptyCondition.wait(lock, done);
            } else {
                emptied = m_emptyCondition.wait_until(lock, *until, done);
            }
            waited = true;
        }
    }
    if (waited) {
        logMessage(kSource, 10, "%s: finished...", kFn);
    } else {
        logMessage(kSource, 10, "%s: finished..., no events in queue", kFn);
    }
    return emptied;
}

void WKEventService::recover() {
    logMessage(kSource, 8, "%s: Entered...", " WKEventService::recover()");
    m_eventStorage.replay();
    logMessage(kSource, 8, "WKEventService::recover(): Finished...");
}
