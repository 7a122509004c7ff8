#pragma once

#include <stdint.h>

// Restarting a checkpointed job submits a new job that inherits the old
// job's submission parameters. The restart request's command names the
// checkpoint folder; a child running as the real user finds the job's own
// folder in it and reads the job's new-job and start records from the
// checkpoint log "chklog" there; it sends them with the edata (a byte count
// and the bytes), and the parent merges them with the options of the restart
// command into the wire request. Spooled files of the old job named relative
// to its spool folder are named whole, in that folder.

struct jobSubReq;
struct submitReq;
struct submitReply;
struct vyrAuth;

enum { CHKPNT_DIR_SIZE = 4096 };

// Mode 1 writes the job information file and sends the request: the new job
// id (above 0), or -1 with vyqerrno (54 a system call or a broken stream, 16
// the real user cannot be taken, 17 the checkpoint log may not be read, 32 a
// missing or corrupt log or a field beyond its limit, 55 no memory). Mode 0
// only fills the wire request and returns -1 (vyqerrno 0 when all was
// well). With copied 1 (the library's private copy of the request) the old
// job name and project are copied back into the request, replacing and
// releasing its own; the caller's own record (copied 0) is left alone, as
// it must never point at the wire's texts.
int64_t subRestart(struct jobSubReq* req, struct submitReq* wire, struct submitReply* reply,
                   struct vyrAuth* auth, int mode, int copied);

// The job's checkpoint folder into result (CHKPNT_DIR_SIZE bytes): the
// folder itself when its last component is a job id, else its last listed
// entry when that is a job id. 0, or -1 with vyqerrno 32.
int findChkpntJobDir(const char* dir, char* result);
