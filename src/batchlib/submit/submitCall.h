#pragma once

#include <stdint.h>

// The library's job submission call: one caller's request turned into the
// wire request, sent to the master as request 1, and the new job's id and
// queue given back. Around the message run the site's esub and epsub, the
// environment defaults, the caller's authentication and, for interactive
// and blocking jobs, the turn into the network I/O server.
//
// saveAndChangeJobSubReq -> vyq_submit_withretry (error-type retries) ->
// vyq_submit (one call with its own retries for a stale cached master and
// the master's job thresholds) -> send_batch (one message).

struct jobSubReq;
struct submitReq;
struct submitReply;
struct vyrAuth;

// The job id (above 0), or -1 with vyqerrno set. The caller's record is the
// same on return; the reply's texts are the caller's to free.
int64_t saveAndChangeJobSubReq(struct jobSubReq* req, struct submitReply* reply);
// copied: 1 when the request is the library's private copy, whose texts may
// be replaced and freed, 0 when they may only be pointed at.
int64_t vyq_submit_withretry(struct jobSubReq* req, struct submitReply* reply, int copied);
int64_t vyq_submit(struct jobSubReq* req, struct submitReply* reply, int copied);
// One message: the job id when the master took the job, 0 for a job id of
// 0 (vyqerrno 60), -1 otherwise with vyqerrno the master's answer code or
// the local failure. The reply is filled from the answer.
int64_t send_batch(struct submitReq* wire, struct submitReply* reply, struct vyrAuth* auth);
// "Job <id> is submitted to [default ]queue <q>." and the begin, end and
// waiting lines.
void prtSubmitted(struct jobSubReq* req, int64_t jobId, struct submitReply* reply);
void prtBETime_(struct jobSubReq* req);

// The retry policy of VYQ_VQSUB_ERR_RETRY: the count (0 to 50) and the list
// of error numbers, blank-separated ("153" for all). 0, or -1 with vyqerrno
// 55.
int getRetryTimesAndTypes(const char* value, int* count, char** types);
// 1 when the error is in the list (or the list holds 153), else 0.
int isRetryErrorType(const char* types, int error);

// The wait between attempts; tests put a clock of their own here (null
// restores sleep).
void setSubmitSleepHook_(void (*hook)(int seconds));
void submitSleep_(int seconds);
// The one call the retry policy repeats; tests count and fail attempts with
// a function of their own (null restores vyq_submit).
void setSubmitAttempt_(int64_t (*submit)(struct jobSubReq*, struct submitReply*, int));

// Steps the single submission shares with the pack and restart paths.
// options2 bits of requests that only change or restart a job: no job file.
enum : unsigned { SUB2_NO_JOB_FILE = 0x2000000 | 0x4000000 | 0x8000000 };
struct lenData;
// Newlines out of every text of the request and its host and cluster lists.
void stripSubReqNewlines_(struct jobSubReq* req);
// VYQ_UNIXGROUP_INT from the real group (or VYQ_UNIXGROUP), for the esub.
void setUnixGroupEnv_(void);
// VYQ_SUCCESS_EXIT_VALUES checked: false after its message.
bool checkSuccessExitSetting_(void);
// The user's forwardable ticket into the wire request when the site asks.
void forwardUserTicket_(struct submitReq* wire);
// The spooled input and command copies of a request that was not taken.
void removeSpooledCopies_(char (*spool)[4096]);
// The job information file, running the spooled command copy when there is
// one: 0, or -1 with vyqerrno.
int writeSubmitJobFile_(struct jobSubReq* req, const char* spooledCommand, struct lenData* jf);
// The integrity digest into the wire's extsched when the site asks: the
// caller's text is kept in *kept and the digest text in *digestText (the
// caller frees it after the send and puts *kept back). 0, or -1.
int digestExtsched_(struct submitReq* wire, struct vyrAuth* auth, char** kept, char** digestText);
