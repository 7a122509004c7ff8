/*
 * Turns the words of a submit, modify or restart command line into a filled jobSubReq, and stops
 * with a message at the first bad value or clash. parseSubmitOptions() builds a Parser for one
 * request; its run() loop hands each option from my_getopt() to take(), which tries the option
 * tables first and then a chain of special cases, and endOfParse() makes the checks that need the
 * whole line. A value form sets a bit in the request's option words and a reset form such as "qn"
 * sets it in the reset words, and the two are tested against each other. Many request fields point
 * straight into argv, so those strings must outlive the request. The -f array, pFile, optionFlag
 * and the -O text belong to the process, not to a request.
 */
#include "batchlib/submit/submitOptions.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/timeValues.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/sigActions.h"
#include "batchlib/submit/dataStaging.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/submit/extSched.h"
#include "batchlib/submit/optionHelp.h"
#include "batchlib/submit/resReqMerge.h"
#include "batchlib/xdr/nameLists.h"

// With all bits set no masked option is filtered out; a caller clears a bit to have take() read
// that option and drop it.
const struct subMasks SUB_ALL_MASKS = {~0u, ~0u, ~0u, ~0u, ~0u};

// Argument of -pack, pointing into argv. Outside pack mode -a is refused while this is set, and
// -pack is refused once subAdditional is set, so the two exclude each other in either order.
char* pFile = nullptr;
// Becomes 1 when -O is read while req->options is still 0; the text of the option is then in
// optionOText.
int optionFlag = 0;
// Holds at most SUB_OPTION_O_SIZE - 1 characters and the closing null; take() refuses a longer -O
// text before copying.
char optionOText[SUB_OPTION_O_SIZE];
// The value 1 makes take() refuse -is and -Zs; other values let them through.
int disableSpoolDir = 0;

// Reset names stand before their value names, and longer names before their
// prefixes: my_getopt takes the first entry that is a prefix of the word.
const char* const VQSUB_OPTION_SPEC =
    "alloc_flags:app:ar|a:B|b:core_isolation:cn_mem:cn_cu:clusters:csm:cwd:c:C:datagrp:data:D:"
    "env:eptl:extsched:ext:eo:e:Ep:E:fid:freq:f:F:gpu:g:G:help|hostfile:hl|h|H|"
    "ISp|ISs|IS|IX|Ip|Is|I|is:i:jsdl_strict:jsdl:jsm:Jd:J:K|k:ln_mem:ln_slots:Lp:L:mig:m:M:"
    "network:nnodes:n:N|outdir:oo:o:pack:ptl:p:P:q:Q:rnc:rn|r|R:sla:sp:stage:step_cgroup:s:S:"
    "tty|tin|ti|t:T:ul|u:U:v:V|wa:wt:w:We:W:XF|x|Zs:";

// A ':' ends a name that comes with an argument and a '|' one that comes alone. The order matters:
// with "q:" ahead of "qn|", the word -qn would be read as -q with the value "n". For the same
// reason "We+:" and "Wep:" stand before "We:".
const char* const VQMOD_OPTION_SPEC =
    "alloc_flagsn|alloc_flags:appn|app:apsn|aps:arn|ar|a:Bn|B|"
    "core_isolationn|core_isolation:cn_memn|cn_mem:clustersn|clusters:cwdn|cwd:cn|c:Cn|C:"
    "bn|b:datagrpn|datagrp:datan|data:Dn|D:eptln|eptl:extsched:ext:eo:en|e:Epn|Ep:En|E:"
    "freqn|freq:fn|f:Fn|F:gpun|gpu:gn|g:Gn|G:hln|hl|hostfilen|hostfile:h|Hn|"
    "isn|is:in|i:jsmn|jsm:kn|k:Jdn|Jd:Jn|J:Lpn|Lp:Ln|L:mg_chkpntvm:mg_livemigvmn|mg_livemigvm:"
    "mg_mtype:mg_tmpln|mg_tmpl:mg_vmactionn|mg_vmaction:mign|mig:mn|m:Mn|M:networkn|network:"
    "nn|n:Nn|N|O:outdirn|outdir:oo:on|o:ptln|ptl:pn|p:Pn|P:qn|q:Qn|Q:rncn|rnc:rn|r|Rn|R:"
    "slan|sla:spn|sp:stagen|stage:step_cgroupn|step_cgroup:sn|s:Sn|S:tin|ti|tn|t:Tn|T:"
    "uln|ul|un|u:Un|U:vn|v:V|wan|wa:wtn|wt:wn|w:Wen|We+:Wep:We:Wn|W:Xn|X:xn|x|Zsn|Zs:Z:";

// Here -f stands without an argument, unlike in the two strings above: for a restart take() turns
// it into VYQ_SUB_RESTART_FORCE and does not call takeXf().
const char* const VQRESTART_OPTION_SPEC = "a:B|b:c:C:D:E:f|F:g:G:h|m:M:N|q:R:S:ti|t:V|wa:wt:w:W:x|";

namespace {

// Shared by modifyAndReset(), which writes it to standard error, and by the resets of -b, -t and
// -n, which send it through fail() and so into the caller's buffer when there is one.
constexpr const char* kModifyAndReset = "You cannot modify and reset at the same time";
// Longest whole -f argument: 8703 characters pass, 8704 are refused.
constexpr size_t kXfArgMax = 8703;
// Longest local or remote name of a -f argument, measured after the blanks around it are trimmed.
constexpr size_t kXfPartMax = 4095;
// Longest merged method list that takeEsub() will store in the request.
constexpr size_t kEsubTextMax = 16415;

// The process-wide file transfer array of -f.
struct xFile* g_xf = nullptr;
// Slots allocated in g_xf, which may be more than the request uses; the used count is req->nxf.
// Slots not yet filled are zeroed, so freeing their names is harmless.
int g_xfCap = 0;

// State of one parse, living on the stack of parseSubmitOptions(). It borrows the request, buffer
// and argument vector, and owns just the strings in acc.
struct Parser {
    // Written to as the options are read, so a parse that fails leaves the request partly filled.
    jobSubReq* req;
    // One mask word for each option word. A masked option whose bit is missing here is accepted
    // and has no effect.
    subMasks masks;
    // A null buffer or a zero size sends the messages of fail() and failBatch() to standard error.
    char* errBuf;
    size_t errSize;
    int argc;
    char** argv;
    // Whether req->options was 0 when run() began. It has to be noted then, because the options
    // themselves soon set bits in that word.
    bool fresh = false;
    // Counts the -I forms. Together with blocking it makes a second -I form, a second -K, or one
    // of each a usage error.
    int interactive = 0;
    int blocking = 0;
    // Counts -XF. Its conflicts with -r, -K, -IX and job arrays are judged in endOfParse(), since
    // those options may come later on the line.
    int xfCount = 0;
    // Counts -We, -We+ and -Wep together; a modify request may carry one of them, while other
    // requests may repeat them.
    int estimates = 0;
    // Shared by -jsdl and -jsdl_strict, so a second one of either kind is a usage error.
    int jsdl = 0;
    // With errGiven, tells that both files were named in this parse. A name already in the request
    // before the parse therefore does not start the same-file handling in take().
    bool outGiven = false;
    bool errGiven = false;
    // Stays set once a -R argument has braces, so that a further -R is refused whichever of them
    // had the braces.
    bool compoundSeen = false;
    // Stays set once a -R argument has a "(" inside its rusage section, with the same effect on a
    // further -R as compoundSeen.
    bool multiPhaseSeen = false;
    // Set when a second -R arrives; endOfParse() merges the sections just in that case, and a
    // single -R keeps its text in one piece.
    bool severalR = false;
    // Sections gathered by sortBySections() from several -R options, on the heap and released by
    // the destructor on each way out.
    char* acc[RESREQ_SECTIONS] = {};
    // Handed to sortBySections() on each call, so it carries what was learned from one -R to the
    // next. It starts at -1, which an empty initializer would not give.
    int firstTime[RESREQ_SECTIONS];
    int counts[RESREQ_SECTIONS] = {};

    Parser(jobSubReq* r, subMasks m, char* buf, size_t size, int c, char** v)
        : req(r), masks(m), errBuf(buf), errSize(size), argc(c), argv(v) {
        for (int& f : firstTime) {
            f = -1;
        }
    }
    ~Parser() {
        // Sections that were not filled are null, which free() accepts.
        for (char*& s : acc) {
            free(s);
            s = nullptr;
        }
    }
    // Two copies would both free the strings in acc, so copying is ruled out.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the live request, so the caller must set VYQ_SUB_MODIFY before the parse. That bit
    // also makes fresh false, because req->options is then not 0.
    bool modify() const { return (req->options & VYQ_SUB_MODIFY) != 0; }
    bool restart() const { return (req->options & VYQ_SUB_RESTART) != 0; }
    // Takes the word numbers of the option tables: 1 to 4 pick their own mask, any other number
    // picks m5.
    unsigned int mask(int word) const {
        switch (word) {
            case 1:
                return masks.m1;
            case 2:
                return masks.m2;
            case 3:
                return masks.m3;
            case 4:
                return masks.m4;
            default:
                return masks.m5;
        }
    }

    // Into the caller's buffer, cut to its size, or on standard error.
    __attribute__((format(printf, 2, 3))) int fail(const char* format, ...) {
        va_list ap;
        va_start(ap, format);
        if (errBuf != nullptr && errSize > 0) {
            vsnprintf(errBuf, errSize, format, ap);
        } else {
            vfprintf(stderr, format, ap);
        }
        va_end(ap);
        // The fixed -1 lets callers write "return fail(...)", and as it is not 0 it makes run()
        // stop at that option.
        return -1;
    }
    // The batch error text of vyqerrno, with the argument as prefix.
    int failBatch(const char* prefix) {
        // Callers set vyqerrno first, because vyq_sysmsg() takes its text from it. Some branches
        // pass a null prefix, which leaves out the leading "name: " part.
        if (errBuf != nullptr && errSize > 0) {
            if (prefix != nullptr) {
                snprintf(errBuf, errSize, "%s: %s", prefix, vyq_sysmsg());
            } else {
                snprintf(errBuf, errSize, "%s", vyq_sysmsg());
            }
        } else {
            vyq_perrorNoNewline(prefix);
        }
        return -1;
    }
    int usage() {
        // The record lives in this stack frame, so a handler may use it during the call but must
        // not keep it. mySubUsage_() reads the options from it to choose the usage text and the
        // buffer to put it in.
        subUsageRecord record = {req->options, errBuf};
        raiseException_("VYQ_BAD_VQSUBARGS", &record);
        return -1;
    }
    int modifyAndReset() {
        fputs(kModifyAndReset, stderr);
        return -1;
    }
    // Kind is the mark column of the tables: 'P' sets the pending bit, 'R' the running bit, and
    // '-' sets neither. Both bits may end up set when the line mixes options of both kinds.
    void mark(char kind) {
        if (kind == 'P') {
            req->options2 |= VYQ_SUB2_MOD_PENDING;
        } else if (kind == 'R') {
            req->options2 |= VYQ_SUB2_MOD_RUNNING;
        }
    }

    int run(const char* spec);
    int take(const char* name, char* arg);
    int endOfParse();

    int takeLimit(const char* name, char* arg, int index);
    int takeTimeLimit(const char* name, char* arg, int index);
    int takeEstimate(const char* name, char* arg);
    int takeTime(char* arg, time_t* cell);
    int takeCheckpoint(char* arg);
    int takeXf(const char* arg);
    int takeTasks(char* arg);
    int takeResReq(char* arg);
    int takePendLimit(const char* arg, int id, unsigned int bit, const char* what);
    int takeEsub(const char* arg);
    int takeExcept(const char* arg);
    int takeGpu(const char* arg);
    int takeOptions5(const char* name, const char* arg);
    int setHostSpec(const char* spec);
};

// A string option that stores its argument and sets one bit.
struct StrOpt {
    const char* name;
    // Number of the option word that holds the bit. It selects the option word, the reset word and
    // the mask word alike.
    int word;
    unsigned int bit;
    char mark;
    // When false the option is stored whatever the caller's mask says.
    bool masked;
    // Receives the argument pointer itself, with no copy made, so the field must not be freed.
    char* jobSubReq::*field;
    // Longest accepted argument; 0 means that no length is checked in take().
    size_t maxLen;
    // A printf format, null in the rows whose maxLen is 0, where it is not used.
    const char* tooLong;
};

// Rows can stand in any order because findOpt() compares whole names. A row also serves the reset
// form: "J" answers for -Jn. "o" and "oo" share a field and a bit, so the later one wins, while
// "i" and "is" share a field under different bits and need the exclusion test in take().
const StrOpt kStrOpts[] = {
    {"E", 1, VYQ_SUB_PRE_EXEC, 'P', true, &jobSubReq::preExecCmd, 0, nullptr},
    {"Ep", 3, VYQ_SUB3_POST_EXEC, 'P', true, &jobSubReq::postExecCmd, 0, nullptr},
    {"G", 1, VYQ_SUB_USER_GROUP, 'P', true, &jobSubReq::userGroup, 511,
     "%s:  user group name too long"},
    {"J", 1, VYQ_SUB_JOB_NAME, 'P', true, &jobSubReq::jobName, 0, nullptr},
    {"Jd", 3, VYQ_SUB_JOB_DESCRIPTION, 'R', false, &jobSubReq::jobDescription, 0, nullptr},
    {"L", 1, VYQ_SUB_LOGIN_SHELL, 'P', false, &jobSubReq::loginShell, 0, nullptr},
    {"Lp", 2, VYQ_SUB2_LICENSE_PROJECT, 'P', false, &jobSubReq::licenseProject, 2047,
     "%s: licenseProject is too long"},
    {"Q", 3, VYQ_SUB3_JOB_REQUEUE, 'P', false, &jobSubReq::requeueEValues, 511,
     "%s: Requeue exit values are too long"},
    {"U", 2, VYQ_SUB2_USE_RSV, 'P', true, &jobSubReq::rsvId, 0, nullptr},
    {"app", 3, VYQ_SUB3_APP, 'P', true, &jobSubReq::app, 60,
     "%s: Application profile name too long"},
    {"aps", 3, VYQ_SUB3_ABSOLUTE_PRIORITY, 'P', true, &jobSubReq::apsString, 0, nullptr},
    {"cwd", 3, VYQ_SUB3_CWD, 'P', true, &jobSubReq::cwd, 4094,
     "%s: current working directory name too long"},
    {"outdir", 4, VYQ_SUB4_OUTDIR, 'P', true, &jobSubReq::outdir, 4094,
     "%s: output directory name too long"},
    {"q", 1, VYQ_SUB_QUEUE, 'P', true, &jobSubReq::queue, 0, nullptr},
    {"rnc", 3, VYQ_SUB3_RESIZE_NOTIFY_CMD, 'R', true, &jobSubReq::notifyCmd, 4095,
     "%s: Notification command is too long"},
    {"sla", 2, VYQ_SUB2_SLA, 'P', true, &jobSubReq::sla, 59, "%s:  SLA name too long"},
    {"u", 1, VYQ_SUB_MAIL_USER, 'P', true, &jobSubReq::mailUser, 511,
     "%s: Mail destination name too long"},
    {"g", 2, VYQ_SUB2_JOB_GROUP, '-', true, &jobSubReq::jobGroup, 511,
     "%s:  job group name too long"},
    {"P", 1, VYQ_SUB_PROJECT_NAME, 'P', true, &jobSubReq::projectName, 511,
     "%s: The length of the project name cannot exceed 511 characters."},
    {"w", 1, VYQ_SUB_DEPEND_COND, 'P', true, &jobSubReq::dependCond, 0, nullptr},
    {"mg_vmaction", 4, VYQ_SUB4_MG_PREEMPTACTION_VM, 'P', true, &jobSubReq::mgVmActions, 0,
     nullptr},
    {"env", 4, VYR_SUB4_SUB_ENV_VARS, '-', true, &jobSubReq::env, 4094,
     "Invalid syntax for option -env"},
    {"hostfile", 4, VYQ_SUB4_HOST_FILE, 'P', true, &jobSubReq::allocHostfilePath, 4094,
     "User-specified host file path too long. Limited to %d characters"},
    {"i", 1, VYQ_SUB_IN_FILE, 'P', true, &jobSubReq::inFile, 4095, "%s: File name too long"},
    {"is", 2, VYQ_SUB2_IN_FILE_SPOOL, 'P', true, &jobSubReq::inFile, 4095,
     "%s: File name too long"},
    {"o", 1, VYQ_SUB_OUT_FILE, 'R', true, &jobSubReq::outFile, 4095, "%s: File name too long"},
    {"oo", 1, VYQ_SUB_OUT_FILE, 'R', true, &jobSubReq::outFile, 4095, "%s: File name too long"},
    {"e", 1, VYQ_SUB_ERR_FILE, 'R', true, &jobSubReq::errFile, 4095, "%s: File name too long"},
    {"eo", 1, VYQ_SUB_ERR_FILE, 'R', true, &jobSubReq::errFile, 4095, "%s: File name too long"},
    {"Z", 2, VYQ_SUB2_NEW_COMMAND, 'P', false, &jobSubReq::newCommand, 4095,
     "%s: File name too long"},
};

// An option that only sets a bit.
struct FlagOpt {
    const char* name;
    int word;
    unsigned int bit;
    char mark;
    bool masked;
};

// The word column decides where a bit goes, not the prefix of its constant:
// VYQ_SUB_MEM_SWAP_HOST_LIMIT is kept in word 4 here.
const FlagOpt kFlagOpts[] = {
    {"B", 1, VYQ_SUB_NOTIFY_BEGIN, 'P', false},
    {"N", 1, VYQ_SUB_NOTIFY_END, 'P', false},
    {"x", 1, VYQ_SUB_EXCLUSIVE, 'P', false},
    {"ar", 3, VYQ_SUB3_AUTO_RESIZABLE, 'P', true},
    {"hl", 4, VYQ_SUB_MEM_SWAP_HOST_LIMIT, 'P', true},
    {"ul", 3, VYQ_SUB3_USER_SHELL_LIMITS, 'P', true},
    {"tty", 3, VYQ_SUB3_INTERACTIVE_TTY, '-', false},
};

// Limits and their reset names.
struct LimitOpt {
    const char* name;
    // Slot of req->rLimits that the option fills.
    int index;
    char mark;
};

// Limits have no option bit. The slot itself carries the state: -1 for not given, -2 for reset,
// anything else for a value.
const LimitOpt kLimitOpts[] = {
    {"c", VYQ_SUB_RLIMIT_CPU, 'R'},     {"F", VYQ_SUB_RLIMIT_FSIZE, 'P'},
    {"D", VYQ_SUB_RLIMIT_DATA, 'P'},    {"S", VYQ_SUB_RLIMIT_STACK, 'P'},
    {"C", VYQ_SUB_RLIMIT_CORE, 'P'},    {"M", VYQ_SUB_RLIMIT_RSS, 'R'},
    {"v", VYQ_SUB_RLIMIT_SWAP, 'R'},    {"W", VYQ_SUB_RLIMIT_RUN, 'R'},
    {"p", VYQ_SUB_RLIMIT_PROCESS, 'P'}, {"T", VYQ_SUB_RLIMIT_THREAD, 'P'},
};

// The other options with a reset form: the word and bit the reset records.
struct ResetOpt {
    const char* name;
    int word;
    // May join several bits. One of them set in the option word is enough to refuse the reset, and
    // the reset records them all, as for -kn with the directory and period bits.
    unsigned int bit;
    char mark;
};

// Used for the reset forms and, by the same name, for the mark and the reset test of the value
// forms that have their own branch in take(). A new option with a reset form needs a row here as
// well as its branch.
const ResetOpt kOtherResets[] = {
    {"f", 1, VYQ_SUB_OTHER_FILES, 'P'},
    {"k", 1, VYQ_SUB_CHKPNT_DIR | VYQ_SUB_CHKPNT_PERIOD, 'P'},
    {"m", 1, VYQ_SUB_HOSTS, 'P'},
    {"R", 1, VYQ_SUB_RES_REQ, '-'},
    {"s", 1, VYQ_SUB_WINDOW_SIG, 'P'},
    {"X", 1, VYQ_SUB_EXCEPTION, 'P'},
    {"r", 1, VYQ_SUB_RERUNNABLE, 'R'},
    {"Zs", 2, VYQ_SUB2_JOB_CMD_SPOOL, 'P'},
    {"sp", 2, VYQ_SUB2_JOB_PRIORITY, 'P'},
    {"wa", 2, VYQ_SUB_JOB_WARNING_ACTION, 'R'},
    {"wt", 2, VYQ_SUB_JOB_ACTION_WARNING_TIME, 'R'},
    {"We", 3, VYQ_SUB3_RUNTIME_ESTIMATION, 'R'},
    {"mig", 3, VYQ_SUB3_MIG, 'P'},
    {"clusters", 4, VYQ_PYD_SUB_CLUSTERS, '-'},
    {"data", 4, VYQ_SUB4_DATA_REQ, 'P'},
    {"datagrp", 4, VYQ_SUB4_DATA_USER_GROUP, 'P'},
    {"eptl", 4, VYQ_SUB4_ELIGIBLE_PEND_TIME_LIMIT, 'P'},
    {"ptl", 4, VYQ_SUB4_PEND_TIME_LIMIT, 'P'},
    {"freq", 4, VYQ_SUB_FREQUENCY, 'P'},
    {"gpu", 4, VYQ_SUB4_GPU_REQ, 'P'},
    {"mg_livemigvm", 4, VYQ_SUB4_MG_MIGRATABLE | VYQ_SUB4_MG_NOT_MIGRATABLE, 'P'},
    {"mg_tmpl", 4, VYQ_SUB4_MG_TEMPLATE | VYQ_SUB4_MG_TMPL_NONE, 'P'},
    {"network", 4, VYQ_SUB4_NETWORK, 'P'},
    {"stage", 4, VYQ_SUB4_STAGE, 'P'},
};

// The options5 options: their pair id and bit.
struct Opt5 {
    const char* name;
    // Key under which the argument text is kept in req->submitExt.
    int id;
    // The option sets this bit, and its reset sets the same bit moved up by VYQ_SUB5_RESET_SHIFT
    // in the same word. A new bit must leave its shifted place free.
    unsigned int bit;
    char mark;
};

// These options have no field of their own in jobSubReq: argument and bits both travel in the pair
// list req->submitExt.
const Opt5 kOpt5[] = {
    {"csm", 1046, VYQ_SUB5_CSM, '-'},
    {"core_isolation", 1047, VYQ_SUB5_CORE_ISOLATION, 'P'},
    {"cn_mem", 1048, VYQ_SUB5_CN_MEM, 'P'},
    {"jsm", 1049, VYQ_SUB5_JSM, 'P'},
    {"step_cgroup", 1050, VYQ_SUB5_STEP_CGROUP, 'P'},
    {"alloc_flags", 1051, VYQ_SUB5_ALLOC_FLAGS, 'P'},
};

// Exact, case-sensitive search from the first row; null when the name is not there. It works for
// any of the tables because their rows all have a name member, and the array reference supplies
// the length.
template <typename T, size_t N>
const T* findOpt(const T (&table)[N], const char* name) {
    for (const T& entry : table) {
        if (strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Compares without regard to case, so "Y" counts as "y". A parameter without a value is no match.
bool paramIs(int row, const char* value) {
    const char* text = vyqParams[row].paramValue;
    return text != nullptr && strcasecmp(text, value) == 0;
}

// Hours and minutes of a time limit in 64 bits: the minutes, -1 when a part
// is not a decimal integer of zero or more.
long long hourMinutes(const std::string& text) {
    // The text is "[hours:]minutes", split at the first colon. "1:30" gives 30 + 1 * 60 = 90 and
    // plain "90" gives the same. The minutes have no upper bound of 59: "1:90" is 150.
    size_t colon = text.find(':');
    std::string hours = colon == std::string::npos ? "" : text.substr(0, colon);
    std::string minutes = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos && (!isIntStr_(hours.c_str()) || atoi(hours.c_str()) < 0)) {
        return -1;
    }
    if (!isIntStr_(minutes.c_str()) || atoi(minutes.c_str()) < 0) {
        return -1;
    }
    // atoll() keeps the sum in 64 bits, so that the callers can compare minutes * 60 with INT_MAX
    // before narrowing it.
    long long value = atoll(minutes.c_str());
    if (colon != std::string::npos) {
        value += atoll(hours.c_str()) * 60;
    }
    return value;
}

// "12:30" gives "30", and a text without a colon comes back whole. takeTimeLimit() uses it for its
// "too big" message.
std::string minutePart(const std::string& text) {
    size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// The requests of a pack file are all parsed before the first is sent, so
// each keeps its own copy of a list that the splitters keep process-wide.
char** copyWords(char** words, int count) {
    // The extra zeroed slot leaves a null pointer after the last word. A null result means that
    // memory ran out, with nothing left allocated.
    auto* copy = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i] = strdup(words[i]);
        if (copy[i] == nullptr) {
            // Index i is the number of words copied so far, so exactly those are freed. The null
            // then ends the loop through its condition.
            freeSubmitWordList(copy, i);
            copy = nullptr;
        }
    }
    return copy;
}

// Removes blanks and tabs at both ends: "  ab " has its first other character at 2 and its last at
// 3, giving two characters from 2, "ab". A text of blanks gives an empty string.
std::string trimmed(const char* text) {
    std::string s = text;
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Releases a list made by copyWords(). A null list is accepted; lists still owned by the splitters
// must not be passed in.
void freeSubmitWordList(char** words, int count) {
    for (int i = 0; words != nullptr && i < count; ++i) {
        free(words[i]);
    }
    free(words);
}

void freeSubmitXfArray(void) {
    // Runs over the capacity and not over a request's count, since a reused slot may still hold
    // names beyond the current nxf. Arrays that takeXf() let go for earlier pack-file requests are
    // not reached from here, and a req->xf pointing at this array is invalid afterwards.
    for (int i = 0; g_xf != nullptr && i < g_xfCap; ++i) {
        free(g_xf[i].subFn);
        free(g_xf[i].execFn);
    }
    free(g_xf);
    g_xf = nullptr;
    g_xfCap = 0;
}

int parseSubmitOptions(int argc, char** argv, const char* optionSpec, struct jobSubReq* req,
                       struct subMasks masks, char* errBuf, size_t errSize) {
    // The one failure that gives no message: there is no request to fill or no words to read.
    if (req == nullptr || argv == nullptr) {
        return -1;
    }
    Parser parser(req, masks, errBuf, errSize, argc, argv);
    return parser.run(optionSpec);
}

int Parser::run(const char* spec) {
    // Must come before the first take(), which sets bits in this word.
    fresh = req->options == 0;
    for (;;) {
        // my_getopt needs 256 bytes; its message is cut to the caller's size.
        char optErr[256] = "";
        // The option's argument comes back in optarg, and a null name ends the loop. Without a
        // caller's buffer a null is passed on in place of optErr.
        char* name = my_getopt(argc, argv, spec, errBuf != nullptr ? optErr : nullptr);
        if (errBuf != nullptr && optErr[0] != '\0' && errSize > 0) {
            snprintf(errBuf, errSize, "%s", optErr);
        }
        if (name == nullptr) {
            return endOfParse();
        }
        // A range test on the character codes: '?' (63) and 'A' (65) lie below 'B' (66) and lead
        // to the usage text, as do 'y' and 'z' above 'x'.
        if (name[0] < 'B' || name[0] > 'x') {
            return usage();
        }
        // A nonzero result ends the parse at once; the remaining words stay unread and
        // endOfParse() does not run.
        int rc = take(name, optarg);
        if (rc != 0) {
            return rc;
        }
    }
}

int Parser::setHostSpec(const char* spec) {
    req->options |= VYQ_SUB_HOST_SPEC;
    // -c, -W and -We may each carry a host after a slash, but the request has room for one. "-c
    // 10/hostA -W 20/hostA" passes, while a different second name is refused.
    if (req->hostSpec != nullptr && strcmp(req->hostSpec, spec) != 0) {
        return fail("More than one host_spec is specified: <%s> and <%s>", req->hostSpec, spec);
    }
    // The pointer is kept, so callers pass the tail of the original argument and not of a local
    // copy.
    req->hostSpec = const_cast<char*>(spec);
    return 0;
}

int Parser::takeLimit(const char* name, char* arg, int index) {
    // take() calls this just when the slot is still -1, so no earlier value is overwritten here.
    int* cell = &req->rLimits[index];
    if (strcmp(name, "T") == 0 || strcmp(name, "p") == 0) {
        bool thread = name[0] == 'T';
        if (!isIntStr_(arg) || atoi(arg) < 1) {
            return thread ? fail("%s: THREADLIMIT value should be a positive integer\n", arg)
                          : fail("%s: PROCESSLIMIT value should be a positive integer", arg);
        }
        // The limit travels as a float to the master: from 2^31 - 64 on it
        // would round to 2^31.
        if (static_cast<float>(atoi(arg)) >= 2147483648.0f) {
            // As a result 2147483583 is still accepted and 2147483584 is refused.
            return fail(thread ? "%s: THREADLIMIT value is too big\n"
                               : "%s: PROCESSLIMIT value is too big\n",
                        arg);
        }
        *cell = atoi(arg);
        return 0;
    }
    if (strcmp(name, "c") == 0 || strcmp(name, "W") == 0) {
        return takeTimeLimit(name, arg, index);
    }
    // The preset name is that of -C, the one letter reaching this point that has no case in the
    // switch.
    const char* what = "CORELIMIT";
    int target = 0;
    switch (name[0]) {
        case 'D':
            what = "DATALIMIT";
            break;
        case 'F':
            what = "FILELIMIT";
            // -F is the one limit that asks limitToUnits_() for the other target.
            target = 1;
            break;
        case 'M':
            what = "MEMLIMIT";
            break;
        case 'S':
            what = "STACKLIMIT";
            break;
        case 'v':
            what = "SWAPLIMIT";
            break;
        default:
            break;
    }
    // A bare number is stored as it stands, without unit conversion. Zero is taken here just for
    // -C; for the other limits "0" goes on to limitToUnits_(), as a number with a unit does.
    if (isIntStr_(arg) && (atoi(arg) > 0 || (name[0] == 'C' && atoi(arg) == 0))) {
        *cell = atoi(arg);
        return 0;
    }
    int value = limitToUnits_(arg, target);
    if (value < 0) {
        return fail(
            "%s value <%s> is not valid. Limit must be a positive integer. You can use the "
            "following units for the limit: KB (or K), MB (or M), GB (or G), TB (or T), "
            "PB (or P), EB (or E), ZB (or Z)",
            what, arg);
    }
    *cell = value;
    return 0;
}

int Parser::takeTimeLimit(const char* name, char* arg, int index) {
    const bool cpu = name[0] == 'c';
    const char* what = cpu ? "CPULIMIT" : "RUNLIMIT";
    // The argument has the form "[hours:]minutes[/host]". The work copy is cut at the slash while
    // arg stays whole for the messages.
    std::string work = arg;
    size_t slash = work.find('/');
    if (slash != std::string::npos && slash + 1 < work.size()) {
        // Passes the tail of arg, because the request keeps the pointer after work is gone.
        if (setHostSpec(arg + slash + 1) != 0) {
            return -1;
        }
        work.resize(slash);
    } else if (cpu && slash != std::string::npos) {
        // A slash with nothing after it is dropped for -c; for -W it stays in the text that
        // hourMinutes() judges.
        work.resize(slash);
    }
    long long minutes = hourMinutes(work);
    if (minutes < 0) {
        return fail("%s: Bad %s specification", arg, what);
    }
    // In 64 bits: a limit past the 32-bit seconds is refused, never wrapped.
    if (minutes * 60 > INT_MAX) {
        return fail("%s: %s value is too big", minutePart(work).c_str(), what);
    }
    // Kept in seconds: "1:30" is 90 minutes and is stored as 5400.
    req->rLimits[index] = static_cast<int>(minutes * 60);
    return 0;
}

int Parser::takeEstimate(const char* name, char* arg) {
    if (modify() && estimates > 0) {
        return fail("You must use only one of -We, -We+, or -Wep to modify estimated run time");
    }
    ++estimates;
    // Plain -We is the one form of the three that may name a host after a slash.
    const bool plain = strcmp(name, "We") == 0;
    const char* slash = strchr(arg, '/');
    std::string work = arg;
    if (!plain && slash != nullptr && slash[1] != '\0') {
        return fail(
            "%s: Host specification is not allowed for -We+ or -Wep. Execution host "
            "specification will be used",
            arg);
    }
    if (plain && slash != nullptr && slash[1] != '\0') {
        if (setHostSpec(slash + 1) != 0) {
            return -1;
        }
        work.resize(static_cast<size_t>(slash - arg));
    }
    if (strcmp(name, "Wep") != 0) {
        long long minutes = hourMinutes(work);
        if (minutes < 0) {
            return fail("%s: Bad RUNTIME specification", arg);
        }
        if (minutes * 60 > INT_MAX) {
            return fail("%s: RUNTIME value is too big", arg);
        }
        // This field holds seconds for -We and -We+ but a packed percentage for -Wep. The bit set
        // in options3 tells a reader which one it is.
        req->runtimeEstimation = static_cast<int>(minutes * 60);
        req->options3 |= plain ? VYQ_SUB3_RUNTIME_ESTIMATION : VYQ_SUB3_RUNTIME_ESTIMATION_ACC;
        return 0;
    }
    size_t dot = work.find('.');
    std::string whole = work.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : work.substr(dot + 1);
    // Two digits are the finest step that the hundredths below can hold.
    if (fraction.size() > 2) {
        return fail("%s: More than 2 digits after the decimal point", arg);
    }
    bool wholeOk = isIntStr_(whole.c_str()) && atoi(whole.c_str()) >= 0;
    bool fracOk =
        dot == std::string::npos || (isIntStr_(fraction.c_str()) && atoi(fraction.c_str()) >= 0);
    if (!wholeOk || !fracOk) {
        if (strchr(arg, '%') != nullptr) {
            return fail("%s: Do not include the '%%' symbol when running vqmod -Wep", arg);
        }
        return fail("%s: Bad percentage specification", arg);
    }
    long long hundredths = fraction.empty() ? 0 : atoi(fraction.c_str());
    // A single digit means tenths: "12.5" has the fraction 5, which becomes 50 hundredths, the
    // same as "12.50".
    if (fraction.size() == 1) {
        hundredths *= 10;
    }
    long long percent = atoll(whole.c_str());
    // Compared in hundredths of a percent: "100" gives 10000 and passes, "100.01" gives 10001 and
    // is refused, and so is "0.00".
    if ((percent == 0 && hundredths == 0) || percent * 100 + hundredths > 10000) {
        return fail(
            "%s: Completion percentage must be a value greater than 0 and less than or "
            "equal to 100",
            arg);
    }
    // Whole percent go above bit 24 and hundredths below it: 12.5 becomes 12 * 16777216 + 50 =
    // 201326642. The top value, 100 percent, is 1677721600 and still fits an int.
    req->runtimeEstimation = static_cast<int>(percent * (1 << 24) + hundredths);
    req->options3 |= VYQ_SUB3_RUNTIME_ESTIMATION_PERC;
    return 0;
}

int Parser::takeTime(char* arg, time_t* cell) {
    // The parse runs on a copy, so the messages can show arg as the user typed it whatever happens
    // to the buffer.
    std::string work = arg;
    int rc = parseTimeValue(&work[0], cell);
    // On this and the next failure the cell goes back to 0, which the rest of the parser reads as
    // "no time given".
    if (rc == -2) {
        *cell = 0;
        return fail("%s: Time specified must be earlier than %s", arg,
                    timeText_(0, 2, static_cast<time_t>(INT_MAX)));
    }
    if (rc != 0) {
        *cell = 0;
        vyqerrno = 36;
        return failBatch(arg);
    }
    return 0;
}

int Parser::takeCheckpoint(char* arg) {
    char* p = arg;
    // Leading blanks are skipped just to find where the directory ends; the stored pointer is arg
    // itself, blanks included.
    while (*p == ' ') {
        ++p;
    }
    char* dirEnd = *p != '\0' ? strchr(p + 1, ' ') : nullptr;
    // With no blank after the directory there are no further words, so the whole argument is the
    // directory. An empty or blank argument also ends up here.
    if (dirEnd == nullptr) {
        req->chkpntDir = arg;
        req->options |= VYQ_SUB_CHKPNT_DIR;
        return 0;
    }
    bool period = false;
    bool method = false;
    bool init = false;
    // The words are taken from a copy, because arg is to be cut at dirEnd later and is still whole
    // while they are checked.
    std::string rest = dirEnd;
    size_t pos = 0;
    for (;;) {
        pos = rest.find_first_not_of(' ', pos);
        if (pos == std::string::npos) {
            break;
        }
        size_t end = rest.find(' ', pos);
        std::string word =
            rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? rest.size() : end;
        // The words may come in any order. One that starts with a digit is the period, the others
        // are told apart by "method=" and "init=", and each kind may occur once.
        if (word[0] >= '0' && word[0] <= '9') {
            // Minutes in 64 bits: the period is a 64-bit field.
            if (period || !isIntStr_(word.c_str()) || atoll(word.c_str()) * 60 <= 0) {
                return fail("%s: Bad checkpoint period value", word.c_str());
            }
            period = true;
            // Given in minutes and kept in seconds: "30" becomes 1800.
            req->chkpntPeriod = static_cast<long>(atoll(word.c_str()) * 60);
            req->options |= VYQ_SUB_CHKPNT_PERIOD;
        } else if (word.compare(0, 7, "method=") == 0) {
            std::string m = word.substr(7);
            // The message shows the whole word for a repeated method and the empty name when
            // nothing follows the "=".
            if (method || m.empty()) {
                return fail(
                    "%s: Syntax error. Correct syntax is method=name of your checkpoint method",
                    method ? word.c_str() : m.c_str());
            }
            method = true;
            // The method name is handed on through the environment of this process and not in a
            // request field.
            setEnv_("VYQ_ECHKPNT_METHOD", m.c_str());
        } else if (word.compare(0, 5, "init=") == 0) {
            std::string v = word.substr(5);
            if (init) {
                return fail(
                    "%s: Incorrect initial checkpoint period value. Specify a positive integer",
                    word.c_str());
            }
            if (v.empty()) {
                return fail(
                    "%s: Syntax error. Specify a positive integer for initial checkpoint "
                    "period: init=<minutes>",
                    word.c_str());
            }
            // A text that is no integer becomes 0 and so falls to the same test as a zero or
            // negative number. The upper bound is there because initChkpntPeriod is filled as an
            // int.
            long long seconds = isIntStr_(v.c_str()) ? atoll(v.c_str()) * 60 : 0;
            if (seconds <= 0 || seconds > INT_MAX) {
                return fail(
                    "%s: Incorrect initial checkpoint period value. Specify a positive integer",
                    v.c_str());
            }
            init = true;
            req->initChkpntPeriod = static_cast<int>(seconds);
            req->options3 |= VYQ_SUB3_INIT_CHKPNT_PERIOD;
        } else {
            return fail(
                "%s: Syntax error. Correct syntax is vqsub -k \"chkpnt_dir "
                "[init=<initial_checkpoint_period>] [<checkpoint_period>] "
                "[method=<checkpoint_method>]\"",
                word.c_str());
        }
    }
    *dirEnd = '\0';
    // By now arg has been cut in place at the first blank after the directory, so "dir 30" leaves
    // "dir". The cut waits until all words have passed, and a refused argument keeps its text.
    req->chkpntDir = arg;
    req->options |= VYQ_SUB_CHKPNT_DIR;
    return 0;
}

int Parser::takeXf(const char* arg) {
    // Searched in table order, not by position in the argument, so the two-character operators
    // must come first: otherwise "<" would be found inside "<<". The flags value -1 marks an
    // operator that is recognised just to be refused by name.
    static const struct {
        const char* op;
        int flags;
    } kOps[] = {{"<<", 10}, {"><", 3}, {"<>", 3}, {">>", -1}, {"<", 2}, {">", 1}};
    // The argument and its parts have fixed bounds: longer ones are refused,
    // never cut.
    if (strlen(arg) > kXfArgMax) {
        return fail("Invalid file operation \"%s\" specification in -f \"%s\"", "", arg);
    }
    const char* opAt = nullptr;
    const char* op = "";
    int flags = -1;
    for (const auto& o : kOps) {
        opAt = strstr(arg, o.op);
        if (opAt != nullptr) {
            op = o.op;
            flags = o.flags;
            break;
        }
    }
    auto invalid = [&]() {
        return fail("Invalid file operation \"%s\" specification in -f \"%s\"", op, arg);
    };
    if (opAt == nullptr || flags < 0) {
        return invalid();
    }
    std::string local(arg, static_cast<size_t>(opAt - arg));
    std::string remote = opAt + strlen(op);
    // Catches a second operator: in "a > b < c" the table finds "<" first, and the ">" left in the
    // local part makes the argument invalid.
    if (local.find('>') != std::string::npos || remote.find_first_of("<>") != std::string::npos) {
        return invalid();
    }
    // The operator must be set off from the local name by a blank, or by an "@" that touches the
    // operator.
    if (local.empty() || (local.back() != ' ' && local.back() != '@')) {
        return invalid();
    }
    if (local.back() == '@') {
        // In "a @> b" the "@" adds this flag and is then blanked out, so that trimmed() leaves
        // just "a" as the local name.
        flags |= 0x20;
        local.back() = ' ';
    }
    local = trimmed(local.c_str());
    if (local.empty() || local.size() > kXfPartMax) {
        return fail("Invalid local file specification in -f \"%s\"", arg);
    }
    // A remote name must likewise be set off by a blank; an empty remote part is allowed and
    // handled below.
    if (!remote.empty() && remote[0] != ' ') {
        return invalid();
    }
    remote = trimmed(remote.c_str());
    if (remote.size() > kXfPartMax) {
        return invalid();
    }
    // Without a remote name the file keeps its local one: "data <" stores "data" on both sides.
    if (remote.empty()) {
        remote = local;
    }
    if (packMode != 0 && req->nxf == 0) {
        // Each pack-file request keeps its own array: the earlier request
        // still points at the old one.
        g_xf = nullptr;
        g_xfCap = 0;
    }
    if (g_xf == nullptr || req->nxf >= g_xfCap) {
        // Grows ten slots at a time. The 11th -f finds nxf equal to the capacity 10 and raises it
        // to 20.
        int cap = g_xf == nullptr ? 10 : g_xfCap + 10;
        auto* grown = static_cast<struct xFile*>(realloc(g_xf, sizeof(struct xFile) * cap));
        if (grown == nullptr) {
            vyqerrno = 55;
            if (errBuf != nullptr) {
                return fail("%s: %s() failed, %s.", "parseXF",
                            g_xf == nullptr ? "malloc" : "myrealloc", vyq_sysmsg());
            }
            printPrefixedMsg(nullptr, "Unable to allocate memory for -f option");
            return -1;
        }
        // realloc() leaves the new slots undefined. They must be zero because dupString256() below
        // is handed the slot's old strings and freeSubmitXfArray() frees whole slots.
        memset(grown + g_xfCap, 0, sizeof(struct xFile) * (cap - g_xfCap));
        g_xf = grown;
        g_xfCap = cap;
    }
    struct xFile* entry = &g_xf[req->nxf];
    entry->subFn = dupString256(entry->subFn, local.c_str());
    entry->execFn = dupString256(entry->execFn, remote.c_str());
    if (entry->subFn == nullptr || entry->execFn == nullptr) {
        printPrefixedMsg(nullptr, "Unable to allocate memory");
        return -1;
    }
    entry->options = flags;
    // Set again for each entry, since growing may have moved the array.
    req->xf = g_xf;
    // Counted last, so an entry whose names could not be copied is not part of the request.
    ++req->nxf;
    req->options |= VYQ_SUB_OTHER_FILES;
    return 0;
}

int Parser::takeTasks(char* arg) {
    // The same conflict is tested in the -hostfile branch of take(), so it is found in either
    // order.
    if ((req->options4 & VYQ_SUB4_HOST_FILE) != 0) {
        return fail(
            "Cannot specify a candidate host list (-m option) or number of tasks for a job "
            "(-n option) with a user-specified host file (-hostfile option)");
    }
    // INT_MAX stands for "not given" for both numbers. An argument that leaves both that way is
    // refused, so that -n does not pass without effect.
    int minimum = INT_MAX;
    int maximum = INT_MAX;
    char* cursor = arg;
    if (parseMinMaxPair_(&cursor, &minimum, &maximum) != 0 ||
        (minimum == INT_MAX && maximum == INT_MAX)) {
        return fail("Bad argument for option -n");
    }
    if (minimum <= 0 || maximum < 1) {
        return fail(paramIs(VYQ_ENABLE_HPC_ALLOCATION, "y")
                        ? "The number of tasks must be a positive integer"
                        : "The number of processors must be a positive integer");
    }
    // A minimum of 4 alone stores 4 and 4, 2 with 8 stores 2 and 8, and a maximum of 8 alone
    // stores 1 and 8. The minimum is handled first so that a given maximum can replace its copy.
    if (minimum != INT_MAX) {
        req->numProcessors = minimum;
        req->maxNumProcessors = minimum;
    }
    if (maximum != INT_MAX) {
        req->maxNumProcessors = maximum;
        if (minimum == INT_MAX) {
            req->numProcessors = 1;
        }
    }
    // Catches a maximum below the minimum, such as 8 with 2.
    if (req->maxNumProcessors < req->numProcessors) {
        return fail("Bad argument for option -n");
    }
    return 0;
}

int Parser::takeResReq(char* arg) {
    // This flag and the next are brought up to date before the test for a second -R, so that test
    // also refuses a compound text that comes second.
    if (!compoundSeen && hasResReqBraces(arg)) {
        compoundSeen = true;
    }
    if (!multiPhaseSeen) {
        const char* rusage = strstr(arg, "rusage");
        const char* close = rusage != nullptr ? strchr(rusage, ']') : nullptr;
        if (close != nullptr) {
            // The "(" must lie between "rusage" and the next "]", as in "rusage[mem=(100 200)]".
            // One in a later section does not count.
            const char* open = strchr(rusage, '(');
            multiPhaseSeen = open != nullptr && open < close;
        }
    }
    if ((masks.m1 & VYQ_SUB_RES_REQ) == 0) {
        return 0;
    }
    // An earlier -R is sorted into acc when the next one arrives, and the new text then takes its
    // place. With three options a, b and c, the second call sorts a, the third sorts b, and
    // endOfParse() sorts c.
    if (req->resReq != nullptr) {
        severalR = true;
        if (compoundSeen) {
            return fail(
                "Compound and alternative resource requirement cannot work with multiple "
                "-R options");
        }
        if (multiPhaseSeen) {
            return fail("Multi-phase resource requirement cannot work with multiple -R options");
        }
        int rc = sortBySections(req->resReq, acc, firstTime, counts);
        if (rc != 0) {
            if (vyqerrno > 0) {
                failBatch(nullptr);
            }
            return rc;
        }
        // The field is freed here, so a text that the caller put in before the parse must come
        // from malloc().
        free(req->resReq);
        req->resReq = nullptr;
    }
    char* copy = strdup(arg);
    if (copy == nullptr) {
        return fail("Memory allocation failed");
    }
    // The copy is freed right after the call, so the returned text must be separate memory, and
    // the request owns it.
    req->resReq = replaceDashwithTypeEqualAny(copy);
    free(copy);
    if (req->resReq == nullptr) {
        return fail("Memory allocation failed");
    }
    // Takes the address of the field, so the text may be replaced; the checks below must work on
    // the result.
    convertCusValInResreq(&req->resReq);
    char* sections[RESREQ_SECTIONS] = {};
    int sectionCounts[RESREQ_SECTIONS] = {};
    // The split serves the checks that follow. The request keeps the undivided text in resReq.
    int rc = splitResReqSections(req->resReq, sections, sectionCounts);
    if (rc != 0) {
        vyqerrno = 95;
        failBatch(nullptr);
        return rc;
    }
    if (paramIs(VYQ_VQSUB_REJECT_COMMA, "y") && sections[0] != nullptr &&
        strchr(sections[0], ',') != nullptr) {
        return fail(
            "Syntax error in resource requirements. Commas are not supported in the select "
            "statement");
    }
    // A section holding one blank is treated like a missing one, here and for rusage below.
    if (sections[1] != nullptr && strcmp(sections[1], " ") != 0) {
        std::string order = trimmed(sections[1]);
        // The search starts at the second character, so "!ut" passes while "ut!" is refused.
        size_t bang = order.find('!', 1);
        if (bang != std::string::npos) {
            return fail(
                "Specify \"!\" at the start of the order[] section for resource "
                "requirement");
        }
    }
    if (sections[2] != nullptr && strcmp(sections[2], " ") != 0) {
        std::string rusage = trimmed(sections[2]);
        for (size_t at = rusage.find("slots"); at != std::string::npos;
             at = rusage.find("slots", at + 1)) {
            // Tests for the whole word: "slots=2" is refused, while "myslots=2" and "slots_x=1"
            // are other resources and pass.
            bool startOk = at == 0 || strchr(" \t,:|", rusage[at - 1]) != nullptr;
            char after = at + 5 < rusage.size() ? rusage[at + 5] : '\0';
            bool endOk = after == '\0' || after == ' ' || after == '\t' || after == '=';
            if (startOk && endOk) {
                return fail(
                    "Built-in resource \"slots\" is not supported in an rusage[] section. "
                    "Specify the built-in resource \"slots\" in the select[] or order[] "
                    "section of the resource requirement");
            }
        }
    }
    // Set after all checks, so a refused text does not leave the bit behind.
    req->options |= VYQ_SUB_RES_REQ;
    return 0;
}

int Parser::takePendLimit(const char* arg, int id, unsigned int bit, const char* what) {
    // Negative results are error codes, each with its own message. The bound of 35791394 minutes
    // is the largest whose seconds still fit 32 bits.
    int minutes = parseRunLimitMinutes(arg);
    switch (minutes) {
        case -1:
            return fail("%s: Invalid specified value for %s", arg, what);
        case -2:
            return fail("%s: The specified value for %s must be a positive integer", arg, what);
        case -3:
            return fail(
                "%s: The specified value for %s is too large. %s cannot be greater than %d "
                "minutes",
                arg, what, what, 35791394);
        default:
            break;
    }
    char text[32];
    // Stored as decimal seconds in the pair list: 10 minutes become the text "600".
    snprintf(text, sizeof text, "%lld", static_cast<long long>(minutes) * 60);
    addValuePair(&req->submitExt, id, text);
    req->options4 |= bit;
    return 0;
}

int Parser::takeEsub(const char* arg) {
    vyList* user = nullptr;
    // The user's methods become a list of nodes, owned here until the end of the function.
    int rc = addEsub(arg, &user);
    switch (rc) {
        case 0:
            break;
        case ESUB_ERR_PARENS:
            return fail("%s: Parentheses specifying esub/epsub arguments do not match", arg);
        case ESUB_ERR_NO_NAME:
            return fail("%s: Incorrect use of esub/epsub argument parentheses", arg);
        case ESUB_ERR_TOO_MANY_ARGS:
            return fail("%s: The number of esub/epsub arguments exceeds %d", arg, ESUB_MAX_ARGS);
        case ESUB_ERR_ARG_TOO_LONG:
            return fail("%s: Esub/Epsub argument exceeds %d characters", arg, ESUB_MAX_ARG_LEN);
        default:
            return -1;
    }
    vyList* result = user;
    const char* mandatoryText = vyqParams[VYQ_ESUB_METHOD].paramValue;
    vyList* mandatory = nullptr;
    // The configured methods are parsed with the same function. If that fails, the user's list is
    // used alone and no message is given.
    if (mandatoryText != nullptr && addEsub(mandatoryText, &mandatory) == 0 &&
        mandatory != nullptr) {
        // The list is a ring whose end is the head itself, so the head cast to an entry marks the
        // stop.
        vyListEntry* e = user != nullptr ? user->forw : nullptr;
        while (user != nullptr && e != reinterpret_cast<vyListEntry*>(user)) {
            // Fetched before the move, because inserting the entry into the other list changes its
            // links.
            vyListEntry* next = e->forw;
            auto* node = reinterpret_cast<esubNode*>(e);
            // A method that is in both lists stays in the user's list, and the configured one with
            // its arguments counts. With "m1" configured, a user's "m2 m1(x)" gives "m1 m2".
            if (findEsubNode(mandatory, node->name) == nullptr) {
                listRemoveEntry(user, e);
                listInsertEntryAtBack(mandatory, e);
            }
            e = next;
        }
        result = mandatory;
    }
    std::string text;
    // Writes the merged list back as text, separated by blanks and with the raw arguments in
    // parentheses, as in "m1 m2(x)".
    for (vyListEntry* e = result != nullptr ? result->forw : nullptr;
         result != nullptr && e != reinterpret_cast<vyListEntry*>(result); e = e->forw) {
        auto* node = reinterpret_cast<esubNode*>(e);
        if (!text.empty()) {
            text += ' ';
        }
        text += node->name;
        if (node->rawArgs != nullptr) {
            text += '(';
            text += node->rawArgs;
            text += ')';
        }
    }
    // Each node is linked in just one of the two lists, so freeing both releases it once. The text
    // was built first because it reads the nodes.
    if (mandatory != nullptr) {
        freeEsubList(mandatory);
    }
    if (user != nullptr) {
        freeEsubList(user);
    }
    // The list text has a fixed bound: a longer one is refused, never cut.
    if (text.size() > kEsubTextMax) {
        return fail("%s: Incorrect use of esub/epsub argument parentheses", arg);
    }
    // A pack-file request keeps the user's argument in its own pair list. Otherwise it goes to
    // setSubAdditional(), whose result is process-wide and would be shared by all requests of the
    // file.
    if (packMode != 0) {
        addValuePair(&req->submitExt, 1004, arg);
    } else {
        if (pFile != nullptr) {
            return usage();
        }
        if (setSubAdditional(arg) == nullptr) {
            return fail("Memory allocation failed");
        }
    }
    // The merged list is stored in both modes, next to the user's raw argument.
    addValuePair(&req->submitExt, 1060, text.c_str());
    return 0;
}

int Parser::takeExcept(const char* arg) {
    while (*arg == ' ') {
        ++arg;
    }
    size_t length = strlen(arg);
    // The first -X creates the list and later ones are appended after a ";": "a" followed by "b"
    // gives "a;b".
    if (req->exceptList == nullptr) {
        // The spare 256 bytes also hold the closing null, which length does not count.
        char* list = static_cast<char*>(malloc(length + 256));
        if (list == nullptr) {
            if (errBuf != nullptr) {
                return fail("%s: %s() failed, %s.", "addExcept", "malloc", strerror(errno));
            }
            printPrefixedMsg(nullptr, "Unable to allocate memory for -X option");
            return -1;
        }
        memcpy(list, arg, length + 1);
        req->exceptList = list;
    } else {
        // The room is sized from this list itself: a capacity kept for the
        // process would belong to whichever request grew last.
        size_t used = strlen(req->exceptList);
        char* grown = static_cast<char*>(realloc(req->exceptList, used + 1 + length + 256));
        // A failed realloc() leaves the old list valid and still owned by the request.
        if (grown == nullptr) {
            if (errBuf != nullptr) {
                return fail("Unable to allocate memory for -X option");
            }
            printPrefixedMsg(nullptr, "Unable to allocate memory for -X option");
            return -1;
        }
        req->exceptList = grown;
        strcat(req->exceptList, ";");
        strcat(req->exceptList, arg);
    }
    req->options |= VYQ_SUB_EXCEPTION;
    return 0;
}

int Parser::takeGpu(const char* arg) {
    struct gpuReq gpu;
    initGpuReq(&gpu);
    int rc = parseGpuReq(arg, &gpu);
    if (paramIs(VYQ_GPU_NEW_SYNTAX, "y") && (gpu.gmodel[0] != '\0' || gpu.gmem[0] != '\0' ||
                                             gpu.gtile[0] != '\0' || gpu.nvlink[0] != '\0')) {
        vyqerrno = 755;
        return failBatch(nullptr);
    }
    if (rc != 0) {
        // A lone "-" is not an error even if parseGpuReq() rejects it: the fixed values below are
        // sent in its place.
        if (strcmp(arg, "-") != 0) {
            vyqerrno = rc;
            return failBatch(nullptr);
        }
        gpu.num = -1;
        gpu.mode = 4;
        gpu.mps = -1;
        gpu.j_exclusive = -1;
    }
    const int numbers[][2] = {
        {1036, gpu.num}, {1037, gpu.mode}, {1038, gpu.mps}, {1040, gpu.j_exclusive}};
    for (const auto& n : numbers) {
        // Sixteen bytes are enough for any 32-bit int, whose longest text has 11 characters.
        char text[16];
        snprintf(text, sizeof text, "%d", n[1]);
        addValuePair(&req->submitExt, n[0], text);
    }
    // The text fields are added whether or not the argument named them.
    addValuePair(&req->submitExt, 1070, gpu.gmodel);
    addValuePair(&req->submitExt, 1071, gpu.gmem);
    addValuePair(&req->submitExt, 1072, gpu.gtile);
    addValuePair(&req->submitExt, 1073, gpu.nvlink);
    req->options4 |= VYQ_SUB4_GPU_REQ;
    return 0;
}

int Parser::takeOptions5(const char* name, const char* arg) {
    // Checks the value and stores nothing; take() adds the pair and the bit afterwards. Names
    // without a branch here, csm and alloc_flags, are accepted with any text.
    const char* err = nullptr;
    if (strcmp(name, "core_isolation") == 0) {
        if (intStrInRange_(arg, 7, -1) == INT_MAX) {
            err = "value must be 0|1|2|3|4|5|6";
        }
    } else if (strcmp(name, "cn_mem") == 0) {
        if (!isIntStr_(arg)) {
            err = "the value must be a positive integer";
        }
    } else if (strcmp(name, "jsm") == 0) {
        // The length is tested first because strchr() also finds the closing null, so an empty
        // argument would otherwise pass.
        if (strlen(arg) != 1 || strchr("yYnNdD", arg[0]) == nullptr) {
            err = "value must be y, Y, n, N, d, or D";
        }
    } else if (strcmp(name, "step_cgroup") == 0) {
        if (strlen(arg) != 1 || strchr("yYnN", arg[0]) == nullptr) {
            err = "value must be y, Y, n, or N";
        }
    }
    if (err != nullptr) {
        return fail("-%s: %s", name, err);
    }
    return 0;
}

int Parser::take(const char* name, char* arg) {
    // The order of the steps below matters: the pack-file ban, the reset forms, the four option
    // tables, then the options with their own branch. A name found in a table returns from there
    // and does not reach a later branch.
    const bool mod = modify();
    const size_t len = strlen(name);

    // Options a pack-file request line may not carry.
    static const char* const kNoPack[] = {"I", "Ip", "Is", "IS",   "ISp",         "ISs",  "IX",
                                          "K", "V",  "XF", "jsdl", "jsdl_strict", "pack", "help"};
    // Some of these act on the whole process and not on one request: -V and -help, for instance,
    // end it with exit().
    if (packMode != 0) {
        for (const char* p : kNoPack) {
            if (strcmp(name, p) == 0) {
                return fail("Option -%s is not supported in -pack job submission file", name);
            }
        }
    }

    // Reset forms of a modify request: the option's name followed by "n".
    if (len > 1 && name[len - 1] == 'n' && (mod || strcmp(name, "tin") == 0)) {
        std::string base(name, len - 1);
        if (strcmp(name, "tin") == 0) {
            req->options2 |= VYQ_SUB2_MOD_PENDING;
            if ((req->options4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) != 0) {
                return fail("Cannot specify -ti and -tin at the same time");
            }
            req->delOptions4 |= VYQ_SUB4_ORPHAN_TERM_NO_WAIT;
            return 0;
        }
        if (const StrOpt* s = findOpt(kStrOpts, base.c_str())) {
            mark(s->mark);
            // -ti needs a dependency condition, so taking the condition away at the same time is
            // refused. The -ti branch makes the same test for the other order.
            if (base == "w" && (req->options4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) != 0) {
                return fail("Cannot specify -wn and -ti at the same time");
            }
            // After "-q normal -qn" the queue bit is already set in word 1 and the pair is refused
            // here. The order "-qn -q normal" is caught in the value branch through the reset
            // word.
            if ((*jobSubReqOptionWord(req, s->word) & s->bit) != 0) {
                return modifyAndReset();
            }
            *jobSubReqResetWord(req, s->word) |= s->bit;
            return 0;
        }
        if (const FlagOpt* f = findOpt(kFlagOpts, base.c_str())) {
            mark(f->mark);
            if ((*jobSubReqOptionWord(req, f->word) & f->bit) != 0) {
                return modifyAndReset();
            }
            *jobSubReqResetWord(req, f->word) |= f->bit;
            return 0;
        }
        if (const LimitOpt* l = findOpt(kLimitOpts, base.c_str())) {
            mark(l->mark);
            int value = req->rLimits[l->index];
            // Something other than -1 or -2 is a limit already given. A repeated reset finds -2
            // and passes.
            if (value != -1 && value != -2) {
                return modifyAndReset();
            }
            req->rLimits[l->index] = -2;
            return 0;
        }
        if (const ResetOpt* r = findOpt(kOtherResets, base.c_str())) {
            mark(r->mark);
            if ((*jobSubReqOptionWord(req, r->word) & r->bit) != 0) {
                return modifyAndReset();
            }
            *jobSubReqResetWord(req, r->word) |= r->bit;
            return 0;
        }
        if (const Opt5* o = findOpt(kOpt5, base.c_str())) {
            mark(o->mark);
            if ((getOptions5(req->submitExt) & o->bit) != 0) {
                return modifyAndReset();
            }
            // The reset bit shares one word with the option bits, moved up so that the two do not
            // collide.
            setOptions5Bits(req, o->bit << VYQ_SUB5_RESET_SHIFT);
            return 0;
        }
        if (base == "H") {
            if ((req->options2 & VYQ_SUB_HOLD) != 0) {
                return modifyAndReset();
            }
            req->delOptions2 |= VYQ_SUB_HOLD;
            return 0;
        }
        if (base == "b" || base == "t") {
            req->options2 |= VYQ_SUB2_MOD_PENDING;
            time_t* cell = base == "b" ? &req->beginTime : &req->termTime;
            // These times use their own marks: 0 is "not given" and -2 is "reset".
            if (*cell != 0 && *cell != -2) {
                return fail("%s", kModifyAndReset);
            }
            *cell = -2;
            return 0;
        }
        if (base == "n") {
            req->options2 |= VYQ_SUB2_MOD_PENDING;
            if (req->numProcessors != 0 && req->numProcessors != INT_MAX) {
                return fail("%s", kModifyAndReset);
            }
            // INT_MAX marks the task count as reset; a second -nn finds it and passes.
            req->numProcessors = INT_MAX;
            req->maxNumProcessors = INT_MAX;
            req->delOptions2 |= VYQ_SUB2_TASKS_RESET;
            return 0;
        }
    }

    // Value forms.
    if (const StrOpt* s = findOpt(kStrOpts, name)) {
        mark(s->mark);
        if (mod && (*jobSubReqResetWord(req, s->word) & s->bit) != 0) {
            return modifyAndReset();
        }
        const std::string n = name;
        // Both options store in inFile, so one given or reset excludes the other. The reset words
        // are included because -in with -is would ask for two opposite things.
        if (n == "i" && ((req->options2 | req->delOptions2) & VYQ_SUB2_IN_FILE_SPOOL) != 0) {
            return fail("%s options are exclusive", "is|i");
        }
        if (n == "is") {
            if (disableSpoolDir == 1) {
                return fail("The SPOOL_DIR Feature is disabled");
            }
            if (((req->options | req->delOptions) & VYQ_SUB_IN_FILE) != 0) {
                return fail("%s options are exclusive", "is|i");
            }
        }
        if (n == "Z" && ((req->options2 | req->delOptions2) & VYQ_SUB2_JOB_CMD_SPOOL) != 0) {
            return fail("%s options are exclusive", "Zsn|Zs|Z");
        }
        if (n == "hostfile") {
            // INT_MAX is the mark of -nn, so a task count that was merely reset does not clash
            // with a host file.
            if (req->numAskedHosts != 0 ||
                (req->numProcessors != 0 && req->numProcessors < INT_MAX - 1 &&
                 req->maxNumProcessors != 0 && req->maxNumProcessors < INT_MAX - 1)) {
                return fail(
                    "You cannot specify a candidate host list (-m option) or number of "
                    "tasks for a job (-n option) with a user-specified host file "
                    "(-hostfile option)");
            }
            if ((req->options2 & VYQ_SUB2_EXTSCHED) != 0) {
                return fail(
                    "Cannot specify external scheduling options (-ext[sched]) with a "
                    "user-specified host file (-hostfile option)");
            }
        }
        if (n == "P" && hasAnyChar_(arg, "'\"")) {
            return fail("%s: Project names cannot contain single quotes ('), or double quotes (\")",
                        arg);
        }
        if (n == "Q") {
            req->options3 |= VYQ_SUB3_JOB_REQUEUE;
        }
        // Filtered options return success without a message, and the length check below is not
        // made for them.
        if (s->masked && (mask(s->word) & s->bit) == 0) {
            return 0;
        }
        if (s->maxLen > 0 && strlen(arg) > s->maxLen) {
            // The text for -hostfile has a %d where the others take the argument, so it must be
            // given a number.
            if (n == "hostfile") {
                return fail(s->tooLong, 4095);
            }
            return fail(s->tooLong, arg);
        }
        // Stores the pointer whether or not the field is filled, so the last of several -q options
        // wins.
        req->*(s->field) = arg;
        *jobSubReqOptionWord(req, s->word) |= s->bit;
        if (n == "g") {
            // A group named by the user replaces the default one, so its marker is cleared.
            req->options3 &= ~VYQ_SUB3_DEFAULT_JOB_GROUP;
        } else if (n == "o" || n == "oo") {
            outGiven = true;
            // -o clears the bit that -oo sets, so the last of them decides whether the file is
            // overwritten. -e and -eo work in the same way.
            if (n == "oo") {
                req->options2 |= VYQ_SUB2_OVERWRITE_OUT_FILE;
            } else {
                req->options2 &= ~VYQ_SUB2_OVERWRITE_OUT_FILE;
            }
        } else if (n == "e" || n == "eo") {
            errGiven = true;
            if (n == "eo") {
                req->options2 |= VYQ_SUB2_OVERWRITE_ERR_FILE;
            } else {
                req->options2 &= ~VYQ_SUB2_OVERWRITE_ERR_FILE;
            }
        }
        // The name test lets through just o, oo, e and eo. It runs after either option, so "-o log
        // -e log" and the reverse order both get here once the second name is known.
        if ((n[0] == 'o' || n[0] == 'e') && n.size() <= 2 && outGiven && errGiven &&
            req->outFile != nullptr && req->errFile != nullptr &&
            strcmp(req->outFile, req->errFile) == 0) {
            // One file for both: the output side writes it.
            req->options &= ~VYQ_SUB_ERR_FILE;
            // Points at a string literal: this value must not be written to or freed.
            req->errFile = const_cast<char*>("");
        }
        return 0;
    }
    if (const FlagOpt* f = findOpt(kFlagOpts, name)) {
        mark(f->mark);
        if (mod && (*jobSubReqResetWord(req, f->word) & f->bit) != 0) {
            return modifyAndReset();
        }
        if (f->masked && (mask(f->word) & f->bit) == 0) {
            return 0;
        }
        *jobSubReqOptionWord(req, f->word) |= f->bit;
        return 0;
    }
    if (const LimitOpt* l = findOpt(kLimitOpts, name)) {
        mark(l->mark);
        if (mod && req->rLimits[l->index] == -2) {
            return modifyAndReset();
        }
        // The first value of a limit wins, unlike with the string options; one set in the request
        // before the parse also stays.
        if (req->rLimits[l->index] != -1) {
            return 0;
        }
        return takeLimit(name, arg, l->index);
    }
    if (const Opt5* o = findOpt(kOpt5, name)) {
        mark(o->mark);
        unsigned int five = getOptions5(req->submitExt);
        if (mod && (five & (o->bit << VYQ_SUB5_RESET_SHIFT)) != 0) {
            return modifyAndReset();
        }
        // The mask is tested before the value, so a filtered option with a bad value brings no
        // message.
        if ((masks.m5 & o->bit) == 0) {
            return 0;
        }
        if (takeOptions5(name, arg) != 0) {
            return -1;
        }
        addValuePair(&req->submitExt, o->id, arg);
        setOptions5Bits(req, o->bit);
        return 0;
    }

    // The options with their own steps. The mark first, then the reset check
    // and the mask, as for the table options above.
    const ResetOpt* r = findOpt(kOtherResets, name);
    if (r != nullptr) {
        mark(r->mark);
        // -r is left out because its own branch makes this test.
        if (mod && (*jobSubReqResetWord(req, r->word) & r->bit) != 0 && strcmp(name, "r") != 0) {
            return modifyAndReset();
        }
    }
    const std::string n = name;
    // True when none of the given bits is in the mask; for an option with two bits, one present is
    // enough to let it through.
    auto masked = [&](int word, unsigned int bit) { return (mask(word) & bit) == 0; };

    if (n == "We" || n == "We+" || n == "Wep") {
        // -We+ and -Wep have no row in kOtherResets, so the mark and the reset test are made here
        // for all three names.
        req->options2 |= VYQ_SUB2_MOD_RUNNING;
        if (mod && (req->delOptions3 & VYQ_SUB3_RUNTIME_ESTIMATION) != 0) {
            return modifyAndReset();
        }
        return takeEstimate(name, arg);
    }
    if (n == "b" || n == "t") {
        req->options2 |= VYQ_SUB2_MOD_PENDING;
        time_t* cell = n == "b" ? &req->beginTime : &req->termTime;
        // A cell that is already filled is left alone, so the first -b or -t counts.
        if (*cell != 0) {
            return 0;
        }
        return takeTime(arg, cell);
    }
    if (n == "n") {
        req->options2 |= VYQ_SUB2_MOD_PENDING;
        if (req->numProcessors != 0) {
            return 0;
        }
        return takeTasks(arg);
    }
    if (n == "f") {
        // A restart carries no file operations, and arg is not looked at here.
        if (restart()) {
            req->options |= VYQ_SUB_RESTART_FORCE;
            return 0;
        }
        if (masked(1, VYQ_SUB_OTHER_FILES)) {
            return 0;
        }
        return takeXf(arg);
    }
    if (n == "k") {
        if (masked(1, VYQ_SUB_CHKPNT_DIR)) {
            return 0;
        }
        return takeCheckpoint(arg);
    }
    if (n == "m") {
        if ((req->options4 & VYQ_SUB4_HOST_FILE) != 0) {
            return fail(
                "Cannot specify a candidate host list (-m option) or number of tasks for a "
                "job (-n option) with a user-specified host file (-hostfile option)");
        }
        if (masked(1, VYQ_SUB_HOSTS)) {
            return 0;
        }
        char** names = nullptr;
        int count = 0;
        int unresolved = -1;
        // A failure that leaves vyerrno at 46 is let through, and the names that were returned are
        // used.
        if (splitHostList_(arg, &names, &count, &unresolved, 0) != 0 && vyerrno != 46) {
            vyqerrno = 53;
            return failBatch(arg);
        }
        if (count == 0) {
            return usage();
        }
        // In pack mode the request owns the copy, to be released with freeSubmitWordList().
        // Otherwise the list still belongs to the splitter and must not be freed through the
        // request.
        if (packMode != 0 && (names = copyWords(names, count)) == nullptr) {
            return fail("Memory allocation failed");
        }
        req->askedHosts = names;
        req->numAskedHosts = count;
        req->options |= VYQ_SUB_HOSTS;
        return 0;
    }
    if (n == "clusters") {
        if (masked(4, VYQ_PYD_SUB_CLUSTERS)) {
            return 0;
        }
        char** names = nullptr;
        int count = 0;
        if (splitWordList_(arg, &names, &count) != 0) {
            vyqerrno = 53;
            return failBatch(arg);
        }
        if (count == 0) {
            return usage();
        }
        if (packMode != 0 && (names = copyWords(names, count)) == nullptr) {
            return fail("Memory allocation failed");
        }
        req->askedClusters = names;
        req->numAskedClusters = count;
        req->options4 |= VYQ_PYD_SUB_CLUSTERS;
        return 0;
    }
    if (n == "R") {
        return takeResReq(arg);
    }
    if (n == "s") {
        if (masked(1, VYQ_SUB_WINDOW_SIG)) {
            return 0;
        }
        int sig = sigNameToNum_(arg);
        if (sig < 0) {
            // The message repeats the user's text, as no signal number was found for it.
            return fail("%s: Illegal signal value", arg);
        }
        req->sigValue = sig;
        req->options |= VYQ_SUB_WINDOW_SIG;
        return 0;
    }
    if (n == "X") {
        if (masked(1, VYQ_SUB_EXCEPTION)) {
            return 0;
        }
        return takeExcept(arg);
    }
    if (n == "r") {
        if (!mod && (req->options3 & VYQ_SUB3_NOT_RERUNNABLE) != 0) {
            return fail(
                "You cannot set a job to be rerunnable and not-rerunnable at the same time");
        }
        if (mod && (req->delOptions & VYQ_SUB_RERUNNABLE) != 0) {
            return modifyAndReset();
        }
        req->options |= VYQ_SUB_RERUNNABLE;
        return 0;
    }
    if (n == "rn") {
        // Reached outside a modify request, since a modify request handles "rn" as the reset of -r
        // above. A new job therefore gets VYQ_SUB3_NOT_RERUNNABLE, while a modify sets the
        // rerunnable bit in the reset word.
        req->options2 |= VYQ_SUB2_MOD_RUNNING;
        if ((req->options & VYQ_SUB_RERUNNABLE) != 0) {
            return fail(
                "You cannot set a job to be rerunnable and not-rerunnable at the same time");
        }
        req->options3 |= VYQ_SUB3_NOT_RERUNNABLE;
        return 0;
    }
    if (n == "Zs") {
        if (disableSpoolDir == 1) {
            return fail("The SPOOL_DIR Feature is disabled");
        }
        if ((req->options2 & VYQ_SUB2_NEW_COMMAND) != 0) {
            return fail("%s options are exclusive", "Zsn|Zs|Z");
        }
        if (masked(2, VYQ_SUB2_JOB_CMD_SPOOL)) {
            return 0;
        }
        // In a modify request the argument is also the new command, held in the same field that -Z
        // fills; that is why the two options exclude each other. Otherwise just the spool bit is
        // set.
        if (mod) {
            if (strlen(arg) > 4095) {
                return fail("%s: File name too long", arg);
            }
            req->newCommand = arg;
            req->options2 |= VYQ_SUB2_NEW_COMMAND;
        }
        req->options2 |= VYQ_SUB2_JOB_CMD_SPOOL;
        return 0;
    }
    if (n == "sp") {
        if (masked(2, VYQ_SUB2_JOB_PRIORITY)) {
            return 0;
        }
        if (!isIntStr_(arg) || atoi(arg) < 1) {
            return fail("%s: Illegal job priority", arg);
        }
        req->userPriority = atoi(arg);
        req->options2 |= VYQ_SUB2_JOB_PRIORITY;
        return 0;
    }
    if (n == "wa") {
        char* action = mapChkpntSignalName(arg);
        if (action == nullptr || batchSignalNumber(action) == INT_MAX) {
            // The mapped name is heap memory. It is freed on this path, where it may be null, and
            // passes to the request below.
            free(action);
            vyqerrno = 224;
            return failBatch(arg);
        }
        req->warningAction = action;
        req->options2 |= VYQ_SUB_JOB_WARNING_ACTION;
        return 0;
    }
    if (n == "wt") {
        int seconds = parseTimeToSeconds(arg);
        if (seconds <= 0) {
            vyqerrno = 187;
            return failBatch(arg);
        }
        req->warningTimePeriod = seconds;
        req->options2 |= VYQ_SUB_JOB_ACTION_WARNING_TIME;
        return 0;
    }
    if (n == "mig") {
        // Minutes become seconds: "10" gives 600, and "0" is a valid threshold. A text that is no
        // integer becomes -1 and fails the range test below.
        long long seconds = isIntStr_(arg) ? atoll(arg) * 60 : -1;
        if (seconds < 0 || seconds > INT_MAX) {
            return fail(
                "%s: Incorrect migration threshold value. Specify a number greater than or "
                "equal to zero (0)",
                arg);
        }
        req->migThreshold = static_cast<int>(seconds);
        req->options3 |= VYQ_SUB3_MIG;
        return 0;
    }
    if (n == "ptl" || n == "eptl") {
        const bool eligible = n == "eptl";
        unsigned int bit = eligible ? VYQ_SUB4_ELIGIBLE_PEND_TIME_LIMIT : VYQ_SUB4_PEND_TIME_LIMIT;
        if (masked(4, bit)) {
            return 0;
        }
        return takePendLimit(arg, eligible ? 1031 : 1030, bit,
                             eligible ? "EligiblePendTimeLimit" : "PendTimeLimit");
    }
    if (n == "freq") {
        if (masked(4, VYQ_SUB_FREQUENCY)) {
            return 0;
        }
        int kHz = 0;
        if (parseCpuFrequency(arg, &kHz) != 0) {
            return fail(
                "CPU frequency <%s> is not valid. CPU frequency must be between 1KHz and "
                "1000GHz and include a supported unit (KHz, MHz or GHz - unit is GHz if "
                "not specified)",
                arg);
        }
        char text[16];
        snprintf(text, sizeof text, "%d", kHz);
        addValuePair(&req->submitExt, 1012, text);
        req->options4 |= VYQ_SUB_FREQUENCY;
        return 0;
    }
    if (n == "gpu") {
        if (masked(4, VYQ_SUB4_GPU_REQ)) {
            return 0;
        }
        return takeGpu(arg);
    }
    if (n == "network") {
        if (masked(4, VYQ_SUB4_NETWORK)) {
            return 0;
        }
        // Parsed just to check the syntax; the request keeps the raw argument. The struct is
        // released before the result is looked at, so both paths clean up.
        struct networkReq net = {};
        int rc = parseNetworkReq(arg, &net);
        freeNetworkReq(&net);
        if (rc != 0) {
            vyqerrno = rc;
            return failBatch(nullptr);
        }
        req->network = arg;
        req->options4 |= VYQ_SUB4_NETWORK;
        return 0;
    }
    if (n == "stage") {
        if (masked(4, VYQ_SUB4_STAGE)) {
            return 0;
        }
        if (arg == nullptr || arg[0] == '\0') {
            return fail("Stage requirement must be specified");
        }
        // The pair in the list is the record that -stage was seen, so a second one is refused
        // instead of replacing the first.
        if (getValuePair(req->submitExt, 1063) != nullptr) {
            return fail("Multiple -stage options are not supported");
        }
        int low = 0;
        int high = 0;
        // Both start as null so that they can be freed after the call even if the parse set
        // neither. The parsed values serve the check; the raw text is stored.
        char* in = nullptr;
        char* out = nullptr;
        int rc = parseStageReq(arg, &low, &high, &in, &out);
        free(in);
        free(out);
        if (rc != 0) {
            return fail("Stage requirement syntax is not valid");
        }
        addValuePair(&req->submitExt, 1063, arg);
        req->options4 |= VYQ_SUB4_STAGE;
        return 0;
    }
    if (n == "data") {
        if (masked(4, VYQ_SUB4_DATA_REQ)) {
            return 0;
        }
        if (arg == nullptr || arg[0] == '\0') {
            return fail("Data specification file must be specified");
        }
        // Several -data options add up, joined by a blank: "a" then "b" gives "a b".
        std::string joined = req->dataReq != nullptr ? std::string(req->dataReq) + " " + arg : arg;
        char* copy = strdup(joined.c_str());
        if (copy == nullptr) {
            return fail("Memory allocation failed");
        }
        // Freed after the joined text was built, since that reads the old value. The field must be
        // heap memory or null.
        free(req->dataReq);
        req->dataReq = copy;
        req->options4 |= VYQ_SUB4_DATA_REQ;
        return 0;
    }
    if (n == "datagrp") {
        if (masked(4, VYQ_SUB4_DATA_USER_GROUP)) {
            return 0;
        }
        if (arg == nullptr || arg[0] == '\0') {
            return fail("Data group must be specified");
        }
        std::string group = trimmed(arg);
        if (group.empty()) {
            return fail("Data group <%s> is not valid. Specify an existing group", arg);
        }
        char* copy = strdup(group.c_str());
        if (copy == nullptr) {
            return fail("Memory allocation failed");
        }
        // Unlike -data, a later group replaces the earlier one.
        free(req->dataGrp);
        req->dataGrp = copy;
        req->options4 |= VYQ_SUB4_DATA_USER_GROUP;
        return 0;
    }
    if (n == "mg_livemigvm") {
        if (masked(4, VYQ_SUB4_MG_MIGRATABLE | VYQ_SUB4_MG_NOT_MIGRATABLE)) {
            return 0;
        }
        if (strcasecmp(arg, "y") == 0 || strcasecmp(arg, "yes") == 0) {
            req->options4 |= VYQ_SUB4_MG_MIGRATABLE;
        } else if (strcasecmp(arg, "n") == 0 || strcasecmp(arg, "no") == 0) {
            req->options4 |= VYQ_SUB4_MG_NOT_MIGRATABLE;
        } else {
            return fail("mg_livemigvm %s is not valid. Valid values are y|yes|n|no.", arg);
        }
        return 0;
    }
    if (n == "mg_tmpl") {
        // Counts the words and those that are "none". "none none" counts 2 and 2 and sets the none
        // bit; "none t1" counts 2 and 1 and is stored as an ordinary template list.
        if ((masks.m4 & VYQ_SUB4_MG_TMPL_NONE) != 0) {
            int words = 0;
            int nones = 0;
            std::string text = arg;
            size_t pos = 0;
            while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
                size_t end = pos;
                int depth = 0;
                while (end < text.size() &&
                       (depth > 0 || (text[end] != ' ' && text[end] != '\t'))) {
                    depth += text[end] == '[' ? 1 : text[end] == ']' ? -1 : 0;
                    ++end;
                }
                ++words;
                nones += strcasecmp(text.substr(pos, end - pos).c_str(), "none") == 0 ? 1 : 0;
                pos = end;
            }
            if (nones > 0 && nones == words) {
                req->options4 |= VYQ_SUB4_MG_TMPL_NONE;
            }
        }
        // Once the none bit is set, no template text is stored, not even from a later -mg_tmpl.
        if ((req->options4 & VYQ_SUB4_MG_TMPL_NONE) == 0 &&
            (masks.m4 & VYQ_SUB4_MG_TEMPLATE) != 0) {
            req->mgTmpls = arg;
            req->options4 |= VYQ_SUB4_MG_TEMPLATE;
        }
        return 0;
    }
    if (n == "mg_mtype") {
        req->options2 |= VYQ_SUB2_MOD_PENDING;
        if (strcasecmp(arg, "vm") == 0) {
            req->options4 |= VYQ_SUB4_MG_MTYPE_VM;
        } else if (strcasecmp(arg, "pm") == 0) {
            req->options4 |= VYQ_SUB4_MG_MTYPE_PM;
        } else if (strcasecmp(arg, "any") == 0) {
            req->options4 |= VYQ_SUB4_MG_MTYPE_ANY;
        } else {
            fprintf(stderr, "%s: Incorrect machine type. Specify vm or pm or any", arg);
            return -1;
        }
        return 0;
    }
    if (n == "mg_chkpntvm") {
        req->options2 |= VYQ_SUB2_MOD_PENDING;
        if (masked(4, VYQ_SUB4_MG_CHKPNTVM)) {
            return 0;
        }
        addValuePair(&req->submitExt, 1010, arg);
        req->options4 |= VYQ_SUB4_MG_CHKPNTVM;
        return 0;
    }
    if (n == "cn_cu" || n == "ln_mem" || n == "ln_slots" || n == "nnodes") {
        int id = n == "cn_cu" ? 1057 : n == "ln_mem" ? 1056 : n == "ln_slots" ? 1055 : 1054;
        // The first value wins; the pair in the list shows that one was given.
        if (getValuePair(req->submitExt, id) != nullptr) {
            return 0;
        }
        // -cn_cu takes free text, while the other three must be integers.
        if (n != "cn_cu" && !isIntStr_(arg)) {
            return fail("-%s: %s", name, "the value should be a positive integer");
        }
        addValuePair(&req->submitExt, id, arg);
        return 0;
    }
    if (n == "ext" || n == "extsched") {
        req->options2 |= VYQ_SUB2_MOD_RUNNING;
        if (req->extsched != nullptr) {
            return 0;
        }
        if ((req->options4 & VYQ_SUB4_HOST_FILE) != 0) {
            return fail(
                "Cannot specify external scheduling options (-ext[sched]) with a "
                "user-specified host file (-hostfile option)");
        }
        if (!extSyntaxChk(arg)) {
            // Without a caller's buffer the detail from extSyntaxErrMsg() goes to standard error
            // ahead of the general message.
            if (errBuf != nullptr) {
                return fail("Extsched option syntax error");
            }
            fprintf(stderr, "%s\n", extSyntaxErrMsg());
            return fail("Extsched option syntax error");
        }
        req->extsched = arg;
        req->options2 |= VYQ_SUB2_EXTSCHED;
        return 0;
    }
    if (n == "a") {
        return takeEsub(arg);
    }
    if (n == "pack") {
        // Counterpart of the pFile test in takeEsub(), for the case where -a came first.
        if (subAdditional != nullptr) {
            return usage();
        }
        pFile = arg;
        return 0;
    }
    if (n == "fid") {
        req->flow_id = arg;
        return 0;
    }
    if (n == "H") {
        if ((req->delOptions2 & VYQ_SUB_HOLD) != 0) {
            return modifyAndReset();
        }
        req->options2 |= VYQ_SUB_HOLD;
        return 0;
    }
    if (n == "O") {
        // While no bit is set in options the text is kept for the process in optionOText. In a
        // modify request VYQ_SUB_MODIFY is already there, so the branch below records a one-time
        // change and does not read arg.
        if (req->options == 0) {
            // The buffer has a fixed size: a longer text is refused, never cut.
            if (strlen(arg) >= sizeof optionOText) {
                return fail("%s: Invalid -O specification; the text is longer than %d characters",
                            arg, static_cast<int>(sizeof optionOText) - 1);
            }
            optionFlag = 1;
            snprintf(optionOText, sizeof optionOText, "%s", arg);
        } else {
            req->options |= VYQ_SUB_MODIFY_ONCE;
        }
        return 0;
    }
    if (n == "ti") {
        req->options2 |= VYQ_SUB2_MOD_PENDING;
        // These two conflicts can be seen now. Whether a -w is there at all waits for
        // endOfParse(), since it may still follow.
        if ((req->delOptions4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) != 0) {
            return fail("Cannot specify -ti and -tin at the same time");
        }
        if ((req->delOptions & VYQ_SUB_DEPEND_COND) != 0) {
            return fail("Cannot specify -wn and -ti at the same time");
        }
        req->options4 |= VYQ_SUB4_ORPHAN_TERM_NO_WAIT;
        return 0;
    }
    if (n == "K") {
        if (interactive > 0 || blocking > 0) {
            return usage();
        }
        ++blocking;
        req->options2 |= VYQ_SUB2_BLOCK;
        return 0;
    }
    if (n[0] == 'I' && n.size() <= 3) {
        if (interactive > 0 || blocking > 0) {
            return usage();
        }
        ++interactive;
        // The forms are I, Ip, Is, IS, ISp, ISs and IX. An 'S' in second place asks for ssh and
        // moves the kind letter to third place: "Ip" and "ISp" both give 'p', while "I" and "IS"
        // give none.
        const bool ssh = n.size() >= 2 && n[1] == 'S';
        const char kind = ssh ? (n.size() == 3 ? n[2] : '\0') : (n.size() == 2 ? n[1] : '\0');
        if (n == "IX") {
            if (getenv("DISPLAY") == nullptr) {
                return fail(
                    "You cannot submit an interactive X-window job without setting the "
                    "DISPLAY environment variable. \nDefine DISPLAY in your environment "
                    "before submitting interactive X-window job");
            }
            // This form sets no pseudo-terminal bit and returns before the kind letter is looked
            // at.
            req->options |= VYQ_SUB_INTERACTIVE;
            req->options3 |= VYQ_SUB3_INTERACTIVE_SSH | VYQ_SUB3_XJOB_SSH;
            return 0;
        }
        req->options |= VYQ_SUB_INTERACTIVE;
        if (kind == 'p') {
            req->options |= VYQ_SUB_PTY;
        } else if (kind == 's') {
            // The shell form includes the plain pseudo-terminal bit, so a test for VYQ_SUB_PTY
            // covers both kinds.
            req->options |= VYQ_SUB_PTY | VYQ_SUB_PTY_SHELL;
        }
        if (ssh) {
            req->options3 |= VYQ_SUB3_INTERACTIVE_SSH;
        }
        return 0;
    }
    if (n == "XF") {
        ++xfCount;
        return 0;
    }
    if (n == "jsdl" || n == "jsdl_strict") {
        // Counted before the test, so the second of the two names gives 2 and the usage text.
        if (++jsdl > 1) {
            return usage();
        }
        req->jsdlDoc = arg;
        req->jsdlFlag = n == "jsdl" ? 1 : 0;
        return 0;
    }
    if (n == "V") {
        fprintf(stderr, "%s\n", versionBanner_());
        // Ends the whole process, so a program that calls the parser does not get control back
        // after -V.
        exit(0);
    }
    if (n == "help") {
        // Asked-for help is no usage error: it ends the process with 0. A
        // topic the table does not know is one, and shows the usage.
        const char* command = argv[0] != nullptr ? strrchr(argv[0], '/') : nullptr;
        // Keeps what follows the last slash: "/usr/bin/vqsub" becomes "vqsub". The topic is the
        // third word of the line, when there is one.
        command = command != nullptr ? command + 1 : argv[0];
        if (printOptionHelp(command, argc >= 3 ? argv[2] : nullptr, optionHelpTable) == 0) {
            return usage();
        }
        exit(0);
    }
    // Names listed in an option string but without a branch, such as -h, end here too.
    return usage();
}

int Parser::endOfParse() {
    // A modify request passes without -w, because VYQ_SUB_MODIFY makes fresh false. The test can
    // be made just now, as -w may stand anywhere on the line.
    if (fresh && (req->options4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) != 0 &&
        (req->options & VYQ_SUB_DEPEND_COND) == 0) {
        return fail("Cannot specify -ti without -w");
    }
    if ((fresh || modify()) && (req->options4 & VYQ_SUB4_ORPHAN_TERM_NO_WAIT) != 0 &&
        req->dependCond != nullptr && req->dependCond[0] == '\0') {
        return fail("Cannot specify -ti with an empty -w string");
    }
    // take() has already refused a longer -P, so this covers a project name that was in the
    // request before the parse.
    if (req->projectName != nullptr && strlen(req->projectName) > 511) {
        return fail("%s: The length of the project name cannot exceed 511 characters",
                    req->projectName);
    }
    // The last -R is still whole in resReq. It joins the earlier ones in acc before they are
    // merged into one text.
    if (severalR && req->resReq != nullptr) {
        int rc = sortBySections(req->resReq, acc, firstTime, counts);
        if (rc != 0) {
            if (vyqerrno > 0) {
                failBatch(nullptr);
            }
            return rc;
        }
        char* merged = mergeSections(acc, counts);
        if (merged == nullptr) {
            return failBatch(nullptr);
        }
        // Replaces the last text with the merged one, which the request then owns.
        free(req->resReq);
        req->resReq = merged;
    }
    // A "[" in the job name, as in "name[1-10]", is what marks a job array.
    const bool array = (req->options & VYQ_SUB_JOB_NAME) != 0 && req->jobName != nullptr &&
                       strchr(req->jobName, '[') != nullptr;
    if ((req->options & VYQ_SUB_INTERACTIVE) != 0 && array) {
        return fail("Interactive job not supported for job arrays");
    }
    if ((req->options2 & VYQ_SUB2_BLOCK) != 0 && array) {
        return fail("Job array doesn't support -K option");
    }
    if (xfCount > 0) {
        if ((req->options & VYQ_SUB_RERUNNABLE) != 0) {
            return fail("ssh X11 forwarding job cannot be rerunnable");
        }
        if ((req->options3 & VYQ_SUB3_XJOB_SSH) != 0) {
            return fail("ssh X11 forwarding job does not support -IX option");
        }
        if ((req->options2 & VYQ_SUB2_BLOCK) != 0) {
            return fail("ssh X11 forwarding job does not support -K option");
        }
        if (req->jobName != nullptr && strchr(req->jobName, '[') != nullptr) {
            return fail("ssh X11 forwarding does not work with job arrays");
        }
        // The test must come before the bit is set below: with an -I form the job gets
        // VYQ_SUB3_XFJOB, and -XF alone gets the exclusive bit and is made interactive here.
        if ((req->options & VYQ_SUB_INTERACTIVE) != 0) {
            req->options3 |= VYQ_SUB3_XFJOB;
        } else {
            req->options3 |= VYQ_SUB3_XFJOB_EXCLUSIVE;
            req->options |= VYQ_SUB_INTERACTIVE;
        }
    }
    // Offset 0 means that standard input can be positioned and stands at its start, such as a
    // redirected file that nobody has read from. On a pipe lseek() returns -1 and no pair is
    // added.
    if (lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        addValuePair(&req->submitExt, 1058, "1");
    }
    return 0;
}

int mySubUsage_(void* argument) {
    const auto* record = static_cast<const subUsageRecord*>(argument);
    // Gets the record that usage() built, and a null one is ignored. The text goes to
    // printSubmitUsage() together with the caller's buffer; usage() itself returns the -1.
    if (record != nullptr) {
        printSubmitUsage(record->options, record->errBuf);
    }
    return 0;
}

namespace {

// Start-up registers this handler for a bad argument; set before main, as
// this file, which raises it, is linked.
const bool g_subUsageSet = (setSubUsageHandler_(mySubUsage_), true);

}  // namespace
