// The stand-in's event log and the one lock that orders everything it
// writes: job ids, job table entries and event-log lines.
#pragma once

#include <string>

#include "SimConf.h"
#include "batchlib/events/eventRec.h"

namespace vysim {

// The exclusive lock of the cluster's state, held for the object's life.
class StateLock final {
  public:
    explicit StateLock(const SimConf& conf);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

// The format version every record is written at.
inline constexpr const char* kRecordVersion = "10.1";

// The whole line of a record: the header ("TYPE" "VERSION" TIME) and the body
// of the type's writer. Empty when the type has no writer here or the writer
// refuses the record.
std::string recordLine(const eventRec& rec);

// Appends the record to the live event log with one write. The caller holds
// the lock. False with a message on standard error when it fails.
bool appendRecord(const SimConf& conf, const eventRec& rec);

// The next job id (the counter file, written over its spare and traded).
// The caller holds the lock. -1 when it cannot be had.
int nextJobId(const SimConf& conf);

// The live file's first line: "#" and the offset of its first record.
std::string liveHeader();

// The rolled file's first line: "#" and the time of the roll, 35 bytes with
// the line end, that no reader takes for a record.
std::string rolledHeader(long when);

// Writes a whole file under a new name and renames it over the target.
bool replaceFile(const std::string& path, const std::string& content);

// Writes a whole file over its spare (spareName in the state's spares folder)
// and trades the two in one step, so that a reader sees the old text or the
// new, never part of one. The caller holds the lock: one spare serves every
// writer of the name.
bool replaceBySpare(const SimConf& conf, const std::string& path, const std::string& spareName,
                    const std::string& content);

}  // namespace vysim
