// Taking a job in and running it: the submission takes the next id under the
// state lock, writes JOB_NEW and starts one detached runner per job (or per
// element of a job array); the runner waits for what holds the job, runs it
// in a process group of its own and writes its start, status and finish
// records. The stand-in master takes its jobs in with it; the stand-in's
// other commands find them in the job table it keeps.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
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
    // in the state folder, the job user's alone, and /bin/sh reads it from
    // there, its path the one argument. Empty: the command runs with
    // /bin/sh -c.
    std::string jobFile;
    // The job's process becomes this user before it does anything of the
    // job's when switchUser is set (only a master running as root does so);
    // the runner stays the master's account, which alone writes the
    // cluster's state.
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// How the runner starts the job of an entry (its submission, user and
// element) with the script the client wrote (may be empty): exit codes that
// count as success come from the script's environment, and the job of a
// runner started by root runs as the job's user.
JobLaunch launchFor(const JobEntry& e, const std::string& jobFile);

// Starts runners from a process of its own that never has a second thread.
// A process with threads must not run ordinary code after a fork: a lock
// another thread held at that moment (the allocator's, the user database's)
// stays held in the child for ever. The launcher is forked before its
// caller starts any thread; the caller may then call launch from any of
// them.
class RunnerLauncher final {
  public:
    RunnerLauncher() = default;
    ~RunnerLauncher();
    RunnerLauncher(const RunnerLauncher&) = delete;
    RunnerLauncher& operator=(const RunnerLauncher&) = delete;
    // Forks the launcher; false with the reason in error. It ends once this
    // object (or its process) is gone.
    bool start(const SimConf& conf, std::string& error);
    // Starts the runner of the entry kept under key, whose script is at
    // jobFilePath (empty: none): its process id, or -1.
    pid_t launch(const std::string& key, const std::string& jobFilePath);

  private:
    std::mutex m_mutex;
    int m_fd = -1;
    pid_t m_pid = -1;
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
    std::string jobFilePath;
    // Its JOB_NEW record waits for the fault switch "vqmaster holdnew" to go.
    bool newHeld = false;
};

// Takes the job in: the next id and its JOB_NEW record. base holds
// everything but the id. The id, or -1 with the reason in error.
int takeJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
            const JobLaunch& launch, TakenJob& taken, std::string& error);

// Starts one runner per element of the taken job's indexes (one for {0})
// through the launcher, and lets go of the state lock. A job whose JOB_NEW is
// held back is put in the job table without runners; a thread of the caller's
// writes its JOB_NEW and starts them once the switch is gone.
void startRunners(const SimConf& conf, TakenJob& taken, RunnerLauncher& launcher);

// takeJob, then startRunners.
int submitJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
              const JobLaunch& launch, std::string& error, RunnerLauncher& launcher);

}  // namespace vysim
