#include "batchlib/submit/spoolFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/groupQuery.h"
#include "batchlib/calls/infoQueries.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/res/remoteFiles.h"
#include "batchlib/submit/realUser.h"

namespace {

void traceSpool(const char* format, const char* routine) {
    if (logclass & (LC_EXEC | LC_TRACE)) {
        vy_syslog(7, format, routine);
    }
}

char* refuseSpoolPath() {
    vyqerrno = 35;
    traceSpool("%s: completed with failure", "getSpoolHostBySpoolFile");
    return nullptr;
}

}  // namespace

char* getSpoolHostBySpoolFile(const char* spoolPath) {
    static const char* const kRoutine = "getSpoolHostBySpoolFile";
    static char spoolHost[4096];
    traceSpool("%s: Entering this routine...", kRoutine);
    if (spoolPath == nullptr) {
        return refuseSpoolPath();
    }
    const char* thisHost = vy_getmyhostname2();
    if (thisHost == nullptr) {
        traceSpool("%s: completed with failure", kRoutine);
        return nullptr;
    }
    // The copy folder: the last component before the base name, without its
    // time and process id.
    std::string folder(spoolPath);
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return refuseSpoolPath();
    }
    folder.erase(slash);
    for (int part = 0; part < 2; ++part) {
        size_t dot = folder.rfind('.');
        if (dot == std::string::npos) {
            return refuseSpoolPath();
        }
        folder.erase(dot);
    }
    slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return refuseSpoolPath();
    }
    std::string component = folder.substr(slash + 1);
    // The folder names this host first: the spool host is what follows its
    // name and a dot, however many dots either name holds.
    size_t ownLength = strlen(thisHost);
    if (component.size() <= ownLength + 1 ||
        strncasecmp(component.c_str(), thisHost, ownLength) != 0 || component[ownLength] != '.' ||
        component.size() - ownLength - 1 >= sizeof spoolHost) {
        return refuseSpoolPath();
    }
    strcpy(spoolHost, component.c_str() + ownLength + 1);
    traceSpool("%s: completed successfuly", kRoutine);
    return spoolHost;
}

char* defaultSpoolDir = nullptr;

namespace {

constexpr int kSpoolNameMax = 4094;
constexpr size_t kResultPart = 4096;

// The spool result: the absolute source path, then the spool path.
char g_result[2 * kResultPart];

// The hosts a copy may go to, newest first, rebuilt after 300 seconds.
struct SpoolHosts {
    time_t made = 0;
    std::vector<std::string> names;
    int current = -1;
};
SpoolHosts g_spoolHosts;

// The spool directory the master named last.
std::string g_rememberedSpoolDir;

void traceSpoolLine(const char* format, const char* routine) {
    traceSpool(format, routine);
}

void traceDone(const char* routine, bool ok) {
    traceSpoolLine(ok ? "%s: completed successfuly" : "%s: completed with failure", routine);
}

int failTraced(const char* routine) {
    traceDone(routine, false);
    return -1;
}

bool refreshSpoolHosts(const char* thisHost) {
    time_t now = time(nullptr);
    if (g_spoolHosts.made == 0 || now - g_spoolHosts.made > 300 || g_spoolHosts.names.empty()) {
        g_spoolHosts = SpoolHosts{};
        g_spoolHosts.made = now;
        g_spoolHosts.names.push_back(thisHost);
        g_spoolHosts.current = 0;
    }
    return !g_spoolHosts.names.empty();
}

int currentSpoolHost() {
    return g_spoolHosts.current >= 0 ? g_spoolHosts.current : 0;
}

void dropSpoolHost(int index) {
    g_spoolHosts.names.erase(g_spoolHosts.names.begin() + index);
    if (g_spoolHosts.current == index) {
        g_spoolHosts.current = -1;
    } else if (g_spoolHosts.current > index) {
        --g_spoolHosts.current;
    }
}

std::string trimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string officialName(const char* host) {
    char buffer[1024];
    const char* official = ns_getHostNameByName_(host, buffer, sizeof buffer);
    return official != nullptr ? official : host;
}

// The start of a call on a spool host: the entry trace, the check of the
// arguments, the host by its official name and whether it is this host.
// False (the failure traced) when an argument is missing or this host has
// no name.
bool startSpoolHostCall(const char* routine, bool argsGiven, const char* spoolHost,
                        std::string* host, bool* here) {
    traceSpoolLine("%s: Entering this routine...", routine);
    if (!argsGiven) {
        vyqerrno = 35;
        traceDone(routine, false);
        return false;
    }
    const char* thisHost = vy_getmyhostname2();
    if (thisHost == nullptr) {
        traceDone(routine, false);
        return false;
    }
    *host = officialName(spoolHost);
    *here = strcasecmp(host->c_str(), thisHost) == 0;
    return true;
}

// A path of the spool layout: ".../vyr_indir/<folder>" or
// ".../vyr_cmddir/<folder>", absolute, with nothing that climbs out.
bool isSpoolLayoutPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        path.find("'") != std::string::npos) {
        return false;
    }
    size_t slash = path.find_last_of('/');
    std::string parent = path.substr(0, slash);
    std::string kindFolder = parent.substr(parent.find_last_of('/') + 1);
    return (kindFolder == "vyr_indir" || kindFolder == "vyr_cmddir") && slash + 1 < path.size() &&
           path.substr(slash + 1) != "..";
}

// Moves all the bytes through one read or write call after another, an
// interrupted call tried again: false at end of file or on an error.
template <typename Byte, typename Io>
bool transferWhole(int fd, Byte* at, size_t size, Io io) {
    while (size > 0) {
        ssize_t done = io(fd, at, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        at += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool readWhole(int fd, void* buffer, size_t size) {
    return transferWhole(fd, static_cast<char*>(buffer), size,
                         [](int from, char* at, size_t n) { return read(from, at, n); });
}

bool writeWhole(int fd, const void* buffer, size_t size) {
    return transferWhole(fd, static_cast<const char*>(buffer), size,
                         [](int to, const char* at, size_t n) { return write(to, at, n); });
}

// Waits for the child: true when it ended with status 0.
bool childSucceeded(pid_t pid, const char* waitFailure) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        perror(waitFailure);
        return false;
    }
    if (WIFSIGNALED(status)) {
        fputs("Child process killed by signal.\n", stderr);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255;
}

// The folder of a copy must be the user's own and closed to others, or
// another user could swap the copy.
bool isOwnClosedFolder(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openDestination(const std::string& dest) {
    return open(dest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
}

int copyLocally(const std::string& source, const std::string& destDir, const std::string& dest) {
    static const char* const kRoutine = "cpLocalFiles";
    traceSpoolLine("%s: Entering this routine...", kRoutine);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        vy_syslog(3, "%s: %s, spoolCopyStatus = SPOOL_COPY_FAILURE\n", kRoutine,
                  "Unable to open source file ");
        return failTraced(kRoutine);
    }
    // A copy's folder made by someone else is never written into.
    struct stat folder {};
    if (lstat(destDir.c_str(), &folder) == 0 && !isOwnClosedFolder(destDir)) {
        vy_syslog(3, "%s: %s '%s', spoolCopyStatus = SPOOL_COPY_FAILURE\n", kRoutine,
                  "Unable to create outputfile ", dest.c_str());
        close(in);
        return failTraced(kRoutine);
    }
    int out = openDestination(dest);
    if (out < 0 && errno == EEXIST) {
        vy_syslog(3, "%s: spoolCopyStatus = SPOOL_COPY_EXISTS\n", kRoutine);
        close(in);
        traceSpoolLine("%s: completed successfuly", kRoutine);
        return 1;
    }
    if (out < 0) {
        vy_syslog(3, "%s: %s '%s', spoolCopyStatus = SPOOL_COPY_FAILURE\n", kRoutine,
                  "Unable to create outputfile ", dest.c_str());
        if (createDestDir(dest.c_str()) != 0) {
            close(in);
            return failTraced(kRoutine);
        }
        out = isOwnClosedFolder(destDir) ? openDestination(dest) : -1;
        if (out < 0 && errno == EEXIST) {
            close(in);
            return 1;
        }
        if (out < 0) {
            vyqerrno = 54;
            close(in);
            return failTraced(kRoutine);
        }
    }
    // A read error, a short write or a failed close fails the copy: the
    // job would otherwise run on part of its file.
    bool ok = true;
    char block[512];
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeWhole(out, block, static_cast<size_t>(got))) {
            vy_syslog(3, "%s: spoolCopyStatus = SPOOL_COPY_FAILURE %s", kRoutine,
                      "write operation failure");
            ok = false;
            break;
        }
    }
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) {
        unlink(dest.c_str());
    }
    traceDone(kRoutine, ok);
    return ok ? 0 : -1;
}

int copyRemotely(const std::string& source, const std::string& spoolHost, const std::string& dest) {
    static const char* const kRoutine = "cpRemoteFiles";
    traceSpoolLine("%s: Entering this routine...", kRoutine);
    const int signals[] = {SIGINT, SIGUSR1, SIGTTIN, SIGTTOU};
    vySigHandler_ previous[4];
    for (int i = 0; i < 4; ++i) {
        previous[i] = setSigHandler_(signals[i], SIG_IGN);
    }
    int result = -1;
    struct stat st {};
    if (vy_rstat(spoolHost.c_str(), dest.c_str(), &st) == 0) {
        vy_syslog(3, "%s: spoolCopyStatus = SPOOL_COPY_EXISTS\n", kRoutine);
        result = 1;
    } else {
        xferRequest request;
        initXferRequest(&request);
        char user[256] = "";
        std::string target = "@" + spoolHost + ":" + dest;
        if (getVYRUser_(user, sizeof user) < 0 ||
            (request.srcSpec = strdup(source.c_str())) == nullptr ||
            (request.dstSpec = strdup(target.c_str())) == nullptr ||
            parseRemoteFileSpec(source.c_str(), &request.srcUser, &request.srcHost,
                                &request.srcPath) != 0 ||
            parseRemoteFileSpec(target.c_str(), &request.dstUser, &request.dstHost,
                                &request.dstPath) != 0) {
            vy_donerex();
        } else {
            std::vector<char> buffer(1 << 20);
            if (copyFile(&request, buffer.data(), XF_NEWFILE) == 0) {
                vy_syslog(7, "cpRemoteFiles(), copy file succeeded.");
                result = 0;
            } else {
                vy_donerex();
                vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "IO_SPOOL", "try rcp...");
                result = doXferRcp(&request, XF_NEWFILE) >= 0 ? 0 : -1;
            }
        }
        vy_donerex();
        freeXferRequest(&request);
    }
    for (int i = 0; i < 4; ++i) {
        setSigHandler_(signals[i], previous[i]);
    }
    traceDone(kRoutine, result >= 0);
    return result;
}

}  // namespace

char* findSpoolDir(const char* host) {
    static const char* const kRoutine = "findSpoolDir";
    static char found[kResultPart];
    traceSpoolLine("%s: Entering this routine...", kRoutine);
    if (host == nullptr) {
        vyqerrno = 35;
        traceSpoolLine("%s: completed with failure", kRoutine);
        return found[0] != '\0' ? found : nullptr;
    }
    parameterInfo* parameters = vyq_parameterinfo(nullptr, nullptr, 0);
    if (parameters != nullptr && parameters->jobSpoolDir != nullptr &&
        parameters->jobSpoolDir[0] != '\0') {
        g_rememberedSpoolDir = parameters->jobSpoolDir;
    }
    std::string value;
    if (!g_rememberedSpoolDir.empty()) {
        // A second path may follow a "|".
        value = g_rememberedSpoolDir.substr(0, g_rememberedSpoolDir.find('|'));
    } else if (defaultSpoolDir != nullptr) {
        value = defaultSpoolDir;
    } else if (vyTmpDir_ != nullptr) {
        value = vyTmpDir_;
    }
    value = trimBlanks(value);
    if (value.empty() || value.size() >= sizeof found) {
        traceSpoolLine("%s: completed with failure", kRoutine);
        return nullptr;
    }
    strcpy(found, value.c_str());
    g_rememberedSpoolDir = found;
    traceSpoolLine("%s: completed successfuly", kRoutine);
    return found;
}

int copyFileToHost(const char* source, const char* spoolHost, const char* destDir,
                   const char* baseName) {
    static const char* const kRoutine = "copyFileToHost";
    std::string host;
    bool here = false;
    if (!startSpoolHostCall(
            kRoutine,
            source != nullptr && spoolHost != nullptr && destDir != nullptr && baseName != nullptr,
            spoolHost, &host, &here)) {
        return -1;
    }
    int length = static_cast<int>(strlen(destDir) + strlen(baseName) + 1);
    vy_syslog(7, "%s: the total length of spool file is %d", kRoutine, length);
    if (length > kSpoolNameMax) {
        fprintf(stderr, "Spool file name too long. The MAX length is %d\n", kSpoolNameMax);
        vy_syslog(3, "The length of spool file over the maximum length %d", kSpoolNameMax);
        vyqerrno = 152;
        return failTraced(kRoutine);
    }
    std::string dest = std::string(destDir) + "/" + baseName;
    int result = here ? copyLocally(source, destDir, dest) : copyRemotely(source, host, dest);
    if (result < 0) {
        vyqerrno = 152;
    }
    traceDone(kRoutine, result >= 0);
    return result;
}

char* copySpoolFile(const char* sourcePath, int kind) {
    static const char* const kRoutine = "copySpoolFile";
    traceSpoolLine("%s: Entering this routine...", kRoutine);
    memset(g_result, 0, sizeof g_result);
    if (sourcePath == nullptr || sourcePath[0] == '\0') {
        vy_syslog(3, "%s: srcFilePath is NULL or empty", kRoutine);
        vyqerrno = 35;
        return nullptr;
    }
    if (kind != 0 && kind != 1) {
        vy_syslog(3, "%s: option parameter is wrong", kRoutine);
        vyqerrno = 35;
        return nullptr;
    }
    char pid[32];
    snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
    std::string absolute = sourcePath;
    if (sourcePath[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            vy_syslog(3, "%s: %s() failed, %m.", kRoutine, "getcwd");
            vyqerrno = 54;
            return nullptr;
        }
        absolute = cwd;
        if (absolute.empty() || absolute.back() != '/') {
            absolute += "/";
        }
        absolute += sourcePath;
    }
    struct stat st {};
    if (stat(absolute.c_str(), &st) != 0) {
        vy_syslog(3, "%s: source file '%s' does not exist", kRoutine, absolute.c_str());
        vyqerrno = 150;
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        vy_syslog(3, "%s: source file '%s' is directory, it should be a file", kRoutine,
                  absolute.c_str());
        vyqerrno = 152;
        return nullptr;
    }
    const char* thisHost = vy_getmyhostname2();
    if (thisHost == nullptr || !refreshSpoolHosts(thisHost)) {
        vyqerrno = 152;
        return nullptr;
    }
    std::string base = absolute.substr(absolute.find_last_of("/\\") + 1);
    std::string lastSpoolDir;
    while (!g_spoolHosts.names.empty()) {
        int index = currentSpoolHost();
        std::string spoolHost = g_spoolHosts.names[static_cast<size_t>(index)];
        char* spoolDir = findSpoolDir(spoolHost.c_str());
        if (spoolDir == nullptr) {
            dropSpoolHost(index);
            continue;
        }
        lastSpoolDir = spoolDir;
        std::string destDir = lastSpoolDir + (kind == 0 ? "/vyr_indir/" : "/vyr_cmddir/") +
                              thisHost + "." + spoolHost + "." +
                              std::to_string(static_cast<long>(time(nullptr))) + "." + pid;
        int rc = copyFileToHost(absolute.c_str(), spoolHost.c_str(), destDir.c_str(), base.c_str());
        if (rc == 0) {
            std::string spoolPath = destDir + "/" + base;
            snprintf(g_result, kResultPart, "%s", absolute.c_str());
            snprintf(g_result + kResultPart, kResultPart, "%s", spoolPath.c_str());
            traceSpoolLine("%s: completed", kRoutine);
            return g_result;
        }
        if (rc == 1) {
            // The name is taken: a second later the time part differs.
            sleep(1);
            continue;
        }
        dropSpoolHost(index);
    }
    vy_syslog(3,
              "%s: Unable to copy file <%s>. $JOB_SPOOLDIR <%s> doesn't exist or permission "
              "denied.",
              kRoutine, sourcePath, lastSpoolDir.c_str());
    traceSpoolLine("%s: completed", kRoutine);
    return nullptr;
}

char* chUserCopySpoolFile(const char* sourcePath, int kind) {
    if (defaultSpoolDir == nullptr) {
        loadVyqParams_();
        const char* shared = vyqParams[VYQ_SHAREDIR].paramValue;
        const char* cluster = vy_getclustername();
        if (shared != nullptr && cluster != nullptr) {
            std::string dir = std::string(shared) + "/" + cluster;
            defaultSpoolDir = strdup(dir.c_str());
        }
    }
    memset(g_result, 0, sizeof g_result);
    int ends[2];
    if (pipe(ends) != 0) {
        perror("chUserCopySpoolFile:pipe");
        vyqerrno = 54;
        return nullptr;
    }
    pid_t pid = forkWithEnds_(ends);
    if (pid < 0) {
        perror("chUserCopySpoolFile:fork");
        vyqerrno = 54;
        return nullptr;
    }
    if (pid == 0) {
        if (!becomeRealUser_("chUserCopySpoolFile")) {
            _exit(255);
        }
        char* copied = copySpoolFile(sourcePath, kind);
        if (copied == nullptr) {
            memset(g_result, 0, sizeof g_result);
        }
        int error = errno;
        bool whole = writeWhole(ends[1], g_result, sizeof g_result) &&
                     writeWhole(ends[1], &error, sizeof error);
        _exit(copied != nullptr && whole ? 0 : 255);
    }
    int error = 0;
    bool read =
        readWhole(ends[0], g_result, sizeof g_result) && readWhole(ends[0], &error, sizeof error);
    close(ends[0]);
    if (!read) {
        perror("chUserCopySpoolFile:read");
    } else if (error > 0) {
        errno = error;
    }
    if (!childSucceeded(pid, "chUserCopySpoolFile:waitpid") || !read) {
        vyqerrno = 54;
        return nullptr;
    }
    return g_result;
}

int removeSpoolFile(const char* spoolHost, const char* path) {
    static const char* const kRoutine = "removeSpoolFile";
    std::string host;
    bool here = false;
    if (!startSpoolHostCall(kRoutine, spoolHost != nullptr && path != nullptr, spoolHost, &host,
                            &here)) {
        return -1;
    }
    int result = 0;
    if (here) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            result = removeTreeLocal(path);
        } else if (unlink(path) != 0 && errno != ENOENT) {
            vyqerrno = 158;
            result = -1;
        }
    } else if (vy_runlink(host.c_str(), path) != 0) {
        vyqerrno = 158;
        // The remote shell runs only on a path of the spool layout, quoted,
        // from an argument vector: a spool path cannot become a command.
        if (!isSpoolLayoutPath(path)) {
            return failTraced(kRoutine);
        }
        pid_t pid = fork();
        if (pid < 0) {
            vy_syslog(3, "%s: %s() failed, %m.", kRoutine, "fork");
            vyqerrno = 153;
            return -1;
        }
        if (pid == 0) {
            std::string command = std::string("rm -rf '") + path + "'";
            execlp("rsh", "rsh", spoolHost, command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got < 0 && errno != ECHILD) {
            vyqerrno = 154;
            result = -1;
        }
    }
    traceDone(kRoutine, result == 0);
    return result;
}

int chUserRemoveSpoolFile(const char* spoolHost, const char* spoolPath) {
    if (spoolPath == nullptr) {
        vyqerrno = 54;
        return -1;
    }
    std::string folder = spoolPath;
    size_t cut = folder.find_last_of("/\\");
    if (cut != std::string::npos && cut != 0) {
        folder.erase(cut);
    }
    pid_t pid = forkSafe_();
    if (pid < 0) {
        perror("chUserRemoveSpoolFile:fork");
        vyqerrno = 54;
        return -1;
    }
    if (pid == 0) {
        _exit(becomeRealUser_("chUserRemoveSpoolFile") &&
                      removeSpoolFile(spoolHost, folder.c_str()) == 0
                  ? 0
                  : 255);
    }
    if (!childSucceeded(pid, "chUserRemoveSpoolFile:waitpid")) {
        vyqerrno = 54;
        return -1;
    }
    return 0;
}
