// The records the stand-in writes for a job, built from its table entry and
// what was submitted, each at the record version of the event log.
#pragma once

#include <string>

#include "JobTable.h"
#include "SimConf.h"

struct rusage;

namespace vysim {

// What a submission asked for, as the records carry it.
struct SubmitInfo {
    std::string command;
    std::string cwd;  // as given with -cwd, else the submission folder
    std::string inFile;
    std::string outFile;
    std::string errFile;
    std::string resReq;
    std::string projectName;
    std::string flowId;  // -fid
    std::string depend;  // -w
    std::string mailUser;
    std::string loginShell;
    std::string userGroup;
    std::string app;
    std::string sla;
    std::string preExec;
    std::string askedHost;
    std::string fromHost;
    long termTime = 0;
    bool hold = false;
};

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

// The submission a table entry recorded, for records written by others
// than the job's own runner.
SubmitInfo submitInfoOf(const SimConf& conf, const JobEntry& e);
bool saveSubmitInfo(const SimConf& conf, int id, const SubmitInfo& s);

}  // namespace vysim
