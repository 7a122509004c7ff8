// The records the stand-in writes for a job, built from its table entry and
// what was submitted, each at the record version of the event log.
#pragma once

#include <string>
#include <vector>

#include "JobTable.h"
#include "SimConf.h"

struct rusage;

namespace vysim {

// Each appends one record; the caller holds the state lock. False with a
// message on standard error when the line cannot be written.
bool writeNew(const SimConf& conf, const JobEntry& e, const SubmitInfo& s);
bool writeStart(const SimConf& conf, const JobEntry& e, pid_t pid);
// A job submitted with a checkpoint folder (-k) keeps its own folder in it,
// named by its 64-bit id (the element's index in the upper half): the
// checkpoint log "chklog" there holds its new-job and start records, written
// when it starts. The folder's path, empty without -k.
std::string chkpntJobDir(const SubmitInfo& s, const JobEntry& e);
bool writeChkpntLog(const JobEntry& e, const SubmitInfo& s, pid_t pid);
// The new-job record's option bits of a job name, a checkpoint folder and a
// project.
inline constexpr int kJobNameOption = 0x1;
inline constexpr int kChkpntDirOption = 0x800;
inline constexpr int kProjectOption = 0x2000000;
// A status change; for an ended job (DONE or EXIT) the wait status and the
// usage, when known, go with it.
bool writeStatus(const SimConf& conf, const JobEntry& e, int state, int waitStatus = 0,
                 const struct rusage* usage = nullptr);
bool writeFinish(const SimConf& conf, const JobEntry& e, const SubmitInfo& s,
                 const struct rusage* usage = nullptr);
// One index range of an array record: first, last and step.
struct IndexRange {
    int first = 0;
    int last = 0;
    int step = 1;
};
// A signal record of the job; with ranges, one record for the array elements
// they name (its index -1), as the batch system writes a signal sent to many
// elements at once.
bool writeSignal(const SimConf& conf, const JobEntry& e, const std::string& symbol,
                 const std::vector<IndexRange>& ranges = {});
bool writeExtMsg(const SimConf& conf, const JobEntry& e, int msgIdx, const std::string& text);

}  // namespace vysim
