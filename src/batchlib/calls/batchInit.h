#pragma once

#include "batchlib/base/confEnv.h"

// The batch layer's start-up: its configuration table, the settings taken from
// it, and the cluster-mode helpers.

// The rows of vyqParams by index; each row is named by its key.
enum vyqParamIndex {
    VYQ_DEBUG = 0,
    VYQ_SHAREDIR = 1,
    VYQ_VQH_PORT = 2,
    VYQ_VQM_PORT = 3,
    VYQ_DEBUG_CMD = 4,
    VYQ_TIME_CMD = 5,
    VYQ_CMD_LOGDIR = 6,
    VYQ_CMD_LOG_MASK = 7,
    VYR_LOG_MASK = 8,
    VYQ_API_CONNTIMEOUT = 9,
    VYQ_API_RECVTIMEOUT = 10,
    VYR_SERVERDIR = 11,
    VYQ_MODE = 12,
    VYQ_SHORT_HOSTLIST = 13,
    VYQ_QUERY_PORT = 14,
    VYR_INTERACTIVE_STDERR = 15,
    VYQ_LONG_MSGLIST = 16,
    VYQ_32_PAREN_ESC = 17,
    VYQ_SHORT_PROCINFO = 18,
    VYQ_API_QUOTE_CMD = 19,
    VYR_HPC_EXTENSIONS = 20,
    VYQ_VQM_BUSY_MSG = 21,
    VYQ_VQM_DOWN_MSG = 22,
    VYQ_VQM_CONNECT_FAIL_MSG = 23,
    VYQ_ENABLE_SUB_HANDSHAKE = 24,
    VYQ_DISABLE_DEFAULT_SPOOL_DIR = 25,
    VYR_UNIT_FOR_LIMITS = 26,
    VYQ_API_QUOTE_CMD_INVALID_CHARS = 27,
    VYQ_COMM_INTEGRITY_CHECK = 28,
    VYQ_JOBID_DISP_LENGTH = 29,
    VYQ_API_VERBOSE = 30,
    VYR_NIOS_PORT_RANGE = 31,
    VYQ_VQJOBS_CONSISTENT_EXIT_CODE = 32,
    VYQ_JOBBROKER_PORT = 33,
    VYR_LIBDIR = 34,
    VYQ_MAX_ASKED_HOSTS_NUMBER = 35,
    VYQ_JOBBROKER_HOST = 36,
    VYQ_VQSUB_ERR_RETRY = 37,
    VYR_CACHE_MASTER_NAME = 38,
    VYQ_VQSUB_REJECT_COMMA = 39,
    VYQ_DISPLAY_YEAR = 40,
    VYQ_VQJOBS_DISPLAY_ENH = 41,
    VYR_MASTER_LIST = 42,
    VYQ_PACK_MESUB = 43,
    VYQ_MAX_PACK_JOBS = 44,
    VYQ_PACK_SKIP_ERROR = 45,
    VYQ_VQJOBS_CONDENSED = 46,
    VYR_XL = 47,
    VYQ_QUERY_PORT_ENH = 48,
    VYQ_QUERY_ENH = 49,
    VYQ_MG_VQJOBS_DISABLE_HV_NAME = 50,
    VYQ_VQJOBS_DISPLAY_OLD_PGIDLIST = 51,
    VYQ_KRB_TGT_FWD = 52,
    VYQ_KRB_LIB_PATH = 53,
    VYQ_MG_DISP_PROVISION_TIME = 54,
    VYQ_EAUTH_EACH_SUBPACK = 55,
    VYQ_GPD_PORT = 56,
    VYQ_GPD_CLUSTER = 57,
    VYQ_ESUB_METHOD = 58,
    VYR_FORWARD_USER_TGT = 59,
    VYQ_VQJOBS_FORMAT = 60,
    VYR_INCLUDE_CLUSTERNAME = 61,
    VYQ_EAUTH_DATA_REUSE = 62,
    VYQ_SUB_ADDITIONAL_REMOVAL_FROM_PARAMFILE = 63,
    VYQ_VQJOBS_EXPAND_JOBID = 64,
    VYQ_ENABLE_HPC_ALLOCATION = 65,
    VYQ_DATA_SIGNATURE_CMD = 66,
    VYQ_QUERY_RETRY_INTERVAL_STEP = 67,
    VYQ_VQM_QUERY_RETRY_MSG = 68,
    VYQ_KRB_QAX_LOAD_OKR_NAS = 69,
    VYQ_SUPPRESS_CUSTOM_REASONS = 70,
    VYQ_VQJOBS_PENDREASON_LEVEL = 71,
    VYQ_ESUB_SINGLE_QUOTE = 72,
    VYQ_PYD_RECALLED_JOBS_HIDE = 73,
    VYQ_VQACCT_REQUEUE_JOB_DOUBLE_COUNTING = 74,
    VYQ_RESUME_ONLY_SUSPEND_JOB = 75,
    VYQ_VQWAIT_REREG_INTERVAL = 76,
    VYQ_VQQUEUES_FORMAT = 77,
    VYQ_VQHOSTS_FORMAT = 78,
    VYQ_HMS_TIME_FORMAT = 79,
    VYR_PROXY_HOSTS = 80,
    VYR_PROXY_PORT = 81,
    VYR_PROXY_BYPASS = 82,
    VYQ_GPU_NEW_SYNTAX = 83,
    VYR_UGROUP_TRANSFER = 84,
    VYQ_HBX_JOBS = 85,
    VYQ_WUF_DEFAULT = 86,
    VYQ_STEP_CGROUP_DEFAULT = 87,
    VYQ_EASY_PTILE = 88,
    VYR_QUERY_ES_FUNCTIONS = 89,
    VYR_QUERY_ES_SERVERS = 90,
    VYQ_ESWITCH_METHOD = 91,
    VYR_DATA_SSH_CMD = 92,
    VYR_DATA_SCP_CMD = 93,
    VYQ_DISPLAY_SCHED_PARAMS = 94,
    VYQ_PARAM_ROWS = 95,
};

// The batch layer's configuration keys, read by vyq_init from vyr.conf and the
// environment; a null value is a key not configured. A null name ends it.
extern paramRow vyqParams[VYQ_PARAM_ROWS + 1];

// Initialises the batch layer once per process: the table from vyr.conf and
// the environment, the settings below, the command's log and the library's
// exception handler. 0, also when it already is; -1 with vyqerrno set: 53 the
// configuration cannot be read, 57 VYQ_SHAREDIR is not set (both leave the
// layer uninitialised, so a later call reads again), 473 an embedded command
// outside its cluster, 52 or vyq_catch's number for the exception table.
int vyq_init(const char* appName);

// Settings taken from the table by vyq_init, with the values the process
// starts with.
extern int _vyq_conntimeout;        // 10 seconds
extern int _vyq_recvtimeout;        // 0: no limit
extern int _vyq_maxAskedHosts;      // 512
extern int vyqMode_;                // 1; 2 "qn", 3 "batch_qn"
extern int vyqCommIntegrityCheck;   // 0
extern int vyqDisplayYear;          // 0
extern int vyqMgDispProvisionTime;  // 0
extern int enableMesub;             // 1
extern int skipErrorLine;           // 0
extern int maxJobsPerPack;          // 0
extern int filterRecalledJobs;      // 0
extern int vqacctRequeueJobDouble;  // 1
extern int _vyq_nonPriviledgePort;  // 0
extern int VYRHPCExtensions;        // 0

// The commands that may not run embedded in a submission on a cluster other
// than the XL cluster.
extern const char* const vyqEmbeddedCommands[4];

// Cluster modes: 1, 0, or -1 when the local cluster's name cannot be had.
int isNonXlCluster_(void);
int xlClusterEnvSet_(void);
const char* xlClusterFromEnv_(void);
int isXlCluster_(void);
int hpcAllocationEnabled_(void);
int subClusterEnv_(void);

// Forgets that the layer was initialised and clears the table and the
// settings, so that tests can start the layer again.
void resetVyqInit_(void);
