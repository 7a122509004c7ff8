#pragma once

#include <sys/socket.h>
#include <sys/types.h>

struct VYRHeader;

// Helpers that act on the calling process: out-of-memory protection, the
// reserved socket descriptors, user-id switching, starting a program image,
// the process group, a retrying bind, the version option of the commands and
// the serial numbers of load-daemon requests.

extern int totsockets_;
extern int currentsocket_;
extern unsigned char rootuid_;
// The socket pair to the network I/O server: the client's end, then the
// server's (closed in the client once the server runs); -1 when not open.
extern int cli_nios_fd[2];

// The kernel version as major * 65536 + minor * 256 + patch of a release text
// "%d.%d.%d"; 0 when it cannot be read.
int kernelVersionOf_(const char* release);
// The running kernel's, computed once.
int kernelVersion_(void);
void setOomProtect(int verbose);
void CancelOomProtect(void);
// The /proc folder the out-of-memory files are looked for in; tests point it
// at a folder of their own ("/proc" by default).
void setOomProcDir_(const char* dir);

// Reserves up to wanted (1..256, else 15) socket descriptors from 20 upwards;
// the number reserved, or -1 when none.
int opensocks_(int wanted);
int isLibraryFd_(int fd);

// Which system call vyrSetXUid makes.
typedef void (*vyUidCall_)(void);
#define VY_UIDCALL(fn) reinterpret_cast<vyUidCall_>(&(fn))
int vyrSetXUid(int context, uid_t real, uid_t effective, uid_t saved, vyUidCall_ call);
void vyrExecLog(const char* command);
typedef int (*vyExecFn_)(const char* path, char* const argv[]);
int execWith_(const char* path, char** argv, vyExecFn_ fn);
void vyrSetPgid(void);
int Bind_(int sock, struct sockaddr* addr, socklen_t length);
// 1 when exactly one of the master and the local host has a type beginning
// with "NT"; remembered once it could be answered.
int isMasterCrossPlatform(void);
// Forgets the remembered answer (tests).
void resetCrossPlatform_(void);
// A user id followed by a user name.
struct vyUidName_ {
    int uid;
    const char* name;
};
int isRootOrClusterAdmin_(const struct vyUidName_* user);
void handleVersionOption_(int argc, char** argv);
// The product banner that "-V" prints.
const char* versionBanner_(void);
char* fixDisplayVar_(char* entry);
int clearLdVarsForRoot_(void);
int clockTicks_(void);
int nextReqSerial_(void);
int stampReqSerial_(int* value);
// Test hook: makes the next nextReqSerial_ start afresh as in a process of
// that id.
void resetReqSerial_(int pid);
void clearVYRHeader_(struct VYRHeader* header);
void dumpmallinfo(int level, const char* tag);
