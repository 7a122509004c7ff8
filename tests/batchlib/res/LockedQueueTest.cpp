#include "batchlib/res/lockedQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "batchlib/base/hashTable.h"

namespace {

void* tag(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

int compareTags(const void* key, const void* entry, int /*option*/) {
    auto a = reinterpret_cast<intptr_t>(key);
    auto b = reinterpret_cast<intptr_t>(entry);
    return a == b ? 0 : (a > b ? 1 : -1);
}

int g_destroyed = 0;
void countDestroyed(void* /*entry*/) {
    ++g_destroyed;
}

std::vector<intptr_t> entries(lockedQueue* queue) {
    std::vector<intptr_t> out;
    lockedQueueForEach(
        queue,
        [](void* entry, void* user) {
            static_cast<std::vector<intptr_t>*>(user)->push_back(reinterpret_cast<intptr_t>(entry));
        },
        &out);
    return out;
}

struct RawQueue {
    lockedQueue* q = nullptr;
    explicit RawQueue(lockedQueueDestructor_ destructor = nullptr) {
        EXPECT_EQ(lockedQueueCreateRaw(&q, compareTags, destructor), 0);
    }
    ~RawQueue() { lockedQueueDestroy(q); }
};

}  // namespace

TEST(LockedQueue, NthOfOneEntryAndPopOfEmptyQueue) {
    RawQueue queue;
    void* out = tag(99);
    EXPECT_EQ(lockedQueuePop(queue.q, &out), 0);
    EXPECT_EQ(out, tag(99)) << "an empty pop leaves the out data alone";
    EXPECT_EQ(lockedQueuePopHead(queue.q), nullptr);

    ASSERT_EQ(lockedQueueAppend(tag(7), queue.q), 0);
    EXPECT_EQ(lockedQueueNth(0, queue.q), tag(7));
    EXPECT_EQ(lockedQueueNth(1, queue.q), nullptr);
    EXPECT_EQ(lockedQueueNth(-1, queue.q), nullptr);
    EXPECT_EQ(lockedQueueNth(0, nullptr), nullptr);

    EXPECT_EQ(lockedQueuePop(queue.q, &out), 1);
    EXPECT_EQ(out, tag(7));
    EXPECT_EQ(lockedQueuePop(queue.q, &out), 0);
    EXPECT_EQ(lockedQueueAppend(tag(1), nullptr), -1);
}

TEST(LockedQueue, LinkingOrderFindRemoveAndSort) {
    RawQueue queue;
    ASSERT_EQ(lockedQueueAppend(tag(2), queue.q), 0);
    ASSERT_EQ(lockedQueuePrepend(tag(1), queue.q), 0);
    ASSERT_EQ(lockedQueueAppend(tag(5), queue.q), 0);
    lockedQueueNode* loose = lockedQueueNodeNew(tag(4));
    ASSERT_EQ(lockedQueueLinkTail(loose, queue.q), 0);
    lockedQueueNode* front = lockedQueueNodeNew(tag(3));
    ASSERT_EQ(lockedQueueLinkHead(front, queue.q), 0);
    EXPECT_EQ(entries(queue.q), (std::vector<intptr_t>{3, 1, 2, 5, 4}));

    lockedQueueNode* found = lockedQueueFind(0, tag(5), queue.q);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(lockedQueueNodeData(found), tag(5));
    EXPECT_EQ(lockedQueueFind(0, tag(8), queue.q), nullptr);

    lockedQueueSort(queue.q, 0);
    EXPECT_EQ(entries(queue.q), (std::vector<intptr_t>{1, 2, 3, 4, 5}));

    lockedQueueNode* removed = lockedQueueRemoveMatch(tag(3), queue.q);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(lockedQueueNodeLinked(removed), 0) << "answered detached";
    lockedQueueFreeNode(removed, queue.q);
    EXPECT_EQ(entries(queue.q), (std::vector<intptr_t>{1, 2, 4, 5}));

    lockedQueueNode* head = lockedQueuePopHead(queue.q);
    EXPECT_EQ(lockedQueueNodeData(head), tag(1));
    lockedQueueUnlink(head);  // not linked: nothing happens
    lockedQueueFreeNode(head, nullptr);
}

TEST(LockedQueue, FindWithoutCompareAndRawQueueKeepsData) {
    lockedQueue* plain = nullptr;
    ASSERT_EQ(lockedQueueCreateRaw(&plain, nullptr, nullptr), 0);
    ASSERT_EQ(lockedQueueAppend(tag(1), plain), 0);
    EXPECT_EQ(lockedQueueFind(0, tag(1), plain), nullptr);
    EXPECT_EQ(lockedQueueRemoveMatch(tag(1), plain), nullptr);
    lockedQueueDestroy(plain);  // tag(1) is no heap pointer: freeing it would crash

    g_destroyed = 0;
    {
        RawQueue counted(countDestroyed);
        ASSERT_EQ(lockedQueueAppend(tag(1), counted.q), 0);
        ASSERT_EQ(lockedQueueAppend(tag(2), counted.q), 0);
        lockedQueueClear(counted.q);
        EXPECT_EQ(g_destroyed, 2);
        EXPECT_EQ(lockedQueueNth(0, counted.q), nullptr);
        ASSERT_EQ(lockedQueueAppend(tag(3), counted.q), 0);
    }
    EXPECT_EQ(g_destroyed, 3);

    lockedQueue* owning = nullptr;  // default destructor: free
    ASSERT_EQ(lockedQueueCreate(&owning, nullptr, nullptr), 0);
    ASSERT_EQ(lockedQueueAppend(malloc(16), owning), 0);
    lockedQueueDestroy(owning);  // the sanitizer reports a leak if free was not used
}

TEST(LockedQueue, MoveIfMovesAcceptedEntriesInOrder) {
    RawQueue source;
    RawQueue dest;
    ASSERT_EQ(lockedQueueAppend(tag(9), dest.q), 0);
    for (intptr_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(lockedQueueAppend(tag(i), source.q), 0);
    }
    lockedQueueMoveIf(dest.q, source.q, [](lockedQueueNode*, lockedQueue*) { return 0; });
    EXPECT_EQ(entries(source.q), std::vector<intptr_t>{});
    EXPECT_EQ(entries(dest.q), (std::vector<intptr_t>{9, 1, 2, 3, 4}));

    // A refused node is only unlinked and becomes the callback owner's.
    static std::vector<lockedQueueNode*> kept;
    kept.clear();
    lockedQueueMoveIf(source.q, dest.q, [](lockedQueueNode* node, lockedQueue*) {
        if (reinterpret_cast<intptr_t>(lockedQueueNodeData(node)) % 2 == 0) {
            return 0;
        }
        kept.push_back(node);
        return 1;
    });
    EXPECT_EQ(entries(source.q), (std::vector<intptr_t>{2, 4}));
    EXPECT_EQ(entries(dest.q), std::vector<intptr_t>{});
    ASSERT_EQ(kept.size(), 3u);
    for (lockedQueueNode* node : kept) {
        EXPECT_EQ(lockedQueueNodeLinked(node), 0);
        lockedQueueFreeNode(node, nullptr);
    }
}

TEST(LockedQueue, FourThreadsAppendAndPopWithoutLoss) {
    RawQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 10000;
    std::vector<std::vector<intptr_t>> popped(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_EQ(lockedQueueAppend(tag(t * kEach + i + 1), queue.q), 0);
                void* out = nullptr;
                if (lockedQueuePop(queue.q, &out) == 1) {
                    popped[t].push_back(reinterpret_cast<intptr_t>(out));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<char> seen(kThreads * kEach + 1, 0);
    size_t total = 0;
    for (auto& list : popped) {
        for (intptr_t value : list) {
            ASSERT_EQ(seen[value], 0) << value << " popped twice";
            seen[value] = 1;
            ++total;
        }
    }
    void* out = nullptr;
    while (lockedQueuePop(queue.q, &out) == 1) {
        ASSERT_EQ(seen[reinterpret_cast<intptr_t>(out)], 0);
        seen[reinterpret_cast<intptr_t>(out)] = 1;
        ++total;
    }
    EXPECT_EQ(total, size_t{kThreads * kEach});
}

TEST(LockedQueue, DestroyTabFreesTableAndEmptiesReference) {
    auto* table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    h_initTab(table, 4);
    int created = 0;
    hEnt* entry = h_addEnt_(table, "key", &created);
    ASSERT_NE(entry, nullptr);
    entry->hData = malloc(8);
    h_destroyTab_(&table);
    EXPECT_EQ(table, nullptr);
    h_destroyTab_(&table);
}
