// vqkill, vqstop and vqresume: signals to a job's process group, and the
// records of what changed, under the state lock. Jobs are named by id, by
// "id[index]" for one element, or by -J and the job name before an id is
// known. Only the job's own user (or root) may control it. The cluster's own
// account acts on the table itself; every other user's command asks the
// master, which acts for the user that the connection belongs to.
#include "Control.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JobTable.h"
#include "Records.h"
#include "SimLog.h"

namespace vysim {

namespace {

enum class Action { kKill, kStop, kResume };

struct Target {
    std::string text;  // as given, for messages
    std::string name;  // -J
    int id = 0;
    int idx = -1;  // -1: every element
};

bool runnerAlive(const JobEntry& e) {
    return sameProcess(e.runnerPid, e.runnerStart);
}

// The job's process group, while its leader is still the job's process.
bool groupAlive(const JobEntry& e) {
    return e.pgid > 0 && sameProcess(e.pgid, e.pgidStart, true);
}

// A job whose runner is gone can no longer report its end: it ends here, and
// what is left of it is stopped for good.
void endLost(const SimConf& conf, JobEntry& e) {
    int status = 0;
    if ((e.state == kRun || e.state == kUsusp) && groupAlive(e)) {
        killpg(e.pgid, SIGKILL);
        status = SIGKILL;
    }
    e.state = kExit;
    e.exitStatus = status;
    (void)saveEntry(conf, e);
    (void)writeStatus(conf, e, kExit, status);
    (void)writeFinish(conf, e, e.submit);
}

void wakeRunner(const JobEntry& e) {
    if (runnerAlive(e)) {
        kill(e.runnerPid, SIGUSR1);
    }
}

// Acts on one element; false with the reason when it cannot.
bool act(const SimConf& conf, Action action, JobEntry& e, std::string& why) {
    if (!e.ended() && !runnerAlive(e)) {
        endLost(conf, e);
        if (action == Action::kKill) {
            return true;
        }
    }
    if (e.ended()) {
        why = "Job has already finished";
        return false;
    }
    switch (action) {
        case Action::kKill:
            e.killRequested = true;
            if ((e.state == kRun || e.state == kUsusp) && groupAlive(e)) {
                // The runner sees the end and writes the job's records.
                killpg(e.pgid, SIGKILL);
            }
            (void)saveEntry(conf, e);
            wakeRunner(e);
            return true;
        case Action::kStop:
            if (e.state == kRun) {
                if (!groupAlive(e) || killpg(e.pgid, SIGSTOP) != 0) {
                    why = "Job has already finished";
                    return false;
                }
                e.state = kUsusp;
            } else if (e.state == kPend) {
                e.state = kPsusp;
            } else {
                why = "Job has already been suspended";
                return false;
            }
            (void)saveEntry(conf, e);
            (void)writeStatus(conf, e, e.state);
            return true;
        case Action::kResume:
            if (e.state == kUsusp) {
                if (groupAlive(e)) {
                    killpg(e.pgid, SIGCONT);
                }
                e.state = kRun;
            } else if (e.state == kPsusp) {
                e.state = kPend;
            } else {
                why = "Job is not suspended";
                return false;
            }
            (void)saveEntry(conf, e);
            (void)writeStatus(conf, e, e.state);
            wakeRunner(e);
            return true;
    }
    return false;
}

bool parseTarget(const std::string& text, Target& t) {
    t.text = text;
    std::string id = text;
    size_t open = text.find('[');
    if (open != std::string::npos) {
        if (text.back() != ']') {
            return false;
        }
        std::string idx = text.substr(open + 1, text.size() - open - 2);
        if (idx.empty() || idx.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        t.idx = atoi(idx.c_str());
        id = text.substr(0, open);
    }
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    t.id = atoi(id.c_str());
    return t.id > 0;
}

const char* doneWord(Action action) {
    switch (action) {
        case Action::kKill:
            return "terminated";
        case Action::kStop:
            return "stopped";
        case Action::kResume:
            return "resumed";
    }
    return "";
}

}  // namespace

int controlJobs(const SimConf& conf, const std::string& program,
                const std::vector<std::string>& args, uid_t caller, std::string& out,
                std::string& err) {
    Action action = program == "vqkill"   ? Action::kKill
                    : program == "vqstop" ? Action::kStop
                                          : Action::kResume;
    std::vector<Target> targets;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Target t;
        if (arg.compare(0, 2, "-J") == 0) {
            if (arg.size() > 2) {
                t.name = arg.substr(2);
            } else if (i + 1 < args.size()) {
                t.name = args[++i];
            }
            if (t.name.empty()) {
                err += program + ": option requires an argument -- J\n";
                return 255;
            }
            t.text = t.name;
        } else if (arg.empty() || arg[0] == '-' || !parseTarget(arg, t)) {
            err += program + ": " + arg + ": Bad job ID\nUsage: " + program +
                   " [-J job_name] [job_ID ...]\n";
            return 255;
        }
        targets.push_back(t);
    }
    if (targets.empty()) {
        err += "Usage: " + program + " [-J job_name] [job_ID ...]\n";
        return 255;
    }
    int rc = 0;
    // One look at the table for every target, all under the lock.
    StateLock lock(conf);
    if (!lock.held()) {
        return 255;
    }
    std::vector<JobEntry> table = allEntries(conf);
    for (const Target& t : targets) {
        std::vector<JobEntry*> matches;
        for (JobEntry& e : table) {
            bool named = !t.name.empty() && (e.name == t.name || e.baseName() == t.name);
            // By name, the jobs that are still there to control.
            if ((named && !e.ended()) ||
                (t.name.empty() && e.id == t.id && (t.idx < 0 || e.idx == t.idx))) {
                matches.push_back(&e);
            }
        }
        if (matches.empty()) {
            err += "Job <" + t.text + ">: No matching job found\n";
            rc = 255;
            continue;
        }
        // Of a job array, the elements that are still there; one ended
        // element says so when none is.
        if (matches.size() > 1) {
            std::vector<JobEntry*> open;
            for (JobEntry* e : matches) {
                if (!e->ended()) {
                    open.push_back(e);
                }
            }
            if (open.empty()) {
                open.push_back(matches.front());
            }
            matches.swap(open);
        }
        for (JobEntry* entry : matches) {
            JobEntry& e = *entry;
            std::string label = e.idx == 0
                                    ? std::to_string(e.id)
                                    : std::to_string(e.id) + "[" + std::to_string(e.idx) + "]";
            if (caller != 0 && e.uid != caller) {
                err += "Job <" + label + ">: User permission denied\n";
                rc = 255;
                continue;
            }
            std::string why;
            if (act(conf, action, e, why)) {
                out += "Job <" + label + "> is being " + doneWord(action) + "\n";
            } else {
                err += "Job <" + label + ">: " + why + "\n";
                rc = 255;
            }
        }
    }
    return rc;
}

}  // namespace vysim
