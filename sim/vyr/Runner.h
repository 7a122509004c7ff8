// Taking a job in and running it: the submission takes the next id under the
// state lock, writes JOB_NEW and starts one detached runner per job (or per
// element of a job array); the runner waits for what holds the job, runs it
// in a process group of its own and writes its start, status and finish
// records. vqsub and the stand-in master share it, so that both hand out ids
// from one counter under one lock.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "JobTable.h"
#include "SimConf.h"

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

// Takes the job: the next id, its JOB_NEW record and one runner per element
// of indexes (one for {0}). base holds everything but the id. The id, or -1
// with the reason in error.
int submitJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
              const JobLaunch& launch, std::string& error);

}  // namespace vysim
