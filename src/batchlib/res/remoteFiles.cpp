#include "batchlib/res/remoteFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "batchlib/comm/hostName.h"

extern char** environ;

namespace {

char* copyOf(const std::string& text) {
    return strdup(text.c_str());
}

bool isThisHost(const char* host) {
    const char* self = vy_getmyhostname2();
    return host == nullptr || host[0] == '\0' || strcmp(host, "localhost") == 0 ||
           (self != nullptr && strcasecmp(host, self) == 0);
}

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*) {
    return kind == FTW_DP ? rmdir(path) : unlink(path);
}

// Makes one folder with exactly the mode (the umask does not apply); an
// existing folder is left as it is.
int makeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0) {
        return errno == EEXIST ? 0 : -1;
    }
    return chmod(path.c_str(), mode);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void initXferRequest(struct xferRequest* request) {
    memset(request, 0, sizeof *request);
}

void freeXferRequest(struct xferRequest* request) {
    if (request == nullptr) {
        return;
    }
    char* texts[] = {request->sourceUser, request->sourceHost, request->sourcePath,
                     request->destUser,   request->destHost,   request->destPath};
    for (char* text : texts) {
        free(text);
    }
    initXferRequest(request);
}

int parseRemoteFileSpec(const char* spec, char** user, char** host, char** path) {
    if (spec == nullptr || user == nullptr || host == nullptr || path == nullptr) {
        return -1;
    }
    std::string rest(spec);
    std::string who;
    std::string where;
    size_t at = rest.find('@');
    size_t colon = rest.find(':');
    if (at != std::string::npos && (colon == std::string::npos || at < colon)) {
        who = rest.substr(0, at);
        rest.erase(0, at + 1);
        colon = rest.find(':');
    }
    if (colon != std::string::npos) {
        where = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    if (rest.empty()) {
        return -1;
    }
    if (who.empty()) {
        struct passwd* me = getpwuid(getuid());
        who = me != nullptr ? me->pw_name : "";
    }
    if (where.empty()) {
        const char* self = vy_getmyhostname2();
        where = self != nullptr ? self : "localhost";
    }
    *user = copyOf(who);
    *host = copyOf(where);
    *path = copyOf(rest);
    if (*user == nullptr || *host == nullptr || *path == nullptr) {
        free(*user);
        free(*host);
        free(*path);
        *user = *host = *path = nullptr;
        return -1;
    }
    return 0;
}

int copyFile(struct xferRequest* request, char* buffer, int bufferSize) {
    if (request == nullptr || request->sourcePath == nullptr || request->destPath == nullptr ||
        buffer == nullptr || bufferSize <= 0) {
        errno = EINVAL;
        return -1;
    }
    if (!isThisHost(request->sourceHost) || !isThisHost(request->destHost)) {
        errno = ENOSYS;
        return -1;
    }
    int in = open(request->sourcePath, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    int out = open(request->destPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return -1;
    }
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer, static_cast<size_t>(bufferSize));
        if (got == 0) {
            break;
        }
        if (got < 0) {
            ok = errno == EINTR;
            if (ok) {
                continue;
            }
            break;
        }
        if (write(out, buffer, static_cast<size_t>(got)) != got) {
            ok = false;
            break;
        }
    }
    ok = close(out) == 0 && ok;
    close(in);
    return ok ? 0 : -1;
}

int doXferRcp(struct xferRequest* request, int) {
    if (request == nullptr || request->sourcePath == nullptr || request->destPath == nullptr) {
        return -1;
    }
    const char* command = getenv("VYR_RCP_CMD");
    std::string program = command != nullptr && command[0] != '\0' ? command : "rcp";
    auto end = [](const char* host, const char* path) {
        return host != nullptr && !isThisHost(host) ? std::string(host) + ":" + path
                                                    : std::string(path);
    };
    std::string from = end(request->sourceHost, request->sourcePath);
    std::string to = end(request->destHost, request->destPath);
    char* argv[] = {program.data(), from.data(), to.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int createDestDir(const char* destPath) {
    if (destPath == nullptr || destPath[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    std::string folder = parentOf(destPath);
    std::string shared = parentOf(folder);
    if (makeFolder(shared, 01777) != 0 || makeFolder(folder, 0700) != 0) {
        return -1;
    }
    return 0;
}

int removeTreeLocal(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlink(path);
    }
    return nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}

int vy_rstat(const char*, const char*, struct stat*) {
    errno = ENOSYS;
    return -1;
}

int vy_runlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
