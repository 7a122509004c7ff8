#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDiskSpace.h"
#include "daemon/WKSnapshotable.h"

class WKArchive;
class WKEvent;

// The daemon's own event log: QN_WORK_DIR "/events/qn.events", one text archive
// to which the switchboard appends every event it delivers once recovery is
// over, so that the next start can deliver them again. Each record is an event
// object followed by the text "E_O_RECORD", written through an archive of its
// own. A committed snapshot moves the log to ".bak": the log always holds what
// happened since the last complete snapshot.
//
// Some events only the log keeps (a rerun that waits for its delay): they
// must start the log that follows a snapshot. The prepare step writes them
// to ".new" beside the log, and the commit moves the log to ".bak" and
// ".new" into its place. A start after a crash finds the move in one of
// these states, and the snapshot's markers tell it to abort (".new" goes,
// the log stays whole) or to commit again (the move is finished from where
// it stopped; with no ".new" left it was done).
//
// The switchboard owns the one instance; its publishing threads append side
// by side, serialised by the append lock, which the snapshot commit also holds
// so that no record is split between the moved log and the new one.
//
// The log stays open between records: opening it, reading its first line and
// closing it again cost more than the record itself, several times per job.
// Every record is handed to the system before logEvent returns, as a close
// would, so a crash of the daemon loses nothing an append reported. The open
// file is tied to the path's identity: a commit closes it before the move,
// and a log moved or removed by anyone else is noticed at the next append,
// which then opens the file the path names.
class WKEventStorage final : public WKSnapshotable {
  public:
    // Makes the events directory (the work directory must exist). Throws
    // WKStorageException 6001 when QN_WORK_DIR is not configured, 6113 when
    // the directory cannot be made.
    WKEventStorage();
    ~WKEventStorage() override;
    WKEventStorage(const WKEventStorage&) = delete;
    WKEventStorage& operator=(const WKEventStorage&) = delete;

    std::string getName() const override;
    // Waits until the switchboard has delivered every pending event, then
    // writes the carried events (see addCarryOver) to ".new". Throws the
    // archive's WKStorageException when ".new" cannot be written.
    void doPrepare() override;
    // Moves the log to ".bak" and ".new" into its place (with nothing
    // carried, no log follows); nothing without ".new". WKStorageException
    // 6001 when a rename fails.
    void doCommit() override;
    // ".new" goes; the log is untouched.
    void doAbort() override;

    // Appends one record. Throws the archive's WKStorageException when the log
    // cannot be opened or written; the log is then cut back to its length
    // before the call, so that no partial record stays behind.
    void logEvent(const Ref<WKEvent>& event);
    // Appends the records of several events, in order, handed to the system
    // in one write: a publish of many events pays one append, not one each.
    // A failure cuts the log back to its length before the call (none of
    // them stays) and throws as logEvent does.
    void logEvents(const std::vector<Ref<WKEvent>>& events);
    // The switchboard's append, which a full disk does not stop: the events
    // go to the log after any held before them; when the log cannot be
    // written they are held in memory, in order, and written before the
    // next ones once there is room again (see WKRepeatedFailure). True when everything reached the
    // log. Throws the archive's WKStorageException once more than kMostHeld events are held: the
    // daemon cannot go on without losing them.
    [[nodiscard]] bool logOrHold(const std::vector<Ref<WKEvent>>& events);
    // Writes the events held, when their pause is over; true when none is
    // held any more. Never throws.
    [[nodiscard]] bool writeHeld();
    static constexpr size_t kMostHeld = 50000;
    // The same for an event that only the log keeps (see addCarryOver):
    // while a move of the log is prepared, ".new" gets the record too, so
    // that it starts the next log whatever the carry-over sources said.
    void logCarriedEvent(const Ref<WKEvent>& event);
    // Publishes every logged event again, in file order, through the
    // switchboard; never throws.
    void replay();
    // When the log that replay reads was begun (its first line's time), 0
    // without a log: what the daemon did since then, a restart may do again.
    int64_t getLogStartTime() const;
    // A source of events that only the log keeps and that must outlive a
    // commit (a rerun waiting for its delay): a prepare asks each source,
    // without the append lock, and its events start the next log. Added
    // while the daemon starts, before any snapshot.
    using CarryOver = std::function<std::list<Ref<WKEvent>>()>;
    void addCarryOver(CarryOver source);
    // For tests: told each step of a snapshot's move of the log as it is
    // done ("prepared": ".new" written; "moved": the log is ".bak";
    // "started": ".new" is the log), with the append lock held.
    using MoveObserver = std::function<void(const char* step)>;
    void setMoveObserver(MoveObserver observer);

    const std::string& getLogPath() const { return m_logPath; }

  private:
    void _createDir();
    void _readLogFile();
    // The open log for the next record: the one held while the path still
    // names it, else the file the path names now (made when missing). Throws
    // the archive's WKStorageException. Under the append lock.
    WKArchive& _openLog();
    void _closeLog();
    // Writes one record through the archive; the caller cuts the file back
    // when it throws.
    static void _writeRecord(WKArchive& log, const Ref<WKEvent>& event);
    // The record in the archive, not yet handed to the system.
    static void _putRecord(WKArchive& log, const Ref<WKEvent>& event);
    // Appends one record to ".new" (made when missing); false after logging
    // when it cannot. Under the append lock.
    bool _appendToNext(const Ref<WKEvent>& event);
    void _observe(const char* step);

    // Recursive, as every Mutex; last in the lock order.
    Mutex m_lock{LockRank::kStorage};
    std::string m_eventsDir;
    std::string m_logPath;
    // The next log, made by a prepare; while it is, carried events go to it
    // as well.
    std::string m_nextPath;
    bool m_movePrepared = false;
    std::vector<CarryOver> m_carryOvers;
    MoveObserver m_moveObserver;
    // The log held open between records, and the identity of its file.
    std::unique_ptr<WKArchive> m_log;
    dev_t m_logDevice = 0;
    ino_t m_logInode = 0;
    // Told by the kernel when the open log is moved, replaced or removed, so
    // that a record costs no look-up of the path; -1: the path is looked up
    // for every record instead.
    int m_logWatch = -1;
    // Whether the log may no longer be the file the path names.
    bool _logMayHaveMoved();
    // Writes the held events now; false (logged once a minute) when the log
    // cannot be written. Under the append lock.
    bool _writeHeld();

    // The events that could not reach the log yet, oldest first, and the
    // failures of their writes.
    std::vector<Ref<WKEvent>> m_held;
    WKRepeatedFailure m_heldFailure;
};
