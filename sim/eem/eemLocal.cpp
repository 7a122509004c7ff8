// Stand-in for "eem.local", the execution monitor of local jobs. The daemon's
// local runner starts it and writes one execution-monitor packet (the local
// codec: protocol 0, version 1) per request on its standard input; it answers
// each with one packet on standard output:
//   MESSAGE_SUBMIT      jobInfo.command is "<script>:<output file>" as the
//                       daemon's job script writer made them. A container
//                       process (its own session, set up by setsid) starts
//                       the job in a process group of its own; the job takes
//                       the job user's identity before anything of it runs
//                       (a monitor that is not root runs it as itself). The
//                       answer is PEND with both process ids; the container
//                       reports RUNNING, and at the end ENDS, on 127.0.0.1,
//                       port QN_PORT + 1, over one connection, so the daemon
//                       hears them in that order; the connection is ended
//                       once the daemon has read it (WKEemSensingClient),
//                       and only a port of the daemon's account or root's
//                       hears anything.
//   MESSAGE_KILL        TERM, then KILL after two seconds, to the job's group.
//   MESSAGE_SUSPEND     STOP to the group; SUSPENDED reported.
//   MESSAGE_RESUME      CONT to the group; RUNNING reported.
//   MESSAGE_DEBUG_CTRL  takes DEBUG_CHANGE_LEVEL as its log level and notes
//                       the settings on standard error (the daemon's log)
//                       unless that level is below 5.
// Jobs are found by name in the status files, so a monitor started by a
// daemon after a restart still reaches jobs of the one before.
//
// The status file of a job, "localjobs.<container pid>.<job pid>.dat" under
// QN_WORK_DIR/storage/job_storage/localjobs, holds its record from the start
// (RUNNING) and at its end (ENDS, with the wait status and the CPU times).
// Jobs outlive the monitor and the daemon: a container whose end cannot be
// reported leaves the file, and the daemon's recovery publishes that end.
// A time-out above 0 kills the job's group when it has run that long.
//
// Environment (from the daemon's runner): QN_PORT, QN_WORK_DIR.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "../StandInIO.h"
#include "../StandInLogin.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "execution/WKEemCommon.h"
#include "execution/WKEemJobInfo.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketLocal.h"
#include "execution/WKEemSensingClient.h"

namespace {

const char* const kStatusFolder = "/storage/job_storage/localjobs";
// Seconds between TERM and KILL of a kill request.
constexpr int kKillPause = 2;

std::string g_statusDir;
int g_sensingPort = 0;
// The account of the daemon that started this monitor, which holds the
// sensing port.
long g_daemonAccount = -1;
volatile sig_atomic_t g_timedOut = 0;

void note(const std::string& line) {
    fprintf(stderr, "eem.local: %s\n", line.c_str());
    fflush(stderr);
}

std::string statusName(int containerPid, int jobPid) {
    return "localjobs." + std::to_string(containerPid) + "." + std::to_string(jobPid) + ".dat";
}

// Sends a status update to the daemon, making a connection (a few tries)
// when there is none or it broke: whether the daemon got it. Nothing goes
// to a port another account holds.
bool report(WKEemSensingClient& daemon, const WKEemJobInfo& info) {
    WKEemMessage message;
    message.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    message.response = WKEemMessage::RESPONSE_OK;
    message.jobInfo = info;
    const std::vector<char> packet = WKEemPacketLocal::getInstance()->encodeEemJobInfo(message);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (daemon.send(packet)) {
            return true;
        }
        if (!daemon.refusal().empty()) {
            note(daemon.refusal());
            return false;
        }
        usleep(200 * 1000);
    }
    return false;
}

void onAlarm(int) {
    g_timedOut = 1;
}

// The job: its own process group, the user's identity, then the script.
[[noreturn]] void runJob(const WKEemJobInfo& info, const std::string& script) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (null > STDOUT_FILENO) {
            close(null);
        }
    }
    // Nothing of the job runs before it is the job's user. A job of another
    // account than this monitor's starts from that account's login: nothing
    // of the daemon's environment, which this monitor was started with,
    // reaches it.
    if (getuid() == 0) {
        struct passwd* account = getpwnam(info.user.c_str());
        if (account == nullptr || !WKEemCommon::setEemUid(info.user, 0) ||
            getuid() != account->pw_uid || geteuid() != account->pw_uid) {
            _exit(126);
        }
        if (account->pw_uid != 0 && !standin::startLoginEnvironment(*account)) {
            _exit(126);
        }
        setenv("HOME", account->pw_dir, 1);
        setenv("USER", account->pw_name, 1);
        setenv("LOGNAME", account->pw_name, 1);
    }
    execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// The container: starts the job, tells the monitor its pid, writes the
// status file, reports RUNNING, waits for the end and reports ENDS.
[[noreturn]] void runContainer(WKEemJobInfo info, const std::string& script,
                               const std::string& output, int pidPipe) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        // The monitor's pipes to the daemon are not the container's.
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (null > STDOUT_FILENO) {
            close(null);
        }
    }
    pid_t job = fork();
    if (job == 0) {
        close(pidPipe);
        runJob(info, script);
    }
    // Set from both sides, so that a kill right after the answer finds the
    // group whichever process runs first.
    if (job > 0) {
        setpgid(job, job);
    }
    int32_t answer = job;
    if (write(pidPipe, &answer, sizeof answer) != sizeof answer || job < 0) {
        _exit(1);
    }
    close(pidPipe);
    info.containerPid = getpid();
    info.jobPid = job;
    info.state = WKEemJobInfo::RUNNING;
    WKEemCommon::createJobfile(info, g_statusDir, statusName(info.containerPid, info.jobPid));
    WKEemSensingClient daemon(g_sensingPort, g_daemonAccount);
    (void)report(daemon, info);

    struct sigaction alarmAction {};
    alarmAction.sa_handler = onAlarm;
    sigaction(SIGALRM, &alarmAction, nullptr);
    if (info.timeout > 0) {
        alarm(static_cast<unsigned>(info.timeout));
    }
    int status = 0;
    struct rusage usage {};
    for (;;) {
        pid_t done = wait4(job, &status, 0, &usage);
        if (done == job) {
            break;
        }
        if (done < 0 && errno == EINTR) {
            if (g_timedOut) {
                g_timedOut = 0;
                note("job " + info.jobName + " reached its time-out");
                (void)WKEemCommon::killJob(job, {"TERM", "KILL"}, kKillPause);
            }
            continue;
        }
        status = 127 << 8;
        break;
    }
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    info.state = WKEemJobInfo::ENDS;
    info.exitStatus = status;
    info.usertime = seconds(usage.ru_utime);
    info.cputime = info.usertime + seconds(usage.ru_stime);
    (void)WKEemCommon::updateJobfile(
        info, g_statusDir + "/" + statusName(info.containerPid, info.jobPid));
    // The job's files were the daemon's to make and the monitor's to clear.
    (void)unlink(script.c_str());
    (void)unlink(output.c_str());
    // The end is sent, and the daemon has it once it closes the connection:
    // until then the end stays in the status file, for the daemon's next
    // start.
    if (!report(daemon, info) || !daemon.end()) {
        note("the end of " + info.jobName + " is left in its status file");
    }
    _exit(0);
}

void submit(const WKEemMessage& request, WKEemMessage& reply) {
    reply.type = WKEemMessage::MESSAGE_SUBMIT_RESPONSE;
    reply.response = WKEemMessage::RESPONSE_ERROR;
    reply.jobInfo = request.jobInfo;
    const WKEemJobInfo& info = request.jobInfo;
    char** pieces = nullptr;
    const int count = WKEemCommon::splitString(info.command, &pieces, ":", false);
    const std::string script = count > 1 ? pieces[0] : "";
    const std::string output = count > 2 ? pieces[1] : "";
    WKEemCommon::freeSplit(pieces);
    if (info.jobName.empty() || info.user.empty() || script.empty()) {
        note("refused a submission without job name, user or script");
        return;
    }
    int pidPipe[2];
    if (pipe2(pidPipe, O_CLOEXEC) != 0) {
        return;
    }
    pid_t container = fork();
    if (container == 0) {
        close(pidPipe[0]);
        runContainer(info, script, output, pidPipe[1]);
    }
    close(pidPipe[1]);
    int32_t job = -1;
    ssize_t got;
    while ((got = read(pidPipe[0], &job, sizeof job)) < 0 && errno == EINTR) {
    }
    close(pidPipe[0]);
    if (container < 0 || got != sizeof job || job <= 0) {
        return;
    }
    reply.response = WKEemMessage::RESPONSE_OK;
    reply.jobInfo.containerPid = container;
    reply.jobInfo.jobPid = job;
    reply.jobInfo.state = WKEemJobInfo::PEND;
    note("started " + info.jobName + " as " + info.user + " pid " + std::to_string(job));
}

// The records of the named job's status files that have not ended.
std::list<WKEemJobInfo> runningJobsNamed(const std::string& name) {
    std::list<WKEemJobInfo> found;
    DIR* dir = opendir(g_statusDir.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (struct dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.rfind("localjobs.", 0) != 0 || file.size() < 4 ||
            file.compare(file.size() - 4, 4, ".dat") != 0) {
            continue;
        }
        WKEemJobInfo info;
        if (WKEemCommon::readJobfile(info, g_statusDir + "/" + file) && info.jobName == name &&
            info.state != WKEemJobInfo::ENDS && info.jobPid > 0) {
            found.push_back(info);
        }
    }
    closedir(dir);
    return found;
}

// Acts on the job's processes; what they now do goes to the daemon over
// reports, which the caller ends once the answer is written: the daemon may
// read the reports only after it has the answer.
void control(const WKEemMessage& request, WKEemMessage& reply, WKEemSensingClient& reports) {
    reply.type = request.type + 1;
    reply.response = WKEemMessage::RESPONSE_ERROR;
    reply.jobInfo = request.jobInfo;
    const std::list<WKEemJobInfo> jobs = runningJobsNamed(request.jobInfo.jobName);
    if (jobs.empty()) {
        note("no running job " + request.jobInfo.jobName + " to " + request.getActionName());
        return;
    }
    bool done = true;
    for (WKEemJobInfo info : jobs) {
        switch (request.type) {
            case WKEemMessage::MESSAGE_KILL:
                done = WKEemCommon::killJob(info.jobPid, {"TERM", "KILL"}, kKillPause) == 0 && done;
                break;
            case WKEemMessage::MESSAGE_SUSPEND:
                done = kill(-info.jobPid, SIGSTOP) == 0 && done;
                info.state = WKEemJobInfo::SUSPENDED;
                (void)report(reports, info);
                break;
            default:
                done = kill(-info.jobPid, SIGCONT) == 0 && done;
                info.state = WKEemJobInfo::RUNNING;
                (void)report(reports, info);
                break;
        }
        note(request.getActionName() + " " + info.jobName + " pid " + std::to_string(info.jobPid));
    }
    if (done) {
        reply.response = WKEemMessage::RESPONSE_OK;
        reply.jobInfo = jobs.front();
    }
}

void debugControl(const WKEemMessage& request, WKEemMessage& reply) {
    reply.type = WKEemMessage::MESSAGE_DEBUG_CTRL_RESPONSE;
    reply.response = WKEemMessage::RESPONSE_OK;
    int level = 5;
    auto given = request.attributes.find("DEBUG_CHANGE_LEVEL");
    if (given != request.attributes.end()) {
        // As the daemon reads it: a text that is no number is 0.
        level = atoi(given->second.c_str());
        WKLogger::setLogLevel(level);
    }
    // The settings are shown at the notice level, which a lower level hides.
    if (level >= 5) {
        std::string text;
        for (const auto& entry : request.attributes) {
            text += " " + entry.first + "=" + entry.second;
        }
        note("debug settings" + text);
    }
}

// Collects ended containers and kill shells without waiting.
void reapChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace

int main() {
    g_daemonAccount = WKEemSensingClient::starterAccount();
    signal(SIGPIPE, SIG_IGN);
    WKLogger::setLogLevel(3);
    const int port = atoi(standin::env("QN_PORT", "0").c_str());
    g_sensingPort = port > 0 ? port + 1 : 0;
    const std::string workDir = standin::env("QN_WORK_DIR");
    if (workDir.empty()) {
        note("QN_WORK_DIR is not set");
        return 1;
    }
    g_statusDir = workDir + kStatusFolder;
    if (WKEemCommon::makeDirs(g_statusDir, 0755) != 0) {
        note("cannot make " + g_statusDir + ": " + strerror(errno));
        return 1;
    }
    note("started pid " + std::to_string(getpid()));
    const WKEemPacketLocal* codec = WKEemPacketLocal::getInstance();
    for (;;) {
        reapChildren();
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, 1000);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        if (ready <= 0) {
            continue;
        }
        WKEemMessage request;
        bool closed = false;
        try {
            if (codec->readEemMsg(STDIN_FILENO, closed, request) != 0) {
                // The daemon went away, or the stream is out of step: the
                // jobs go on without this monitor.
                return 0;
            }
        } catch (const WKException&) {
            return 1;
        }
        WKEemMessage reply;
        WKEemSensingClient reports(g_sensingPort, g_daemonAccount);
        switch (request.type) {
            case WKEemMessage::MESSAGE_SUBMIT:
                submit(request, reply);
                break;
            case WKEemMessage::MESSAGE_KILL:
            case WKEemMessage::MESSAGE_SUSPEND:
            case WKEemMessage::MESSAGE_RESUME:
                control(request, reply, reports);
                break;
            case WKEemMessage::MESSAGE_DEBUG_CTRL:
                debugControl(request, reply);
                break;
            default:
                reply.type = WKEemMessage::MESSAGE_INVALID;
                reply.response = WKEemMessage::RESPONSE_ERROR;
                break;
        }
        if (codec->writeEemMsg(STDOUT_FILENO, reply) <= 0) {
            return 0;
        }
        (void)reports.end();
    }
}
