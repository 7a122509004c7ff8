// The records the stand-in writes for a job, built from its table entry and
// what was submitted, each at the record version of the event log.
#pragma once

#include <string>

#include "JobTable.h"
#include "SimConf.h"

struct rusage;

namespace vysim {

// Each appends one record; the caller holds the state lock. False with a
// message on standard error when the line cannot be written.
bool writeNew(const SimConf& conf, const JobEntry& e, const SubmitInfo& s);
bool writeStart(const SimConf& conf, const JobEntry& e, pid_t pid);
// A status change; for an ended job (DONE or EXIT) the wait status and the
// usage, when known, go with it.
bool writeStatus(const SimConf& conf, const JobEntry& e, int state, int waitStatus = 0,
                 const struct rusage* usage = nullptr);
bool writeFinish(const SimConf& conf, const JobEntry& e, const SubmitInfo& s,
                 const struct rusage* usage = nullptr);
bool writeSignal(const SimConf& conf, const JobEntry& e, const std::string& symbol);
bool writeExtMsg(const SimConf& conf, const JobEntry& e, int msgIdx, const std::string& text);

}  // namespace vysim
