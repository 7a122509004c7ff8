/*
 * Translates signal names to codes and back, and decides which signal a batch code is sent as. A
 * negative code is negated to give its row in one table, so that table's order is part of the
 * contract. Mapping an action goes through the name look-up first and falls back to the table's
 * default. The suspend and kill tests compare ranges, so they rely on related codes being numbered
 * side by side. Each function that returns a name fills its own static buffer, so a caller must
 * copy a name it wants to keep.
 */
#include "batchlib/conf/sigNames.h"

#include <limits.h>
#include <string.h>

#include "batchlib/comm/sigHelpers.h"

namespace {

// Linux numbers: the suspensions stop, the resumptions continue, the
// terminations kill.
enum { kStop = 19, kCont = 18, kKill = 9 };

// The position is the reason number: TERM_PREEMPT is 1 and TERM_RC_RECLAIM is 31. The nulls at 0
// and 30 hold their places so that the later names do not shift.
const char* const kReasonNames[] = {
    nullptr,
    "TERM_PREEMPT",
    "TERM_WINDOW",
    "TERM_LOAD",
    "TERM_OTHER",
    "TERM_RUNLIMIT",
    "TERM_DEADLINE",
    "TERM_PROCESSLIMIT",
    "TERM_FORCE_OWNER",
    "TERM_FORCE_ADMIN",
    "TERM_REQUEUE_OWNER",
    "TERM_REQUEUE_ADMIN",
    "TERM_CPULIMIT",
    "TERM_CHKPNT",
    "TERM_OWNER",
    "TERM_ADMIN",
    "TERM_MEMLIMIT",
    "TERM_EXTERNAL_SIGNAL",
    "TERM_RMS",
    "TERM_ZOMBIE",
    "TERM_SWAP",
    "TERM_THREADLIMIT",
    "TERM_SLURM",
    "TERM_BUCKET_KILL",
    "TERM_CTRL_PID",
    "TERM_CWD_NOTEXIST",
    "TERM_REMOVE_HUNG_JOB",
    "TERM_ORPHAN_SYSTEM",
    "TERM_PRE_EXEC_FAIL",
    "TERM_DATA",
    nullptr,
    "TERM_RC_RECLAIM",
};
const int kReasonCount = sizeof kReasonNames / sizeof kReasonNames[0];

// Codes that stand for themselves: checkpoints, deletion, the requeue kill and
// the unused slot 27.
bool passesUnchanged(int code) {
    return code >= 0 || code < -30 || (code >= -3 && code <= -1) || code == SIG_KILL_REQUEUE ||
           code == -27;
}

}  // namespace

// Row n must describe code -n, since readers index by the negated code without comparing the code
// field. The SIG_NULL rows at 26 and 27 fill the gap that puts SIG_TERM_THREADLIMIT, -28, at row
// 28.
const struct vySigAct vySigActs[VY_NSIG_PSEUDO] = {
    {"SIG_NULL", SIG_NULL, SIG_NULL},
    {"SIG_CHKPNT", SIG_CHKPNT, SIG_CHKPNT},
    {"SIG_CHKPNT_COPY", SIG_CHKPNT_COPY, SIG_CHKPNT_COPY},
    {"SIG_DELETE_JOB", SIG_DELETE_JOB, SIG_DELETE_JOB},
    {"SIG_SUSP_USER", SIG_SUSP_USER, kStop},
    {"SIG_SUSP_LOAD", SIG_SUSP_LOAD, kStop},
    {"SIG_SUSP_PREEMPT", SIG_SUSP_PREEMPT, kStop},
    {"SIG_SUSP_WINDOW", SIG_SUSP_WINDOW, kStop},
    {"SIG_SUSP_OTHER", SIG_SUSP_OTHER, kStop},
    {"SIG_RESUME_USER", SIG_RESUME_USER, kCont},
    {"SIG_RESUME_LOAD", SIG_RESUME_LOAD, kCont},
    {"SIG_RESUME_PREEMPT", SIG_RESUME_PREEMPT, kCont},
    {"SIG_RESUME_WINDOW", SIG_RESUME_WINDOW, kCont},
    {"SIG_RESUME_OTHER", SIG_RESUME_OTHER, kCont},
    {"SIG_TERM_USER", SIG_TERM_USER, kKill},
    {"SIG_TERM_LOAD", SIG_TERM_LOAD, kKill},
    {"SIG_TERM_PREEMPT", SIG_TERM_PREEMPT, kKill},
    {"SIG_TERM_WINDOW", SIG_TERM_WINDOW, kKill},
    {"SIG_TERM_OTHER", SIG_TERM_OTHER, kKill},
    {"SIG_TERM_RUNLIMIT", SIG_TERM_RUNLIMIT, kKill},
    {"SIG_TERM_DEADLINE", SIG_TERM_DEADLINE, kKill},
    {"SIG_TERM_PROCESSLIMIT", SIG_TERM_PROCESSLIMIT, kKill},
    {"SIG_TERM_FORCE", SIG_TERM_FORCE, kKill},
    {"SIG_KILL_REQUEUE", SIG_KILL_REQUEUE, kKill},
    {"SIG_TERM_CPULIMIT", SIG_TERM_CPULIMIT, kKill},
    {"SIG_TERM_MEMLIMIT", SIG_TERM_MEMLIMIT, kKill},
    {"SIG_NULL", SIG_NULL, SIG_NULL},
    {"SIG_NULL", SIG_NULL, SIG_NULL},
    {"SIG_TERM_THREADLIMIT", SIG_TERM_THREADLIMIT, kKill},
    {"SIG_TERM_SWAPLIMIT", SIG_TERM_SWAPLIMIT, kKill},
    {"SIG_TERM_CTRL_PID", SIG_TERM_CTRL_PID, kKill},
};

int sigNameToCode(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return INT_MAX;
    }
    int number = sigNameToNum_(name);
    if (number > 0) {
        return number;
    }
    // Reached only when the system look-up gave no positive number, so a system name wins over a
    // table name. "SIG_SUSP_LOAD" matches row 5 and gives -5.
    for (const vySigAct& act : vySigActs) {
        if (strcmp(act.name, name) == 0) {
            return act.code;
        }
    }
    return INT_MAX;
}

const char* sigCodeToName(int code) {
    static char name[VY_SIG_NAME_LEN];
    const char* text;
    if (code >= 0) {
        text = sigNumToName_(code);
    } else if (code >= -(VY_NSIG_PSEUDO - 1)) {
        text = vySigActs[-code].name;
    } else {
        text = "UNKNOWN";
    }
    // strncpy leaves no terminator when the text fills the space, hence the explicit one below.
    strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}

int mapSigAction(int code, const char* action) {
    if (passesUnchanged(code)) {
        return code;
    }
    if (action != nullptr && action[0] != '\0') {
        int mapped = sigNameToCode(action);
        // An unknown action, such as a command line, or a checkpoint gives back the code itself,
        // not its default signal.
        if (mapped == INT_MAX || mapped == SIG_CHKPNT || mapped == SIG_CHKPNT_COPY) {
            return code;
        }
        return mapped;
    }
    // Only codes from -4 down to -30 can arrive here, which keeps the index inside the table: -5
    // reads row 5 and gives 19.
    return vySigActs[-code].defaultSig;
}

bool isKillSignal(int code) {
    // The codes are negative, so the ranges run downwards: -14 to -25, which takes in the requeue
    // kill, and -28 to -30. The unused -26 and -27 fall between them.
    return code == SIG_DELETE_JOB || (code <= SIG_TERM_USER && code >= SIG_TERM_MEMLIMIT) ||
           (code <= SIG_TERM_THREADLIMIT && code >= SIG_TERM_CTRL_PID);
}

bool isSuspendSignal(int code) {
    return code <= SIG_SUSP_USER && code >= SIG_SUSP_OTHER;
}

bool terminateWhenSet(const int* signalMap, const char* kind) {
    if (signalMap == nullptr || kind == nullptr) {
        return false;
    }
    static const struct {
        const char* kind;
        int code;
    } kinds[] = {{"WINDOW", SIG_SUSP_WINDOW},
                 {"USER", SIG_SUSP_USER},
                 {"LOAD", SIG_SUSP_LOAD},
                 {"PREEMPT", SIG_SUSP_PREEMPT}};
    for (const auto& k : kinds) {
        if (strcmp(kind, k.kind) == 0) {
            // The map is indexed by the negated code, so "WINDOW" reads entry 7.
            return signalMap[-k.code] != 0;
        }
    }
    return false;
}

const char* termReasonName(int reason) {
    static char name[VY_SIG_NAME_LEN];
    if (reason < 0 || reason >= kReasonCount || kReasonNames[reason] == nullptr) {
        return nullptr;
    }
    strncpy(name, kReasonNames[reason], sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}
