// The stand-in's job table: one small file per job (or per element of a job
// array) below the state folder, each rewritten whole under the state lock.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "SimConf.h"

namespace vysim {

// Job states; the numbers are the status bits of the event log.
enum JobState {
    kPend = 0x1,
    kPsusp = 0x2,
    kRun = 0x4,
    kUsusp = 0x10,
    kExit = 0x20,
    kDone = 0x40,
};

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
    bool named = false;     // -J was given
    std::string chkpntDir;  // -k: the checkpoint folder
    long chkpntPeriod = 0;  // -k's period in minutes
    long termTime = 0;
    bool hold = false;
};

struct JobEntry {
    int id = 0;
    int idx = 0;       // the array element, 0 for a job that is no array
    std::string name;  // the -J text as given
    uid_t uid = 0;
    std::string user;
    std::string queue;
    int state = kPend;
    bool killRequested = false;
    long submitTime = 0;
    long beginTime = 0;  // -b, 0 when none
    long startTime = 0;
    // When the job ended, stamped by the first save of its end.
    long endTime = 0;
    std::string depend;    // -w
    pid_t runnerPid = 0;   // the process that runs this job and writes its records
    long runnerStart = 0;  // its start time in clock ticks since boot
    pid_t pgid = 0;        // the job's own process group while it runs
    long pgidStart = 0;
    int exitStatus = 0;
    // What was submitted, for the records that others than the job's own
    // runner write (a job whose runner died).
    SubmitInfo submit;

    // The name the job is known by in dependency conditions and kill -J:
    // the -J text up to its index list.
    std::string baseName() const;
    bool ended() const { return state == kDone || state == kExit; }
    std::string key() const;
};

const char* stateWord(int state);

// Writes the entry (the caller holds the state lock).
bool saveEntry(const SimConf& conf, const JobEntry& entry);
// Reads one entry; false when there is none.
bool loadEntry(const SimConf& conf, const std::string& key, JobEntry& entry);
// Every entry, ordered by id and element; with onlyId, those of that job
// alone (its elements), without reading the others.
std::vector<JobEntry> allEntries(const SimConf& conf, int onlyId = 0);

// The start time of a process (clock ticks since boot), or -1 when it is gone
// (or, unless zombieCounts, has ended and waits to be reaped).
long processStart(pid_t pid, bool zombieCounts = false);
// True when the process is still the one recorded: a pid alone may have been
// given to another process since.
bool sameProcess(pid_t pid, long start, bool zombieCounts = false);

}  // namespace vysim
