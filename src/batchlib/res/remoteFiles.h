#pragma once

#include <sys/stat.h>

// Files on other hosts. The file client opens, reads, writes, repositions,
// stats and removes files through a file server task ("_rf_Server_") that it
// starts on each host through the host's remote execution server and then
// reaches on a connection of its own. The copy routines move one file between
// two hosts, either of which may be this one, through that client or, as a
// fallback, through a remote copy or shell command; two local helpers make a
// destination's folder and remove a local tree. Process-wide state, one
// thread at a time.

struct addrinfo;

// File client: descriptors are slot numbers of the client's own table.
int vy_ropen(const char* host, const char* path, int flags, int mode);
int vy_rclose(int fd);
int vy_rread(int fd, char* buffer, int count);
int vy_rwrite(int fd, const char* buffer, int count);
int vy_rlseek(int fd, int offset, int whence);
int vy_rfstat(int fd, struct stat* st);
int vy_rstat(const char* host, const char* path, struct stat* st);
int vy_runlink(const char* host, const char* path);
// The host whose file server holds the path there (a static buffer), or null.
char* vy_rgetmnthost(const char* host, const char* path);
// Command 0: the most connections kept (above 0); command 2: the options
// added to every file server start.
int vy_rfileConfig(int command, int value);
int vy_rfileDisconnect(const char* host);
// Forgets every connection and descriptor and restores the settings (tests).
void resetRemoteFiles_(void);
// The number of file server connections and of descriptor slots (tests).
int rfConnectionCount_(void);
int rfTableSize_(void);

// A file transfer; the routines own the texts and address lists in it.
typedef struct xferRequest {
    char* srcSpec;
    char* dstSpec;
    char* srcUser;
    char* dstUser;
    char* srcHost;
    char* dstHost;
    int nFiles;
    char* srcPath;
    char* dstPath;
    struct addrinfo* srcAddr;
    struct addrinfo* dstAddr;
    int openFlags;  // only O_APPEND is looked at
} xferRequest;

// The new-file flag of copyFile and doXferRcp.
enum { XF_NEWFILE = 1 };

int initXferRequest(struct xferRequest* request);
int freeXferRequest(struct xferRequest* request);

// Splits "[user@]host:path", "@host:path" or a local path into new texts:
// the user defaults to the calling batch user, the host to this host. 0, or
// -1 (outputs made so far stay for the caller to free).
int parseRemoteFileSpec(const char* name, char** user, char** host, char** path);

// Copies the request's file between this host and another, or on this host.
// 0 when copied or when source and destination are the same file, else -1.
int copyFile(struct xferRequest* request, char* buffer, int flags);
// 0 same file, 1 different files, -1 failure.
int equivalentXferFile(struct xferRequest* request, const char* localPath, const char* remotePath,
                       struct stat* localSt, struct stat* remoteSt, const char* remoteHost);
// Copies with the remote copy command or, for a new or appended remote
// destination, with the remote shell. 0 or -1.
int doXferRcp(struct xferRequest* request, int flags);

// Makes the destination file's folder and, when missing too, that folder's
// parent. 0 or -1.
int createDestDir(const char* destPath);
// Removes a local folder's entries and the folder, or a link. 0 or -1.
int removeTreeLocal(const char* path);

// vy_donerex, which ends the current remote execution, is the network I/O
// server's finishing message.
#include "batchlib/res/niosControl.h"
