#pragma once

// Pack submission: many job requests to the master in one message (request
// 134), each prepared as a single submission is, authenticated once, and
// each request's outcome reported as the submit command's lines or in a
// reply record for the caller.

struct jobSubReq;
struct submitReply;

// The pack: count requests; a null entry ends it early.
typedef struct packJobReq {
    int count;
    struct jobSubReq** reqs;
} packJobReq;

// One slot per processed request, allocated here and the caller's after:
// each request's code (0 submitted) and its reply (null when it has nothing
// to say). The caller frees the texts, the replies and both arrays.
typedef struct packSubmitReply {
    int count;
    int* errCodes;
    struct submitReply** replies;
} packSubmitReply;

// Filled by a pack file's reader before each call: for each entry of the
// pack, the pack file's line number (0: none printed) and the error text of
// a line it could not turn into a request (null for a good line); packLines
// is the number of entries of both (the pack's requests and the rejected
// lines between them). Both may stay null with packLines 0.
extern int* req2line;
extern char** err4Reqs;
extern int packLines;

// 1 when every request and every pack-file line was submitted; -1 when one
// failed or the exchange failed (then both counters -1); 0 when memory ran
// out before anything was sent (vyqerrno 55, counters -1). Null counters
// are not wanted.
int vyq_submitPack(struct packJobReq* pack, struct packSubmitReply* reply, int* submitted,
                   int* failed);
// The same without the frame (saved environment, pack mode, SIGCHLD).
int vyq_submit_pack(struct packJobReq* pack, struct packSubmitReply* reply, int* submitted,
                    int* failed);
// Forgets the pack's identity, so that the next pack authenticates (tests).
void resetPackAuth_(void);
