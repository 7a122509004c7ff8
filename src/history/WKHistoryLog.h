#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Mutex.h"
#include "common/WKDiskSpace.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"

class WKHistoryFilter;

// The history log: every record is appended as one line to the current file
// "history.log." followed by its number, under QN_WORK_DIR "/history". The
// current file stays open between records; before each record the name is
// looked up again, and a file moved, removed or replaced under that name
// since the last record is let go and the name opened anew, so history files
// can still be moved between records. A restart continues the newest file.
//
// When the current file has grown older than QN_HISTORY_LIFETIME hours or
// larger than QN_HISTORY_SIZE bytes, the next file number takes over, and the
// files whose successor began more than QN_HISTORY_CLEAN_PERIOD days ago move
// to QN_HISTORY_ARCHIVE_DIR, or are removed when no archive is configured.
// That happens on the appending thread under the log's lock; there is no
// periodic task.
//
// Queries take no lock: they read the files while records are appended, and
// find the files of their time window by the first record of each, which
// is where that file's time span begins.
class WKHistoryLog final : public WKHistoryLogBase {
  public:
    // Creates the log and registers it as the one history log; an exception
    // of the constructor leaves none registered.
    static void init();
    // Writes QN_WORK_DIR "/system/server.address": the local host's short name
    // in upper case, ":" and QN_PORT. Failures to write are only logged.
    static void initServerAddress();

    ~WKHistoryLog() override;

    // Never throws: a record that cannot be written is logged and lost. A
    // record of a job's step is never stamped before the step's time.
    void logHistory(const WKHistoryRecord& record) override;
    // The records as logHistory writes each, in one write where they all
    // fit in the current file.
    void logHistoryRecords(const std::vector<WKHistoryRecord>& records) override;
    // Reads the history from the record's time on; a line equal to the
    // record's is the record, written before; it is written as often as the
    // history holds fewer than `copies` such lines.
    void logHistoryOnce(const WKHistoryRecord& record, int copies = 1) override;
    // Reads the flow and job records written since the time; each one lets a
    // record of the same item and action pass unwritten once, until
    // endReplay. The records of a job's steps are written once for each step
    // whenever they come (see _runWrittenBefore), however long before the
    // restart and however many records after: until endReplay every job
    // line since the time is held, and a step older than it reads the
    // files from its own time on.
    void beginReplay(int64_t since) override;
    void endReplay() override;
    // Throws the filter's WKHistoryException for a malformed query, and
    // WKCommonException 7 when the caller may not see the named user's records.
    void getHistory(const WKUser& user, const std::string& query, WKHistoryCursorBase& cursor,
                    bool includeArchive) override;

    const std::string& getCurrentFile() const { return m_currentFile; }
    int getCurrentIndex() const { return m_currentIndex; }
    int64_t getCurrentStartTime() const { return m_currentStartTime; }

  private:
    // What a scan of the history (and archive) directory found.
    struct FileIndex {
        int lowest = 1;
        int highest = 1;
        int lowestInHistory = 1;
        // Every number found, ascending, each once.
        std::vector<int> numbers;
    };
    // The files a time range needs: those from the first number on.
    struct ValidRange {
        FileIndex index;
        int first = 1;
    };

    WKHistoryLog();

    static void _createDir(const std::string& directory);
    static std::string _getHistoryDir();
    void _getConFigParams();
    void _getArchiveDir();
    FileIndex _getFileIndex(bool includeArchive) const;
    std::string _getHistoryFileName(int number) const;
    std::string _getArchiveFileName(int number) const;
    // The path that holds file number N: the archive's below the lowest
    // number of the history directory.
    std::string _getFileName(int lowestInHistory, int number) const;
    int64_t _getLogTime() const;
    // The time of file N's first record. Throws WKHistoryException 12102
    // when it cannot be read; with setAside the file first moves to its
    // ".err" name, unless it is the current file.
    int64_t _getLogFileTime(int lowestInHistory, int number, bool setAside) const;
    ValidRange _getValidRange(int64_t fromTime, bool includeArchive, bool setAside) const;
    // True when the query is complete: the window is passed or the cursor
    // wants no more.
    bool _queryLogFile(const std::string& path, int64_t fromTime, int64_t toTime,
                       WKHistoryFilter& filter, WKHistoryCursorBase& cursor) const;
    // Hands each record of the window to take, which says whether the read
    // is complete; true when it is (take said so, or the window is passed).
    bool _readLogFile(const std::string& path, int64_t fromTime, int64_t toTime,
                      const std::function<bool(const WKHistoryRecord::LineFields&)>& take) const;
    // What a replayed record has in common with the one written before the
    // restart: category, key, action and the batch job id of the run; empty
    // for records of other categories than flows and jobs.
    static std::string _replayIdentity(int category, std::string_view key, std::string_view action,
                                       std::string_view data);
    // Whether an identity names the batch job of its run.
    static bool _namesRun(std::string_view identity);
    // A line of a run's record: the time it was written, and the time of the
    // step it was written for; 0 while no record has claimed it (a line read
    // back from the files at a restart).
    struct RunLine {
        int64_t written = 0;
        int64_t step = 0;
    };
    // Remembers a line of the identity, the oldest beyond kMostRuns going
    // (none while a restart replays).
    void _rememberRun(const std::string& identity, RunLine line);
    void _forgetOldestRun();
    // While a restart replays, a step older than every line read back reads
    // the job lines of the files from the step's on. Under the lock.
    void _readRunsBack(int64_t step);
    // Whether the record of a run's step was written before: the same step
    // came before (its record was written, or it claimed a line), or a line
    // from before the restart that no step has claimed was written at or
    // after it. The lines of one item, action and batch job stand in the
    // order of their steps, each written after its step: such a line is this
    // step's, read again, and a step after all of them (a requeued run's next
    // start) is a new one. Otherwise the line about to be written is
    // remembered as the step's. Under the lock.
    bool _runWrittenBefore(const std::string& identity, int64_t step, int64_t written);
    // Whether the record was written before: one of a job's step as
    // _runWrittenBefore finds; one that
    // names a batch job but no step never; another while a restart replays
    // (it then counts as this one). Under the lock.
    bool _writtenBefore(const WKHistoryRecord& record);
    // Appends the record to the current file, after those waiting for room.
    // Under the lock.
    void _append(const WKHistoryRecord& record);
    // Queues the record's line behind those waiting (under the lock): a
    // record stamped no earlier than its step.
    void _queue(const WKHistoryRecord& record);
    // Writes the waiting lines to the current file, and takes the next file
    // when this one is due to end. Under the lock.
    void _flush();
    // Whether the current file ends once the waiting lines are in it (too
    // old, or too large by then as far as its size is known).
    bool _changeDue() const;
    // The first line of a file with its newline; false when there is none.
    static bool _readFirstLine(const std::string& path, std::string& line);
    // Ends a last line a crash left unfinished, so the next record starts a
    // line of its own.
    void _endUnfinishedLine() const;
    // The current file open for appending, with its size before the record:
    // the one kept open while it is still the file of its name, else the
    // name opened anew. -1 with errno when it cannot be opened.
    int _currentDescriptor(int64_t& size, bool& sized);
    // Lets the kept file go; a failed close is logged.
    void _closeCurrent();
    // Bounds the records that wait for room.
    void _keepWaiting();
    void _changeFile();
    void archiveHistoryLogs();
    void cleanupHistoryLogs();
    // The history files, below the first file still in the clean period,
    // that may leave the history directory.
    std::vector<int> _expiredFiles();

    Mutex m_mutex;
    int m_currentIndex = 1;
    std::string m_currentFile;
    int64_t m_currentStartTime = 0;
    bool m_bLimitView = false;
    // The current file kept open between records, and which file it is.
    int m_fd = -1;
    dev_t m_fdDevice = 0;
    ino_t m_fdInode = 0;
    // The current file's size after the last write, -1 when not known: its
    // size before a write (taken as its name is looked up) and what the
    // write added, so that the size is not asked for again.
    int64_t m_knownSize = -1;
    // The records that could not be written (a full disk), in order, ahead
    // of the next one: written with it once there is room. Bounded by
    // kMostWaiting bytes; the oldest go first beyond it.
    std::string m_waiting;
    static constexpr size_t kMostWaiting = 16 * 1024 * 1024;
    WKRepeatedFailure m_writeFailure;

    // While a restart replays: the identities of the records written before
    // it that name no batch job, with how many times each was written and
    // not yet replayed.
    bool m_replaying = false;
    std::unordered_map<std::string, int> m_written;
    // The job lines, read back at the start or written since for a job's
    // step, by identity, oldest first; and the identity of each line in the
    // order they came, which bounds them to the latest kMostRuns once the
    // restart's replay is over. An identity has a line or two: a vector, not
    // a deque's block each.
    std::unordered_map<std::string, std::vector<RunLine>> m_runLines;
    std::deque<std::string> m_runOrder;
    static constexpr size_t kMostRuns = 20000;
    // While a restart replays: every job line written from this time on is
    // among m_runLines (INT64_MIN: no more are read).
    int64_t m_runsFrom = INT64_MIN;

    // Set by the constructor, only read afterwards.
    std::string m_historyDir;
    std::string m_archiveDir;
    bool m_archiveEnabled = false;
    int m_lifeTime = 24;
    int m_size = 500000;
    int m_cleanPeriod = 15;
};
