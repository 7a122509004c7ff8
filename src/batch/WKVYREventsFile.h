#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/WKFile.h"

struct eventRec;

// The reader of the batch system's event log for the follower: it finds the
// log's folder (VYQ_SHAREDIR, the cluster name, "logdir"), hands out one parsed
// record at a time, follows the batch system when it rolls the live file
// "vyq.events" over into the numbered files "vyq.events.<n>" (the highest the
// oldest), and keeps how far it has read in the position file
// QN_WORK_DIR "/system/vyr.events", so that a restarted daemon carries on at
// the first record it had not handled.
//
// The position names a file (-1 the live file, n rolled file n) and the byte
// offset of the next record in it. The inode numbers of the live file, of
// rolled file 1 and of the files a rollover leaves behind (".0", ".tmp") tell
// when and how often the batch system rolled the log since the last look.
//
// Used by one thread at a time (the follower, or the recovery thread before
// the follower starts); it takes no lock.
class WKVYREventsFile final {
  public:
    // How the reader waits while a rollover is in progress: a number of
    // seconds; false when the wait was cut short because the follower stops,
    // and the reader then gives up waiting.
    using Sleeper = std::function<bool(int seconds)>;

    WKVYREventsFile();
    ~WKVYREventsFile();
    WKVYREventsFile(const WKVYREventsFile&) = delete;
    WKVYREventsFile& operator=(const WKVYREventsFile&) = delete;

    // The saved position, after following the rollovers made meanwhile; a
    // fresh start (refresh) when there is none or it no longer fits its file.
    void recover();
    // Starts at the oldest file of the log, or at the end of the live file
    // (saved at once) when no flow instance is active.
    void refresh();
    // The next complete record, or null when none is ready yet. The record
    // stays valid until the next call. Throws what refresh throws.
    eventRec* nextRecord();
    // Writes the position file through a temporary file; throws
    // WKStorageException 6003 or 6085 when it cannot.
    void update();
    void close() { (void)m_file.close(); }

    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }
    const std::string& getEventsDir() const { return m_eventsDir; }
    const std::string& getPositionFile() const { return m_positionFile; }
    int getIndex() const { return m_index; }
    int64_t getOffset() const { return m_offset; }

    // The rollover waits, in seconds: the poll for file 0 while a rollover
    // runs, the least time allowed for it, and the pause after it. The
    // settings QN_VYR_ROLLOVER_POLL, QN_VYR_ROLLOVER_MIN_WAIT and
    // QN_VYR_ROLLOVER_SETTLE override them.
    int getRollOverPoll() const { return m_rollOverPoll; }
    int getRollOverMinWait() const { return m_rollOverMinWait; }
    int getRollOverSettle() const { return m_rollOverSettle; }

  private:
    void _getEventsDir(std::string& dir);
    int _getMaxFileNum();
    int _getINode(const std::string& path);
    static bool _compareINode(int a, int b) { return a == b; }
    bool _isRollOver();
    int _waitRollOverFinish();
    int _numberRollOvers();
    void _bumpUp(int n);
    void _followRollOver();
    void _openNextFile(int n);
    void _openFileSeek();
    void _seekToEnd();
    std::string _getFileName(int n) const;
    // Whether the live file open in m_file is no longer the one of its name.
    bool liveFileReplaced() const;
    // Says that the folder holds no event-log file, once while that lasts.
    void noLogFile(const char* operation, int level);
    bool sleepFor(int seconds);

    std::string m_eventsDir;
    WKFile m_file;
    int m_index = -1;
    int m_maxIndex = -1;
    int64_t m_offset = 0;
    int64_t m_pos = 0;
    int m_inodeTmp = -1;
    int m_inodeZero = -1;
    int m_inode = -1;
    int m_inodeOne = -1;
    std::string m_positionFile;
    bool m_reopen = false;
    // The event-log folder could not be read at the last look.
    bool m_folderMissing = false;
    // The folder held no event-log file at the last look.
    bool m_noLogFile = false;
    int m_rollOverPoll = 10;
    int m_rollOverMinWait = 2700;
    int m_rollOverSettle = 60;
    Sleeper m_sleep;
};
