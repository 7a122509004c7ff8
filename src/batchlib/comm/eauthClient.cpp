#include "batchlib/comm/eauthClient.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sockAddr.h"

namespace {

const char* const kVerifyTag = "verifyEAuth/lib.eauth";

// The verifier's server, process-wide and unlocked.
int g_writeFd = -1;
int g_readFd = -1;
int g_connected = 0;
pid_t g_serverPid = 0;
char g_adminName[40] = "";

bool traceOrAuth() {
    return (logclass & (LC_TRACE | LC_AUTH)) != 0;
}

void closeServer() {
    if (g_writeFd >= 0) {
        close(g_writeFd);
    }
    if (g_readFd >= 0) {
        close(g_readFd);
    }
    g_writeFd = -1;
    g_readFd = -1;
    g_connected = 0;
}

bool eauthPath(char* path, size_t size) {
    path[0] = '\0';
    const char* dir = genParams_[GP_VYR_SERVERDIR].paramValue;
    return strnAppend_(path, size, dir != nullptr ? dir : "") == 0 &&
           strnAppend_(path, size, "/") == 0 && strnAppend_(path, size, "eauth") == 0;
}

// The user that runs the verification server; false when none can be had.
bool chooseServerUser(std::string& user) {
    const char* tag = "getVYRAdmin";
    const char* configured = sudoParams_[SP_VYR_EAUTH_USER].paramValue;
    if (configured != nullptr && configured[0] != '\0') {
        user = configured;
        return true;
    }
    if (g_adminName[0] != '\0') {
        user = g_adminName;
        return true;
    }
    const char* clusterName = vy_getclustername();
    if (clusterName == nullptr) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), tag, "vy_getclustername");
        return false;
    }
    int count = 0;
    clusterInfoEnt* clusters = vy_clusterinfo(nullptr, &count, nullptr, 0, 0);
    if (clusters == nullptr) {
        vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), tag, "vy_clusterinfo");
        return false;
    }
    const clusterInfoEnt* own = &clusters[0];
    for (int i = 0; i < count; ++i) {
        if (strcmp(clusters[i].clusterName, clusterName) == 0) {
            own = &clusters[i];
        }
    }
    auto failed = [&](const char* call, const std::string& names) {
        if (errno != 0) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, call, names.c_str());
        } else {
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s(%s) failed. %M"), tag, call, names.c_str());
        }
        return false;
    };
    if (count > 0 && own->nAdmins > 0) {
        std::string all;
        for (int i = 0; i < own->nAdmins; ++i) {
            const char* admin = own->admins[i];
            if (admin != nullptr && getpwvyruser_(admin) != nullptr) {
                setEAuthAdminName_(admin);
                user = admin;
                return true;
            }
            if (traceOrAuth()) {
                vy_syslog(LOG_DEBUG, "%s: getpwvyruser_(admin) failed for %s", tag,
                          admin != nullptr ? admin : "");
            }
            all += (all.empty() ? "" : " ") + std::string(admin != nullptr ? admin : "");
        }
        return failed("getpwvyruser_", all);
    }
    std::string manager = count > 0 ? own->managerName : "";
    errno = 0;
    if (!manager.empty() && my_getpwnamRetry(manager.c_str(), "lib.eauth/getVYRAdmin") != nullptr) {
        setEAuthAdminName_(manager.c_str());
        user = manager;
        return true;
    }
    return failed("my_getpwnamRetry", manager);
}

}  // namespace

const char* authMethod_(void) {
    return genParams_[GP_VYR_AUTH].paramValue;
}

void blankToBar_(char* text) {
    for (char* p = text != nullptr ? dbcsStrchr_(text, ' ') : nullptr; p != nullptr && *p != '\0';
         p = dbcsStrchr_(p + 1, ' ')) {
        *p = '|';
    }
}

void barToBlank_(char* text) {
    for (char* p = text != nullptr ? dbcsStrchr_(text, '|') : nullptr; p != nullptr && *p != '\0';
         p = dbcsStrchr_(p + 1, '|')) {
        *p = ' ';
    }
}

void setEAuthAdminName_(const char* name) {
    snprintf(g_adminName, sizeof g_adminName, "%s", name != nullptr ? name : "");
}

void resetEAuthServer_(void) {
    closeServer();
    g_serverPid = 0;
    g_adminName[0] = '\0';
}

int runEAuth(struct vyrAuth* auth, const char* host, const struct eauthEnv* env) {
    auth->uid = static_cast<int>(getuid());
    if (getVYRUser_(auth->vyrUserName, sizeof auth->vyrUserName) < 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s: %s() failed. %M."), "getAuth", "getVYRUser_");
        }
        vyerrno = 29;
        return -1;
    }
    auth->gid = static_cast<int>(getgid());
    const char* method = authMethod_();
    if (method != nullptr && strcmp(method, "ident") == 0) {
        auth->kind = 1;
        return 0;
    }
    if (method == nullptr || strcmp(method, "eauth") != 0) {
        auth->kind = method != nullptr && strcasecmp(method, "none") == 0 ? 5 : 0;
        return 0;
    }
    auth->kind = 3;
    char path[4096];
    if (!eauthPath(path, sizeof path)) {
        vyerrno = 79;
        return -1;
    }
    std::string peer = host != nullptr ? host : "";
    char optionC[] = "-c";
    char* argv[] = {path, optionC, peer.data(), nullptr};
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "runEAuth(): path=<%s>", path);
    }
    lenData out{0, nullptr};
    if (runEClient(&out, argv, env) < 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "runEAuth", "runEClient", path);
        }
        vyerrno = 79;
        return -1;
    }
    if (out.len <= 0) {
        if (traceOrAuth()) {
            vy_syslog(LOG_DEBUG, "runEAuth: <%s> got no data", path);
        }
        free(out.data);
        vyerrno = 79;
        return -1;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(out.len) + 1));
    if (data == nullptr) {
        free(out.data);
        vyerrno = 23;
        return -1;
    }
    memcpy(data, out.data, static_cast<size_t>(out.len));
    data[out.len] = '\0';
    auth->data = data;
    auth->len = out.len;
    // A credential is never written to a log; its length is.
    if (traceOrAuth()) {
        vy_syslog(LOG_DEBUG, "runEAuth: <%s> got len=%d", path, out.len);
    }
    free(out.data);
    return 0;
}

int areValidPipes(int /*writeFd*/, int readFd) {
    struct timeval now {};
    int rc = rd_select(readFd, &now);
    if (rc == 0) {
        return 0;
    }
    if (rc < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "areValidPipes", "rd_select");
        return -1;
    }
    if (traceOrAuth()) {
        vy_syslog(LOG_DEBUG, "%s: got exception", "areValidPipes");
    }
    return -1;
}

int createPipes(char** argv, int* writeFd, int* readFd, const struct eauthEnv* env) {
    const char* tag = "createPipes";
    if (argv == nullptr || argv[0] == nullptr || writeFd == nullptr || readFd == nullptr) {
        return -1;
    }
    std::string user;
    if (!chooseServerUser(user)) {
        return -1;
    }
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "pipe(in)");
        vyerrno = 7;
        return -1;
    }
    if (pipe2(out, O_CLOEXEC) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "pipe(out)");
        close(in[0]);
        close(in[1]);
        vyerrno = 7;
        return -1;
    }
    auto closeAll = [&]() {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
    };
    struct passwd* pw = getpwvyruser_r(user.c_str());
    if (pw == nullptr) {
        // The caller hears of it; the process it runs in goes on.
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "getpwvyruser_r", user.c_str());
        closeAll();
        vyerrno = 29;
        return -1;
    }
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    std::string account = pw->pw_name != nullptr ? pw->pw_name : user;
    freePwCopy_(pw);
    pid_t pid = forkSafe_();
    if (pid < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "fork", argv[0]);
        closeAll();
        vyerrno = 75;
        return -1;
    }
    if (pid == 0) {
        // Group and supplementary groups first: after setuid they can no
        // longer be dropped.
        if (getuid() == 0 && (setgid(gid) < 0 || initgroups(account.c_str(), gid) < 0)) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "setgid", static_cast<int>(gid));
            _exit(255);
        }
        if (vyrSetXUid(0, uid, uid, static_cast<uid_t>(-1), VY_UIDCALL(setuid)) < 0) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", tag, "setuid", static_cast<int>(uid));
            _exit(255);
        }
        resetChildSignals_();
        close(in[1]);
        if (dup2(in[0], STDIN_FILENO) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "dup2(in[0])");
        }
        close(out[0]);
        if (dup2(out[1], STDOUT_FILENO) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "dup2(out[1])");
        }
        closeChildDescriptors_();
        vyrSetPgid();
        setEAuthEnv_(env);
        execWith_(argv[0], argv, execvp);
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", tag, "execvp", argv[0]);
        _exit(255);
    }
    close(in[0]);
    close(out[1]);
    *writeFd = in[1];
    *readFd = out[0];
    return 0;
}

int verifyEAuth(struct vyrAuth* auth, const struct sockaddr* peer, const struct eauthEnv* env) {
    const char* tag = kVerifyTag;
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s ...", tag);
    }
    const char* method = authMethod_();
    if (method != nullptr && strcmp(method, "none") == 0) {
        return 0;
    }
    if (method == nullptr || strcmp(method, "eauth") != 0 || auth == nullptr) {
        return -1;
    }
    static const eauthEnv kNoEnv{};
    if (env == nullptr) {
        env = &kNoEnv;
    }
    bool noData = env->dataMode != nullptr && strcmp(env->dataMode, EAUTH_NO_DATA) == 0;
    char line[256] = "";
    if (!noData) {
        char name[sizeof auth->vyrUserName + 1];
        snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof auth->vyrUserName),
                 auth->vyrUserName);
        const char* plain = stripUserDomain_(name);
        std::string user = plain != nullptr ? plain : name;
        // The name comes from the peer: a line end or another control
        // character in it could make the server read a request of the
        // peer's making.
        for (unsigned char c : user) {
            if (c < 0x20 || c == 0x7f) {
                vy_syslog(LOG_ERR, "%s: the user name of uid %d holds a control character", tag,
                          auth->uid);
                return -1;
            }
        }
        blankToBar_(user.data());
        char address[64] = "";
        if (peer == nullptr || addrToStr_(peer, address, sizeof address, 0) == nullptr) {
            address[0] = '\0';
        }
        int port = 0;
        if (peer != nullptr) {
            int raw = addrGetPort_(peer);
            port = raw >= 0 ? ntohs(static_cast<uint16_t>(raw)) : 0;
        }
        auto field = [](const char* value) { return value != nullptr ? value : "NULL"; };
        int length = snprintf(line, sizeof line, "%d %d %s %s %d %d %s %s %s %s\n", auth->uid,
                              auth->gid, user.c_str(), address, port, auth->len, field(env->client),
                              field(env->server), field(env->auxData), field(env->auxStatus));
        // A line cut at the buffer's end would carry other fields than the
        // caller's: it is refused.
        if (length < 0 || length >= static_cast<int>(sizeof line)) {
            vy_syslog(LOG_ERR, "%s: the request line of %d bytes does not fit %d bytes", tag,
                      length, static_cast<int>(sizeof line));
            return -1;
        }
    }
    char path[4096];
    if (!eauthPath(path, sizeof path)) {
        return -1;
    }
    if ((logclass & LC_AUTH) != 0) {
        vy_syslog(LOG_DEBUG, "%s: <%s> path <%s> connected=%d", tag, line, path, g_connected);
    }
    if (getpid() != g_serverPid) {
        // Forked since the server was started: its pipes are the parent's.
        closeServer();
        g_serverPid = getpid();
    }
    if (g_connected && areValidPipes(g_writeFd, g_readFd) < 0) {
        vy_syslog(LOG_INFO, "%s: %s(%s) failed.", tag, "areValidPipes", line);
        closeServer();
    }
    if (!g_connected) {
        char optionS[] = "-s";
        char* argv[] = {path, optionS, nullptr};
        if (createPipes(argv, &g_writeFd, &g_readFd, env) < 0) {
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s(%s) failed. %M"), tag, "createPipes", line);
            g_writeFd = -1;
            g_readFd = -1;
            g_connected = 0;
            return -1;
        }
        g_connected = 1;
        if ((logclass & LC_AUTH) != 0) {
            vy_syslog(LOG_DEBUG, "%s: eauth server created with FD <%d>", tag, g_readFd);
        }
    }
    if (noData) {
        auth->uid = g_writeFd;
        auth->gid = g_readFd;
        return 0;
    }
    // A server that has gone away must not end this process with SIGPIPE.
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    auto dropPipeSignal = [&]() {
        struct timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    };
    int lineLength = static_cast<int>(strlen(line));
    int cc = b_write_fix(g_writeFd, line, lineLength);
    if (cc != lineLength) {
        int saved = errno;
        dropPipeSignal();
        errno = saved;
        vy_syslog(LOG_ERR, "%s: b_write_fix <%s> failed, cc=%d, i=%d: %m", tag, line, cc,
                  lineLength);
        closeServer();
        return -1;
    }
    if ((logclass & (LC_COMM | LC_AUTH)) != 0) {
        vy_syslog(LOG_DEBUG, "%s: b_write_fix <%s> ok, cc=%d, i=%d", tag, line, cc, lineLength);
    }
    if (auth->len > 0) {
        cc = auth->data != nullptr ? b_write_fix(g_writeFd, auth->data, auth->len) : -1;
        if (cc != auth->len) {
            dropPipeSignal();
            vy_syslog(LOG_ERR, "%s: b_write_fix <%s> failed, eauth.len=%d, cc=%d", tag, line,
                      auth->len, cc);
            closeServer();
            return -1;
        }
    }
    dropPipeSignal();
    if ((logclass & (LC_COMM | LC_AUTH)) != 0) {
        vy_syslog(LOG_DEBUG, "%s: b_write_fix <%s> ok, eauth.len=%d", tag, line, auth->len);
    }
    char verdict = 0;
    cc = b_read_fix(g_readFd, &verdict, 1);
    if (cc != 1) {
        vy_syslog(LOG_ERR, "%s: b_read_fix <%s> failed, cc=%d: %m", tag, line, cc);
        closeServer();
        return -1;
    }
    if (verdict == '1') {
        return 0;
    }
    vy_syslog(LOG_ERR, "%s: eauth <%s> len=%d failed, rc=%c", tag, line, auth->len, verdict);
    return -1;
}
