#include "batchlib/comm/siteProgs.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/procHelpers.h"

namespace {

const int kChunk = 16385;

bool traceOrAuth() {
    return (logclass & (LC_TRACE | LC_AUTH)) != 0;
}

bool trace() {
    return (logclass & LC_TRACE) != 0;
}

pid_t waitChild(pid_t pid, int* status) {
    pid_t rc;
    do {
        rc = waitpid(pid, status, 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

void abortChild(pid_t pid, int readFd, lenData* out) {
    close(readFd);
    kill(pid, SIGKILL);
    int status = 0;
    (void)waitChild(pid, &status);
    out->len = 0;
    out->data = nullptr;
}

// Child side, as root: the primary group and the supplementary groups of the
// account the batch user maps to, set before the user id so that the program
// never runs with root's groups. With groups 0 the account's primary group is
// its only group.
void setChildGroups(const char* user, int groups) {
    char osName[512];
    if (getOSUserName_(user, osName, sizeof osName) < 0) {
        strncpy(osName, user, sizeof osName - 1);
        osName[sizeof osName - 1] = '\0';
    }
    struct passwd* pw = getpwnam(osName);
    if (pw == nullptr) {
        if (trace()) {
            vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", "getEData", "getpwnam", osName);
        }
        _exit(255);
    }
    gid_t primary = pw->pw_gid;
    if (setgid(primary) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "getEData", "setgid");
        _exit(255);
    }
    std::vector<gid_t> list(1, primary);
    if (groups == 1) {
        int count = 0;
        (void)getgrouplist(osName, primary, nullptr, &count);
        if (count <= 0) {
            if (trace()) {
                vy_syslog(LOG_DEBUG,
                          "%s: getgrouplist() for user <%s> failed, get the number of "
                          "supplementary groups is less than or equal to 0",
                          "getEData", osName);
            }
        } else {
            list.resize(static_cast<size_t>(count));
            if (getgrouplist(osName, primary, list.data(), &count) < 0) {
                if (trace()) {
                    vy_syslog(LOG_DEBUG, "%s: %s(%s) failed, %m.", "getEData", "getgrouplist",
                              osName);
                }
                list.assign(1, primary);
            } else {
                list.resize(static_cast<size_t>(count));
            }
        }
    }
    if (setgroups(list.size(), list.data()) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "getEData", "setgroups");
        _exit(255);
    }
}

std::string serverProgram(const char* name) {
    const char* dir = genParams_[GP_VYR_SERVERDIR].paramValue;
    return std::string(dir != nullptr ? dir : "") + "/" + name;
}

int runSubProgram(lenData* out, const char* dir, const char* name, const char* tag) {
    out->len = 0;
    out->data = nullptr;
    std::string path;
    std::vector<char*> argv;
    char optionR[] = "-r";
    if (dir != nullptr) {
        path = dir[0] != '\0' ? std::string(dir) + "/" + name : std::string(name);
    } else {
        path = serverProgram(name);
    }
    argv.push_back(path.data());
    if (dir != nullptr) {
        argv.push_back(optionR);
    }
    argv.push_back(nullptr);
    bool esub = strcmp(name, "esub") == 0;
    if (trace()) {
        vy_syslog(LOG_DEBUG, esub ? "runEsub(): esub=<%s>" : "runMEsub_(): mesub=<%s>",
                  path.c_str());
    }
    struct stat st {};
    // A bare name is found through the path search when it runs.
    if (path.find('/') != std::string::npos && stat(path.c_str(), &st) < 0) {
        if (trace()) {
            vy_syslog(LOG_DEBUG,
                      esub ? "runEsub: stat(%s) failed: %m" : "runMEsub_(): stat(%s) failed: %m",
                      path.c_str());
        }
        vyerrno = 77;
        return -1;
    }
    if (runEClient(out, argv.data(), nullptr) < 0) {
        if (!esub) {
            vy_syslog(LOG_ERR, "%s: runEClient <%s>", tag, path.c_str());
        }
        return -2;
    }
    return 0;
}

}  // namespace

void closeChildDescriptors_(void) {
    struct rlimit limit {};
    long top = 65535;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 65535) {
        top = static_cast<long>(limit.rlim_cur);
    }
    for (long fd = 3; fd < top; ++fd) {
        close(static_cast<int>(fd));
    }
}

void resetChildSignals_(void) {
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(0);
}

void setEAuthEnv_(const struct eauthEnv* env) {
    if (env == nullptr) {
        return;
    }
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    setenv("VYR_EAUTH_CLIENT", text(env->client), 1);
    setenv("VYR_EAUTH_SERVER", text(env->server), 1);
    setenv("VYR_EAUTH_AUX_DATA", text(env->auxData), 1);
    setenv("VYR_EAUTH_AUX_STATUS", text(env->auxStatus), 1);
    setenv("VYR_EAUTH_AUX_PASS", text(env->auxPass), 1);
    setenv("VYR_EAUTH_CHUNK", text(env->chunk), 1);
    if (env->clusterName != nullptr) {
        setenv("VYR_EAUTH_CLUSTERNAME", env->clusterName, 1);
    }
}

int getEData(struct lenData* out, char** argv, const char* user, int groups,
             const struct eauthEnv* env) {
    const char* tag = "getEData";
    uid_t uid = 0;
    if (out == nullptr || argv == nullptr || argv[0] == nullptr || user == nullptr) {
        vyerrno = 3;
        return -1;
    }
    if (getOSUid_(user, &uid) < 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s: %s(%s) failed. %M"), tag, "getOSUid_", user);
        }
        return -1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, "%s: pipe failed: %m", tag);
        }
        vyerrno = 76;
        return -1;
    }
    pid_t pid = forkSafe_();
    if (pid < 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, "%s: fork failed aborting child", tag);
        }
        close(pipeFds[0]);
        close(pipeFds[1]);
        vyerrno = 75;
        return -1;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        if (dup2(pipeFds[1], STDOUT_FILENO) < 0) {
            _exit(255);
        }
        closeChildDescriptors_();
        if (getuid() == 0) {
            setChildGroups(user, groups);
        }
        if (vyrSetXUid(0, uid, uid, static_cast<uid_t>(-1), VY_UIDCALL(setuid)) < 0) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "setuid", static_cast<int>(uid));
            _exit(255);
        }
        setEAuthEnv_(env);
        execWith_(argv[0], argv, execvp);
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, "%s: execvp(%s) failed: %m", tag, argv[0]);
        }
        _exit(255);
    }
    close(pipeFds[1]);
    int readFd = pipeFds[0];
    out->len = 0;
    out->data = nullptr;
    size_t capacity = kChunk;
    char* buffer = static_cast<char*>(malloc(capacity));
    if (buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: malloc failed: %m", tag);
        vyerrno = 23;
        abortChild(pid, readFd, out);
        return -1;
    }
    size_t used = 0;
    for (;;) {
        // One byte stays free for the terminator.
        size_t room = capacity - 1 - used;
        ssize_t got = read(readFd, buffer + used, room);
        if (got < 0) {
            if (traceOrAuth()) {
                vy_syslog(LOG_DEBUG, "%s: read error: %m", tag);
            }
            if (errno == EINTR) {
                continue;
            }
            vy_syslog(LOG_ERR, "%s: <%s> read(%d): %m", tag, argv[0], static_cast<int>(room));
            break;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<size_t>(got);
        if (static_cast<size_t>(got) == room) {
            char* bigger = static_cast<char*>(realloc(buffer, capacity + kChunk));
            if (bigger == nullptr) {
                if (traceOrAuth()) {
                    vy_syslog(LOG_DEBUG, "%s: realloc failed: %m", tag);
                }
                vyerrno = 23;
                free(buffer);
                abortChild(pid, readFd, out);
                return -1;
            }
            buffer = bigger;
            capacity += kChunk;
        }
    }
    close(readFd);
    buffer[used] = '\0';
    out->len = static_cast<int>(used);
    out->data = buffer;
    int status = 0;
    (void)waitChild(pid, &status);
    const char* abortValue = getenv("VYQ_SUB_ABORT_VALUE");
    if (abortValue != nullptr &&
        ((WIFEXITED(status) && WEXITSTATUS(status) == atoi(abortValue)) || WIFSIGNALED(status))) {
        free(out->data);
        out->data = nullptr;
        out->len = 0;
        return -1;
    }
    if (out->len == 0) {
        free(out->data);
        out->data = nullptr;
    }
    return 0;
}

int runEClient(struct lenData* out, char** argv, const struct eauthEnv* env) {
    char user[40];
    if (getVYRUser_(user, sizeof user) < 0) {
        return -1;
    }
    return getEData(out, argv, user, 0, env);
}

int runEsub(struct lenData* out, const char* dir) {
    return runSubProgram(out, dir, "esub", "runEsub");
}

int runMEsub_(struct lenData* out, const char* dir) {
    return runSubProgram(out, dir, "mesub", "runMEsub_");
}

namespace {

// Child side of eexec: every failure ends the child with status 255.
[[noreturn]] void eexecChild(const std::string& path, char** argv, int readFd, int writeFd) {
    const char* tag = "runEexec";
    const char* user = sudoParams_[SP_VYR_EEXEC_USER].paramValue;
    if (user == nullptr) {
        user = getenv("VYRUSER");
    }
    uid_t uid = 0;
    gid_t gid = 0;
    std::string osName;
    if (user != nullptr) {
        if (getOSUid_(user, &uid) < 0) {
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s(%s) failed. %M"), tag, "getOSUid_", user);
            _exit(255);
        }
        struct passwd* pw = getpwnam(user);
        if (pw == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "getpwnam", user);
            _exit(255);
        }
        gid = pw->pw_gid;
        osName = pw->pw_name;
    } else {
        user = getenv("USER");
        struct passwd* pw = user != nullptr ? getpwnam(user) : nullptr;
        if (pw == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "getpwnam",
                      user != nullptr ? user : "");
            _exit(255);
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        osName = pw->pw_name;
    }
    if (setgid(gid) < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "setgid", static_cast<int>(gid));
        _exit(255);
    }
    if (getuid() == 0 && initgroups(osName.c_str(), gid) < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "initgroups", osName.c_str());
        _exit(255);
    }
    if (vyrSetXUid(0, uid, uid, static_cast<uid_t>(-1), VY_UIDCALL(setuid)) < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "setuid", static_cast<int>(uid));
        _exit(255);
    }
    if (setpgid(0, getpid()) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "setpgid");
        _exit(255);
    }
    resetChildSignals_();
    close(writeFd);
    if (dup2(readFd, STDIN_FILENO) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "dup2(stdin,0)");
    }
    closeChildDescriptors_();
    int ld = clearLdVarsForRoot_();
    if (ld < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", tag, "removeLDenvVariables()",
                  ld == -1 ? "LD_LIBRARY_PATH" : "LD_PRELOAD");
        _exit(255);
    }
    vyrSetPgid();
    const char* execUser = getenv("VYQ_JOB_EXECUSER");
    if ((execUser == nullptr || execUser[0] == '\0') && user != nullptr) {
        setenv("VYQ_JOB_EXECUSER", user, 1);
    }
    execWith_(path.c_str(), argv, execvp);
    vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "execvp", path.c_str());
    _exit(255);
}

}  // namespace

int runEexec(const char* option, int jobId, const struct lenData* input, const char* dir) {
    const char* tag = "runEexec";
    bool remote = option != nullptr && strcmp(option, "-r") == 0;
    std::string path;
    if (remote) {
        path = dir != nullptr && dir[0] != '\0' ? std::string(dir) + "/eexec" : "eexec";
    } else {
        path = serverProgram("eexec");
    }
    char optionR[] = "-r";
    std::vector<char*> argv{path.data()};
    if (remote) {
        argv.push_back(optionR);
    }
    argv.push_back(nullptr);
    int length = input != nullptr ? input->len : 0;
    if (trace()) {
        vy_syslog(LOG_DEBUG,
                  "%s: eexec path, option and data length of job/task <%d> are <%s>, <%s> and "
                  "<%d>",
                  tag, jobId, path.c_str(), option != nullptr ? option : "", length);
    }
    struct stat st {};
    if (path.find('/') != std::string::npos && stat(path.c_str(), &st) < 0) {
        if (trace()) {
            vy_syslog(LOG_DEBUG, "%s: Job/task <%d> eexec will not be run, stat(%s) failed: %m",
                      tag, jobId, path.c_str());
        }
        vyerrno = 77;
        return -1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
        vyerrno = 76;
        return -1;
    }
    pid_t pid = forkSafe_();
    if (pid < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "fork");
        close(pipeFds[0]);
        close(pipeFds[1]);
        vyerrno = 75;
        return -1;
    }
    if (pid == 0) {
        eexecChild(path, argv.data(), pipeFds[0], pipeFds[1]);
    }
    close(pipeFds[0]);
    if (length > 0 && input->data != nullptr) {
        // A reader that ends early must not take this process with it:
        // SIGPIPE is held back for the write and a pending one discarded.
        sigset_t pipeSet;
        sigset_t old;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
        int written = b_write_fix(pipeFds[1], input->data, length);
        int saved = errno;
        struct timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = saved;
        if (written != length && !(option != nullptr && strcmp(option, "-p") == 0)) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "b_write_fix", length);
        }
    }
    close(pipeFds[1]);
    int status = 0;
    (void)waitChild(pid, &status);
    return 0;
}

char* runEGroup(const char* option, const char* argument, char** errorOut) {
    const char* tag = "runEGroup";
    std::string path = serverProgram("egroup");
    std::string opt = option != nullptr ? option : "";
    std::string arg = argument != nullptr ? argument : "";
    char* argv[] = {path.data(), opt.data(), arg.data(), nullptr};
    char user[40];
    const char* managerId = getenv("VYQ_MANAGERID");
    if (getuid() == 0 && managerId != nullptr) {
        uid_t uid = static_cast<uid_t>(atoi(managerId));
        if (getVYRUserByUid_(uid, user, sizeof user) < 0) {
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s(%d) failed. %M."), tag, "getVYRUserByUid_",
                      static_cast<int>(uid));
            return nullptr;
        }
    } else if (getVYRUser_(user, sizeof user) < 0) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), tag, "getVYRUser_");
        return nullptr;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) < 0) {
        int saved = errno;
        if (errorOut != nullptr) {
            std::string text = "Checking file " + path + ", " + strerror(saved);
            *errorOut = strdup(text.c_str());
            if (*errorOut == nullptr) {
                if (traceOrAuth()) {
                    vy_syslog(LOG_DEBUG, "%s: malloc failed: %m", tag);
                }
                vyerrno = 23;
            }
        } else {
            errno = saved;
            vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "stat", path.c_str());
        }
        return nullptr;
    }
    lenData out{0, nullptr};
    if (getEData(&out, argv, user, 1, nullptr) < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "getEData", path.c_str());
        return nullptr;
    }
    if (out.len >= 1) {
        return out.data;
    }
    free(out.data);
    return nullptr;
}
