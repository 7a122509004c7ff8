#pragma once

#include <time.h>

#include "batchlib/base/arm4.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"

// The submission as the user expressed it, before it is checked and turned
// into the wire record. An optional field counts only when its option bit is
// set; the reset words of a modify request carry the same bits.

enum {
    // rLimits indexes; -1 = not given, -2 = reset to the default.
    VYQ_SUB_RLIMIT_CPU = 0,
    VYQ_SUB_RLIMIT_FSIZE = 1,
    VYQ_SUB_RLIMIT_DATA = 2,
    VYQ_SUB_RLIMIT_STACK = 3,
    VYQ_SUB_RLIMIT_CORE = 4,
    VYQ_SUB_RLIMIT_RSS = 5,
    VYQ_SUB_RLIMIT_NOFILE = 6,
    VYQ_SUB_RLIMIT_OPEN_MAX = 7,
    VYQ_SUB_RLIMIT_SWAP = 8,
    VYQ_SUB_RLIMIT_RUN = 9,
    VYQ_SUB_RLIMIT_PROCESS = 10,
    VYQ_SUB_RLIMIT_THREAD = 11,
    VYQ_SUB_RLIMITS = 12,
};

// options
enum : unsigned int {
    VYQ_SUB_JOB_NAME = 0x1,
    VYQ_SUB_QUEUE = 0x2,
    VYQ_SUB_HOSTS = 0x4,
    VYQ_SUB_IN_FILE = 0x8,
    VYQ_SUB_OUT_FILE = 0x10,
    VYQ_SUB_ERR_FILE = 0x20,
    VYQ_SUB_EXCLUSIVE = 0x40,
    VYQ_SUB_NOTIFY_END = 0x80,
    VYQ_SUB_NOTIFY_BEGIN = 0x100,
    VYQ_SUB_USER_GROUP = 0x200,
    VYQ_SUB_CHKPNT_PERIOD = 0x400,
    VYQ_SUB_CHKPNT_DIR = 0x800,
    VYQ_SUB_RESTART_FORCE = 0x1000,
    VYQ_SUB_RESTART = 0x2000,
    VYQ_SUB_RERUNNABLE = 0x4000,
    VYQ_SUB_WINDOW_SIG = 0x8000,
    VYQ_SUB_HOST_SPEC = 0x10000,
    VYQ_SUB_DEPEND_COND = 0x20000,
    VYQ_SUB_RES_REQ = 0x40000,
    VYQ_SUB_OTHER_FILES = 0x80000,
    VYQ_SUB_PRE_EXEC = 0x100000,
    VYQ_SUB_LOGIN_SHELL = 0x200000,
    VYQ_SUB_MAIL_USER = 0x400000,
    VYQ_SUB_MODIFY = 0x800000,
    VYQ_SUB_MODIFY_ONCE = 0x1000000,
    VYQ_SUB_PROJECT_NAME = 0x2000000,
    VYQ_SUB_INTERACTIVE = 0x4000000,
    VYQ_SUB_PTY = 0x8000000,
    VYQ_SUB_PTY_SHELL = 0x10000000,
    VYQ_SUB_EXCEPTION = 0x20000000,
    VYQ_SUB_TIME_EVENT = 0x40000000,
    // Wire only: the limits travel as they are, without unit conversion.
    VYQ_SUB_RLIMITS_AS_GIVEN = 0x80000000,
};

// options2
enum : unsigned int {
    VYQ_SUB_HOLD = 0x1,
    VYQ_SUB2_NEW_COMMAND = 0x2,
    VYQ_SUB2_BLOCK = 0x4,
    VYQ_SUB2_IN_FILE_SPOOL = 0x80,
    VYQ_SUB2_JOB_CMD_SPOOL = 0x100,
    VYQ_SUB2_JOB_PRIORITY = 0x200,
    // In delOptions2 only: both task counts reset.
    VYQ_SUB2_TASKS_RESET = 0x400,
    VYQ_SUB2_MOD_RUNNING = 0x800,
    VYQ_SUB2_MOD_PENDING = 0x1000,
    VYQ_SUB_JOB_ACTION_WARNING_TIME = 0x2000,
    VYQ_SUB_JOB_WARNING_ACTION = 0x4000,
    VYQ_SUB2_USE_RSV = 0x8000,
    VYQ_SUB2_JOB_GROUP = 0x40000,
    VYQ_SUB2_SLA = 0x80000,
    VYQ_SUB2_EXTSCHED = 0x100000,
    VYQ_SUB2_LICENSE_PROJECT = 0x200000,
    VYQ_SUB2_OVERWRITE_OUT_FILE = 0x400000,
    VYQ_SUB2_OVERWRITE_ERR_FILE = 0x800000,
};

// options3
enum : unsigned int {
    VYQ_SUB3_APP = 0x1,
    VYQ_SUB3_ABSOLUTE_PRIORITY = 0x4,
    VYQ_SUB3_DEFAULT_JOB_GROUP = 0x8,
    VYQ_SUB3_POST_EXEC = 0x10,
    VYQ_SUB3_USER_SHELL_LIMITS = 0x20,
    VYQ_SUB3_CWD = 0x40,
    VYQ_SUB3_RUNTIME_ESTIMATION = 0x80,
    VYQ_SUB3_NOT_RERUNNABLE = 0x100,
    VYQ_SUB3_JOB_REQUEUE = 0x200,
    VYQ_SUB3_INIT_CHKPNT_PERIOD = 0x400,
    VYQ_SUB3_MIG = 0x800,
    // The request is only checked, never queued.
    VYQ_SUB3_CHECK_ONLY = 0x2000,
    // Both carry the estimation bit with them.
    VYQ_SUB3_RUNTIME_ESTIMATION_ACC = 0x4080,
    VYQ_SUB3_RUNTIME_ESTIMATION_PERC = 0x8080,
    VYQ_SUB3_INTERACTIVE_SSH = 0x10000,
    VYQ_SUB3_XJOB_SSH = 0x20000,
    VYQ_SUB3_AUTO_RESIZABLE = 0x40000,
    VYQ_SUB3_RESIZE_NOTIFY_CMD = 0x80000,
    VYQ_SUB3_INTERACTIVE_TTY = 0x200000,
    VYQ_SUB3_XFJOB = 0x800000,
    VYQ_SUB3_XFJOB_EXCLUSIVE = 0x1000000,
    VYQ_SUB_JOB_DESCRIPTION = 0x2000000,
};

// options4
enum : unsigned int {
    VYQ_SUB4_MG_TMPL_NONE = 0x1,
    VYQ_SUB4_MG_TEMPLATE = 0x2,
    VYQ_SUB4_MG_MTYPE_VM = 0x4,
    VYQ_SUB4_MG_MTYPE_PM = 0x8,
    VYQ_SUB4_MG_PREEMPTACTION_VM = 0x10,
    VYQ_SUB4_MG_MTYPE_ANY = 0x20,
    VYQ_SUB4_OUTDIR = 0x40,
    VYQ_PYD_SUB_CLUSTERS = 0x80,
    VYQ_SUB4_NETWORK = 0x200,
    VYQ_SUB4_MG_CHKPNTVM = 0x400,
    VYQ_SUB_FREQUENCY = 0x800,
    VYQ_SUB4_ORPHAN_TERM_NO_WAIT = 0x8000,
    VYQ_SUB4_HOST_FILE = 0x10000,
    VYQ_SUB_MEM_SWAP_HOST_LIMIT = 0x20000,
    VYR_SUB4_SUB_ENV_VARS = 0x40000,
    VYQ_SUB4_MG_MIGRATABLE = 0x80000,
    VYQ_SUB4_MG_NOT_MIGRATABLE = 0x100000,
    VYQ_SUB4_DATA_REQ = 0x200000,
    VYQ_SUB4_DATA_USER_GROUP = 0x800000,
    VYQ_SUB4_PEND_TIME_LIMIT = 0x2000000,
    VYQ_SUB4_ELIGIBLE_PEND_TIME_LIMIT = 0x4000000,
    VYQ_SUB4_GPU_REQ = 0x10000000,
    VYQ_SUB4_STAGE = 0x40000000,
};

// options5: no field of its own, the decimal text of the submitExt pair
// VYQ_SUB5_PAIR_ID. Its reset bits share the word, 26 places higher.
enum : unsigned int {
    VYQ_SUB5_PAIR_ID = 1045,
    VYQ_SUB5_CSM = 0x1,
    VYQ_SUB5_CORE_ISOLATION = 0x2,
    VYQ_SUB5_CN_MEM = 0x4,
    VYQ_SUB5_JSM = 0x8,
    VYQ_SUB5_STEP_CGROUP = 0x10,
    VYQ_SUB5_ALLOC_FLAGS = 0x20,
    VYQ_SUB5_RESET_SHIFT = 26,
};

typedef struct jobSubReq {
    unsigned int options;
    unsigned int options2;
    char* jobName;
    char* queue;
    int numAskedHosts;
    char** askedHosts;
    char* resReq;
    int rLimits[VYQ_SUB_RLIMITS];
    char* hostSpec;
    int numProcessors;
    char* dependCond;
    char* timeEvent;
    time_t beginTime;
    time_t termTime;
    int sigValue;
    char* inFile;
    char* outFile;
    char* errFile;
    char* command;
    char* newCommand;
    long chkpntPeriod;
    char* chkpntDir;
    int nxf;
    struct xFile* xf;
    char* preExecCmd;
    char* mailUser;
    unsigned int delOptions;
    unsigned int delOptions2;
    char* projectName;
    int maxNumProcessors;
    char* loginShell;
    char* userGroup;
    char* exceptList;
    int userPriority;
    char* rsvId;
    char* jobGroup;
    char* sla;
    char* extsched;
    int warningTimePeriod;
    char* warningAction;
    char* licenseProject;
    unsigned int options3;
    unsigned int delOptions3;
    char* app;
    int jsdlFlag;
    char* jsdlDoc;
    arm_correlator_t* armCorrelator;
    char* apsString;
    char* postExecCmd;
    char* cwd;
    int runtimeEstimation;
    char* requeueEValues;
    int initChkpntPeriod;
    int migThreshold;
    char* notifyCmd;
    char* jobDescription;
    struct valuePairList* submitExt;
    unsigned int options4;
    unsigned int delOptions4;
    int numAskedClusters;
    char** askedClusters;
    char* flow_id;
    char* outdir;
    char* mgTmpls;
    char* mgVmActions;
    char* network;
    char* allocHostfilePath;
    char* env;
    char* dataReq;
    char* dataGrp;
} jobSubReq;

// The option word 1, 2, 3 or 4 of the request and the reset word that goes
// with it; any other number names the fourth.
unsigned int* jobSubReqOptionWord(struct jobSubReq* req, int word);
unsigned int* jobSubReqResetWord(struct jobSubReq* req, int word);

// The fifth option bits of the pair list (0 for a missing or empty pair).
unsigned int getOptions5(const struct valuePairList* list);
// ORs the bits into the request's fifth option bits, creating the pair when
// missing. 0, or -1 for a null request.
int setOptions5Bits(struct jobSubReq* req, unsigned int bits);
