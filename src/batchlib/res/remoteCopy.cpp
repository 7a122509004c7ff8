#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/cmdDebug.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/res/remoteFiles.h"
#include "batchlib/res/resLimits.h"

namespace {

constexpr int kCopyChunk = 1048576;
constexpr int kHostMax = 63;
constexpr int kUserMax = 39;
constexpr int kDirPathMax = 4095;
constexpr int kOutputMax = 1024;

bool fileTrace() {
    return (logclass & LC_FILE) != 0;
}

void traceFile(const char* format, const char* a, const char* b) {
    if (fileTrace()) {
        vy_syslog(LOG_DEBUG, format, a, b);
    }
}

// Writes every byte; the count written before a failure otherwise.
int writeAllLocal(int fd, const char* data, int n) {
    int done = 0;
    while (done < n) {
        ssize_t put = write(fd, data + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<int>(put);
    }
    return done;
}

int writeAllRemote(int fd, const char* data, int n) {
    int done = 0;
    while (done < n) {
        int put = vy_rwrite(fd, data + done, n - done);
        if (put <= 0) {
            break;
        }
        done += put;
    }
    return done;
}

// The end kinds of a copy: a local descriptor or one of the file client.
struct CopyEnd {
    int fd;
    bool remote;
};

void closeEnd(const CopyEnd& end) {
    if (end.remote) {
        (void)vy_rclose(end.fd);
    } else {
        close(end.fd);
    }
}

int copyLoop(const CopyEnd& in, const CopyEnd& out, char* buffer) {
    static const char fn[] = "copyFile";
    for (;;) {
        int got = in.remote ? vy_rread(in.fd, buffer, kCopyChunk)
                            : static_cast<int>(read(in.fd, buffer, kCopyChunk));
        if (got < 0 && !in.remote && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            break;
        }
        if (got < 0) {
            closeEnd(in);
            closeEnd(out);
            return -1;
        }
        int put =
            out.remote ? writeAllRemote(out.fd, buffer, got) : writeAllLocal(out.fd, buffer, got);
        if (put != got) {
            if (out.remote) {
                vy_syslog(LOG_ERR, vyFmtM_("%s: %s(%d) failed. %M."), "copyFIle", "vy_rwrite", put);
            } else {
                vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "write", put);
            }
            closeEnd(in);
            closeEnd(out);
            return -1;
        }
    }
    closeEnd(in);
    closeEnd(out);
    return 0;
}

int identical(const char* a, const char* b) {
    fprintf(stderr, "%s and %s are identical\n", a, b);
    return 0;
}

int localFail(const char* routine) {
    vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyFile", routine);
    vyerrno = 69;
    return -1;
}

int remoteFail(const char* routine) {
    vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), "copyFile", routine);
    return -1;
}

int runCopy(const xferRequest* r, const CopyEnd& in, const CopyEnd& out, char* buffer,
            const char* endFormat) {
    traceFile("copyFile(), begin copy from '%s' to '%s'", r->srcHost, r->dstHost);
    int rc = copyLoop(in, out, buffer);
    if (rc == 0) {
        traceFile(endFormat, r->srcHost, r->dstHost);
    }
    return rc;
}

// Whether the existing destination is the source itself: 0 (the message is
// written, nothing to copy), 1 go on, -1 failed (the host's file connection
// is closed).
int sameFile(xferRequest* r, const char* localPath, const char* remotePath, struct stat* localSt,
             struct stat* remoteSt, const char* remoteHost) {
    int same = equivalentXferFile(r, localPath, remotePath, localSt, remoteSt, remoteHost);
    if (same == 0) {
        return identical(r->srcPath, r->dstPath);
    }
    if (same < 0) {
        (void)vy_rfileDisconnect(remoteHost);
        return remoteFail("equivalentXferFile");
    }
    return 1;
}

int destFlags(const xferRequest* request) {
    return O_WRONLY | O_CREAT | ((request->openFlags & O_APPEND) != 0 ? O_APPEND : O_TRUNC);
}

int copyLocal(xferRequest* r, char* buffer) {
    struct stat src {};
    traceFile("copyFile(), mystat_() for file '%s' on '%s'", r->srcPath, r->srcHost);
    if (mystat_(r->srcPath, &src, nullptr) != 0) {
        return localFail("mystat_");
    }
    struct stat dst {};
    if (stat(r->dstPath, &dst) == 0 && dst.st_ino == src.st_ino && dst.st_dev == src.st_dev) {
        return identical(r->srcPath, r->dstPath);
    }
    traceFile("copyFile(), myopen_() for file '%s' on '%s'", r->srcPath, r->srcHost);
    int in = myopen_(r->srcPath, O_RDONLY, 0600, nullptr);
    if (in < 0) {
        return localFail("myopen_");
    }
    traceFile(" copyFile(), myopen_() for file '%s' on '%s'", r->dstPath, r->dstHost);
    int out = myopen_(r->dstPath, destFlags(r), src.st_mode & 07777, nullptr);
    if (out < 0) {
        close(in);
        return localFail("myopen_");
    }
    return runCopy(r, {in, false}, {out, false}, buffer, "copyFile(), end copy from '%s' to '%s'");
}

int copyFromRemote(xferRequest* r, char* buffer) {
    struct stat src {};
    traceFile("copyFile(), vy_rstat() for file '%s' on '%s'", r->srcPath, r->srcHost);
    if (vy_rstat(r->srcHost, r->srcPath, &src) != 0) {
        return remoteFail("vy_rstat");
    }
    struct stat dst {};
    traceFile("copyFile(), mystat_() for file '%s' on '%s'", r->dstPath, r->dstHost);
    bool missing = mystat_(r->dstPath, &dst, nullptr) != 0;
    int same = missing ? 1 : sameFile(r, r->dstPath, r->srcPath, &dst, &src, r->srcHost);
    if (same <= 0) {
        return same;
    }
    traceFile("copyFile(), vy_ropen() for file '%s' on '%s'", r->srcPath, r->srcHost);
    int in = vy_ropen(r->srcHost, r->srcPath, O_RDONLY, 0600);
    if (in < 0) {
        return remoteFail("vy_ropen");
    }
    traceFile(" copyFile(), myopen_() for file '%s' on '%s'", r->dstPath, r->dstHost);
    mode_t mode = (missing ? src.st_mode : dst.st_mode) & 07777;
    int out = myopen_(r->dstPath, destFlags(r), mode, nullptr);
    if (out < 0) {
        (void)vy_rclose(in);
        return localFail("myopen_");
    }
    return runCopy(r, {in, true}, {out, false}, buffer, " copyFile(), end copy from '%s' to '%s'");
}

int copyToRemote(xferRequest* r, char* buffer, int flags) {
    struct stat src {};
    traceFile("copyFile(), mystat_() for file '%s' on '%s'", r->srcPath, r->srcHost);
    if (mystat_(r->srcPath, &src, nullptr) != 0) {
        return localFail("mystat_");
    }
    struct stat dst {};
    traceFile("copyFile(), vy_rstat() for file '%s' on '%s'", r->dstPath, r->dstHost);
    bool missing = vy_rstat(r->dstHost, r->dstPath, &dst) != 0;
    int same = missing ? 1 : sameFile(r, r->srcPath, r->dstPath, &src, &dst, r->dstHost);
    if (same <= 0) {
        return same;
    }
    traceFile("copyFile(), myopen_() for file '%s' on '%s'", r->srcPath, r->srcHost);
    int in = myopen_(r->srcPath, O_RDONLY, 0600, nullptr);
    if (in < 0) {
        return localFail("myopen_");
    }
    int openFlags =
        (flags & XF_NEWFILE) != 0 ? O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK : destFlags(r);
    mode_t mode = (missing ? src.st_mode : dst.st_mode) & 07777;
    traceFile("copyFile(), vy_ropen_() for file '%s' on '%s'", r->dstPath, r->dstHost);
    int out = vy_ropen(r->dstHost, r->dstPath, openFlags, static_cast<int>(mode));
    if (out < 0) {
        close(in);
        return remoteFail("vy_ropen");
    }
    return runCopy(r, {in, false}, {out, true}, buffer, "copyFile(), end copy from '%s' to '%s'");
}

const char* lastPart(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A remote path as one single-quoted word of a shell command line.
bool quoteForShell(const char* path, std::string* out) {
    out->assign("'");
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\n') {
            return false;
        }
        if (*p == '\'') {
            out->append("'\\''");
        } else {
            out->push_back(*p);
        }
    }
    out->push_back('\'');
    return true;
}

// The words of a configured command; empty when it is unset or cannot be
// split.
std::vector<std::string> commandWords(const char* configured) {
    std::vector<std::string> words;
    char** tokens = nullptr;
    int count = 0;
    if (configured != nullptr && parseString2Tokens(configured, 3, &tokens, &count) > 0) {
        for (int i = 0; i < count && tokens[i] != nullptr; ++i) {
            words.emplace_back(tokens[i]);
        }
    }
    if (tokens != nullptr) {
        for (int i = 0; i < count + 3; ++i) {
            free(tokens[i]);
        }
        free(tokens);
    }
    return words;
}

// Waits for that child alone: the process may have others (a daemon's).
int waitChild(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

[[noreturn]] void execWords(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) {
        argv.push_back(const_cast<char*>(w.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "doXferRcp", "execlp");
    _exit(255);
}

// One remote shell attempt: 0 when the child ended with status 0.
int rshAttempt(const xferRequest* r, const std::vector<std::string>& shell,
               const std::string& command) {
    static const char fn[] = "doXferRcp";
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "pipe");
        return -1;
    }
    pid_t pid = forkSafe_();
    if (pid < 0) {
        if (fileTrace()) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "fork");
        }
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        if (fileTrace()) {
            vy_syslog(LOG_DEBUG, "%s: child: re-directing stdout, stderr", fn);
        }
        int in = open(r->srcPath, O_RDONLY);
        if (dup2(pipeFds[1], 1) < 0 || dup2(pipeFds[1], 2) < 0 || in < 0 || dup2(in, 0) < 0) {
            _exit(255);
        }
        std::vector<std::string> words = shell;
        words.emplace_back(r->dstHost);
        words.push_back(command);
        if ((logclass & LC_EXEC) != 0) {
            for (size_t i = 0; i < words.size(); ++i) {
                vy_syslog(LOG_DEBUG, "%s: UXT_RSH rshArgV[%d] %s", fn, static_cast<int>(i),
                          words[i].c_str());
            }
        }
        execWords(words);
    }
    close(pipeFds[1]);
    char output[kOutputMax + 1];
    int collected = 0;
    bool readFailed = false;
    int readErrno = 0;
    for (;;) {
        char scrap[512];
        ssize_t got = read(pipeFds[0], scrap, sizeof scrap);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            readFailed = got < 0;
            readErrno = errno;
            break;
        }
        int room = kOutputMax - collected;
        int keep = static_cast<int>(got) < room ? static_cast<int>(got) : room;
        memcpy(output + collected, scrap, static_cast<size_t>(keep));
        collected += keep;
    }
    close(pipeFds[0]);
    output[collected] = '\0';
    int status = 0;
    if (waitChild(pid, &status) != 0) {
        return -1;
    }
    // The shell's own status decides: a silent failure is still a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !readFailed) {
        return 0;
    }
    if (readFailed) {
        fprintf(stderr, "%s\n", strerror(readErrno));
    } else if (collected > 0) {
        fprintf(stderr, "%s: %s", "rsh", output);
    }
    return -1;
}

int removeTree_(const char* path, bool recursive) {
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        return unlink(path);
    }
    // Opened without following a link, so the mode change below reaches
    // this folder and nothing a link points to.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    (void)fchmod(fd, 0700);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat est {};
        bool isDir =
            fstatat(fd, entry->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(est.st_mode);
        if (recursive && isDir) {
            std::string child = std::string(path) + "/" + entry->d_name;
            (void)removeTree_(child.c_str(), true);
        }
        (void)unlinkat(fd, entry->d_name, isDir ? AT_REMOVEDIR : 0);
    }
    closedir(dir);
    return rmdir(path);
}

std::string dirPart(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool folderExists(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    closedir(dir);
    return true;
}

int makeFolder(const std::string& path, mode_t mode) {
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST ? 0 : -1;
}

}  // namespace

int initXferRequest(struct xferRequest* request) {
    memset(request, 0, sizeof *request);
    request->nFiles = 1;
    request->openFlags = 0;
    return 0;
}

int freeXferRequest(struct xferRequest* request) {
    if (request == nullptr) {
        return 0;
    }
    char* texts[] = {request->srcSpec, request->dstSpec, request->srcUser, request->dstUser,
                     request->srcHost, request->dstHost, request->srcPath, request->dstPath};
    for (char* text : texts) {
        free(text);
    }
    freeAddrChain_(request->srcAddr);
    freeAddrChain_(request->dstAddr);
    initXferRequest(request);
    return 0;
}

int parseRemoteFileSpec(const char* name, char** user, char** host, char** path) {
    if (name == nullptr || name[0] == '\0' || user == nullptr || host == nullptr ||
        path == nullptr) {
        return -1;
    }
    // A name that a copy command would take for an option is no file name.
    if (name[0] == '-') {
        return -1;
    }
    char batchUser[kUserMax + 1];
    const char* colon = strchr(name + 1, ':');
    std::string who;
    std::string where;
    std::string what;
    if (colon == nullptr || colon[-1] == '@') {
        if (getVYRUser_(batchUser, sizeof batchUser) < 0) {
            return -1;
        }
        const char* self = vy_getmyhostname2();
        who = batchUser;
        where = self != nullptr ? self : "localhost";
        what = name;
    } else {
        std::string hostPart(name, static_cast<size_t>(colon - name));
        what = colon + 1;
        size_t at = hostPart.find('@');
        if (at != std::string::npos) {
            who = hostPart.substr(0, at);
            hostPart.erase(0, at + 1);
        }
        if (who.empty()) {
            if (getVYRUser_(batchUser, sizeof batchUser) < 0) {
                return -1;
            }
            who = batchUser;
        }
        char official[1025];
        where = ns_getHostNameByName_(hostPart.c_str(), official, sizeof official) != nullptr
                    ? official
                    : hostPart;
        if (where.empty() || where.size() > kHostMax || who.size() > kUserMax) {
            return -1;
        }
    }
    *user = putstr_(who.c_str());
    *host = putstr_(where.c_str());
    if (*user == nullptr || *host == nullptr || what.empty()) {
        return -1;
    }
    *path = putstr_(what.c_str());
    return *path != nullptr ? 0 : -1;
}

int copyFile(struct xferRequest* request, char* buffer, int flags) {
    vyerrno = 69;
    if (request == nullptr || buffer == nullptr || request->srcHost == nullptr ||
        request->dstHost == nullptr || request->srcPath == nullptr || request->dstPath == nullptr) {
        return -1;
    }
    if (request->srcUser == nullptr || request->dstUser == nullptr ||
        strcmp(request->srcUser, request->dstUser) != 0) {
        vy_syslog(LOG_ERR, "%s: %s does not support account mapping using rcp", "copyFile", "RES");
        return -1;
    }
    const char* hosts[2] = {request->srcHost, request->dstHost};
    struct addrinfo** addrs[2] = {&request->srcAddr, &request->dstAddr};
    for (int i = 0; i < 2; ++i) {
        if (fileTrace()) {
            vy_syslog(LOG_DEBUG, "copyFile(), ns_getAddrinfoByName_() for '%s'", hosts[i]);
        }
        freeAddrChain_(*addrs[i]);
        *addrs[i] = ns_getAddrinfoByName_(hosts[i]);
        if (*addrs[i] == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyFile", "ns_getAddrinfoByName_");
            vyerrno = 69;
            return -1;
        }
    }
    const char* self = vy_getmyhostname2();
    bool srcLocal = self != nullptr && strcmp(request->srcHost, self) == 0;
    bool dstLocal = self != nullptr && strcmp(request->dstHost, self) == 0;
    int rc;
    if (srcLocal && dstLocal) {
        rc = copyLocal(request, buffer);
    } else if (dstLocal) {
        rc = copyFromRemote(request, buffer);
    } else if (srcLocal) {
        rc = copyToRemote(request, buffer, flags);
    } else {
        if (fileTrace()) {
            vy_syslog(LOG_DEBUG, "copyFile() does not support third party transfers. Using rcp");
        }
        vyerrno = 69;
        return -1;
    }
    if (rc < 0 && vyerrno == 0) {
        vyerrno = 69;
    }
    return rc;
}

int equivalentXferFile(struct xferRequest* request, const char* localPath, const char* remotePath,
                       struct stat* localSt, struct stat* remoteSt, const char* remoteHost) {
    if (fileTrace()) {
        vy_syslog(LOG_DEBUG, "equivalentXferFile(), vy_getmnthost() for '%s'", localPath);
    }
    char* names[] = {const_cast<char*>(remoteHost)};
    int count = 1;
    hostInfoEnt* info = vy_gethostinfo(nullptr, &count, names, 1, 0);
    if (info == nullptr || count < 1) {
        return -1;
    }
    std::string type = info[0].hostType != nullptr ? info[0].hostType : "";
    std::vector<std::string> windows = {"NTX86", "NTX64", "NTIA64", "NTALPHA"};
    const char* configured = getenv("VYR_WINDOWS_HOST_TYPES");
    if (configured != nullptr && configured[0] != '\0') {
        windows.clear();
        std::string list = configured;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find_first_of(" \t", at);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (end > at) {
                windows.push_back(list.substr(at, end - at));
            }
            at = end + 1;
        }
    }
    for (const std::string& w : windows) {
        if (type == w) {
            return 1;
        }
    }
    const char* localMount = vy_getmnthost(localPath);
    if (localMount == nullptr) {
        return -1;
    }
    std::string localServer = localMount;
    traceFile("equivalentXferFile(),vy_rgetmnthost() for '%s' on '%s'", remotePath, remoteHost);
    const char* remoteMount = vy_rgetmnthost(remoteHost, remotePath);
    if (remoteMount == nullptr) {
        return -1;
    }
    bool same = localSt->st_ino == remoteSt->st_ino &&
                strcmp(lastPart(request->srcPath), lastPart(request->dstPath)) == 0 &&
                hostNamePrefixEq_(localServer.c_str(), remoteMount);
    return same ? 0 : 1;
}

int doXferRcp(struct xferRequest* request, int flags) {
    static const char fn[] = "doXferRcp";
    if (request == nullptr || request->srcPath == nullptr || request->dstPath == nullptr) {
        return -1;
    }
    (void)initenv_(nullptr, nullptr);
    bool append = (request->openFlags & O_APPEND) != 0;
    if (append || (flags & XF_NEWFILE) != 0) {
        if (request->dstHost == nullptr) {
            return -1;
        }
        if (fileTrace()) {
            vy_syslog(LOG_DEBUG, "%s: using %s to copy '%s' to '%s'", fn, "rsh", request->srcPath,
                      request->dstPath);
        }
        std::string quoted;
        if (!quoteForShell(request->dstPath, &quoted)) {
            return -1;
        }
        // The append runs under sh whatever the login shell is, so the
        // redirection means the same everywhere.
        std::string command;
        if ((flags & XF_NEWFILE) != 0) {
            command = "cat > " + quoted;
        } else if (!quoteForShell(("cat >> " + quoted).c_str(), &command)) {
            return -1;
        } else {
            command = "/bin/sh -c " + command;
        }
        std::vector<std::string> shell = commandWords(getenv("UXT_RSH"));
        if (!shell.empty() && rshAttempt(request, shell, command) == 0) {
            return 0;
        }
        return rshAttempt(request, {"rsh"}, command);
    }
    if (request->srcSpec == nullptr || request->dstSpec == nullptr || request->srcSpec[0] == '-' ||
        request->dstSpec[0] == '-') {
        return -1;
    }
    std::vector<std::string> words = commandWords(getenv("VYR_REMOTE_COPY_CMD"));
    if (words.empty()) {
        words = {"rcp", "-p"};
    }
    if (fileTrace()) {
        vy_syslog(LOG_DEBUG, "doXferRcp(), exec %s", words[0].c_str());
    }
    words.emplace_back(request->srcSpec);
    words.emplace_back(request->dstSpec);
    pid_t pid = forkSafe_();
    if (pid < 0) {
        if (fileTrace()) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "fork");
        }
        return -1;
    }
    if (pid == 0) {
        execWords(words);
    }
    int status = 0;
    if (waitChild(pid, &status) != 0) {
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int createDestDir(const char* destPath) {
    if (destPath == nullptr) {
        return -1;
    }
    std::string dir = dirPart(destPath);
    if (dir.empty()) {
        return 0;
    }
    if (dir.size() > kDirPathMax) {
        return -1;
    }
    mode_t saved = umask(0);
    int rc = 0;
    if (!folderExists(dir)) {
        std::string parent = dirPart(dir);
        // The shared parent is sticky, so users cannot remove each other's
        // folders in it; each folder is its owner's alone.
        if (!parent.empty() && !folderExists(parent)) {
            (void)makeFolder(parent, 01777);
        }
        rc = makeFolder(dir, 0700);
    }
    umask(saved);
    return rc;
}

int removeTreeLocal(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    return removeTree_(path, false);
}
