// Taking a job in and running it: the submission takes the next id under the
// state lock, writes JOB_NEW and starts one detached runner per job (or per
// element of a job array); the runner waits for what holds the job, runs it
// in a process group of its own and writes its start, status and finish
// records. vqsub and the stand-in master share it, so that both hand out ids
// from one counter under one lock.
#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "JobTable.h"
#include "SimConf.h"
#include "SimLog.h"

namespace vysim {

// How the runner starts the job.
struct JobLaunch {
    SubmitInfo info;
    // Exit codes besides 0 that count as DONE.
    std::set<int> successCodes;
    // The job's script as the submission client wrote it: the runner keeps it
    // in the state folder and runs it with /bin/sh as its one argument.
    // Empty: the command runs with /bin/sh -c.
    std::string jobFile;
    // The runner becomes this user before anything else when switchUser is
    // set (only a master running as root does so).
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The index list of a job array name: "[" items "]", items "a", "a-b" or
// "a-b:s" separated by commas. A name without a list leaves out empty.
bool parseElements(const std::string& name, std::vector<int>& out, std::string& error);

// The exit codes of a VYQ_SUCCESS_EXIT_VALUES text (numbers 0 to 255
// separated by blanks; other words are passed over).
std::set<int> parseSuccessCodes(const std::string& text);

// The value a job script (as the submission client writes it, lines of
// NAME='value'; export NAME) gives a variable; empty when it sets none.
std::string scriptVariable(const std::string& script, const std::string& name);

// A job taken in (its id, its script and its JOB_NEW record written) whose
// runners have not started yet. It holds the state lock until they have, so
// that nobody finds the job without its entries.
struct TakenJob {
    std::unique_ptr<StateLock> lock;
    JobEntry base;
    std::vector<int> indexes;
    JobLaunch launch;
    std::string jobFilePath;
};

// Takes the job in: the next id and its JOB_NEW record. base holds
// everything but the id. The id, or -1 with the reason in error.
int takeJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
            const JobLaunch& launch, TakenJob& taken, std::string& error);

// Starts one runner per element of the taken job's indexes (one for {0}) and
// lets go of the state lock.
void startRunners(const SimConf& conf, TakenJob& taken);

// takeJob, then startRunners.
int submitJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
              const JobLaunch& launch, std::string& error);

}  // namespace vysim
