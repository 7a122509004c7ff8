/*
 * Supplies commands and daemons with log start-up, a crash dump made by gdb, file operations that
 * can reach a path through another host's automounted tree, and CPU binding. The file wrappers
 * mostly go through one template that tries the plain path and the host form in an order set by
 * VYR_AM_OPTIONS. The crash folder and the net prefix are process-wide settings that later calls
 * read. Chosen paths and some results sit in static buffers, and looking up a host form briefly
 * changes the working directory, so these calls suit one thread at a time.
 */
#include "batchlib/base/cmdDebug.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sysServices.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

// The path last handed to a system call through choose, so a caller can name it after a wrapper
// returns. myrename_ leaves it untouched.
char chosenPath[4608] = "";

namespace {

std::string g_crashDir = "/tmp";
std::string g_netPrefix = "/net/";

void choose(const std::string& path) {
    snprintf(chosenPath, sizeof chosenPath, "%s", path.c_str());
}

// Finds the word anywhere in the option text; an unset parameter means no options. AMNEVER rules
// out the host form, and AMFIRST tries it before the plain path.
bool amOption(const char* word) {
    const char* options = genParams_[GP_VYR_AM_OPTIONS].paramValue;
    return options != nullptr && strstr(options, word) != nullptr;
}

bool startsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The "/net/" form is worth trying for an absolute path from another host.
bool netFormApplies(const char* path, const struct hostent* host) {
    return host != nullptr && path != nullptr && path[0] == '/' && !amOption("AMNEVER");
}

// Such a path already goes through the automounter, so no host prefix is put before it.
bool alreadyMounted(const char* path) {
    return startsWith(path, "/net/") || startsWith(path, "/tmp_mnt/");
}

// The automount rules around one operation; success tells a good result.
template <typename Result, typename Op, typename Good>
Result automount(const char* path, const struct hostent* host, Op op, Good good) {
    // With host "node1" and path "/work/a" the tries are "/work/a", "/net/node1/work/a", then
    // "/work/a" again. AMFIRST drops the first of these. The operation may therefore run up to
    // three times and must bear being repeated.
    if (netFormApplies(path, host)) {
        if (!amOption("AMFIRST")) {
            choose(path);
            Result result = op(chosenPath);
            if (good(result)) {
                return result;
            }
        }
        const char* prefix = alreadyMounted(path) ? nullptr : netHostPath_(host);
        if (prefix != nullptr) {
            choose(std::string(prefix) + path);
            Result result = op(chosenPath);
            if (good(result)) {
                return result;
            }
        }
    }
    // The last try is always the plain path, so on failure the result and errno describe that path
    // and not the host form. A null path becomes an empty one, which the system call refuses.
    choose(path != nullptr ? path : "");
    return op(chosenPath);
}

// Turns blank-separated CPU numbers into a set; false means no usable number was found. Bad
// entries are skipped, so "0 5000 2" gives CPUs 0 and 2.
bool cpuSetOf(const char* list, cpu_set_t* set, bool logInvalid, const char* variable) {
    (void)variable;
    CPU_ZERO(set);
    char copy[513];
    // strtok_r writes into its text, so it works on a copy; the first 512 characters count.
    snprintf(copy, sizeof copy, "%s", list);
    bool any = false;
    char* save = nullptr;
    for (char* token = strtok_r(copy, " \t", &save); token != nullptr;
         token = strtok_r(nullptr, " \t", &save)) {
        int cpu = isIntStr_(token) ? atoi(token) : -1;
        // cpu_set_t has room for CPUs 0 to 1023.
        if (cpu < 0 || cpu > 1023) {
            if (logInvalid) {
                vy_syslog(LOG_ERR, "%s: CPU <%d> from list <%s> is not valid", "setCpuAffinity",
                          isIntStr_(token) ? atoi(token) : -1, list);
            }
            continue;
        }
        CPU_SET(cpu, set);
        any = true;
    }
    return any;
}

}  // namespace

// Reads the log settings from the configuration, then opens the log and sets the debug classes.
// Returns -1 only when the configuration cannot be read.
int vy_initdebug(const char* command) {
    // The code below picks values by row position, so the order of the rows matters. The null row
    // ends the table.
    paramRow rows[] = {{"VYR_DEBUG_CMD", nullptr},  {"VYR_TIME_CMD", nullptr},
                       {"VYR_CMD_LOGDIR", nullptr}, {"VYR_CMD_LOG_MASK", nullptr},
                       {"VYR_LOG_MASK", nullptr},   {nullptr, nullptr}};
    auto release = [&rows]() {
        for (paramRow& row : rows) {
            free(row.paramValue);
            row.paramValue = nullptr;
        }
    };
    const char* slash = command != nullptr ? dbcsStrrchr_(command, '/') : nullptr;
    // The log is named after the last path component: "/opt/bin/jobs" gives "jobs".
    const char* name = command == nullptr ? "vycmd" : slash != nullptr ? slash + 1 : command;
    if (initenv_(rows, nullptr) < 0) {
        if (vyerrno == 24 || vyerrno == 113) {
            // Opening the log may change errno, which the %m in the message needs; it is put back
            // before the message and again for the caller.
            int saved = errno;
            openLogFiles_(name, nullptr, 1, nullptr);
            errno = saved;
            vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", "_vy_initdebug", "initenv_:fopen",
                      confFullPath);
            errno = saved;
        }
        release();
        return -1;
    }
    // The mask for commands wins over the general one.
    const char* mask = rows[3].paramValue != nullptr ? rows[3].paramValue : rows[4].paramValue;
    const char* dir = rows[2].paramValue;
    openLogFiles_(name, dir, dir == nullptr ? 1 : 0, mask);
    parseLogClasses_(rows[0].paramValue, rows[1].paramValue);
    // The mask and the folder point into the rows, so these are released only after their last
    // use.
    release();
    return 0;
}

// Null brings back "/tmp". A crash uses whatever was set last, so this belongs in start-up.
void setCrashDir_(const char* dir) {
    g_crashDir = dir != nullptr ? dir : "/tmp";
}

// Appends a header and gdb's stack listing to the crash log. It is meant for a process about to
// end, as its descriptors above 2 are closed on the way. The result is that of restoring the
// signal mask and says nothing about whether a dump was written.
int debugLogStackInfo(const char* program, int sig) {
    time_t now = time(nullptr);
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, sig);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    // With SIGCHLD blocked, a handler of the program cannot run in this thread and collect gdb's
    // status before the waitpid below.
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old);
    // In a process with one thread the signal stays pending while blocked, so the dump is finished
    // before it takes effect.
    kill(getpid(), sig);
    struct rlimit limit {};
    // An unlimited or unreadable limit is replaced by 65536 so that the loop ends in reasonable
    // time.
    long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                   ? static_cast<long>(limit.rlim_cur)
                   : 65536;
    // Also frees descriptors for the log, the command file and the pipe if the process had used up
    // its limit.
    for (long fd = 3; fd < top; ++fd) {
        close(static_cast<int>(fd));
    }
    // gdb inherits this mask, so the core file it writes is closed to other users too.
    umask(077);
    // Root has a log of its own: one it created with mode 0600 could not be opened by daemons of
    // another user.
    std::string logPath = g_crashDir + (geteuid() == 0 ? "/vyr_root_daemons_crash.log"
                                                       : "/vyr_admin_daemons_crash.log");
    // Never through a link another user could have planted in a shared folder.
    int logFd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (logFd >= 0 && (fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(logFd);
        logFd = -1;
    }
    FILE* log = logFd >= 0 ? fdopen(logFd, "a") : nullptr;
    if (log != nullptr) {
        char when[64];
        ctime_r(&now, when);
        // The time text from ctime_r ends with a line end, so the program name starts a new line.
        fprintf(log, "\n%s%s pid=%d caught signal %d\nBegin dumping stack data...\n", when,
                program != nullptr ? program : "", static_cast<int>(getpid()), sig);
        // Puts the header into the file even if gdb later hangs or fails.
        fflush(log);
        std::string commandPath = g_crashDir + "/.debugXXXXXX";
        // mkstemp replaces the X characters in place, so commandPath holds the real name from here
        // on.
        int commandFd = mkstemp(commandPath.data());
        static const char kCommands[] = "info thread\nwhere\ngenerate-core-file\nquit\n";
        if (commandFd < 0 || write(commandFd, kCommands, sizeof kCommands - 1) !=
                                 static_cast<ssize_t>(sizeof kCommands - 1)) {
            fprintf(log, "%s: failed to open %s: errno=%d\n", "debugLogStackInfo",
                    commandPath.c_str(), errno);
            if (commandFd >= 0) {
                close(commandFd);
                unlink(commandPath.c_str());
            }
        } else {
            close(commandFd);
            std::string pidText = std::to_string(getpid());
            int out[2];
            pid_t child = -1;
            // Both pipe ends close when gdb is started; the copies dup2 makes on descriptors 1 and
            // 2 do not carry that flag and stay open.
            if (pipe2(out, O_CLOEXEC) == 0) {
                child = fork();
                if (child == 0) {
                    dup2(out[1], STDOUT_FILENO);
                    dup2(out[1], STDERR_FILENO);
                    const char* argv[] = {"gdb",
                                          "-x",
                                          commandPath.c_str(),
                                          "-batch",
                                          program != nullptr ? program : "",
                                          pidText.c_str(),
                                          nullptr};
                    execvp("gdb", const_cast<char**>(argv));
                    // Reached only if gdb could not be started. _exit skips the exit handlers and
                    // stream buffers inherited from the parent.
                    _exit(127);
                }
                // While the parent held this end open, reading would never see the end of the
                // output.
                close(out[1]);
            }
            if (child < 0) {
                fprintf(log, "%s: popen() failed to run gdb: errno=%d\n", "debugLogStackInfo",
                        errno);
            } else {
                FILE* pipeIn = fdopen(out[0], "r");
                char piece[512];
                // At most 1000 pieces of up to 511 characters are copied. Closing the pipe
                // afterwards keeps gdb from blocking on a full one, so the wait can end.
                for (int pieces = 0;
                     pipeIn != nullptr && pieces < 1000 && fgets(piece, sizeof piece, pipeIn);
                     ++pieces) {
                    fputs(piece, log);
                }
                if (pipeIn != nullptr) {
                    fclose(pipeIn);
                } else {
                    close(out[0]);
                }
                int status = 0;
                while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
                fprintf(log, "**** End of stack tracing ****\n");
            }
            unlink(commandPath.c_str());
        }
        fclose(log);
    } else if (logFd >= 0) {
        close(logFd);
    }
    return sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Gives the command line of a process in a static buffer that the next call overwrites, cut at 511
// bytes. Failures give a marker text and not null, so callers must compare the text.
const char* procCmdline_(int pid) {
    static char line[512];
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "#error_open#";
    }
    ssize_t got = read(fd, line, sizeof line - 1);
    close(fd);
    if (got < 0) {
        return "#error_read#";
    }
    // The kernel ends each argument with a NUL. Turning these into blanks makes one text with a
    // blank at its end: "ls -l ".
    for (ssize_t i = 0; i < got; ++i) {
        if (line[i] == '\0') {
            line[i] = ' ';
        }
    }
    line[got] = '\0';
    return line;
}

// Fields count from 1, and 0 stands for the whole text. For "a:b:c", 2 gives "b" and 4 gives null;
// for "a::c", 2 gives an empty text. The caller frees the result.
char* getColonField_(const char* text, int n) {
    if (text == nullptr || text[0] == '\0' || n < 0) {
        return nullptr;
    }
    if (n == 0) {
        return strdup(text);
    }
    const char* start = text;
    for (int field = 1; field < n; ++field) {
        start = strchr(start, ':');
        if (start == nullptr) {
            return nullptr;
        }
        ++start;
    }
    const char* end = strchr(start, ':');
    return end != nullptr ? strndup(start, static_cast<size_t>(end - start)) : strdup(start);
}

// The host name is appended directly, so the prefix must end with a slash.
void setNetPrefix_(const char* prefix) {
    g_netPrefix = prefix != nullptr ? prefix : "/net/";
}

// Finds the folder under which a host's files appear, trying the short name first: "node1.lab"
// gives "/net/node1", then "/net/node1.lab". The result is in a static buffer that the next
// successful call overwrites.
const char* netHostPath_(const struct hostent* host) {
    static char prefix[4096];
    if (host == nullptr || host->h_name == nullptr) {
        return nullptr;
    }
    // The search moves the process, so without a known place to return to nothing is tried.
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
        return nullptr;
    }
    std::string name(host->h_name, strnlen(host->h_name, 64));
    std::vector<std::string> candidates;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        candidates.push_back(g_netPrefix + name.substr(0, dot));
    }
    candidates.push_back(g_netPrefix + name);
    for (const std::string& candidate : candidates) {
        // Entering the folder is the test, because that is what makes an automounter mount it.
        if (chdir(candidate.c_str()) == 0) {
            if (chdir(here) != 0) {
                return nullptr;
            }
            snprintf(prefix, sizeof prefix, "%s", candidate.c_str());
            return prefix;
        }
    }
    return nullptr;
}

// O_CLOEXEC is added to the caller's flags, so programs started later do not inherit the
// descriptor.
int myopen_(const char* path, int flags, mode_t mode, const struct hostent* host) {
    return automount<int>(
        path, host, [&](const char* p) { return open(p, flags | O_CLOEXEC, mode); },
        [](int rc) { return rc >= 0; });
}

FILE* myfopen_(const char* path, const char* mode, const struct hostent* host) {
    return automount<FILE*>(
        path, host, [&](const char* p) { return fopen(p, mode); },
        [](FILE* f) { return f != nullptr; });
}

int mystat_(const char* path, struct stat* st, const struct hostent* host) {
    return automount<int>(
        path, host, [&](const char* p) { return stat(p, st); }, [](int rc) { return rc >= 0; });
}

int mychmod_(const char* path, mode_t mode, const struct hostent* host) {
    return automount<int>(
        path, host, [&](const char* p) { return chmod(p, mode); }, [](int rc) { return rc >= 0; });
}

int mymkdir_(const char* path, mode_t mode, const struct hostent* host) {
    return automount<int>(
        path, host, [&](const char* p) { return mkdir(p, mode); }, [](int rc) { return rc >= 0; });
}

// Success is not always 0: removal at the first plain try gives 1, and removal through the host
// form gives 0. Callers should test for a negative result.
int myunlink_(const char* path, const struct hostent* host, int tryNet) {
    if (netFormApplies(path, host)) {
        if (!amOption("AMFIRST")) {
            choose(path);
            if (unlink(chosenPath) == 0) {
                return 1;
            }
        }
        if (tryNet && !alreadyMounted(path)) {
            const char* prefix = netHostPath_(host);
            if (prefix == nullptr) {
                choose(path);
                (void)unlink(chosenPath);
                return 1;
            }
            choose(std::string(prefix) + path);
            int rc = unlink(chosenPath);
            // A failed host form falls through to one more plain try, whose errno the caller sees.
            if (rc >= 0) {
                return rc;
            }
        }
    }
    choose(path != nullptr ? path : "");
    return unlink(chosenPath);
}

// Returns only on failure, since a successful execv replaces the program. The host form is tried
// only with AMFIRST, unlike in the other wrappers; otherwise the plain path is the single try.
int myexecv_(const char* path, char** argv, const struct hostent* host) {
    if (netFormApplies(path, host) && amOption("AMFIRST") && !alreadyMounted(path)) {
        const char* prefix = netHostPath_(host);
        if (prefix != nullptr) {
            choose(std::string(prefix) + path);
            execv(chosenPath, argv);
        }
    }
    choose(path != nullptr ? path : "");
    return execv(chosenPath, argv);
}

int myrename_(const char* from, const char* to, const struct hostent* host) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (host != nullptr && !amOption("AMNEVER")) {
        if (!amOption("AMFIRST") && rename(from, to) == 0) {
            return 0;
        }
        // When both names already lie in an automounted tree there is no host form to try.
        bool skip = (startsWith(from, "/net/") && startsWith(to, "/net")) ||
                    (startsWith(from, "/tmp_mnt/") && startsWith(to, "/tmp_mnt/"));
        const char* prefix = skip ? nullptr : netHostPath_(host);
        if (prefix != nullptr) {
            // Each name is judged by itself: an absolute one gets the prefix, a relative one stays
            // relative to the working directory.
            std::string netFrom = from[0] == '/' ? std::string(prefix) + from : from;
            std::string netTo = to[0] == '/' ? std::string(prefix) + to : to;
            if (rename(netFrom.c_str(), netTo.c_str()) == 0) {
                return 0;
            }
        }
    }
    return rename(from, to);
}

// Searches for a folder in ever looser forms and stops at the first that can be entered: the path
// itself, its host form, the path without "/tmp_mnt", the part from "/exp/vyr", mixtures with PWD,
// and last the path without its first component. chosenPath then tells which one was entered, and
// it may differ from the folder asked for.
int mychdir_(const char* path, const struct hostent* host) {
    if (path == nullptr) {
        return -1;
    }
    auto attempt = [](const std::string& candidate) {
        choose(candidate);
        return chdir(chosenPath) == 0;
    };
    // A relative path has no other forms, and AMNEVER forbids them, so there is one try.
    if (path[0] != '/' || amOption("AMNEVER")) {
        return attempt(path) ? 0 : -1;
    }
    std::string whole = path;
    if (host != nullptr) {
        if (!amOption("AMFIRST") && attempt(whole)) {
            return 0;
        }
        const char* prefix = alreadyMounted(path) ? nullptr : netHostPath_(host);
        if (prefix != nullptr && attempt(std::string(prefix) + whole)) {
            return 0;
        }
    }
    bool tmpMnt = startsWith(path, "/tmp_mnt");
    // The 8 characters dropped are "/tmp_mnt": "/tmp_mnt/home/u" becomes "/home/u".
    if (attempt(tmpMnt ? whole.substr(8) : whole)) {
        return 0;
    }
    // Only a missing path justifies guessing further. A folder that exists but refuses entry ends
    // the search with its own errno.
    if (errno != ENOENT && errno != ENOTDIR) {
        return -1;
    }
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) {
        const char* home = getenv("HOME");
        if (home != nullptr && chdir(home) == 0) {
            (void)chdir(here);
        }
    }
    size_t exp = whole.find("/exp/vyr");
    // For "/a/exp/vyr/work" this tries "/exp/vyr/work".
    if (exp != std::string::npos && attempt(whole.substr(exp))) {
        return 0;
    }
    std::string base;
    if (tmpMnt) {
        base = whole.substr(8);
    } else {
        base = exp != std::string::npos ? whole.substr(exp) : whole;
        if (attempt(whole)) {
            return 0;
        }
        const char* pwd = getenv("PWD");
        // A relative PWD or the root offers no leading components to borrow.
        if (pwd != nullptr && strcmp(pwd, "/") != 0 && pwd[0] == '/') {
            std::string p = pwd;
            size_t second = p.find('/', 1);
            // For PWD "/home/u/dir", a is "/home" and b, below, is "/home/u". A PWD with fewer
            // components gives the whole of it.
            std::string a = p.substr(0, second);
            size_t third =
                second != std::string::npos ? p.find('/', second + 1) : std::string::npos;
            std::string b = p.substr(0, third);
            // Gives the path from its nth slash on: for "/x/y/z", 2 gives "/y/z" and 3 gives "/z".
            // With too few slashes the whole path comes back.
            auto from = [&whole](int nth) {
                size_t at = 0;
                for (int i = 0; i < nth; ++i) {
                    at = whole.find('/', at + (i == 0 ? 0 : 1));
                    if (at == std::string::npos) {
                        return whole;
                    }
                }
                return whole.substr(at);
            };
            std::string s = from(2);
            std::string t = from(3);
            // With the values above, the tries are "/home/x/y/z", "/home/y/z", "/home/u/z" and
            // "/home/u/y/z".
            for (const std::string& candidate : {a + whole, a + s, b + t, b + s}) {
                if (attempt(candidate)) {
                    return 0;
                }
            }
        }
    }
    // The last form drops the first component of base, "/x/y/z" giving "/y/z". A path of one
    // component has nothing left to try.
    size_t second = base.find('/', 1);
    if (second == std::string::npos) {
        return -1;
    }
    std::string r = base.substr(second);
    if (attempt(r)) {
        return 0;
    }
    // The automounter's master map comes from NIS, which this system does
    // not offer: the search ends here.
    errno = ENOENT;
    return -1;
}

// Binds the calling thread; threads and processes it creates later inherit the binding.
int setCpuAffinity(const char* list, const char* variable) {
    cpu_set_t set;
    if (list == nullptr || list[0] == '\0') {
        CPU_ZERO(&set);
        // Without a list, CPUs 0 to 63 are allowed. The kernel ignores those the machine lacks as
        // long as one usable CPU remains.
        for (int cpu = 0; cpu < 64; ++cpu) {
            CPU_SET(cpu, &set);
        }
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "setCpuAffinity", "sched_setaffinity");
            return -1;
        }
        return 0;
    }
    // Bad entries are logged and skipped; the call fails here only when no valid CPU is left.
    if (!cpuSetOf(list, &set, true, variable)) {
        return -1;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        vy_syslog(LOG_ERR, "%s: sched_setaffinity() failed to bind <%s:%d> to CPU list <%s>, %m",
                  "setCpuAffinity", variable != nullptr ? variable : "", static_cast<int>(getpid()),
                  list);
        return -1;
    }
    return 0;
}

// Looks up pthread_setaffinity_np at run time, trying the library paths in order until one has it.
// From then on the outcome is final, and later paths are not tried.
int setThreadCpuAffinity(const char* list, const char* variable, const char* caller) {
    const char* tag = "setThreadCpuAffinity";
    // Under this caller name the function reports failures only through its result and logs
    // nothing itself.
    bool quiet = caller != nullptr && strcmp(caller, "_vy_logthread()") == 0;
    static const char* const kLibraries[] = {"/lib64/libpthread.so.0", "/lib64/tls/libpthread.so.0",
                                             "/lib/libpthread.so.0", "/lib/tls/libpthread.so.0"};
    typedef int (*setAffinityFn)(pthread_t, size_t, const cpu_set_t*);
    for (const char* library : kLibraries) {
        void* handle = loadLib_(library);
        if (handle == nullptr) {
            continue;
        }
        auto fn = reinterpret_cast<setAffinityFn>(getLibSymbol_(handle, "pthread_setaffinity_np"));
        if (fn == nullptr) {
            if (!quiet) {
                vy_syslog(LOG_DEBUG, "%s: Failed to load symbol %s from %s. Try next...", tag,
                          "pthread_setaffinity_np", library);
            }
            unloadLib_(handle);
            continue;
        }
        cpu_set_t set;
        bool any = true;
        if (list == nullptr || list[0] == '\0') {
            CPU_ZERO(&set);
            // The default covers the full set of 1024 CPUs, against 64 in setCpuAffinity.
            for (int cpu = 0; cpu < 1024; ++cpu) {
                CPU_SET(cpu, &set);
            }
        } else {
            any = cpuSetOf(list, &set, false, variable);
        }
        if (!any) {
            if (!quiet) {
                vy_syslog(LOG_ERR, "%s: invalid cpu.", tag);
            }
            unloadLib_(handle);
            return -1;
        }
        // The call must come before unloadLib_, as the function's address is valid only while the
        // library is loaded.
        int rc = fn(pthread_self(), sizeof set, &set);
        unloadLib_(handle);
        if (rc != 0) {
            if (!quiet) {
                // pthread functions return the error number and do not set errno, which %m reads.
                errno = rc;
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "pthread_setaffinity_np");
            }
            return -1;
        }
        return 0;
    }
    if (!quiet) {
        vy_syslog(LOG_ERR, "%s: Failed to load the symbol %s from system pthread libraries", tag,
                  "pthread_setaffinity_np");
    }
    return -1;
}

// An unset variable does not skip the binding: it selects the default CPUs of setCpuAffinity.
// Failure is only logged, so the process goes on with its former binding.
void bindProcessToEnvCpus_(const char* variable, const char* caller) {
    const char* value = variable != nullptr ? getenv(variable) : nullptr;
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: %s(pid:%d) cpu list <%s>", caller != nullptr ? caller : "",
                  variable != nullptr ? variable : "", static_cast<int>(getpid()),
                  value != nullptr ? value : "");
    }
    if (setCpuAffinity(value, variable) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", caller != nullptr ? caller : "",
                  variable != nullptr ? variable : "");
    }
}

// Thread counterpart of bindProcessToEnvCpus_: the result goes back to the caller, and failures
// are logged in setThreadCpuAffinity.
int bindThreadToEnvCpus_(const char* variable, const char* caller) {
    const char* value = variable != nullptr ? getenv(variable) : nullptr;
    // Same name test as in setThreadCpuAffinity; the two must agree for such a caller to stay
    // silent throughout.
    bool quiet = caller != nullptr && strcmp(caller, "_vy_logthread()") == 0;
    if (!quiet && (logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: %s(tid:%lu) cpu list <%s>", caller != nullptr ? caller : "",
                  variable != nullptr ? variable : "",
                  static_cast<unsigned long>(syscall(SYS_gettid)), value != nullptr ? value : "");
    }
    return setThreadCpuAffinity(value, variable, caller);
}
