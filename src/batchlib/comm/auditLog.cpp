/*
 * Writes audit lines and keeps dated copies of changed cluster configuration files, using stored
 * modification times to tell which ones changed. auditLog_ and snapshotChangedConfig_ both begin
 * with auditInit_, which runs setUp on the first call and leaves the outcome in g_state for later
 * ones. setUp also fills in the folder names and completes the last entry of g_files, so neither
 * is usable before it has succeeded. Threads share this state under auditLogLock, while processes
 * take turns at snapshots through a record lock on the timestamp file.
 */
#include "batchlib/comm/auditLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostName.h"

namespace {

// The kind picks the folder in which snapshotChangedConfig_ looks for the file, but the copy is
// stored under the name alone. Names must therefore differ across both folders, or one copy would
// replace the other.
struct AuditedFile {
    std::string name;
    int kind;  // 0 VYR_CONFDIR, 1 the batch configuration folder
};

// auditInit_ takes this lock itself and the mutex is not recursive, so auditLog_ has to finish its
// auditInit_ call before it makes its own AuditLock.
pthread_mutex_t auditLogLock = PTHREAD_MUTEX_INITIALIZER;
// 0 not decided yet, 1 on, 2 off. Both outcomes stick until resetAudit_ puts back 0.
int g_state = 0;
std::string g_auditDir;
std::string g_confDir;
std::string g_batchConfDir;
// A file's position here is also the position of its time in the timestamp file: entry 3
// (vyq.params) has its 8 bytes at offset 24. Reordering the entries would pair stored times with
// the wrong files.
AuditedFile g_files[VY_AUDIT_FILES] = {
    {"vyq.hosts", 1},  {"vyq.modules", 1},   {"vyq.nqsmaps", 1},        {"vyq.params", 1},
    {"vyq.queues", 1}, {"vyq.resources", 1}, {"vyq.serviceclasses", 1}, {"vyq.users", 1},
    {"vyr.conf", 0},   {"vyr.shared", 0},    {"vyr.cluster.", 0},
};

// One 8-byte time per file, 11 * 8 = 88 bytes. setUp replaces a timestamp file of any other size.
const long kTimestampSize = VY_AUDIT_FILES * 8;

void fileOwner(uid_t* uid, gid_t* gid) {
    if (getLogOwner_(uid, gid) != 0) {
        *uid = getuid();
        *gid = getgid();
    }
}

// SIGCHLD blocked for a scope.
class ChildSignalBlock {
  public:
    // The old mask is kept and put back, so a SIGCHLD that the caller had already blocked stays
    // blocked afterwards.
    ChildSignalBlock() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &block, &m_old);
    }
    ~ChildSignalBlock() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

  private:
    sigset_t m_old;
};

class AuditLock {
  public:
    AuditLock() { thrLockIfSafe_(&auditLogLock); }
    ~AuditLock() { thrUnlockIfSafe_(&auditLogLock); }
};

// A fresh timestamp file of zero times, written whole under a temporary name.
bool createTimestampFile(const std::string& path, uid_t uid, gid_t gid) {
    // The rename at the end replaces the old file in one step, so another process finds either the
    // old file or all 88 zero bytes, not a half-written one.
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    char zeros[kTimestampSize] = {};
    bool ok = write(fd, zeros, sizeof zeros) == static_cast<ssize_t>(sizeof zeros);
    if (ok && geteuid() == 0 && fchown(fd, uid, gid) != 0) {
        ok = false;
    }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

int setUpOff() {
    g_state = 2;
    g_auditDir.clear();
    return 2;
}

// Runs with auditLogLock held by auditInit_. g_state becomes 1 only after every step has worked,
// so a host that is in no cluster of vyr.shared gets no auditing, even though the folders were
// already made.
int setUp() {
    uid_t uid = 0;
    gid_t gid = 0;
    fileOwner(&uid, &gid);
    const char* enable = sudoParams_[SP_VYR_AUDIT_ENABLE].paramValue;
    if (enable == nullptr || strcasecmp(enable, "Y") != 0) {
        return setUpOff();
    }
    const char* dir = sudoParams_[SP_VYR_AUDIT_DIR].paramValue;
    if (dir != nullptr && dir[0] != '\0' && makePathOwned_(dir, uid, gid, 0755, 2) == 0) {
        g_auditDir = dir;
    } else if (makePathOwned_("/var/log/vyr_audit", uid, gid, 0755, 2) == 0) {
        g_auditDir = "/var/log/vyr_audit";
    } else {
        return setUpOff();
    }
    std::string stamps = g_auditDir + "/" + timestampFile;
    struct stat st {};
    if (lstat(stamps.c_str(), &st) == 0) {
        // lstat does not follow links, so a symbolic link is replaced as well. The fresh zeros
        // make the files look changed, and the next snapshot copies them all.
        if (!S_ISREG(st.st_mode) || st.st_size != kTimestampSize) {
            unlink(stamps.c_str());
            if (!createTimestampFile(stamps, uid, gid)) {
                return setUpOff();
            }
        }
    } else if (errno != ENOENT || !createTimestampFile(stamps, uid, gid)) {
        return setUpOff();
    }
    if (makePathOwned_((g_auditDir + "/" + snapshotRootDir).c_str(), uid, gid, 0755, 2) != 0) {
        return setUpOff();
    }
    paramRow rows[] = {{"VYR_CONFDIR", nullptr}, {"VYQ_CONFDIR", nullptr}, {nullptr, nullptr}};
    const char* envDir = getenv("UXT_ENVDIR");
    if (envDir == nullptr) {
        envDir = getenv("UXT_CONFDIR");
    }
    (void)initenv_(rows, envDir != nullptr ? envDir : "/etc");
    std::string confDir = rows[0].paramValue != nullptr ? rows[0].paramValue : "";
    std::string batchDir = rows[1].paramValue != nullptr ? rows[1].paramValue : "";
    free(rows[0].paramValue);
    free(rows[1].paramValue);
    if (confDir.empty() || batchDir.empty()) {
        return setUpOff();
    }
    sharedConf* shared = vy_readshared((confDir + "/vyr.shared").c_str());
    if (shared == nullptr) {
        return setUpOff();
    }
    // The first cluster whose file names the local host wins. With VYQ_CONFDIR /b and cluster c1,
    // the last audited file becomes vyr.cluster.c1 and the batch folder /b/c1/configdir.
    for (int i = 0; i < shared->numCls; ++i) {
        std::string name = shared->clusterNames[i];
        std::string clusterFile = confDir + "/vyr.cluster." + name;
        if (clusterOfLocalHost_(clusterFile.c_str(), shared) != nullptr) {
            g_files[VY_AUDIT_FILES - 1].name = "vyr.cluster." + name;
            g_confDir = confDir;
            g_batchConfDir = batchDir + "/" + name + "/configdir";
            g_state = 1;
            return 1;
        }
    }
    return setUpOff();
}

std::string localTimeText(const char* format) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    if (strftime(text, sizeof text, format, &local) == 0) {
        text[0] = '\0';
    }
    return text;
}

}  // namespace

const char* auditDir_(void) {
    return g_auditDir.c_str();
}

void resetAudit_(void) {
    g_state = 0;
    g_auditDir.clear();
    g_files[VY_AUDIT_FILES - 1].name = "vyr.cluster.";
}

int auditInit_(void) {
    AuditLock lock;
    if (g_state != 0) {
        return g_state;
    }
    ChildSignalBlock block;
    return setUp();
}

// The names are compared with strcmp, so case and domain part must match exactly. Null covers a
// missing host name, an unreadable cluster file and a host that is not listed; for the unreadable
// file vyerrno is made non-zero.
clusterConf* clusterOfLocalHost_(const char* clusterFile, sharedConf* shared) {
    const char* host = vy_getmyhostname2();
    if (host == nullptr) {
        vy_printErrno("vy_getmyhostname2");
        return nullptr;
    }
    bool trace = (logclass & LC_TRACE) != 0;
    clusterConf* conf =
        vy_readcluster(clusterFile, shared != nullptr ? shared->lsinfo : nullptr, 0);
    if (conf == nullptr) {
        if (trace) {
            vy_syslog(LOG_DEBUG, vyFmtM_("vy_readcluster <%s> failed: %M"), clusterFile);
        }
        if (vyerrno == 0) {
            vyerrno = 25;
        }
        return nullptr;
    }
    for (int i = 0; i < conf->numHosts; ++i) {
        if (trace) {
            vy_syslog(LOG_DEBUG, " Host[%d]: %s", i, conf->hosts[i].hostName);
        }
        if (strcmp(conf->hosts[i].hostName, host) == 0) {
            int admins = conf->clinfo != nullptr ? conf->clinfo->nAdmins : 0;
            if (trace) {
                vy_syslog(LOG_DEBUG, "Local host %s belongs to cluster %s, nAdmins %d", host,
                          clusterFile, admins);
                for (int a = 0; a < admins; ++a) {
                    vy_syslog(LOG_DEBUG, "Admin[%d]: %s", a, conf->clinfo->admins[a]);
                }
            }
            return conf;
        }
    }
    return nullptr;
}

// The kind fixes which arguments follow the format, and the first is taken as the log name in each
// case. Kind 1 formats that name, 2 and 3 an int after it, 6 the name and an int, 8 two strings
// and an int after it, the remaining kinds one string and an int. The conversions in the format
// must agree with this, since a mismatch is undefined behaviour.
int auditLog_(int kind, const char* format, ...) {
    if (auditInit_() != 1) {
        return 0;
    }
    if (kind <= 0 || kind > 9 || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    const char* logName = va_arg(args, const char*);
    char message[4096];
    switch (kind) {
        case 1:
            snprintf(message, sizeof message, format, logName);
            break;
        case 2:
        case 3:
            snprintf(message, sizeof message, format, va_arg(args, int));
            break;
        case 6: {
            int number = va_arg(args, int);
            snprintf(message, sizeof message, format, logName, number);
            break;
        }
        case 8: {
            const char* first = va_arg(args, const char*);
            const char* second = va_arg(args, const char*);
            int number = va_arg(args, int);
            snprintf(message, sizeof message, format, first, second, number);
            break;
        }
        default: {
            const char* text = va_arg(args, const char*);
            int number = va_arg(args, int);
            snprintf(message, sizeof message, format, text, number);
            break;
        }
    }
    va_end(args);
    const char* host = vy_getmyhostname2();
    std::string path = g_auditDir + "/" + (logName != nullptr ? logName : "") + "." +
                       auditLogInfix + "." + (host != nullptr ? host : "");
    struct stat st {};
    uid_t uid = 0;
    gid_t gid = 0;
    fileOwner(&uid, &gid);
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || makePathOwned_(path.c_str(), uid, gid, 0644, 1) != 0) {
            return -1;
        }
    }
    std::string prefix = localTimeText("%b %d %T %Y").substr(0, 39) + " " +
                         std::to_string(getpid()) + " " + getLogVersion_();
    // Declared in this order because they end in reverse: the lock is released first, then the old
    // signal mask comes back.
    ChildSignalBlock block;
    AuditLock lock;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // One write on an O_APPEND descriptor puts the whole line at the current end of the file, even
    // when several processes log at once.
    std::string line = prefix + " " + message + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok ? 0 : -1;
}

int snapshotChangedConfig_(void) {
    if (auditInit_() != 1) {
        return 0;
    }
    uid_t uid = 0;
    gid_t gid = 0;
    fileOwner(&uid, &gid);
    std::string stamps = g_auditDir + "/" + timestampFile;
    int fd = open(stamps.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A start and length of zero lock the whole file. F_SETLK does not wait, so the loop sleeps
    // half a second between tries: 99 sleeps, about 50 seconds, before it gives up with -1.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int tries = 0;
    while (fcntl(fd, F_SETLK, &whole) < 0) {
        if (++tries >= 100) {
            close(fd);
            return -1;
        }
        usleep(500000);
    }
    long long stored[VY_AUDIT_FILES] = {};
    if (pread(fd, stored, sizeof stored, 0) != static_cast<ssize_t>(sizeof stored)) {
        memset(stored, 0, sizeof stored);
    }
    int result = 0;
    std::string snapshotDir;
    for (int j = 0; j < VY_AUDIT_FILES; ++j) {
        if (lseek(fd, static_cast<off_t>(j) * 8, SEEK_SET) < 0) {
            result = -1;
            break;
        }
        const AuditedFile& file = g_files[j];
        std::string path = (file.kind == 1 ? g_batchConfDir : g_confDir) + "/" + file.name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            result = -1;
            continue;
        }
        long long mtime = static_cast<long long>(st.st_mtime);
        // Any difference counts, an older time too, so putting back an old version of a file is
        // noticed as well.
        if (mtime == stored[j]) {
            continue;
        }
        // The folder is made for the first changed file, so a call that finds nothing new leaves
        // no empty folder. A second snapshot within the same second finds the name taken and gets
        // ".1", and so on up to ".97".
        if (snapshotDir.empty()) {
            std::string base = g_auditDir + "/" + snapshotRootDir + "/" + snapshotDirPrefix +
                               localTimeText("%Y%m%d_%H%M%S");
            std::string candidate = base;
            bool free = false;
            for (int n = 0; n <= 97; ++n) {
                candidate = n == 0 ? base : base + "." + std::to_string(n);
                struct stat existing {};
                if (lstat(candidate.c_str(), &existing) != 0 && errno == ENOENT) {
                    free = true;
                    break;
                }
            }
            if (!free || makePathOwned_(candidate.c_str(), uid, gid, 0755, 2) != 0) {
                break;
            }
            snapshotDir = candidate;
        }
        std::string copy = snapshotDir + "/" + file.name;
        if (copyFile_(path.c_str(), copy.c_str()) == 0) {
            // The time is stored only after the copy has worked. When copying fails, the old time
            // stays and the next call tries this file again.
            if (pwrite(fd, &mtime, sizeof mtime, static_cast<off_t>(j) * 8) !=
                static_cast<ssize_t>(sizeof mtime)) {
                result = -1;
            }
            if (geteuid() == 0 && chown(copy.c_str(), uid, gid) != 0) {
                // The copy stays root's; the snapshot is still there.
            }
        }
    }
    whole.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &whole);
    close(fd);
    return result;
}

int copyFile_(const char* source, const char* target) {
    if (source == nullptr || target == nullptr || strcmp(source, target) == 0) {
        return -1;
    }
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    std::string temporary = std::string(target) + ".tmp";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return -1;
    }
    char block[512];
    ssize_t got = 0;
    bool ok = true;
    while (ok && (got = read(in, block, sizeof block)) > 0) {
        ok = write(out, block, static_cast<size_t>(got)) == got;
    }
    // got is 0 at the end of the file and -1 after a read error. In both failure cases, reading or
    // writing, the temporary is removed and the target keeps its old content.
    ok = ok && got == 0;
    close(in);
    ok = close(out) == 0 && ok;
    if (!ok || rename(temporary.c_str(), target) != 0) {
        unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

// Flag 2 is looked at first, so 3 makes a folder. The mode applies to a new entry, narrowed by the
// umask; an existing one keeps its mode but can still change owner.
int makePathOwned_(const char* path, uid_t uid, gid_t gid, mode_t mode, int flags) {
    if (path == nullptr) {
        return -1;
    }
    if ((flags & 3) == 0) {
        return -2;
    }
    if ((flags & 2) != 0) {
        if (mkdir(path, mode) != 0 && errno != EEXIST) {
            return -3;
        }
        struct stat st {};
        // mkdir reports EEXIST for any kind of entry, so this makes sure it is a real folder; a
        // symbolic link to one gives -3.
        if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
            return -3;
        }
    } else {
        // Without O_TRUNC a file that another process has just created keeps the lines already in
        // it.
        int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            return -3;
        }
        close(fd);
    }
    if ((flags & 4) == 0 && geteuid() == 0 && lchown(path, uid, gid) != 0) {
        return -4;
    }
    return 0;
}
