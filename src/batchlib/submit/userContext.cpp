#include "batchlib/submit/userContext.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/procLimits.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/comm/sockets.h"
#include "batchlib/submit/acctMap.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/realUser.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"

namespace {

const char kFn[] = "getUserInfo()";
enum { VYQ_E_BADUSER = 16, VYQ_E_LIB = 53, VYQ_E_SYS = 54, VYQ_E_NOMEM = 55, CWD_MAX = 4095 };
// options2 of the caller's request: submissions that only change or restart
// a job read the directory here and need nothing else from the user's side.
const unsigned kDirOnly = 0x1000000 | 0x2000000 | 0x4000000 | 0x8000000;

char g_cwd[CWD_MAX + 1];
lenData g_edata{0, nullptr};
char* g_acctMap = nullptr;

// The status record ahead of every result the child sends.
struct ChildStatus {
    int failed;
    int sysErrno;
    int libErrno;
    int batchErrno;
};

bool writeAll(int fd, const void* data, size_t n) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = write(fd, at, n);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        at += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool sendOk(int fd) {
    ChildStatus ok{0, 0, 0, 0};
    return writeAll(fd, &ok, sizeof ok);
}

// A frame: the length (with the terminator of a text), then the bytes.
bool sendFrame(int fd, const char* data, int length) {
    return sendOk(fd) && writeAll(fd, &length, sizeof length) &&
           (length <= 0 || writeAll(fd, data, static_cast<size_t>(length)));
}

[[noreturn]] void childFails(int fd) {
    ChildStatus failed{1, errno, vyerrno, vyqerrno};
    _exit(writeAll(fd, &failed, sizeof failed) ? 0 : 255);
}

// The real user's groups and ids, each step checked: a set-user-id program
// must not read the user's directory or run the user's esub with its own.
bool becomeRealUser() {
    uid_t ruid = getuid();
    gid_t rgid = getgid();
    if (geteuid() == 0 && ruid != 0) {
        struct passwd* pw = getpwuid(ruid);
        if (pw == nullptr || initgroups(pw->pw_name, rgid) != 0) {
            return false;
        }
    }
    if (setgid(rgid) != 0 || setuid(ruid) != 0) {
        return false;
    }
    return geteuid() == ruid && getegid() == rgid;
}

bool setWireDir(submitReq* wire, const char* dir) {
    char* cwd = strdup(dir);
    char* subCwd = strdup(dir);
    if (cwd == nullptr || subCwd == nullptr) {
        free(cwd);
        free(subCwd);
        vyqerrno = VYQ_E_NOMEM;
        return false;
    }
    free(wire->cwd);
    wire->cwd = cwd;
    free(wire->cwd2);
    wire->cwd2 = subCwd;
    return true;
}

bool rememberCurrentDir() {
    char buffer[4096];
    if (mygetwd_(buffer) == nullptr) {
        vy_syslog(LOG_ERR, "%s: mygetwd_() failed, %m", kFn);
        vyqerrno = VYQ_E_SYS;
        return false;
    }
    snprintf(g_cwd, sizeof g_cwd, "%s", buffer);
    return true;
}

void replaceMap(char* map) {
    free(g_acctMap);
    g_acctMap = map;
}

[[noreturn]] void childWork(int fd, jobSubReq* req, const char* user, bool withEsub) {
    if (!becomeRealUser()) {
        vyqerrno = VYQ_E_BADUSER;
        childFails(fd);
    }
    if (!rememberCurrentDir()) {
        childFails(fd);
    }
    if (!sendFrame(fd, g_cwd, static_cast<int>(strlen(g_cwd)) + 1)) {
        _exit(255);
    }
    if (withEsub) {
        lenData out{0, nullptr};
        if (runBatchEsub(&out, req, 0) != 0) {
            childFails(fd);
        }
        if (!sendFrame(fd, out.data, out.len > 0 ? out.len : 0)) {
            _exit(255);
        }
    }
    int error = 0;
    char* map = acctMapGet(&error, user);
    if (error) {
        childFails(fd);
    }
    if (!sendFrame(fd, map, map ? static_cast<int>(strlen(map)) + 1 : 0)) {
        _exit(255);
    }
    _exit(0);
}

// Reads a status record and a frame's length; false (errno set) when the
// child failed or the pair broke.
bool readStatusAndLength(int fd, int* length) {
    ChildStatus status{};
    if (b_read_fix(fd, reinterpret_cast<char*>(&status), sizeof status) != sizeof status) {
        vyqerrno = VYQ_E_SYS;
        return false;
    }
    if (status.failed) {
        errno = status.sysErrno;
        vyerrno = status.libErrno;
        vyqerrno = status.batchErrno;
        vy_syslog(LOG_ERR, "%s: Child report error, vyqerrno=%d vyerrno=%d errno=%d", kFn, vyqerrno,
                  vyerrno, errno);
        return false;
    }
    if (b_read_fix(fd, reinterpret_cast<char*>(length), sizeof *length) != sizeof *length ||
        *length < 0) {
        vyqerrno = VYQ_E_SYS;
        return false;
    }
    return true;
}

// The frame's bytes into a fresh buffer (null for none); false on failure.
bool readFrame(int fd, int length, char** out) {
    *out = nullptr;
    if (length == 0) {
        return true;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (data == nullptr) {
        vy_syslog(LOG_ERR, "%s: malloc() failed, %m", kFn);
        vyqerrno = VYQ_E_NOMEM;
        return false;
    }
    if (b_read_fix(fd, data, length) != length) {
        vy_syslog(LOG_ERR, "%s: b_read_fix() failed, %m", kFn);
        free(data);
        vyqerrno = VYQ_E_SYS;
        return false;
    }
    *out = data;
    return true;
}

bool parentReads(int fd, submitReq* wire, bool withEsub) {
    int length = 0;
    char* text = nullptr;
    if (!readStatusAndLength(fd, &length) || length > CWD_MAX + 1 ||
        !readFrame(fd, length, &text)) {
        return false;
    }
    snprintf(g_cwd, sizeof g_cwd, "%.*s", length, text ? text : "");
    free(text);
    if (!setWireDir(wire, g_cwd)) {
        return false;
    }
    if (withEsub) {
        if (!readStatusAndLength(fd, &length) || !readFrame(fd, length, &text)) {
            return false;
        }
        free(g_edata.data);
        g_edata.data = text;
        g_edata.len = length;
    }
    if (!readStatusAndLength(fd, &length) || !readFrame(fd, length, &text)) {
        return false;
    }
    if (text != nullptr) {
        text[length - 1] = '\0';
    }
    replaceMap(text);
    return true;
}

}  // namespace

lenData* submitEdata_(void) {
    return &g_edata;
}

char* takeAcctMapText_(void) {
    char* map = g_acctMap;
    g_acctMap = nullptr;
    return map;
}

void resetUserContext_(void) {
    g_cwd[0] = '\0';
    free(g_edata.data);
    g_edata = {0, nullptr};
    replaceMap(nullptr);
}

int getUserInfo(submitReq* wire, jobSubReq* req) {
    char user[512];
    if (getVYRUser_(user, sizeof user) < 0) {
        vy_syslog(LOG_DEBUG, "%s: getVYRUser_() failed, vyerrno=%d, errno=%d", kFn, vyerrno, errno);
        return -1;
    }
    if (req->options2 & kDirOnly) {
        return rememberCurrentDir() && setWireDir(wire, g_cwd) ? 0 : -1;
    }
    bool packedWithoutMesub = packMode && !enableMesub;
    if (packedWithoutMesub && g_cwd[0] != '\0') {
        return setWireDir(wire, g_cwd) ? 0 : -1;
    }
    bool withEsub = !packedWithoutMesub && isEsubRequired(req, 0);
    if (!withEsub && getuid() == geteuid()) {
        if (!rememberCurrentDir() || !setWireDir(wire, g_cwd)) {
            return -1;
        }
        int error = 0;
        char* map = acctMapGet(&error, user);
        if (error) {
            return -1;
        }
        replaceMap(map);
        return 0;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        vy_syslog(LOG_ERR, "%s: socketpair() failed, %m", kFn);
        vyqerrno = VYQ_E_SYS;
        return -1;
    }
    pid_t pid = forkWithEnds_(pair);
    if (pid < 0) {
        vy_syslog(LOG_ERR, "%s: fork() failed, %m", kFn);
        vyqerrno = VYQ_E_SYS;
        return -1;
    }
    if (pid == 0) {
        childWork(pair[1], req, user, withEsub);
    }
    bool ok = parentReads(pair[0], wire, withEsub);
    int savedErrno = errno;
    close(pair[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            vy_syslog(LOG_ERR, "%s: waitpid() failed, %m", kFn);
            vyqerrno = VYQ_E_SYS;
            return -1;
        }
    }
    if (!ok) {
        errno = savedErrno;
        vy_syslog(LOG_ERR, "%s: failed, %m", kFn);
        return -1;
    }
    return 0;
}

int createNiosSock(int* port) {
    uint16_t low = 0;
    uint16_t high = 0;
    const char* range = vyqParams[VYR_NIOS_PORT_RANGE].paramValue;
    if (range != nullptr && *range != '\0') {
        parsePortRange_(range, &low, &high);
    }
    int sock = createSock2PortRange(AF_INET, low, high);
    if (sock < 0) {
        vyqerrno = VYQ_E_LIB;
        return -1;
    }
    struct sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (getsockname(sock, reinterpret_cast<struct sockaddr*>(&address), &size) != 0) {
        close(sock);
        vyqerrno = VYQ_E_LIB;
        vyerrno = 7;
        return -1;
    }
    if (port != nullptr) {
        *port = ntohs(static_cast<uint16_t>(addrGetPort_(reinterpret_cast<sockaddr*>(&address))));
    }
    return sock;
}

int runEpsub(jobSubReq* req) {
    if ((packMode && !enableMesub) || !isEsubRequired(req, 1)) {
        return 0;
    }
    fflush(stdout);
    fflush(stderr);
    int savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    lenData out{0, nullptr};
    int rc = runBatchEsub(&out, req, 0);
    free(out.data);
    fflush(stdout);
    fflush(stderr);
    for (auto [saved, target] : {std::pair{savedOut, STDOUT_FILENO}, {savedErr, STDERR_FILENO}}) {
        if (saved >= 0) {
            dup2(saved, target);
            close(saved);
        }
    }
    return rc == 0 ? 0 : -1;
}

namespace {

// VYR_NIOS_DIE_CMD with every %J made the job id; "vqkill <id>" when unset.
void setDieCommand(const std::string& jobText) {
    const char* given = getenv("VYR_NIOS_DIE_CMD");
    std::string command;
    if (given != nullptr && *given != '\0') {
        command = given;
        for (size_t at = command.find("%J"); at != std::string::npos;
             at = command.find("%J", at + jobText.size())) {
            command.replace(at, 2, jobText);
        }
    } else {
        command = "vqkill " + jobText;
    }
    setenv("VYR_NIOS_DIE_CMD", command.c_str(), 1);
    if (logclass & (LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "Environment variable VYR_NIOS_DIE_CMD value : %s", command.c_str());
    }
}

}  // namespace

void runEpsubAndStartNios(submitReply* reply, submitReq* wire, int sock, int64_t jobId) {
    std::string jobText = std::to_string(jobId < -1 ? -1 : static_cast<long long>(jobId));
    const char* queue = jobId >= 0 && reply->text1 ? reply->text1 : "";
    makeCleanToRunEpsub(jobText.c_str(), queue);
    jobSubReq none{};
    if (runEpsub(&none) != 0 && logMaskHas_(LOG_DEBUG)) {
        vy_syslog(LOG_WARNING, "%s: runEpsub() failed, vyqerrno=%d vyerrno=%d",
                  "runEpsubAndStartNios", vyqerrno, vyerrno);
    }
    // The I/O server runs as the user who submitted, never with a set-user-id
    // program's privileges.
    if (!becomeRealUser()) {
        perror("nios");
        _exit(255);
    }
    if (genParams_[GP_VYR_SERVERDIR].paramValue == nullptr &&
        (initenv_(genParams_, nullptr) < 0 || genParams_[GP_VYR_SERVERDIR].paramValue == nullptr)) {
        vy_printErrno("initenv nios");
        _exit(255);
    }
    if (wire->options2 & 0x4) {
        setenv("VQSUB_BLOCK", jobId2LongStr(jobId), 1);
    }
    setenv("VYQ_JOBID", jobText.c_str(), 1);
    setDieCommand(jobText);

    std::string path = std::string(genParams_[GP_VYR_SERVERDIR].paramValue) + "/nios";
    std::string sockText = std::to_string(sock);
    const char* mode = "0";
    if (wire->options & VYQ_SUB_PTY) {
        mode = (wire->options & VYQ_SUB_PTY_SHELL) ? "2" : "1";
    }
    // The socket is the one descriptor the server must inherit.
    int flags = fcntl(sock, F_GETFD);
    if (flags >= 0) {
        fcntl(sock, F_SETFD, flags & ~FD_CLOEXEC);
    }
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("-N"),
                    const_cast<char*>(sockText.c_str()), const_cast<char*>(mode), nullptr};
    execv(argv[0], argv);
    perror(argv[0]);
    _exit(255);
}
