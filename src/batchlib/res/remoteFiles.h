#pragma once

#include <sys/stat.h>

// File services of the remote execution client that the submission client
// uses: copies between hosts, local trees, and stat and removal on another
// host. The remote execution server is reached only once that client is
// built; until then the remote operations report a failure, and callers fall
// back to the remote copy and shell commands.

// A file transfer: each end a user, a host and a path.
typedef struct xferRequest {
    char* sourceUser;
    char* sourceHost;
    char* sourcePath;
    char* destUser;
    char* destHost;
    char* destPath;
} xferRequest;

// Empties the request (nothing is released).
void initXferRequest(struct xferRequest* request);
// Releases the request's texts and empties it.
void freeXferRequest(struct xferRequest* request);

// Splits "[user@][host:]path" or "@host:path" into new texts, the user
// defaulting to the caller's and the host to this host. 0, or -1 for a
// missing name, an empty path or no memory.
int parseRemoteFileSpec(const char* spec, char** user, char** host, char** path);

// Copies the request's file. Both ends on this host: a local copy through
// the buffer (the destination created exclusively, never through a link);
// otherwise through the remote execution server. 0, or non-zero on failure.
int copyFile(struct xferRequest* request, char* buffer, int bufferSize);

// Copies with the remote copy command (VYR_RCP_CMD, else "rcp") in a child
// started from an argument vector. 0 or more on success, negative on
// failure.
int doXferRcp(struct xferRequest* request, int options);

// Makes the destination's folder and its parent: the parent shared (01777,
// so users cannot remove each other's folders), the folder the caller's own
// (0700). 0, or -1 with errno.
int createDestDir(const char* destPath);

// Removes a file, a link or a whole tree without following links. 0 or -1.
int removeTreeLocal(const char* path);

// Through the remote execution server: 0 on success, -1 (errno ENOSYS)
// while the server cannot be reached.
int vy_rstat(const char* host, const char* path, struct stat* st);
int vy_runlink(const char* host, const char* path);
// vy_donerex, which ends the current remote execution, is the network I/O
// server's finishing message.
#include "batchlib/res/niosControl.h"
