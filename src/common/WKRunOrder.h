#pragma once

#include <cstdint>

// The daemon's order of what happens: every event and every new run of an
// instance or of a job takes the next mark, and a mark taken later is
// greater, however many fall in one second. An event whose mark is below the
// one a run began at happened before that run, and belongs to an earlier
// one: a rerun made in the second of the end it replaces is told from it.
//
// The marks go on from the real clock's microseconds and from every mark the
// daemon reads back (its event log, its instances' files), so that they keep
// growing across restarts. 0 is no mark: what earlier releases stored.
class WKRunOrder {
  public:
    WKRunOrder() = delete;

    // The next mark, greater than every one taken or seen before.
    static int64_t next();
    // The mark of what begins now: the next one, except while this thread
    // applies an event (see Applying), where it is that event's. A run the
    // event begins again then takes the event's place, before every event
    // made after it, even those queued before it was applied (read back from
    // the event log, or read in one go from a batch log), and after those
    // of the run it replaces.
    static int64_t now();
    // A mark read back: the next ones come after it.
    static void observe(int64_t mark);
    // Whether something marked `mark` happened before the run that began at
    // `runBegan`; false when either is unknown.
    static bool before(int64_t mark, int64_t runBegan) {
        return mark > 0 && runBegan > 0 && mark < runBegan;
    }

    // While it lives, this thread applies the event of the mark (0: of no
    // mark, which leaves now() at the next mark); an event applied within
    // the application of another stands where the outer one does.
    class Applying {
      public:
        explicit Applying(int64_t mark);
        ~Applying();
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

      private:
        int64_t m_outer;
    };
};
