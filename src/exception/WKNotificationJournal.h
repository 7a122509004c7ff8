#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"

// What a notification agent has taken and not yet delivered, kept on disk so
// that a stop loses none of it: one append-only file under QN_WORK_DIR
// "/system/", a line for every notification taken (its number and fields)
// and one for every notification delivered (its number). An agent writes the
// line of a notification before anything records the notification as raised
// (its history records, the events of its exception, a flow's mail mark), and
// the line of its delivery once it is over (and, where a delivery must not
// be made twice, a line when it begins). The next start of the daemon
// reads the file and hands the agent back every notification without its
// delivery line, in the order they were taken: a queued command or mail is
// delivered once, after the start, and only the one under way when the
// daemon was killed may go out a second time. The lines are written, not
// forced to the disk: a notification for every instance's end must not cost
// a sync of its own, and what a process has written outlives its kill. A
// crash of the machine may lose what waited, as the queue in memory alone
// always lost it.
//
// The file is cut back to nothing whenever nothing is pending, and written
// anew with the pending lines alone when it has grown large around a few of
// them, so it stays the size of what waits. Without a work directory (an
// agent made by a test of its own) nothing is kept on disk.
class WKNotificationJournal final {
  public:
    // One notification taken and not delivered before the start.
    struct Entry {
        uint64_t number = 0;
        std::vector<std::string> fields;
        // Its delivery had begun (see started).
        bool started = false;
    };

    // Reads the file of the name in the work directory's "system" folder
    // (made when missing), keeps what is pending for takeLeftOver, and writes
    // the file anew with the pending lines alone. owner names the agent in
    // the log lines.
    WKNotificationJournal(const char* owner, const std::string& fileName);
    ~WKNotificationJournal();
    WKNotificationJournal(const WKNotificationJournal&) = delete;
    WKNotificationJournal& operator=(const WKNotificationJournal&) = delete;

    // The notifications the daemon's run before left undelivered, oldest
    // first; empty from the second call on.
    std::vector<Entry> takeLeftOver();
    // Records a notification taken: its number, or 0 when it is not on disk
    // (no work directory, or the write failed, which is logged).
    uint64_t add(const std::vector<std::string>& fields);
    // Records that the delivery of the notification has begun, for an agent
    // whose delivery cannot be made twice without harm: the start hands it
    // back marked started.
    void started(uint64_t number);
    // Records the delivery of the notification of the number (0 does
    // nothing).
    void done(uint64_t number);
    // The path of the file; empty when nothing is kept.
    const std::string& path() const { return m_path; }

  private:
    static std::string encode(const std::string& field);
    static std::string decode(const std::string& field);
    void readLeftOver();
    // Writes the pending lines alone under a temporary name and renames it
    // over the file; false (logged) when it cannot. Under m_lock.
    bool rewrite();
    bool append(const std::string& line);
    // The pending line of the number (none for 0); under m_lock.
    std::map<uint64_t, std::string>::iterator pendingOf(uint64_t number);
    void openForAppend();

    const char* m_owner;
    std::string m_path;
    Mutex m_lock;
    int m_fd = -1;
    uint64_t m_next = 1;
    // The size of the file, as this process wrote it.
    long m_size = 0;
    // Every pending notification's line, by number.
    std::map<uint64_t, std::string> m_pending;
    size_t m_pendingBytes = 0;
    std::vector<Entry> m_leftOver;
};
