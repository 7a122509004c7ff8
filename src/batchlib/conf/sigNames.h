#pragma once

// The batch layer's pseudo-signals: negative codes standing for batch actions
// (checkpoint, suspend, resume, terminate for a reason), their names and the
// system signal each is delivered as by default, with the names of the job
// termination reasons.

enum {
    SIG_NULL = -65535,
    SIG_CHKPNT = -1,
    SIG_CHKPNT_COPY = -2,
    SIG_DELETE_JOB = -3,
    SIG_SUSP_USER = -4,
    SIG_SUSP_LOAD = -5,
    SIG_SUSP_PREEMPT = -6,
    SIG_SUSP_WINDOW = -7,
    SIG_SUSP_OTHER = -8,
    SIG_RESUME_USER = -9,
    SIG_RESUME_LOAD = -10,
    SIG_RESUME_PREEMPT = -11,
    SIG_RESUME_WINDOW = -12,
    SIG_RESUME_OTHER = -13,
    SIG_TERM_USER = -14,
    SIG_TERM_LOAD = -15,
    SIG_TERM_PREEMPT = -16,
    SIG_TERM_WINDOW = -17,
    SIG_TERM_OTHER = -18,
    SIG_TERM_RUNLIMIT = -19,
    SIG_TERM_DEADLINE = -20,
    SIG_TERM_PROCESSLIMIT = -21,
    SIG_TERM_FORCE = -22,
    SIG_KILL_REQUEUE = -23,
    SIG_TERM_CPULIMIT = -24,
    SIG_TERM_MEMLIMIT = -25,
    SIG_TERM_THREADLIMIT = -28,
    SIG_TERM_SWAPLIMIT = -29,
    SIG_TERM_CTRL_PID = -30,
};

// Entries of the pseudo-signal table, indexed by minus the code; a queue's
// signal map has as many.
enum { VY_NSIG_PSEUDO = 31, VY_SIG_NAME_LEN = 40 };

struct vySigAct {
    char name[VY_SIG_NAME_LEN];
    int code;
    int defaultSig;
};
extern const struct vySigAct vySigActs[VY_NSIG_PSEUDO];

// The system number of a system signal name, else the code of the
// pseudo-signal of that exact name; INT_MAX for a null, empty or unknown name.
int sigNameToCode(const char* name);
// The name of a code (system names for 0 and above, "UNKNOWN" below -30), in
// a static buffer overwritten by the next call.
const char* sigCodeToName(int code);
// The signal to send for a code: system signals, checkpoints, deletion and
// requeue kills go as they are; the others as the action named (when it is a
// signal other than a checkpoint) or as their default signal.
int mapSigAction(int code, const char* action);
bool isKillSignal(int code);
bool isSuspendSignal(int code);
// Whether a queue's signal map (VY_NSIG_PSEUDO entries, by minus the code)
// marks the suspend kind ("WINDOW", "USER", "LOAD", "PREEMPT") to terminate.
bool terminateWhenSet(const int* signalMap, const char* kind);
// The name of a termination reason, in a static buffer overwritten by the next
// call; null for a code without one.
const char* termReasonName(int reason);
