#include "common/LockRank.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/logMessage.h"

namespace {

std::atomic<LockRank::Handler> g_handler{nullptr};

#ifndef NDEBUG
struct Held {
    int rank;
    const void* lock;
};

// Every rank a lock can have is below this.
constexpr int kRankSlots = 1024;
static_assert(LockRank::kStorageDirectory < kRankSlots && LockRank::flowArray(140) < kRankSlots,
              "a rank has no slot");
constexpr int kWordBits = 64;
constexpr int kWords = kRankSlots / kWordBits;

// The ranked locks this thread holds, in the order it took them, and how many
// of them it holds of each rank. Storing a large flow array holds every
// element's locks at once, thousands of them, so the highest rank is read off
// the counts' bit set instead of a walk over the list.
struct HeldLocks {
    std::vector<Held> locks;
    int counts[kRankSlots] = {};
    uint64_t present[kWords] = {};

    void add(int rank, const void* lock) {
        locks.push_back({rank, lock});
        if (counts[rank]++ == 0) {
            present[rank / kWordBits] |= uint64_t{1} << (rank % kWordBits);
        }
    }
    // A lock not found was never recorded (unranked, or taken before the
    // check knew it): nothing to take back.
    void remove(const void* lock) {
        // Locks are most often given back in the reverse order of taking them.
        const Held* const first = locks.data();
        for (const Held* entry = first + locks.size(); entry != first;) {
            --entry;
            if (entry->lock == lock) {
                const int rank = entry->rank;
                locks.erase(locks.begin() + (entry - first));
                if (--counts[rank] == 0) {
                    present[rank / kWordBits] &= ~(uint64_t{1} << (rank % kWordBits));
                }
                return;
            }
        }
    }
    int highest() const {
        for (int word = kWords - 1; word >= 0; --word) {
            if (present[word] != 0) {
                return word * kWordBits + (kWordBits - 1 - __builtin_clzll(present[word]));
            }
        }
        return LockRank::kUnranked;
    }
};

HeldLocks& heldLocks() {
    thread_local HeldLocks held;
    return held;
}

bool rankFits(int rank) {
    if (rank > LockRank::kUnranked && rank < kRankSlots) {
        return true;
    }
    LockRank::report("a lock of rank " + std::to_string(rank) + " is outside the ranks known");
    return false;
}
#endif

}  // namespace

void LockRank::acquire(int rank, const void* lock) {
#ifndef NDEBUG
    if (rank == kUnranked || !rankFits(rank)) {
        return;
    }
    int highest = highestHeld();
    if (highest > rank) {
        report("lock of rank " + std::to_string(rank) + " taken while holding a lock of rank " +
               std::to_string(highest));
    }
    heldLocks().add(rank, lock);
#else
    (void)rank;
    (void)lock;
#endif
}

void LockRank::acquired(int rank, const void* lock) {
#ifndef NDEBUG
    if (rank != kUnranked && rankFits(rank)) {
        heldLocks().add(rank, lock);
    }
#else
    (void)rank;
    (void)lock;
#endif
}

void LockRank::release(int rank, const void* lock) {
#ifndef NDEBUG
    if (rank == kUnranked) {
        return;
    }
    // Locks need not be released in the reverse order of taking them.
    heldLocks().remove(lock);
#else
    (void)rank;
    (void)lock;
#endif
}

int LockRank::highestHeld() {
#ifndef NDEBUG
    return heldLocks().highest();
#else
    return kUnranked;
#endif
}

void LockRank::report(const std::string& text) {
    logMessage("LockRank", 3, "LockRank: %s", text.c_str());
    Handler handler = g_handler.load();
    if (handler != nullptr) {
        handler(text);
        return;
    }
    if (enabled()) {
        fprintf(stderr, "LockRank: %s\n", text.c_str());
        abort();
    }
}

LockRank::Handler LockRank::setHandler(Handler handler) {
    return g_handler.exchange(handler);
}
