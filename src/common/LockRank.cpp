#include "common/LockRank.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/logMessage.h"

namespace {

struct Held {
    int rank;
    const void* lock;
};

std::atomic<LockRank::Handler> g_handler{nullptr};

#ifndef NDEBUG
// The ranked locks this thread holds, in the order it took them. A thread
// holds a handful at most, so a walk over them is cheaper than any index.
std::vector<Held>& heldLocks() {
    thread_local std::vector<Held> held;
    return held;
}
#endif

}  // namespace

void LockRank::acquire(int rank, const void* lock) {
#ifndef NDEBUG
    if (rank == kUnranked) {
        return;
    }
    int highest = highestHeld();
    if (highest > rank) {
        report("lock of rank " + std::to_string(rank) + " taken while holding a lock of rank " +
               std::to_string(highest));
    }
    heldLocks().push_back({rank, lock});
#else
    (void)rank;
    (void)lock;
#endif
}

void LockRank::acquired(int rank, const void* lock) {
#ifndef NDEBUG
    if (rank != kUnranked) {
        heldLocks().push_back({rank, lock});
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
    std::vector<Held>& held = heldLocks();
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->lock == lock) {
            held.erase(std::next(it).base());
            return;
        }
    }
#else
    (void)rank;
    (void)lock;
#endif
}

int LockRank::highestHeld() {
    int highest = kUnranked;
#ifndef NDEBUG
    for (const Held& entry : heldLocks()) {
        if (entry.rank > highest) {
            highest = entry.rank;
        }
    }
#endif
    return highest;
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
