#pragma once

#include <stdint.h>

// What a submission needs from the submitting user's side, taken under the
// user's own (real) ids even in a set-user-id submit program: the current
// directory, the esub's output and the account mapping. And the turn of the
// submitting process into the network I/O server of an interactive job.

struct submitReq;
struct jobSubReq;
struct submitReply;
struct lenData;

// Fills the wire request's cwd and cwd2 (the submission directory) and the
// process-wide esub output and account mapping. 0, or -1 with vyqerrno 16
// (the real user cannot be taken), 54 (a system call failed) or 55.
int getUserInfo(struct submitReq* wire, struct jobSubReq* req);
// The esub output of the last getUserInfo: the job's edata.
struct lenData* submitEdata_(void);
// The account mapping of the last getUserInfo, handed over to the caller
// (who frees it); null when none.
char* takeAcctMapText_(void);
// Forgets the remembered directory, the esub output and the mapping (tests).
void resetUserContext_(void);

// A listening socket on the first free port of VYR_NIOS_PORT_RANGE (any
// port without one); the port in host order into *port when given. The
// descriptor, or -1 with vyqerrno 53.
int createNiosSock(int* port);
// The post-submission program, when one is configured: 0, or -1 when it
// failed.
int runEpsub(struct jobSubReq* req);
// After a successful send: the epsub runs, then the process takes the real
// user's ids and becomes VYR_SERVERDIR/nios on the socket. Never returns.
[[noreturn]] void runEpsubAndStartNios(struct submitReply* reply, struct submitReq* wire, int sock,
                                       int64_t jobId);
