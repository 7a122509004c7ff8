#pragma once

#include <string>

// The one order in which the engine's locks are taken, outermost first, and the
// Debug-build check that holds every thread to it. A lock gets its rank when it
// is made; a thread may take a lock only when it holds no lock of a higher
// rank. Locks of one rank may nest (their owners order them among themselves),
// and an unranked lock is never checked: the counted objects' own locks, the
// logger's, and the switchboard's delivery locks, under which handlers run and
// take whatever they need.
//
// Release builds keep the ranks but compile the bookkeeping out.
class LockRank final {
  public:
    enum Rank : int {
        kUnranked = 0,
        // The flow manager, the scheduler, the instance manager.
        kManager = 100,
        // Controllers by nesting depth, with each flow array's lock between its
        // parent's controller and its elements' controllers: see controller().
        kController = 200,
        // A flow array's listener list, then the class-wide list of arrays
        // that wait for an element to complete: each taken inside an array
        // lock, never while the other is held, and before the generators'.
        kFlowArrayListeners = 490,
        kFlowArrayRegistry = 495,
        kGenerator = 500,
        // A dependency generator's proxy list, book and latch files: taken
        // inside its registrations' lock, never the other way round.
        kGeneratorProxies = 505,
        kHandlerManager = 510,
        // Generators publish and handler managers subscribe under their own locks.
        kSwitchboard = 520,
        kEventQueue = 530,
        kJobInstance = 600,
        kDefinition = 610,
        kInstanceData = 620,
        // The calendar layer: one replacement of a calendar at a time, then
        // the cache's calendar lock, always before the expression library's
        // lock (a parse looks sub-calendars up under both), then the cache's
        // index and look-up stack locks. Calendar files lock at kStorage.
        kCalendarReplace = 635,
        kCalendarCache = 640,
        kCalendarLibrary = 650,
        kCalendarLookup = 660,
        // Storage per-id locks and the event log: nothing is taken after them
        // but a storage's directory lock.
        kStorage = 700,
        // Around one system call that changes a storage's folders (a file
        // made, renamed, linked or removed), and nothing else.
        kStorageDirectory = 710,
    };

    // The rank of the controller of an instance nested depth levels below a
    // top-level instance (depth 0), and of a flow array lock held inside it.
    static constexpr int controller(int depth) {
        return kController + 2 * (depth < 0 ? 0 : (depth > 140 ? 140 : depth));
    }
    static constexpr int flowArray(int depth) { return controller(depth) + 1; }

    // Whether this build checks the order at all.
    static constexpr bool enabled() {
#ifdef NDEBUG
        return false;
#else
        return true;
#endif
    }

    // A blocking acquisition of a ranked lock by the calling thread: reported
    // when the thread holds a lock of a higher rank; recorded either way.
    static void acquire(int rank, const void* lock);
    // A lock taken without waiting (a try-lock cannot deadlock): recorded only.
    static void acquired(int rank, const void* lock);
    static void release(int rank, const void* lock);
    // The highest rank the calling thread holds, kUnranked when none.
    static int highestHeld();

    // Logs the text at level 3 and hands it to the handler: by default a Debug
    // build writes it to standard error and aborts, a Release build goes on.
    static void report(const std::string& text);
    using Handler = void (*)(const std::string& text);
    // Tests install a handler that records the report; none restores the
    // default. Returns the handler it replaces.
    static Handler setHandler(Handler handler);
};
