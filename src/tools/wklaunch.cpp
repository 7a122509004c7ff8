// wklaunch: the small program through which the daemon starts a child that
// must change its identity before it runs, so that the daemon itself never
// forks. The daemon starts it as any child (sharing its memory until the
// exec), with the child's signal mask, signal dispositions, session and
// descriptors already as the child must have them; this program only does
// what such a start cannot, then execs or ends.
//
//   wklaunch run root|try-root FAILURE PROGRAM [ARG...]
//       Becomes root for good (root: ends with 106 when it cannot; try-root:
//       goes on as it is), then execs PROGRAM (a path) with the arguments and
//       the environment it was given. When the exec fails it ends with
//       FAILURE, or with "cause": 102 when the system was short of resources,
//       else 104.
//   wklaunch exit STATUS
//       Ends with STATUS: the child of a program that could not be executed.
//   wklaunch mkdir UID GID DIR...
//       Takes the user's identity (GID its only group) and makes each missing
//       DIR in order, mode 0755; ends with 0, or the error number of the step
//       that failed (EPERM when the identity could not be taken).
//
// It writes nothing and allocates nothing it must free: every failure is its
// exit status.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kUsage = 125;
constexpr int kNoRootIdentity = 106;

bool toNumber(const char* text, long& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

int run(int argc, char** argv) {
    if (argc < 5) {
        return kUsage;
    }
    const bool mustBeRoot = strcmp(argv[2], "root") == 0;
    if (!mustBeRoot && strcmp(argv[2], "try-root") != 0) {
        return kUsage;
    }
    const bool byCause = strcmp(argv[3], "cause") == 0;
    long failure = 0;
    if (!byCause && (!toNumber(argv[3], failure) || failure < 0 || failure > 255)) {
        return kUsage;
    }
    if (setuid(0) != 0 && mustBeRoot) {
        return kNoRootIdentity;
    }
    execve(argv[4], argv + 4, environ);
    if (byCause) {
        return errno == EAGAIN || errno == EINTR ? 102 : 104;
    }
    return static_cast<int>(failure);
}

int makeDirectories(int argc, char** argv) {
    long uid = 0;
    long gid = 0;
    if (argc < 5 || !toNumber(argv[2], uid) || !toNumber(argv[3], gid) || uid < 0 || gid < 0) {
        return kUsage;
    }
    const gid_t group = static_cast<gid_t>(gid);
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(uid)) != 0) {
        return EPERM;
    }
    for (int i = 4; i < argc; ++i) {
        struct stat st {};
        if (stat(argv[i], &st) != 0 && mkdir(argv[i], 0755) != 0 && errno != EEXIST) {
            return errno > 0 && errno < 256 ? errno : EIO;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kUsage;
    }
    if (strcmp(argv[1], "run") == 0) {
        return run(argc, argv);
    }
    if (strcmp(argv[1], "exit") == 0) {
        long status = 0;
        return argc == 3 && toNumber(argv[2], status) && status >= 0 && status <= 255
                   ? static_cast<int>(status)
                   : kUsage;
    }
    if (strcmp(argv[1], "mkdir") == 0) {
        return makeDirectories(argc, argv);
    }
    return kUsage;
}
