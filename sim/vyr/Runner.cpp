// The runner and the submission that starts it, for the stand-in master.
#include "Runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <fstream>
#include <sstream>
#include <thread>

#include "../StandInLogin.h"
#include "Depend.h"
#include "Records.h"
#include "SimLog.h"

namespace vysim {

namespace {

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

// The job's process is the job's user before it does anything of the job's:
// what it writes and runs is that user's, and it starts from that user's
// login, never from the master's own environment (root's HOME among it).
bool becomeUser(const JobLaunch& s) {
    if (!s.switchUser) {
        return true;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(s.uid, &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        initgroups(found->pw_name, s.gid) != 0) {
        return false;
    }
    return setgid(s.gid) == 0 && setuid(s.uid) == 0 && getuid() == s.uid && geteuid() == s.uid &&
           standin::startLoginEnvironment(*found);
}

// The bytes the job's process sends its runner: it is the job's user now, or
// it cannot become that user.
constexpr char kAsTheUser = 'r';
constexpr char kNotTheUser = 'u';

// In the job's process: its own process group and the job's user, told on
// said; then it waits for the runner's word on go, which comes once the
// start is in the table (nothing of the job's runs without it: the end of
// the pipe ends the process); then its checkpoint log, the job's variables
// over the caller's environment, its folder and files, and the command. The
// fork and the user's login happen outside the state lock, so that every
// other job's submission, start and end go on meanwhile.
[[noreturn]] void execJob(const JobLaunch& s, const JobEntry& e, const std::string& jobFilePath,
                          int said, int go, unsigned slowLogin) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    sleep(slowLogin);
    if (!becomeUser(s)) {
        (void)!write(said, &kNotTheUser, 1);
        _exit(1);
    }
    (void)!write(said, &kAsTheUser, 1);
    close(said);
    char word = 0;
    ssize_t got = -1;
    while ((got = read(go, &word, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
        _exit(0);
    }
    close(go);
    (void)writeChkpntLog(e, s.info, getpid());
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
    // The shell reads the job's script from its file, the job user's alone:
    // the script holds the job's whole environment, its secrets too, and an
    // argument is there for every account to read in the process table.
    if (!jobFilePath.empty()) {
        execl("/bin/sh", "sh", jobFilePath.c_str(), static_cast<char*>(nullptr));
    } else {
        execl("/bin/sh", "sh", "-c", s.info.command.c_str(), static_cast<char*>(nullptr));
    }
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
    return e.depend.empty() || conditionMet(e.depend, allEntries(conf), e);
}

// The script goes with the job's last element, whether it ran or ended
// before it could start (killed while pending). Under the state lock.
void releaseJobFile(const SimConf& conf, const JobEntry& e, const std::string& jobFilePath) {
    if (jobFilePath.empty()) {
        return;
    }
    // A job that is no array has one element, this one: no look through a
    // table of thousands under the lock at every end.
    bool last = true;
    for (const JobEntry& other : e.idx == 0 ? std::vector<JobEntry>() : allEntries(conf, e.id)) {
        last = last && (other.id != e.id || other.ended());
    }
    if (last) {
        (void)unlink(jobFilePath.c_str());
    }
}

[[noreturn]] void runJob(const SimConf& conf, const JobLaunch& s, const std::string& key,
                         const std::string& jobFilePath) {
    detach();
    // A master reaps its runners; the runner reaps its own job.
    signal(SIGCHLD, SIG_DFL);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    // A runner that outlives its job's process writes the word to a closed
    // pipe: an error, not its end.
    signal(SIGPIPE, SIG_IGN);
    JobEntry e;
    pid_t child = -1;
    for (;;) {
        bool ready = false;
        {
            StateLock lock(conf);
            if (!lock.held() || !loadEntry(conf, key, e) || e.runnerPid != getpid()) {
                // The submission did not go through.
                _exit(0);
            }
            if (e.killRequested) {
                endUnstarted(conf, e, s.info);
                releaseJobFile(conf, e, jobFilePath);
                _exit(0);
            }
            ready = readyToStart(conf, e);
        }
        if (ready) {
            const unsigned slowLogin = faultSeconds(conf, "vqmaster", "slowstart");
            int said[2] = {-1, -1};
            int go[2] = {-1, -1};
            if (pipe2(said, O_CLOEXEC) == 0 && pipe2(go, O_CLOEXEC) == 0) {
                child = fork();
            }
            if (child == 0) {
                close(said[0]);
                close(go[1]);
                execJob(s, e, jobFilePath, said[1], go[0], slowLogin);
            }
            for (int fd : {said[1], go[0]}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            char word = 0;
            ssize_t got = -1;
            if (child > 0) {
                setpgid(child, child);
                while ((got = read(said[0], &word, 1)) < 0 && errno == EINTR) {
                }
            }
            if (said[0] >= 0) {
                close(said[0]);
            }
            const long childStart = child > 0 ? processStart(child, true) : 0;
            StateLock lock(conf);
            if (child < 0) {
                if (go[1] >= 0) {
                    close(go[1]);
                }
                if (lock.held() && loadEntry(conf, key, e)) {
                    e.state = kExit;
                    e.exitStatus = 127 << 8;
                    (void)saveEntry(conf, e);
                    (void)writeStatus(conf, e, kExit, e.exitStatus);
                    (void)writeFinish(conf, e, s.info);
                }
                _exit(1);
            }
            // What happened while the process was made: the job killed,
            // held or given away meanwhile does not start.
            bool stillOurs = lock.held() && loadEntry(conf, key, e) && e.runnerPid == getpid();
            bool asUser = got == 1 && word == kAsTheUser;
            if (!stillOurs || !asUser || e.killRequested || !readyToStart(conf, e)) {
                close(go[1]);
                kill(child, SIGKILL);
                while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
                child = -1;
                if (!stillOurs) {
                    _exit(0);
                }
                if (!asUser || e.killRequested) {
                    endUnstarted(conf, e, s.info);
                    releaseJobFile(conf, e, jobFilePath);
                    _exit(asUser ? 0 : 1);
                }
                continue;
            }
            (void)!write(go[1], "g", 1);
            close(go[1]);
            e.state = kRun;
            e.startTime = time(nullptr);
            e.pgid = child;
            e.pgidStart = childStart;
            // The table first: whoever reads a record finds the entry
            // that goes with it.
            (void)saveEntry(conf, e);
            (void)writeStart(conf, e, child);
            (void)writeStatus(conf, e, kRun);
            break;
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
    if (info.si_code == CLD_KILLED) {
        // A batch system whose killed jobs take their time to die.
        sleep(faultSeconds(conf, "vqkill", "lateend"));
    }
    {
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
        releaseJobFile(conf, e, jobFilePath);
    }
    // The lock goes before the process's own end, which waits for nobody.
    _exit(0);
}

// The job's script, its user's alone; the path, or empty with the reason.
std::string keepJobFile(const SimConf& conf, int id, const JobLaunch& s, std::string& error) {
    std::string dir = conf.stateDir + "/jobfiles";
    if (mkdir(dir.c_str(), 0711) != 0 && errno != EEXIST) {
        error = "cannot make " + dir + ": " + strerror(errno);
        return "";
    }
    std::string path = dir + "/" + std::to_string(id);
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < s.jobFile.size()) {
        ssize_t n = write(fd, s.jobFile.data() + done, s.jobFile.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (ok && s.switchUser) {
        ok = fchown(fd, s.uid, s.gid) == 0;
    }
    ok = fd >= 0 && close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        (void)unlink(temp.c_str());
        return "";
    }
    return path;
}

}  // namespace

namespace {
const int kMaxElements = 1000;
}  // namespace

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

std::set<int> parseSuccessCodes(const std::string& text) {
    std::set<int> codes;
    std::istringstream in(text);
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

std::string scriptVariable(const std::string& script, const std::string& name) {
    const std::string start = name + "='";
    for (size_t line = 0; line < script.size();) {
        size_t end = script.find('\n', line);
        if (end == std::string::npos) {
            end = script.size();
        }
        if (script.compare(line, start.size(), start) == 0) {
            // Each quote of the value is written '\'' .
            std::string value;
            for (size_t i = line + start.size(); i < end; ++i) {
                if (script.compare(i, 4, "'\\''") == 0) {
                    value += '\'';
                    i += 3;
                } else if (script[i] == '\'') {
                    return value;
                } else {
                    value += script[i];
                }
            }
            return value;
        }
        line = end + 1;
    }
    return "";
}

int takeJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
            const JobLaunch& launch, TakenJob& taken, std::string& error) {
    auto lock = std::make_unique<StateLock>(conf);
    if (!lock->held()) {
        error.clear();
        return -1;
    }
    base.id = nextJobId(conf);
    if (base.id < 0) {
        error.clear();
        return -1;
    }
    // Without a name a job is known by its command.
    if (base.name.empty()) {
        base.name = launch.info.command;
    }
    base.submit = launch.info;
    std::string jobFilePath;
    if (!launch.jobFile.empty()) {
        jobFilePath = keepJobFile(conf, base.id, launch, error);
        if (jobFilePath.empty()) {
            return -1;
        }
    }
    taken.newHeld = faultSwitch(conf, "vqmaster", "holdnew");
    if (!taken.newHeld && !writeNew(conf, base, launch.info)) {
        error = "Job not submitted.";
        return -1;
    }
    taken.lock = std::move(lock);
    taken.base = base;
    taken.indexes = indexes.empty() ? std::vector<int>{0} : indexes;
    taken.jobFilePath = jobFilePath;
    return base.id;
}

namespace {

// Starts the runner of every element of the taken job; the caller holds the
// state lock.
void launchRunners(const SimConf& conf, const TakenJob& taken, RunnerLauncher& launcher) {
    const SubmitInfo& info = taken.base.submit;
    for (int idx : taken.indexes) {
        JobEntry e = taken.base;
        e.idx = idx;
        // The launcher reads what to run from the table; the runner waits for
        // the state lock, and so finds itself named there.
        pid_t runner = saveEntry(conf, e) ? launcher.launch(e.key(), taken.jobFilePath) : -1;
        if (runner < 0) {
            // The job cannot run: it ends at once, as the log says.
            fprintf(stderr, "cannot start a runner: %s\n", strerror(errno));
            endUnstarted(conf, e, info);
            continue;
        }
        e.runnerPid = runner;
        e.runnerStart = processStart(runner);
        (void)saveEntry(conf, e);
        if (info.hold) {
            (void)writeStatus(conf, e, kPsusp);
        }
    }
}

// The held-back JOB_NEW and the runners of a job, once the switch is gone
// (an hour at most, so that a forgotten switch ends).
void releaseHeld(SimConf conf, TakenJob taken, RunnerLauncher* launcher) {
    for (int i = 0; i < 36000 && faultSwitch(conf, "vqmaster", "holdnew"); ++i) {
        usleep(100 * 1000);
    }
    StateLock lock(conf);
    if (!lock.held() || !writeNew(conf, taken.base, taken.base.submit)) {
        fprintf(stderr, "cannot write the JOB_NEW of job %d\n", taken.base.id);
    }
    launchRunners(conf, taken, *launcher);
}

}  // namespace

void startRunners(const SimConf& conf, TakenJob& taken, RunnerLauncher& launcher) {
    if (!taken.lock) {
        return;
    }
    if (taken.newHeld) {
        // Known to queries from now on, before its JOB_NEW is written.
        for (int idx : taken.indexes) {
            JobEntry e = taken.base;
            e.idx = idx;
            (void)saveEntry(conf, e);
        }
        taken.lock.reset();
        TakenJob held;
        held.base = taken.base;
        held.indexes = taken.indexes;
        held.jobFilePath = taken.jobFilePath;
        std::thread(releaseHeld, conf, std::move(held), &launcher).detach();
        return;
    }
    launchRunners(conf, taken, launcher);
    taken.lock.reset();
}

int submitJob(const SimConf& conf, JobEntry base, const std::vector<int>& indexes,
              const JobLaunch& launch, std::string& error, RunnerLauncher& launcher) {
    TakenJob taken;
    int id = takeJob(conf, std::move(base), indexes, launch, taken, error);
    if (id >= 0) {
        startRunners(conf, taken, launcher);
    }
    return id;
}

JobLaunch launchFor(const JobEntry& e, const std::string& jobFile) {
    JobLaunch launch;
    launch.info = e.submit;
    launch.info.depend = e.depend;
    launch.jobFile = jobFile;
    // Exit codes that count as success travel in the job's environment.
    launch.successCodes = parseSuccessCodes(scriptVariable(jobFile, "VYQ_SUCCESS_EXIT_VALUES"));
    launch.uid = e.uid;
    launch.gid = static_cast<gid_t>(-1);
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(e.uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        launch.gid = found->pw_gid;
    }
    launch.switchUser = geteuid() == 0 && e.uid != 0;
    return launch;
}

namespace {

// Moves a whole block with io (a read or a send of up to n bytes at p), on
// through interruptions; false at the end of the stream or on an error.
template <typename Io>
bool whole(char* at, size_t size, Io io) {
    while (size > 0) {
        ssize_t n = io(at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    return whole(static_cast<char*>(data), size,
                 [fd](char* p, size_t n) { return read(fd, p, n); });
}

bool writeAll(int fd, const void* data, size_t size) {
    return whole(static_cast<char*>(const_cast<void*>(data)), size,
                 [fd](char* p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL); });
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One request: its size, then the key and the script's path, each ended by a
// NUL.
bool readRequest(int fd, std::string& request) {
    uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size) || size > 64 * 1024) {
        return false;
    }
    request.assign(size, '\0');
    return readAll(fd, request.data(), size);
}

bool writeRequest(int fd, const std::string& request) {
    const uint32_t size = static_cast<uint32_t>(request.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, request.data(), request.size());
}

// A runner forked ahead of the request it serves, waiting on its socket for
// its job: the master waits for the answer under the state lock, and the
// fork, the script's reading and the user's look-up no longer hold it. It
// ends at once when the launcher goes without giving it a job.
struct SpareRunner {
    pid_t pid = -1;
    int fd = -1;
};

SpareRunner forkSpare(const SimConf& conf, int launcherFd) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        // The master's launches must see the launcher's end when it goes.
        close(launcherFd);
        std::string request;
        if (!readRequest(pair[1], request)) {
            _exit(0);
        }
        close(pair[1]);
        const std::string key = request.c_str();
        const size_t next = key.size() + 1;
        const std::string jobFilePath = next < request.size() ? request.c_str() + next : "";
        JobEntry e;
        if (!loadEntry(conf, key, e)) {
            _exit(0);
        }
        runJob(conf, launchFor(e, jobFilePath.empty() ? std::string() : fileText(jobFilePath)),
               key, jobFilePath);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return {};
    }
    return {pid, pair[0]};
}

// The launcher's life: one request at a time (the key and the script's
// path), one runner each, its id as the answer. It ends when its caller is
// gone.
[[noreturn]] void serveLaunches(const SimConf& conf, int fd) {
    // The kernel reaps the runners as they end. A handler did it before, but
    // under the thread sanitizer, which holds signals back until it sees fit
    // to run their handlers, it did not run while the launcher waited in its
    // read: a runner that was killed stayed a zombie that answered to its pid.
    struct sigaction reap {};
    reap.sa_handler = SIG_DFL;
    reap.sa_flags = SA_NOCLDWAIT;
    sigaction(SIGCHLD, &reap, nullptr);
    // A runner starts with its wake-up signal blocked: a kill or resume that
    // wakes it before it has blocked the signal itself would end it, and the
    // job it runs would never be told ended.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    SpareRunner spare = forkSpare(conf, fd);
    for (;;) {
        std::string request;
        if (!readRequest(fd, request)) {
            _exit(0);
        }
        const std::string key = request.c_str();
        int32_t answer = -1;
        JobEntry e;
        if (!key.empty() && loadEntry(conf, key, e)) {
            if (spare.pid < 0) {
                spare = forkSpare(conf, fd);
            }
            if (spare.pid > 0 && writeRequest(spare.fd, request)) {
                answer = static_cast<int32_t>(spare.pid);
            } else if (spare.pid > 0) {
                kill(spare.pid, SIGKILL);
            }
            if (spare.fd >= 0) {
                close(spare.fd);
            }
            spare = {};
        }
        if (!writeAll(fd, &answer, sizeof answer)) {
            _exit(0);
        }
        if (spare.pid < 0) {
            spare = forkSpare(conf, fd);
        }
    }
}

}  // namespace

RunnerLauncher::~RunnerLauncher() {
    {
        // A launch on another thread reads the socket under the lock.
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    if (m_pid > 0) {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool RunnerLauncher::start(const SimConf& conf, std::string& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot make the launcher's socket: ") + strerror(errno);
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start the launcher: ") + strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        serveLaunches(conf, pair[1]);
    }
    close(pair[1]);
    m_fd = pair[0];
    m_pid = pid;
    return true;
}

pid_t RunnerLauncher::launch(const std::string& key, const std::string& jobFilePath) {
    std::lock_guard<std::mutex> hold(m_mutex);
    std::string request = key;
    request += '\0';
    request += jobFilePath;
    request += '\0';
    int32_t answer = -1;
    if (m_fd < 0 || !writeRequest(m_fd, request) || !readAll(m_fd, &answer, sizeof answer)) {
        return -1;
    }
    return static_cast<pid_t>(answer);
}

}  // namespace vysim
