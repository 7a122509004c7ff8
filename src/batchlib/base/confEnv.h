#pragma once

// The configuration environment of the batch client library: vyr.conf (and
// uxt.conf while the orchestration layer is in use), the sudoers file and the
// process environment, read into tables of name and value rows. The library
// reads its own table genParams_ by row index afterwards.

// One row of a parameter table: a name and an owned value (null when unset).
// A table ends with a row whose name is null.
struct paramRow {
    const char* paramName;
    char* paramValue;
};

// The rows of genParams_, in their fixed order.
// clang-format off
#define VY_GEN_PARAM_ROWS(X) \
    X(VYR_CONFDIR) X(VYR_SERVERDIR) X(VYR_LIM_DEBUG) X(VYR_RES_DEBUG) \
    X(VYR_STRIP_DOMAIN) X(VYR_LIM_PORT) X(VYR_RES_PORT) X(VYR_LOG_MASK) \
    X(VYR_SERVER_HOSTS) X(VYR_AFS_CELLNAME) X(VYR_KRB_SERVICE) X(VYR_KRB_SRVTAB_FILE) \
    X(VYR_AUTH) X(VYR_USE_HOSTEQUIV) X(VYR_ID_PORT) X(VYR_DCE_KEYFILE) \
    X(VYR_DCE_PRINCIPAL) X(VYR_RES_TIMEOUT) X(VYR_API_CONNTIMEOUT) X(VYR_API_RECVTIMEOUT) \
    X(VYR_AM_OPTIONS) X(VYR_TMPDIR) X(VYR_LOGDIR) X(VYR_CLUSTER_ID) \
    X(VYR_DB_HOST) X(VYR_EVENT_RECEIVER) X(VYR_EVENT_PROGRAM) X(VYR_SECUREDIR) \
    X(VYR_DHCP_ENV) X(VYR_SYMBOLIC_LINK) X(VYR_MASTER_LIST) X(VYR_MLS_LOG) \
    X(VYR_ULDB_DOMAIN) X(VYR_ENABLE_CSA) X(VYR_INTERACTIVE_STDERR) X(VYR_USER_DOMAIN) \
    X(VYR_LOG_MASK_WIN) X(VYR_USE_PWM) X(VYR_PYD_NON_PRIVILEGED_PORTS) X(VYR_GET_CONF) \
    X(VYR_GETCONF_MAX) X(VYR_SECURE_COMM) X(VYR_DEBUG_LIM) X(VYR_TIME_LIM) \
    X(VYR_RSH) X(VYR_STRICT_CHECKING) X(VYR_PYD_ALLOW_ADDRESS_MAPPING) X(VYR_HOST_NET_FILTER) \
    X(VYR_DT_CLUSTER_WINDOW) X(VYR_DT_CLUSTER_EVALUATE_INTERVAL) X(VYR_NON_PRIVILEGED_PORTS) X(VYR_USE_PWD_WIN) \
    X(VYR_LOGDIR_USE_WIN_REG) X(VYR_SLURM_TMPDIR) X(VYR_HOST_CACHE_DISABLE) X(VYR_SHIFT_JIS_INPUT) \
    X(UXT_CONFDIR) X(UXT_SERVERDIR) X(UXT_LIM_DEBUG) X(UXT_STRIP_DOMAIN) \
    X(UXT_LIM_PORT) X(UXT_LOG_MASK) X(UXT_MASTER_LIST) X(UXT_LIM_CONNTIMEOUT) \
    X(UXT_LIM_RECVTIMEOUT) X(UXT_TMPDIR) X(UXT_LOGDIR) X(UXT_CLUSTER_ID) \
    X(UXT_GET_CONF) X(UXT_GETCONF_MAX) X(UXT_DEBUG_LIM) X(UXT_TIME_LIM) \
    X(UXT_PREFERRED_IP_MASK) X(UXT_VYR_CONFDIR) X(UXT_VYR_ENVDIR) X(UXT_HOST_CACHE_DISABLE) \
    X(UXT_RSH) X(VYR_DUALSTACK_PREFER_IPV6) X(VYR_HOST_CACHE_PTTL) X(VYR_HOST_CACHE_NTTL) \
    X(UXT_DUALSTACK_PREFER_IPV6) X(UXT_HOST_CACHE_PTTL) X(UXT_HOST_CACHE_NTTL) X(VYR_LINUX_LEGACY_ACCT) \
    X(UXT_DHCP_ENV) X(UXT_ENABLE_SUPPORT_IPV6) X(VYR_ENABLE_SUPPORT_IPV6) X(VYR_DT_CLUSTER_DISPATCH_WINDOW_ENH) \
    X(VYR_UXT_ENVDIR) X(VYR_UNIT_FOR_LIMITS) X(SIMU_LARGE_MEMINFO_FILE) X(SIMU_LARGE_PIMINFO_MULTIPLIED_BY) \
    X(VYR_GETPASSWD_RETRY_COUNT) X(UXT_LOGDIR_USE_WIN_REG) X(VYR_LOAD_USER_PROFILE) X(VYR_IO_TIMEOUT) \
    X(VYR_LIM_API_NTRIES) X(UXT_SIMPLIFIED_WEM) X(VYR_NIOS_PORT_RANGE) X(UXT_PREDEFINED_RESOURCES) \
    X(VYR_ENABLE_UXT) X(VYR_STRICT_RESREQ) X(UXT_EXEC_PASSWORD_CIPHER) X(VYR_EXEC_PASSWORD_CIPHER) \
    X(UXT_ENABLE_AUTO_DAEMON_SHUTDOWN) X(DAEMON_SHUTDOWN_DELAY) X(VYR_CRAY_PS_CLIENT) X(UXT_LOGFILE_OWNER) \
    X(VYR_LOGFILE_OWNER) X(UXT_TMPDIR_USE_WIN_REG) X(VYR_TMPDIR_USE_WIN_REG) X(VYR_SIMULATION) \
    X(VYR_JOB_PROC_CHKINTERVAL) X(VYR_SIMU_DISABLE_AUTODNS) X(VYQ_UPPERCASE_DOMAIN_NAME) X(VYR_SAVE_OLD_FORMAT_PASSWD) \
    X(VYR_PASSWD_DIR) X(VYR_REMOTE_COPY_CMD) X(VYR_PIM_LINUX_ENHANCE) X(VYR_WINDOWS_HOST_TYPES) \
    X(VYR_PIM_REDHAT_LINUX_ENHANCE) X(VYR_REG_HOSTCACHE) X(VYQ_SHAREDIR) X(VYR_NON_SHARED_SERVERS) \
    X(VYR_MG_CONFDIR) X(VYR_KORVANE_INSTALL_DIR) X(VYR_MG_TIMEOUT) X(VYR_PROCESS_TRACKING) \
    X(VYR_LINUX_CGROUP_ACCT) X(VYR_WIN_USE_THREAD_TOKEN) X(VYR_GETPWNAM_RETRY) X(VYQ_RESOURCE_ENFORCE) \
    X(VYQ_FANOUT_TIMEOUT_PER_LAYER) X(UXT_WORKDIR) X(VYQ_CGROUP_MEM_INCLUDE_CACHE) X(VYQ_CGROUP_MEMSWAP_USAGE) \
    X(VYR_PYD_TCP_KEEPALIVE) X(VYR_REG_FLOAT_HOSTS) X(VYR_ENABLE_TMP_UNIT) X(VYR_CALL_LIM_WITH_TCP) \
    X(VYR_DNS_CACHE_FLUSH_INTERVAL) X(VYR_DNS_CACHE) X(VYR_UDP_PORT_RANGE)
// clang-format on

// GP_<name> is the index of a row of genParams_.
#define VY_GEN_PARAM_INDEX(name) GP_##name,
enum genParamIndex { VY_GEN_PARAM_ROWS(VY_GEN_PARAM_INDEX) GEN_PARAM_COUNT };
#undef VY_GEN_PARAM_INDEX

// The library's own table (GEN_PARAM_COUNT rows and the end row) and the
// privileged table filled only from the sudoers file.
extern struct paramRow genParams_[];
// The base parameters of the remote execution client, a caller table for
// initenv_: VYQ_KRB_TGT_FWD and VYQ_KRB_LIB_PATH, by these indexes.
enum vyrbaseParamIndex { VB_VYQ_KRB_TGT_FWD, VB_VYQ_KRB_LIB_PATH, VB_PARAM_COUNT };
extern struct paramRow vyrbaseParams_[];
enum sudoParamIndex {
    SP_VYR_STARTUP_USERS,
    SP_VYR_STARTUP_PATH,
    SP_VYQ_PRE_POST_EXEC_USER,
    SP_VYR_EEXEC_USER,
    SP_VYR_EAUTH_USER,
    SP_VYR_EAUTH_KEY,
    SP_VYR_LOAD_PLUGINS,
    SP_VYQ_PRE_POST_EXEC_LABEL,
    SP_UXT_STARTUP_USERS,
    SP_UXT_STARTUP_PATH,
    SP_VYR_AUDIT_ENABLE,
    SP_VYR_AUDIT_DIR,
    SP_VYR_UXT_ADMIN_USER,
    SP_VYR_UXT_ADMIN_PASSWD,
    SP_UXT_STARTUP_ALTERNATE_PATHS,
    SUDO_PARAM_COUNT
};
extern struct paramRow sudoParams_[];
// The UXT_ keys that vyr.conf may give, ended by a null.
extern const char* const vyr_uxt_params[];

// 1 while the orchestration layer is in use (cleared by VYR_ENABLE_UXT=n);
// masterUxtEnabled likewise for the configuration the master serves.
extern int uxtEnabled;
extern int masterUxtEnabled;
// The line of the first bad line of the last file read (0: none).
extern int errLineNum_;
// The system error of the last failed open of vyr.conf.
extern int errOfOpenVyrConf;
// The path of the configuration file that could not be opened.
extern char confFullPath[256];
extern int getlimconfTries;
extern char* vyTmpDir_;
extern char* stripDomains_;

// Reads the whole environment on the first successful call (vyr.conf,
// uxt.conf, the sudoers file, the environment, the master's configuration),
// only the caller's table on later calls. The caller's rows must come unset;
// the caller frees the values. 0, or -1 with vyerrno: 3 a row was set, 24 no
// vyr.conf, 25 or 68 the first bad line (the good lines are applied all the
// same), 25 VYR_CONFDIR or VYR_SERVERDIR missing, 113-115 uxt.conf, 23 memory.
int initenv_(struct paramRow* table, const char* dir);
int readConfEnv_(struct paramRow* first, struct paramRow* second, const char* dirOrPath);
int readVyrConfParams_(struct paramRow* table, const char* dir);
int readlimconfenv(struct paramRow* first, struct paramRow* second);
int readConfFile_(struct paramRow* first, struct paramRow* second, const char* path,
                  const char* skipPrefix);
// Splits one line; key and value live in per-thread buffers until the next call.
int parseConfLine_(const char* line, char** key, char** value);
int applyEnvOverrides_(struct paramRow* table);
int findVyrConfPath_(const char* dir, char** path);
int findUxtConfPath_(const char* dir, char** path);
int paramInTable_(const char* name, const struct paramRow* table);
int setParamInTable_(const char* name, const char* value, struct paramRow* table);
int setParam_(const char* name, const char* value, struct paramRow* table);
int copyParamValue_(char** first, char** second);
int getConfFromLim_(void);
const char* getTmpDir_(void);
int isUxtDaemonMode_(void);
void setUxtDaemonMode_(void);
void clearUxtDaemonMode_(void);
void setConfFromLimAllowed_(int flag);
void setSkipNameCacheConf_(int flag);
int getSkipNameCacheConf_(void);
// The log callback handed to the name cache: the line goes to vy_syslog; a
// null format logs nothing.
void nameCacheLog_(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The folder of the two sudoers files ("/etc"); tests point it elsewhere.
void setSudoersDir_(const char* dir);
// Forgets everything initenv_ read and found, so that tests can read another
// configuration in the same process.
void resetConfEnv_(void);
