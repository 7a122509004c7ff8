#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "common/ObservableReferable.h"
#include "common/Ref.h"
#include "common/Referable.h"

namespace {

std::atomic<int> g_deletions{0};

class Counted : public Referable {
  public:
    virtual ~Counted() { g_deletions.fetch_add(1); }
    Ref<Counted> next;
};

class DerivedCounted final : public Counted {
  public:
    ~DerivedCounted() override { g_derivedDeletions.fetch_add(1); }
    static std::atomic<int> g_derivedDeletions;
};
std::atomic<int> DerivedCounted::g_derivedDeletions{0};

// Stands for the flow: deleted through its own destructor.
class Observed final : public ObservableReferable {
  public:
    ~Observed() { g_deletions.fetch_add(1); }
};

// Stands for the flow cache: holds its own reference and may drop it when told
// that only that reference is left.
class DroppingObserver final : public RefObserver {
  public:
    void update(ObservableReferable* object) override {
        ++updates;
        countSeen = object->getCount();
        if (dropOnUpdate) {
            own = nullptr;
        }
    }
    Ref<Observed> own;
    bool dropOnUpdate = true;
    int updates = 0;
    int countSeen = -1;
};

// The counts are the process's: every test counts its own deletions from
// zero, whichever tests ran before it in the same process.
class FreshCounts final : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        g_deletions = 0;
        DerivedCounted::g_derivedDeletions = 0;
    }
};
const bool kFreshCounts = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshCounts);
    return true;
}();

}  // namespace

TEST(Ref, NullRefTouchesNothing) {
    Ref<Counted> empty;
    Ref<Counted> fromNull(nullptr);
    EXPECT_EQ(empty.get(), nullptr);
    empty = fromNull;
    fromNull = nullptr;
    EXPECT_TRUE(empty == fromNull);
    EXPECT_EQ(g_deletions.load(), 0);
}

TEST(Ref, LastOfManyCopiesDeletesExactlyOnce) {
    auto* object = new Counted();
    {
        Ref<Counted> first(object);
        EXPECT_EQ(object->getCount(), 1);
        {
            Ref<Counted> copy(first);
            EXPECT_EQ(object->getCount(), 2);
            Ref<Counted> assigned;
            assigned = copy;
            EXPECT_EQ(object->getCount(), 3);
            assigned = object;  // the pointer it already holds
            assigned = assigned;
            EXPECT_EQ(object->getCount(), 3);
        }
        EXPECT_EQ(object->getCount(), 1);
        EXPECT_EQ(g_deletions.load(), 0);
    }
    EXPECT_EQ(g_deletions.load(), 1);
}

TEST(Ref, DirectUnrefNeverDeletes) {
    Counted object;
    EXPECT_EQ(object.ref(), 1);
    EXPECT_EQ(object.unref(), 0);
    EXPECT_EQ(object.unref(), -1);
    EXPECT_EQ(g_deletions.load(), 0);
    EXPECT_FALSE(object.isStatic());
}

TEST(Ref, AReferenceIsAddedOnlyWhileTheObjectHasOne) {
    Counted object;
    // Not counted yet, or its last reference already let it go.
    EXPECT_FALSE(object.refIfAlive());
    EXPECT_EQ(object.getCount(), 0);
    object.ref();
    EXPECT_TRUE(object.refIfAlive());
    EXPECT_EQ(object.getCount(), 2);
    object.unref();
    object.unref();
    EXPECT_FALSE(object.refIfAlive());
    EXPECT_EQ(g_deletions.load(), 0);
}

TEST(Ref, DeletesThroughTheVirtualDestructor) {
    { Ref<Counted> base(new DerivedCounted()); }
    EXPECT_EQ(DerivedCounted::g_derivedDeletions.load(), 1);
    EXPECT_EQ(g_deletions.load(), 1);
}

TEST(Ref, ObjectKeptAliveOnlyByTheOldOneSurvivesTheAssignment) {
    auto* head = new Counted();
    auto* tail = new Counted();
    Ref<Counted> cursor(head);
    head->next = tail;  // tail lives only through head
    cursor = head->next;
    EXPECT_EQ(g_deletions.load(), 1) << "head goes";
    EXPECT_EQ(cursor.get(), tail);
    EXPECT_EQ(tail->getCount(), 1);
    cursor = nullptr;
    EXPECT_EQ(g_deletions.load(), 2);
}

TEST(Ref, CopiesOnManyThreadsDeleteTheObjectOnce) {
    Ref<Counted> shared(new Counted());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([copy = shared]() mutable {
            for (int i = 0; i < 5000; ++i) {
                Ref<Counted> local(copy);
                Ref<Counted> other;
                other = local;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared->getCount(), 1);
    shared = nullptr;
    EXPECT_EQ(g_deletions.load(), 1);
}

TEST(ObservableReferable, ObserverDroppingTheLastOtherReferenceLeavesOneDeletion) {
    DroppingObserver cache;
    auto* flow = new Observed();
    flow->setName("flowA");
    flow->setObserver(&cache);
    cache.own = flow;
    {
        Ref<Observed> user(flow);
        EXPECT_EQ(flow->getCount(), 2);
    }
    // The user's release left only the cache's reference; the cache dropped it
    // inside the notification, and the user's release deleted the flow once.
    EXPECT_EQ(cache.updates, 1);
    EXPECT_EQ(cache.countSeen, 1);
    EXPECT_EQ(cache.own.get(), nullptr);
    EXPECT_EQ(g_deletions.load(), 1);
}

TEST(ObservableReferable, ObserverKeepingItsReferenceIsToldOnceAndFlowLives) {
    DroppingObserver cache;
    cache.dropOnUpdate = false;
    auto* flow = new Observed();
    EXPECT_EQ(flow->getName(), "");
    flow->setName("flowB");
    flow->setObserver(&cache);
    cache.own = flow;
    { Ref<Observed> user(flow); }
    EXPECT_EQ(cache.updates, 1);
    EXPECT_EQ(flow->getCount(), 1);
    EXPECT_EQ(flow->getName(), "flowB");
    EXPECT_EQ(g_deletions.load(), 0);
    EXPECT_FALSE(flow->isStatic()) << "the flag is restored after the notification";
    cache.own = nullptr;  // from 1 to 0: no notification, deleted
    EXPECT_EQ(cache.updates, 1);
    EXPECT_EQ(g_deletions.load(), 1);
}

TEST(ObservableReferable, WithoutObserverOnlyTheCountChanges) {
    auto* flow = new Observed();
    Ref<Observed> a(flow);
    Ref<Observed> b(a);
    b = nullptr;  // 2 -> 1 with no observer set
    EXPECT_EQ(flow->getCount(), 1);
    a = nullptr;
    EXPECT_EQ(g_deletions.load(), 1);
}

namespace {

// Each holder thread leaves a mark in its own slot before it drops its
// reference; the destructor, on whichever thread drops last, must see them all.
class Marked final : public Referable {
  public:
    explicit Marked(int holders) : m_marks(holders, 0) {}
    ~Marked() {
        for (int mark : m_marks) {
            if (mark != 1) {
                g_unseenMarks.fetch_add(1);
            }
        }
        g_markedDeletions.fetch_add(1);
    }
    std::vector<int> m_marks;
    static std::atomic<int> g_markedDeletions;
    static std::atomic<int> g_unseenMarks;
};
std::atomic<int> Marked::g_markedDeletions{0};
std::atomic<int> Marked::g_unseenMarks{0};

}  // namespace

TEST(Ref, LastDropOnAnyThreadDeletesOnceAndSeesEveryHoldersWrites) {
    struct Case {
        int threads;
        int objects;
    };
    for (const Case& c : {Case{2, 1}, Case{4, 64}, Case{8, 500}}) {
        Marked::g_markedDeletions = 0;
        Marked::g_unseenMarks = 0;
        std::vector<Ref<Marked>> objects;
        for (int i = 0; i < c.objects; ++i) {
            objects.push_back(new Marked(c.threads));
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([copies = objects, t, &c]() mutable {
                // Each thread lets go in its own order, so the last drop of an
                // object falls on any of them.
                for (int step = 0; step < c.objects; ++step) {
                    Ref<Marked>& held = copies[(step + t * 7) % c.objects];
                    for (int i = 0; i < 50; ++i) {
                        Ref<Marked> again(held);
                    }
                    held->m_marks[t] = 1;
                    held = nullptr;
                }
            });
        }
        objects.clear();
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(Marked::g_markedDeletions.load(), c.objects) << c.threads << " threads";
        EXPECT_EQ(Marked::g_unseenMarks.load(), 0) << c.threads << " threads";
    }
}

// The holder of a plain pointer that the object clears as it goes (a
// controller and its instance): while another thread drops the last Ref, the
// holder either gets a living reference or none, and the object goes once.
TEST(Ref, PlainPointerHolderNeverRevivesAnObjectBeingDeleted) {
    struct Registry {
        Mutex lock;
        Counted* current = nullptr;
    };
    class Registered final : public Counted {
      public:
        explicit Registered(Registry& registry) : m_registry(registry) {
            MutexGuard guard(m_registry.lock);
            m_registry.current = this;
        }
        ~Registered() override {
            MutexGuard guard(m_registry.lock);
            m_registry.current = nullptr;
        }

      private:
        Registry& m_registry;
    };
    for (int round = 0; round < 200; ++round) {
        g_deletions = 0;
        Registry registry;
        Ref<Counted> owner(new Registered(registry));
        std::atomic<bool> go{false};
        int taken = 0;
        std::thread holder([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 100; ++i) {
                Ref<Counted> held;
                {
                    MutexGuard guard(registry.lock);
                    Counted* plain = registry.current;
                    if (plain != nullptr && plain->refIfAlive()) {
                        held = plain;
                        plain->unref();
                    }
                }
                if (held != nullptr) {
                    ++taken;
                    EXPECT_GE(held->getCount(), 1);
                }
            }
        });
        go = true;
        owner = nullptr;
        holder.join();
        EXPECT_EQ(g_deletions.load(), 1) << "round " << round << ", taken " << taken;
        EXPECT_EQ(registry.current, nullptr);
    }
}
