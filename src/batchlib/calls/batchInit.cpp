// The batch layer's start-up.
#include "batchlib/calls/batchInit.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/comm/baseServices.h"

paramRow vyqParams[VYQ_PARAM_ROWS + 1] = {
    {"VYQ_DEBUG", nullptr},
    {"VYQ_SHAREDIR", nullptr},
    {"VYQ_VQH_PORT", nullptr},
    {"VYQ_VQM_PORT", nullptr},
    {"VYQ_DEBUG_CMD", nullptr},
    {"VYQ_TIME_CMD", nullptr},
    {"VYQ_CMD_LOGDIR", nullptr},
    {"VYQ_CMD_LOG_MASK", nullptr},
    {"VYR_LOG_MASK", nullptr},
    {"VYQ_API_CONNTIMEOUT", nullptr},
    {"VYQ_API_RECVTIMEOUT", nullptr},
    {"VYR_SERVERDIR", nullptr},
    {"VYQ_MODE", nullptr},
    {"VYQ_SHORT_HOSTLIST", nullptr},
    {"VYQ_QUERY_PORT", nullptr},
    {"VYR_INTERACTIVE_STDERR", nullptr},
    {"VYQ_LONG_MSGLIST", nullptr},
    {"VYQ_32_PAREN_ESC", nullptr},
    {"VYQ_SHORT_PROCINFO", nullptr},
    {"VYQ_API_QUOTE_CMD", nullptr},
    {"VYR_HPC_EXTENSIONS", nullptr},
    {"VYQ_VQM_BUSY_MSG", nullptr},
    {"VYQ_VQM_DOWN_MSG", nullptr},
    {"VYQ_VQM_CONNECT_FAIL_MSG", nullptr},
    {"VYQ_ENABLE_SUB_HANDSHAKE", nullptr},
    {"VYQ_DISABLE_DEFAULT_SPOOL_DIR", nullptr},
    {"VYR_UNIT_FOR_LIMITS", nullptr},
    {"VYQ_API_QUOTE_CMD_INVALID_CHARS", nullptr},
    {"VYQ_COMM_INTEGRITY_CHECK", nullptr},
    {"VYQ_JOBID_DISP_LENGTH", nullptr},
    {"VYQ_API_VERBOSE", nullptr},
    {"VYR_NIOS_PORT_RANGE", nullptr},
    {"VYQ_VQJOBS_CONSISTENT_EXIT_CODE", nullptr},
    {"VYQ_JOBBROKER_PORT", nullptr},
    {"VYR_LIBDIR", nullptr},
    {"VYQ_MAX_ASKED_HOSTS_NUMBER", nullptr},
    {"VYQ_JOBBROKER_HOST", nullptr},
    {"VYQ_VQSUB_ERR_RETRY", nullptr},
    {"VYR_CACHE_MASTER_NAME", nullptr},
    {"VYQ_VQSUB_REJECT_COMMA", nullptr},
    {"VYQ_DISPLAY_YEAR", nullptr},
    {"VYQ_VQJOBS_DISPLAY_ENH", nullptr},
    {"VYR_MASTER_LIST", nullptr},
    {"VYQ_PACK_MESUB", nullptr},
    {"VYQ_MAX_PACK_JOBS", nullptr},
    {"VYQ_PACK_SKIP_ERROR", nullptr},
    {"VYQ_VQJOBS_CONDENSED", nullptr},
    {"VYR_XL", nullptr},
    {"VYQ_QUERY_PORT_ENH", nullptr},
    {"VYQ_QUERY_ENH", nullptr},
    {"VYQ_MG_VQJOBS_DISABLE_HV_NAME", nullptr},
    {"VYQ_VQJOBS_DISPLAY_OLD_PGIDLIST", nullptr},
    {"VYQ_KRB_TGT_FWD", nullptr},
    {"VYQ_KRB_LIB_PATH", nullptr},
    {"VYQ_MG_DISP_PROVISION_TIME", nullptr},
    {"VYQ_EAUTH_EACH_SUBPACK", nullptr},
    {"VYQ_GPD_PORT", nullptr},
    {"VYQ_GPD_CLUSTER", nullptr},
    {"VYQ_ESUB_METHOD", nullptr},
    {"VYR_FORWARD_USER_TGT", nullptr},
    {"VYQ_VQJOBS_FORMAT", nullptr},
    {"VYR_INCLUDE_CLUSTERNAME", nullptr},
    {"VYQ_EAUTH_DATA_REUSE", nullptr},
    {"VYQ_SUB_ADDITIONAL_REMOVAL_FROM_PARAMFILE", nullptr},
    {"VYQ_VQJOBS_EXPAND_JOBID", nullptr},
    {"VYQ_ENABLE_HPC_ALLOCATION", nullptr},
    {"VYQ_DATA_SIGNATURE_CMD", nullptr},
    {"VYQ_QUERY_RETRY_INTERVAL_STEP", nullptr},
    {"VYQ_VQM_QUERY_RETRY_MSG", nullptr},
    {"VYQ_KRB_QAX_LOAD_OKR_NAS", nullptr},
    {"VYQ_SUPPRESS_CUSTOM_REASONS", nullptr},
    {"VYQ_VQJOBS_PENDREASON_LEVEL", nullptr},
    {"VYQ_ESUB_SINGLE_QUOTE", nullptr},
    {"VYQ_PYD_RECALLED_JOBS_HIDE", nullptr},
    {"VYQ_VQACCT_REQUEUE_JOB_DOUBLE_COUNTING", nullptr},
    {"VYQ_RESUME_ONLY_SUSPEND_JOB", nullptr},
    {"VYQ_VQWAIT_REREG_INTERVAL", nullptr},
    {"VYQ_VQQUEUES_FORMAT", nullptr},
    {"VYQ_VQHOSTS_FORMAT", nullptr},
    {"VYQ_HMS_TIME_FORMAT", nullptr},
    {"VYR_PROXY_HOSTS", nullptr},
    {"VYR_PROXY_PORT", nullptr},
    {"VYR_PROXY_BYPASS", nullptr},
    {"VYQ_GPU_NEW_SYNTAX", nullptr},
    {"VYR_UGROUP_TRANSFER", nullptr},
    {"VYQ_HBX_JOBS", nullptr},
    {"VYQ_WUF_DEFAULT", nullptr},
    {"VYQ_STEP_CGROUP_DEFAULT", nullptr},
    {"VYQ_EASY_PTILE", nullptr},
    {"VYR_QUERY_ES_FUNCTIONS", nullptr},
    {"VYR_QUERY_ES_SERVERS", nullptr},
    {"VYQ_ESWITCH_METHOD", nullptr},
    {"VYR_DATA_SSH_CMD", nullptr},
    {"VYR_DATA_SCP_CMD", nullptr},
    {"VYQ_DISPLAY_SCHED_PARAMS", nullptr},
    {nullptr, nullptr},
};

int _vyq_conntimeout = 10;
int _vyq_recvtimeout = 0;
int _vyq_maxAskedHosts = 512;
int vyqMode_ = 1;
int vyqCommIntegrityCheck = 0;
int vyqDisplayYear = 0;
int vyqMgDispProvisionTime = 0;
int enableMesub = 1;
int skipErrorLine = 0;
int maxJobsPerPack = 0;
int filterRecalledJobs = 0;
int vqacctRequeueJobDouble = 1;
int _vyq_nonPriviledgePort = 0;

const char* const vyqEmbeddedCommands[4] = {"vqadmin", "vqhist", "vqacct", "vqlimits"};

namespace {

// Set once the layer has passed its checks; never cleared but by tests. A
// failure after it is kept and told to every later call.
bool g_initialised = false;
int g_initFailure = 0;
std::mutex g_initMutex;

const char* param(int row) {
    return vyqParams[row].paramValue;
}

bool is(int row, const char* word) {
    return param(row) != nullptr && strcasecmp(param(row), word) == 0;
}

// The leading decimal number of a setting, 0 for none, within the int range.
long leadingNumber(const char* text) {
    long value = strtol(text, nullptr, 10);
    if (value > 2147483647L) {
        return 2147483647L;
    }
    return value < -2147483647L - 1 ? -2147483647L - 1 : value;
}

void clearTable() {
    for (paramRow* row = vyqParams; row->paramName != nullptr; ++row) {
        free(row->paramValue);
        row->paramValue = nullptr;
    }
}

// The settings a read of the table can already give.
void packAndTimeouts() {
    enableMesub = is(VYQ_PACK_MESUB, "N") ? 0 : 1;
    skipErrorLine = is(VYQ_PACK_SKIP_ERROR, "Y") ? 1 : 0;
    if (param(VYQ_MAX_PACK_JOBS) != nullptr) {
        maxJobsPerPack = isIntStr_(param(VYQ_MAX_PACK_JOBS))
                             ? static_cast<int>(leadingNumber(param(VYQ_MAX_PACK_JOBS)))
                             : 0;
        if (maxJobsPerPack < 0) {
            maxJobsPerPack = 0;
        }
    }
    filterRecalledJobs = is(VYQ_PYD_RECALLED_JOBS_HIDE, "y") ? 1 : 0;
    vqacctRequeueJobDouble = is(VYQ_VQACCT_REQUEUE_JOB_DOUBLE_COUNTING, "n") ? 0 : 1;
    if (param(VYQ_API_CONNTIMEOUT) != nullptr) {
        long seconds = leadingNumber(param(VYQ_API_CONNTIMEOUT));
        _vyq_conntimeout = seconds < 0 ? 10 : static_cast<int>(seconds);
    }
    if (param(VYQ_API_RECVTIMEOUT) != nullptr) {
        long seconds = leadingNumber(param(VYQ_API_RECVTIMEOUT));
        _vyq_recvtimeout = seconds < 0 ? 0 : static_cast<int>(seconds);
    }
}

// The settings of a table that holds the share directory.
int modesAndDisplay() {
    if (is(VYQ_MODE, "qn")) {
        vyqMode_ = 2;
    } else if (is(VYQ_MODE, "batch_qn")) {
        vyqMode_ = 3;
    }
    vyqCommIntegrityCheck =
        is(VYQ_COMM_INTEGRITY_CHECK, "y") || is(VYQ_COMM_INTEGRITY_CHECK, "yes");
    vyqDisplayYear = is(VYQ_DISPLAY_YEAR, "y") ? 1 : 0;
    vyqMgDispProvisionTime = is(VYQ_MG_DISP_PROVISION_TIME, "y") ? 1 : 0;
    const char* asked = param(VYQ_MAX_ASKED_HOSTS_NUMBER);
    if (asked != nullptr && isIntStr_(asked)) {
        long hosts = leadingNumber(asked);
        _vyq_maxAskedHosts = hosts <= 0 ? 512 : static_cast<int>(hosts);
    }
    if (param(VYQ_VQJOBS_EXPAND_JOBID) == nullptr) {
        vyqParams[VYQ_VQJOBS_EXPAND_JOBID].paramValue = strdup("Y");
        if (vyqParams[VYQ_VQJOBS_EXPAND_JOBID].paramValue == nullptr) {
            return 55;
        }
    }
    return 0;
}

bool embeddedCommandRefused(const char* appName) {
    const char* slash = dbcsStrrchr_(appName, '/');
    const char* base = slash != nullptr ? slash + 1 : appName;
    bool embedded = false;
    for (const char* command : vyqEmbeddedCommands) {
        embedded = embedded || strcmp(base, command) == 0;
    }
    return embedded && getenv("VYR_XL_CLUSTER") != nullptr && isNonXlCluster_() == 1;
}

const char* logMask(const char* appName) {
    if (param(VYQ_CMD_LOG_MASK) != nullptr) {
        return param(VYQ_CMD_LOG_MASK);
    }
    if (appName == nullptr) {
        return param(VYR_LOG_MASK);
    }
    if (strcmp(appName, "vqdata") == 0 || strcmp(appName, "vqstage") == 0) {
        return nullptr;
    }
    return param(VYR_LOG_MASK);
}

// The batch system's own helper programs keep logs of their own.
bool opensNoLog(const char* appName) {
    static const char* const kOwnLogs[] = {"kexa", "Hostrunner", "stagevault", "Usagecol"};
    for (const char* name : kOwnLogs) {
        if (appName != nullptr && strcmp(appName, name) == 0) {
            return true;
        }
    }
    return false;
}

// What comes after the once flag: a failure here is remembered.
int afterChecks(const char* appName) {
    if (appName != nullptr && embeddedCommandRefused(appName)) {
        return 473;
    }
    if (!opensNoLog(appName)) {
        setLogVersion_("10.1");
        const char* dir = param(VYQ_CMD_LOGDIR);
        openLogFiles_(appName != nullptr ? appName : "vqcmd", dir, dir == nullptr ? 1 : 0,
                      logMask(appName));
    }
    parseLogClasses_(param(VYQ_DEBUG_CMD), param(VYQ_TIME_CMD));
    VYRHPCExtensions = readBatchConfKeys_(param(VYR_HPC_EXTENSIONS));
    if (initExceptionTable_() != 0) {
        return 52;
    }
    if (vyq_catch("VYQ_BAD_VQSUBARGS", subUsageHandler_()) != 0) {
        return vyqerrno;
    }
    if (appName != nullptr && strncmp(appName, "CANTREL_", 8) == 0) {
        _vyq_nonPriviledgePort = 1;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s: VYR_UNIT_FOR_LIMITS=<%d>", "vyq_init()", unifiedUnit);
    }
    return 0;
}

int fail(int number) {
    vyqerrno = number;
    return -1;
}

}  // namespace

int vyq_init(const char* appName) {
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (g_initialised) {
        return g_initFailure == 0 ? 0 : fail(g_initFailure);
    }
    // The pack keys come from vyr.conf only.
    setenv("VYQ_INTERNAL_DISABLE_PACK_ENV", "Y", 1);
    clearTable();
    if (initenv_(vyqParams, nullptr) < 0) {
        if (vyerrno == 24 || vyerrno == 113) {
            int savedErrno = errno;
            openLogFiles_(appName != nullptr ? appName : "vyqcmd", nullptr, 1, nullptr);
            errno = savedErrno;
            vy_syslog(3, "%s: %s(%s) failed, %m.", "vyq_init", "initenv_:fopen", confFullPath);
        }
        unsetenv("VYQ_INTERNAL_DISABLE_PACK_ENV");
        return fail(53);
    }
    unsetenv("VYQ_INTERNAL_DISABLE_PACK_ENV");
    packAndTimeouts();
    if (param(VYQ_SHAREDIR) == nullptr) {
        return fail(57);
    }
    int result = modesAndDisplay();
    if (result != 0) {
        return fail(result);
    }
    g_initialised = true;
    g_initFailure = afterChecks(appName);
    if (g_initFailure != 0) {
        return fail(g_initFailure);
    }
    vyqerrno = 0;
    vyerrno = 0;
    return 0;
}

int isNonXlCluster_(void) {
    const char* xl = param(VYR_XL);
    if (xl == nullptr) {
        return 0;
    }
    const char* local = vy_getclustername();
    if (local == nullptr) {
        return -1;
    }
    return strcmp(local, xl) != 0 ? 1 : 0;
}

int xlClusterEnvSet_(void) {
    return getenv("VYR_XL_CLUSTER") != nullptr ? 1 : 0;
}

const char* xlClusterFromEnv_(void) {
    const char* xl = param(VYR_XL);
    const char* fromEnv = getenv("VYR_XL_CLUSTER");
    if (isNonXlCluster_() == 1 && fromEnv != nullptr && xl != nullptr && strcmp(fromEnv, xl) == 0) {
        return xl;
    }
    return nullptr;
}

int isXlCluster_(void) {
    const char* xl = param(VYR_XL);
    if (xl == nullptr) {
        return 0;
    }
    if (xlClusterFromEnv_() != nullptr) {
        return 1;
    }
    const char* local = vy_getclustername();
    if (local == nullptr) {
        return -1;
    }
    return strcmp(local, xl) == 0 ? 1 : 0;
}

int hpcAllocationEnabled_(void) {
    return is(VYQ_ENABLE_HPC_ALLOCATION, "Y") ? 1 : 0;
}

int subClusterEnv_(void) {
    return getenv("VYQ_SUB_CLUSTER") != nullptr && isNonXlCluster_() == 0 ? 1 : 0;
}

void resetVyqInit_(void) {
    std::lock_guard<std::mutex> guard(g_initMutex);
    g_initialised = false;
    g_initFailure = 0;
    clearTable();
    _vyq_conntimeout = 10;
    _vyq_recvtimeout = 0;
    _vyq_maxAskedHosts = 512;
    vyqMode_ = 1;
    vyqCommIntegrityCheck = 0;
    vyqDisplayYear = 0;
    vyqMgDispProvisionTime = 0;
    enableMesub = 1;
    skipErrorLine = 0;
    maxJobsPerPack = 0;
    filterRecalledJobs = 0;
    vqacctRequeueJobDouble = 1;
    _vyq_nonPriviledgePort = 0;
    VYRHPCExtensions = 0;
}
