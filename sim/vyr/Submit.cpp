// vqsub and the runner it leaves behind: the submission takes the next id
// under the state lock, writes JOB_NEW and starts one detached runner per job
// (or per element of a job array); the runner waits for what holds the job,
// runs its command with /bin/sh -c as the caller, and writes the job's
// start, status and finish records.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Depend.h"
#include "JobTable.h"
#include "Records.h"
#include "SimLog.h"

namespace vysim {

namespace {

const char* const kProgram = "vqsub";

struct Submission {
    SubmitInfo info;
    std::string jobName;
    std::string queue = kDefaultQueue;
    long beginTime = 0;
    std::vector<int> elements;  // empty for a job that is no array
    std::set<int> successCodes;
};

// The options a submission takes; those with a value take it glued to the
// option or as the next argument. Longer names are tried first.
struct OptionRule {
    const char* name;
    bool value;
};
const OptionRule kOptions[] = {
    {"app", true}, {"sla", true}, {"cwd", true}, {"fid", true}, {"sp", true}, {"J", true},
    {"R", true},   {"f", true},   {"q", true},   {"i", true},   {"o", true},  {"e", true},
    {"m", true},   {"n", true},   {"b", true},   {"t", true},   {"u", true},  {"E", true},
    {"c", true},   {"W", true},   {"F", true},   {"M", true},   {"D", true},  {"S", true},
    {"C", true},   {"L", true},   {"P", true},   {"G", true},   {"w", true},  {"H", false},
    {"x", false},  {"r", false},  {"B", false},  {"N", false},  {"k", true},
};

int usage(const char* why) {
    fprintf(stderr, "%s: %s\nUsage: vqsub [options] command [arguments]\n", kProgram, why);
    return 255;
}

// A time of the form [[[YY:]MM:]DD:]hh:mm, the next one from now.
bool parseTime(const std::string& text, long& out) {
    std::vector<int> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ':')) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            part.size() > 4) {
            return false;
        }
        parts.push_back(atoi(part.c_str()));
    }
    if (parts.size() < 2 || parts.size() > 5) {
        return false;
    }
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    size_t n = parts.size();
    int minute = parts[n - 1];
    int hour = parts[n - 2];
    if (minute > 59 || hour > 23) {
        return false;
    }
    t.tm_sec = 0;
    t.tm_min = minute;
    t.tm_hour = hour;
    if (n >= 3) {
        if (parts[n - 3] < 1 || parts[n - 3] > 31) {
            return false;
        }
        t.tm_mday = parts[n - 3];
    }
    if (n >= 4) {
        if (parts[n - 4] < 1 || parts[n - 4] > 12) {
            return false;
        }
        t.tm_mon = parts[n - 4] - 1;
    }
    if (n == 5) {
        t.tm_year = (parts[0] < 100 ? 2000 + parts[0] : parts[0]) - 1900;
    }
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    // A time without the field above it that has passed means the next one.
    for (int tries = 0; when < now && n < 5 && tries < 2; ++tries) {
        if (n == 2) {
            t.tm_mday += 1;
        } else if (n == 3) {
            t.tm_mon += 1;
        } else {
            t.tm_year += 1;
        }
        t.tm_isdst = -1;
        when = mktime(&t);
    }
    if (when == static_cast<time_t>(-1)) {
        return false;
    }
    out = static_cast<long>(when);
    return true;
}

// The index list of a job array name: "[" items "]", items "a", "a-b" or
// "a-b:s" separated by commas.
const int kMaxElements = 1000;
bool parseElements(const std::string& name, std::vector<int>& out, std::string& error) {
    size_t open = name.find('[');
    if (open == std::string::npos) {
        return true;
    }
    size_t close = name.find(']', open);
    if (close == std::string::npos || open == 0) {
        error = "Bad job name: " + name;
        return false;
    }
    std::set<int> indexes;
    std::stringstream items(name.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(items, item, ',')) {
        long first = 0;
        long last = 0;
        long step = 1;
        char tail = 0;
        int got = sscanf(item.c_str(), "%ld-%ld:%ld%c", &first, &last, &step, &tail);
        if (got == 1) {
            last = first;
        }
        if (got < 1 || got == 4 || first < 1 || last < first || step < 1 || last > INT_MAX ||
            (got == 1 && item.find_first_not_of("0123456789") != std::string::npos)) {
            error = "Bad job array index list: " + item;
            return false;
        }
        for (long i = first; i <= last; i += step) {
            indexes.insert(static_cast<int>(i));
            if (static_cast<int>(indexes.size()) > kMaxElements) {
                error = "A job array holds at most " + std::to_string(kMaxElements) + " elements";
                return false;
            }
        }
    }
    if (indexes.empty()) {
        error = "Bad job array index list: " + name;
        return false;
    }
    out.assign(indexes.begin(), indexes.end());
    return true;
}

std::string userName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string currentDir() {
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return "/";
    }
    return buffer.data();
}

// %J becomes the job id, %I the element index.
std::string fileName(const std::string& pattern, const JobEntry& e) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 'J' || pattern[i + 1] == 'I')) {
            out += std::to_string(pattern[i + 1] == 'J' ? e.id : e.idx);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

int parseArgs(int argc, char** argv, Submission& s) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            break;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : kOptions) {
            size_t n = strlen(candidate.name);
            if (strncmp(arg + 1, candidate.name, n) == 0 &&
                (candidate.value || arg[1 + n] == '\0')) {
                rule = &candidate;
                break;
            }
        }
        if (rule == nullptr) {
            return usage((std::string("illegal option -- ") + (arg + 1)).c_str());
        }
        std::string value;
        if (rule->value) {
            const char* glued = arg + 1 + strlen(rule->name);
            if (*glued != '\0') {
                value = glued;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usage((std::string("option requires an argument -- ") + rule->name).c_str());
            }
        }
        std::string name = rule->name;
        SubmitInfo& info = s.info;
        if (name == "J") {
            s.jobName = value;
            info.named = true;
        } else if (name == "q") {
            s.queue = value;
        } else if (name == "cwd") {
            info.cwd = value;
        } else if (name == "i") {
            info.inFile = value;
        } else if (name == "o") {
            info.outFile = value;
        } else if (name == "e") {
            info.errFile = value;
        } else if (name == "b") {
            if (!parseTime(value, s.beginTime)) {
                return usage(("bad begin time: " + value).c_str());
            }
        } else if (name == "t") {
            if (!parseTime(value, info.termTime)) {
                return usage(("bad termination time: " + value).c_str());
            }
        } else if (name == "w") {
            std::string error;
            if (!checkCondition(value, error)) {
                fprintf(stderr, "%s: Dependency condition syntax error: %s\n", kProgram,
                        error.c_str());
                return 255;
            }
            info.depend = value;
        } else if (name == "fid") {
            info.flowId = value;
        } else if (name == "R") {
            info.resReq = value;
        } else if (name == "P") {
            info.projectName = value;
        } else if (name == "u") {
            info.mailUser = value;
        } else if (name == "L") {
            info.loginShell = value;
        } else if (name == "G") {
            info.userGroup = value;
        } else if (name == "app") {
            info.app = value;
        } else if (name == "sla") {
            info.sla = value;
        } else if (name == "E") {
            info.preExec = value;
        } else if (name == "m") {
            info.askedHost = value;
        } else if (name == "H") {
            info.hold = true;
        } else if (name == "k") {
            // "folder [period]": the folder, and the period in minutes.
            std::istringstream words(value);
            words >> info.chkpntDir >> info.chkpntPeriod;
            if (info.chkpntDir.empty()) {
                return usage("bad checkpoint folder");
            }
        }
        // The other options are taken and have no effect on this one host.
    }
    if (i >= argc) {
        return usage("no command is given");
    }
    std::string command;
    for (; i < argc; ++i) {
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    }
    s.info.command = command;
    return 0;
}

std::set<int> successCodes() {
    std::set<int> codes;
    const char* text = getenv("VYQ_SUCCESS_EXIT_VALUES");
    std::istringstream in(text != nullptr ? text : "");
    std::string word;
    while (in >> word) {
        if (word.find_first_not_of("0123456789") == std::string::npos && word.size() <= 3) {
            int code = atoi(word.c_str());
            if (code <= 255) {
                codes.insert(code);
            }
        }
    }
    return codes;
}

// ---- the runner ----

void detach() {
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) {
            close(null);
        }
    }
    // Nothing of the caller's stays open: a caller that reads vqsub's output
    // to its end must not wait for the job.
    closefrom(STDERR_FILENO + 1);
}

int openOn(const std::string& path, int flags, int target) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    if (dup2(fd, target) < 0) {
        return -1;
    }
    close(fd);
    return 0;
}

// In the job's process: its own process group, the job's variables over the
// caller's environment, its folder and files, then the command.
[[noreturn]] void execJob(const Submission& s, const JobEntry& e) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setenv("VYQ_JOBID", std::to_string(e.id).c_str(), 1);
    setenv("VYQ_JOBINDEX", std::to_string(e.idx).c_str(), 1);
    std::string name = e.idx == 0 ? e.name : e.baseName() + "[" + std::to_string(e.idx) + "]";
    setenv("VYQ_JOBNAME", name.c_str(), 1);
    if (!s.info.cwd.empty() && chdir(s.info.cwd.c_str()) != 0) {
        _exit(1);
    }
    const int append = O_WRONLY | O_CREAT | O_APPEND;
    if ((!s.info.inFile.empty() && openOn(fileName(s.info.inFile, e), O_RDONLY, 0) != 0) ||
        (!s.info.outFile.empty() && openOn(fileName(s.info.outFile, e), append, 1) != 0)) {
        _exit(1);
    }
    if (!s.info.errFile.empty()) {
        if (openOn(fileName(s.info.errFile, e), append, 2) != 0) {
            _exit(1);
        }
    } else if (!s.info.outFile.empty()) {
        dup2(STDOUT_FILENO, STDERR_FILENO);
    }
    execl("/bin/sh", "sh", "-c", s.info.command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Ends a job that never started (killed while it waited).
void endUnstarted(const SimConf& conf, JobEntry& e, const SubmitInfo& info) {
    e.state = kExit;
    e.exitStatus = 0;
    (void)saveEntry(conf, e);
    (void)writeStatus(conf, e, kExit, 0);
    (void)writeFinish(conf, e, info);
}

bool readyToStart(const SimConf& conf, const JobEntry& e) {
    if (e.state != kPend) {
        return false;
    }
    if (e.beginTime != 0 && time(nullptr) < e.beginTime) {
        return false;
    }
    return e.depend.empty() || conditionMet(e.depend, allEntries(conf));
}

[[noreturn]] void runJob(const SimConf& conf, const Submission& s, const std::string& key) {
    detach();
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    JobEntry e;
    pid_t child = -1;
    for (;;) {
        {
            StateLock lock(conf);
            if (!lock.held() || !loadEntry(conf, key, e) || e.runnerPid != getpid()) {
                // The submission did not go through.
                _exit(0);
            }
            if (e.killRequested) {
                endUnstarted(conf, e, s.info);
                _exit(0);
            }
            if (readyToStart(conf, e)) {
                child = fork();
                if (child == 0) {
                    execJob(s, e);
                }
                if (child < 0) {
                    e.state = kExit;
                    e.exitStatus = 127 << 8;
                    (void)saveEntry(conf, e);
                    (void)writeStatus(conf, e, kExit, e.exitStatus);
                    (void)writeFinish(conf, e, s.info);
                    _exit(1);
                }
                setpgid(child, child);
                e.state = kRun;
                e.startTime = time(nullptr);
                e.pgid = child;
                e.pgidStart = processStart(child, true);
                // The table first: whoever reads a record finds the entry
                // that goes with it.
                (void)saveEntry(conf, e);
                (void)writeChkpntLog(e, s.info, child);
                (void)writeStart(conf, e, child);
                (void)writeStatus(conf, e, kRun);
                break;
            }
        }
        // Held, waiting for its time or its condition: a resume or a kill
        // wakes the runner at once (the signal stays pending until it
        // waits), conditions are looked at now and then, a held job or one
        // waiting for its begin time sleeps until then.
        struct timespec pause = {0, 200 * 1000 * 1000};
        if (e.depend.empty() || e.state != kPend) {
            long now = time(nullptr);
            long seconds = e.state == kPend && e.beginTime > now ? e.beginTime - now : 60;
            pause = {std::min(seconds, 60L), 0};
        }
        sigtimedwait(&wake, nullptr, &pause);
    }
    // The job is reaped only under the lock, together with its end in the
    // table: until then its process group cannot be anybody else's.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    StateLock lock(conf);
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    (void)loadEntry(conf, key, e);
    bool success = WIFEXITED(status) &&
                   (WEXITSTATUS(status) == 0 || s.successCodes.count(WEXITSTATUS(status)) != 0);
    e.state = success ? kDone : kExit;
    e.exitStatus = status;
    (void)saveEntry(conf, e);
    (void)writeStatus(conf, e, e.state, status, &usage);
    (void)writeFinish(conf, e, s.info, &usage);
    _exit(0);
}

}  // namespace

int vqsubMain(const SimConf& conf, int argc, char** argv) {
    Submission s;
    if (int rc = parseArgs(argc, argv, s); rc != 0) {
        return rc;
    }
    if (!isQueue(s.queue)) {
        fprintf(stderr, "%s: No such queue. Job not submitted.\n", s.queue.c_str());
        return 255;
    }
    std::string error;
    if (!parseElements(s.jobName, s.elements, error)) {
        fprintf(stderr, "%s. Job not submitted.\n", error.c_str());
        return 255;
    }
    if (s.info.cwd.empty()) {
        s.info.cwd = currentDir();
    }
    s.info.fromHost = localHost();
    s.successCodes = successCodes();
    JobEntry base;
    base.uid = getuid();
    base.user = userName(base.uid);
    base.name = s.jobName;
    base.queue = s.queue;
    base.submitTime = time(nullptr);
    base.beginTime = s.beginTime;
    base.depend = s.info.depend;
    base.state = s.info.hold ? kPsusp : kPend;
    std::vector<int> indexes = s.elements.empty() ? std::vector<int>{0} : s.elements;

    StateLock lock(conf);
    if (!lock.held()) {
        return 255;
    }
    base.id = nextJobId(conf);
    if (base.id < 0) {
        return 255;
    }
    // Without a name a job is known by its command.
    if (base.name.empty()) {
        base.name = s.info.command;
    }
    base.submit = s.info;
    if (!writeNew(conf, base, s.info)) {
        fprintf(stderr, "Job not submitted.\n");
        return 255;
    }
    // Standard output goes to the caller before any runner exists.
    fflush(stdout);
    fflush(stderr);
    for (int idx : indexes) {
        JobEntry e = base;
        e.idx = idx;
        pid_t runner = fork();
        if (runner == 0) {
            runJob(conf, s, e.key());
        }
        if (runner < 0) {
            // The job cannot run: it ends at once, as the log says.
            fprintf(stderr, "%s: cannot start a runner: %s\n", kProgram, strerror(errno));
            endUnstarted(conf, e, s.info);
            continue;
        }
        e.runnerPid = runner;
        e.runnerStart = processStart(runner);
        (void)saveEntry(conf, e);
        if (s.info.hold) {
            (void)writeStatus(conf, e, kPsusp);
        }
    }
    printf("Job <%d> is submitted to queue <%s>.\n", base.id, base.queue.c_str());
    return 0;
}

}  // namespace vysim
