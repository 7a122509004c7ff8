#pragma once

// Operations on remote tasks and on a host's remote execution server:
// signals, resource usage and process ids (waited for or pending),
// the remote working directory, environments (with a forwarded Kerberos
// ticket when configured), terminal settings and remote folders.

#include <sys/time.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/res/resProtocol.h"

// A task's usage and, from servers above protocol version 33, its key-value
// extension (the caller frees both with freeTaskRusage_).
typedef struct taskRusage {
    struct jRusage usage;
    KVPairList extension;
} taskRusage;
void freeTaskRusage_(taskRusage* ru);

int signalRemote_(const char* host, int id, int sig, int options, struct timeval* limit);
int signalRemoteNoWait_(const char* host, int id, int sig, int options);
int vy_signalHost(const char* host, int id, int sig, int options);
int vy_signalTask(int tid, int sig);

pendingReq* vy_getRusageAsync(const char* host, int owner, int pid, taskRusage* dest,
                              pendingReqCallback_ callback, void* userData);
int getRusageTimed_(const char* host, int pid, taskRusage* dest, int options,
                    struct timeval* limit);
int vy_getRusage(const char* host, int pid, taskRusage* dest, int options);
pendingReq* vy_getTaskRusageAsync(int tid, taskRusage* dest, pendingReqCallback_ callback,
                                  void* userData, int options);
int vy_getTaskRusage(int tid, taskRusage* dest, int options);
int rgetRusageCompletionHandler_(pendingReq* req);

pendingReq* vy_getTaskPidAsync(int tid, int* dest);
int vy_getTaskPid(int tid);
int getPidOnSock_(int sock, int tid, int value);
int rgetpidCompletionHandler_(pendingReq* req);

// 0, -1, or -2 when the server reports the folder as not accessible.
int vy_remoteChdir(const char* host, const char* path);
// Kind 1 sends request 4 and reads its acknowledgement, kind 2 request 14.
int rsetenv_(const char* host, char** env, int kind);
int sendTaskEnv_(const char* host, char** env);
int vy_sendEnvironment(const char* host);
// Puts the forwarded ticket into VYR_ENCODED_TGT_DATA when it can; always 0.
int base_setTGTdataenv(void);
int sendTtyState_(int sock, int ttyFd, int noEcho, int noAck);
int sendTtyStateSync_(int sock, int ttyFd, int noEcho);
int sendTtyMode_(const char* host, int noAck);
int sendTtyModeAsync_(const char* host);
int sendTtyModeSync_(const char* host);
int vy_remoteMkdir(const char* host, const char* path);

// Forgets the terminal snapshot (tests).
void resetTtySnapshot_(void);
