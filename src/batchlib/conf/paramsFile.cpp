// The reader of the batch parameters file: its Parameters sections into one
// parameter record.
#include "batchlib/conf/paramsFile.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/paramFamilies.h"
#include "batchlib/conf/paramRules.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/valueChecks.h"

namespace {

// Turns the Parameters sections of a configuration into one parameterInfo record. vyq_readparam
// drops the previous record, walks the sections and hands the matching ones to do_Param. That
// collects the raw texts in a fresh keyword table, runs the rule of each row that has a value, and
// then checks stored values against each other. Rules write through a ParamCtx and can use the
// helpers here to look up, convert, copy and refuse values. vyqerrno carries the outcome: 98 for
// refused or adjusted input, 55 for lack of memory inside a section, which vyq_readparam turns
// into 97. Result and hooks are shared static state, so reads must not overlap.
struct KeywordEntry {
    const char* key;
    ParamRule rule;  // null: the keyword is known and its value not used yet
};

// The order of the rows is the order in which values are processed: a rule
// may look at what rows before it stored.
const KeywordEntry kKeywords[] = {
    {"VYQ_MANAGER", textRule},
    {"DEFAULT_QUEUE", textRule},
    {"DEFAULT_HOST_SPEC", textRule},
    {"DEFAULT_PROJECT", textRule},
    {"JOB_ACCEPT_INTERVAL", scheduleRule},
    {"PG_SUSP_IT", ownIntRule},
    {"VQM_SLEEP_TIME", sharedIntRule},
    {"CLEAN_PERIOD", sharedIntRule},
    {"MAX_RETRY", sharedIntRule},
    {"VQH_SLEEP_TIME", sharedIntRule},
    {"MAX_JOB_NUM", sharedIntRule},
    {"RETRY_INTERVAL", sharedIntRule},
    {"MAX_VQH_FAIL", sharedIntRule},
    {"HIST_HOURS", histHoursRule},
    {"PREEM_PERIOD", sharedIntRule},
    {"NQS_QUEUES_FLAGS", sharedIntRule},
    {"NQS_REQUESTS_FLAGS", sharedIntRule},
    {"MAX_PREEXEC_RETRY", sharedIntRule},
    {"VYQ_ENABLE_PJS", sharedIntRule},
    {"RUN_TIME_FACTOR", factorRule},
    {"WAIT_TIME_FACTOR", factorRule},
    {"RUN_JOB_FACTOR", factorRule},
    {"EEVENT_CHK_INTVL", sharedIntRule},
    {"RUSAGE_UPDATE_RATE", sharedIntRule},
    {"RUSAGE_UPDATE_PERCENT", sharedIntRule},
    {"COND_CHECK_TIME", sharedIntRule},
    {"MAX_VQH_CONNS", sharedIntRule},
    {"EVENT_WATCH_TIME", sharedIntRule},
    {"MAX_SCHED_STAY", sharedIntRule},
    {"FRESH_PERIOD", sharedIntRule},
    {"RSCHED_INTERVAL", sharedIntRule},
    {"PREEMPT_FOR", scheduleRule},
    {"CPU_TIME_FACTOR", factorRule},
    {"FY_START", sharedIntRule},
    {"MAX_JOB_ARRAY_SIZE", sharedIntRule},
    {"EXCEPT_REPLAY_PERIOD", sharedIntRule},
    {"DISABLE_UACCT_MAP", switchRule},
    {"JOB_TERMINATE_INTERVAL", sharedIntRule},
    {"ENFORCE_FAIRSHARE_PROJ", switchRule},
    {"JOB_RUN_TIMES", sharedIntRule},
    {"DB_DEFAULT_INTVAL", sharedIntRule},
    {"DB_HJOB_COUNT_INTVAL", sharedIntRule},
    {"DB_QJOB_COUNT_INTVAL", sharedIntRule},
    {"DB_UJOB_COUNT_INTVAL", sharedIntRule},
    {"DB_JOB_RES_USAGE_INTVAL", sharedIntRule},
    {"DB_LOAD_INTVAL", sharedIntRule},
    {"DB_JOB_INFO_INTVAL", sharedIntRule},
    {"JOB_DEP_LAST_SUB", sharedIntRule},
    {"DB_SELECT_LOAD", scheduleRule},
    {"CHECK_PROJECT_UGRPMEMBERSHIP", switchRule},
    {"JOB_SYN_JGRP", sharedIntRule},
    {"JOB_SPOOL_DIR", textRule},
    {"MAX_USER_PRIORITY", sharedIntRule},
    {"JOB_PRIORITY_OVER_TIME", scheduleRule},
    {"ENABLE_AUTOADJUST", textRule},
    {"AUTOADJUST_AT_NUM_PEND", textRule},
    {"AUTOADJUST_AT_PERCENT", textRule},
    {"SHARED_RESOURCE_UPDATE_FACTOR", ownIntRule},
    {"JOB_ATTA_DIR", textRule},
    {"MAX_JOB_MSG_NUM", sharedIntRule},
    {"MAX_JOB_ATTA_SIZE", sharedIntRule},
    {"SCHE_RAW_LOAD", switchRule},
    {"VQM_REFRESH_TIME", scheduleRule},
    {"PYD_RUSAGE_UPDATE_INTERVAL", sharedIntRule},
    {"PRE_EXEC_DELAY", sharedIntRule},
    {"SYSTEM_MAPPING_ACCOUNT", textRule},
    {"EVENT_UPDATE_INTERVAL", ownIntRule},
    {"SLOT_RESOURCE_RESERVE", switchRule},
    {"COMMITTED_RUN_TIME_FACTOR", factorRule},
    {"ENABLE_HIST_RUN_TIME", switchRule},
    {"PREEMPTABLE_RESOURCES", textRule},
    {"MAX_JOBID", maxJobIdRule},
    {"MAX_ACCT_ARCHIVE_FILE", ownIntRule},
    {"ACCT_ARCHIVE_SIZE", ownIntRule},
    {"ACCT_ARCHIVE_AGE", ownIntRule},
    {"PREEMPTION_WAIT_TIME", ownIntRule},
    {"PYD_RECLAIM_DELAY", sharedIntRule},
    {"RESOURCE_RESERVE_PER_SLOT", switchRule},
    {"CHUNK_JOB_DURATION", sharedIntRule},
    {"JOB_SCHEDULING_INTERVAL", scheduleRule},
    {"PEND_REASON_UPDATE_INTERVAL", eventRule},
    {"PEND_REASON_MAX_JOBS", eventRule},
    {"ENABLE_USER_RESUME", switchRule},
    {"USER_ADVANCE_RESERVATION", textRule},
    {"PYD_PENDING_REASON_UPDATE_INTERVAL", eventRule},
    {"PYD_PENDING_REASON_PKG_SIZE", eventRule},
    {"PEND_REASON_UPDATEALL_INTERVAL", eventRule},
    {"NO_PREEMPT_RUN_TIME", noPreemptTimeRule},
    {"NO_PREEMPT_FINISH_TIME", noPreemptTimeRule},
    {"ACCT_ARCHIVE_TIME", scheduleRule},
    {"NQS_UPDATE_INTERVAL", impossibleCaseRule},
    {"ABS_RUNLIMIT", switchRule},
    {"JOB_EXIT_RATE_DURATION", ownIntRule},
    {"EADMIN_TRIGGER_DURATION", ownIntRule},
    {"MAX_JOBINFO_QUERY_PERIOD", ownIntRule},
    {"SUB_TRY_INTERVAL", ownIntRule},
    {"MAX_PEND_JOBS", ownIntRule},
    {"MAX_CONCURRENT_JOB_QUERY", ownIntRule},
    {"MIN_SWITCH_PERIOD", ownIntRule},
    {"CONDENSE_PENDING_REASONS", eventRule},
    {"PARALLEL_SCHED_BY_SLOT", switchRule},
    {"JOB_POSITION_CONTROL_BY_ADMIN", switchRule},
    {"DETECT_IDLE_JOB_AFTER", ownIntRule},
    {"USE_SYMBOLIC_JOB_PRIORITY", switchRule},
    {"JOB_PRIORITY_MAPPING_ROUNDING", switchRule},
    {"JOB_PRIORITY_MAPPING", textRule},
    {"MAX_INFO_DIRS", ownIntRule},
    {"VQM_QUERY_CPUS", scheduleRule},
    {"DEFAULT_APPLICATION", textRule},
    {"ENABLE_EVENT_STREAM", switchRule},
    {"EVENT_STREAM_FILE", eventRule},
    {"MAX_EVENT_STREAM_SIZE", eventRule},
    {"VYQ_SYNC_HOST_STAT_LIM", switchRule},
    {"ENABLE_DEFAULT_UXT_SLA", textRule},
    {"SLA_TIMER", ownIntRule},
    {"VQM_UXT_TIME2LIVE", ownIntRule},
    {"VQM_UXT_READ_TIMEOUT", ownIntRule},
    {"VQM_UXT_CONNECT_TIMEOUT", ownIntRule},
    {"VYQ_CLEAN_PDONE_TIMEOUT", cleanPDoneTimeoutRule},
    {"VQM_USE_UXT_MXJ", switchRule},
    {"VQM_UXT_RECLAIM_BY_QUEUE", switchRule},
    {"DEFAULT_SLA_VELOCITY", ownIntRule},
    {"MAX_JOB_NAME_DEP", sharedIntRule},
    {"GLOBAL_EXIT_RATE", globalExitRateRule},
    {"ENABLE_EXIT_RATE_PER_SLOT", switchRule},
    {"EXIT_RATE_TYPE", scheduleRule},
    {"SCHED_METRIC_ENABLE", switchRule},
    {"SCHED_METRIC_SAMPLE_PERIOD", eventRule},
    {"NEWJOB_REFRESH", switchRule},
    {"DEFAULT_JOBGROUP", textRule},
    {"TESKER_UPDATE_SUMMARY_INTERVAL", ownIntRule},
    {"TESKER_UPDATE_SUMMARY_BY_TASK", ownIntRule},
    {"TESKER_REQUEUE_LIMIT", ownIntRule},
    {"TESKER_MAX_TASKS", ownIntRule},
    {"TESKER_MAX_RUNTIME", ownIntRule},
    {"TESKER_ACCT_DIR", textRule},
    {"PREEMPT_JOBTYPE", scheduleRule},
    {"JOB_RUNLIMIT_RATIO", ownIntRule},
    {"JOB_INCLUDE_POSTPROC", switchRule},
    {"JOB_POSTPROC_TIMEOUT", ownIntRule},
    {"TESKER_RETRY_LIMIT", ownIntRule},
    {"JOB_GROUP_CLEAN", textRule},
    {"MAX_JOB_PREEMPT", ownIntRule},
    {"MAX_JOB_REQUEUE", ownIntRule},
    {"SLOT_RESERVE_JLU_QLIMIT", switchRule},
    {"THRESHOLD_JOBS_DISPATCHED_PER_SESSION", ownIntRule},
    {"EXPIRED_TIME", expiredTimeRule},
    {"USE_SUSP_SLOTS", switchRule},
    {"MAX_EVENT_STREAM_FILE_NUMBER", eventRule},
    {"PRIVILEGED_USER_FORCE_VQKILL", switchRule},
    {"TESKER_MAX_RUNLIMIT", ownIntRule},
    {"REMOTE_MAX_PREEXEC_RETRY", sharedIntRule},
    {"LOCAL_MAX_PREEXEC_RETRY", sharedIntRule},
    {"ENABLE_HOST_INTERSECTION", switchRule},
    {"ENFORCE_ONE_UG_LIMITS", switchRule},
    {"LOG_RUNTIME_EST_EXCEEDED", switchRule},
    {"COMPUTE_UNIT_TYPES", computeUnitTypesRule},
    {"FAIRSHARE_ADJUSTMENT_FACTOR", factorRule},
    {"PYD_PLUGIN_SCHEDULE_ENHANCE", scheduleRule},
    {"PYD_PLUGIN_UPDATE_INTERVAL", ownIntRule},
    {"SIM_CPU_FACTOR", switchRule},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", switchRule},
    {"PREEXEC_EXCLUDE_EXIT_VALUES", textRule},
    {"RUN_TIME_DECAY", switchRule},
    {"ADVRSV_USER_LIMIT", ownIntRule},
    {"NO_PREEMPT_INTERVAL", ownIntRule},
    {"MAX_TOTAL_TIME_PREEMPT", ownIntRule},
    {"STRICT_UG_CONTROL", switchRule},
    {"DEFAULT_USER_GROUP", textRule},
    {"ENFORCE_UG_TREE", switchRule},
    {"PREEXEC_EXCLUDE_HOST_EXIT_VALUES", textRule},
    {"MOCK_PARAM_A", impossibleCaseRule},
    {"MOCK_PARAM_B", impossibleCaseRule},
    {"MOCK_PARAM_C", impossibleCaseRule},
    {"PREEMPT_DELAY", ownIntRule},
    {"JOB_PREPROC_TIMEOUT", ownIntRule},
    {"ALLOW_EVENT_TYPE", eventRule},
    {"RUNTIME_LOG_INTERVAL", eventRule},
    {"GROUP_PEND_JOBS_BY", eventRule},
    {"PENDING_REASONS_EXCLUDE", eventRule},
    {"PENDING_TIME_RANKING", eventRule},
    {"INCLUDE_DETAIL_REASONS", eventRule},
    {"PENDING_REASONS_TMP_DIR", eventRule},
    {"REMOVE_HUNG_JOBS_FOR", textRule},
    {"XL_RES_RATIO", scheduleRule},
    {"XL_RES_UPDATE_INTERVAL", ownIntRule},
    {"DEP_JOBS_EVAL", ownIntRule},
    {"FWD_PEND_JOB_FACTOR", factorRule},
    {"SCHEDULER_THREADS", ownIntRule},
    {"VQJOBS_RES_REQ_DISPLAY", textRule},
    {"JOB_SWITCH2_EVENT", textRule},
    {"ENABLE_DIAGNOSE", eventRule},
    {"DIAGNOSE_LOGDIR", eventRule},
    {"PYD_RESOURCE_MATCHING_CRITERIA", textRule},
    {"EGROUP_UPDATE_INTERVAL", ownIntRule},
    {"SCHED_PER_JOB_SORT", switchRule},
    {"DEFAULT_JOB_CWD", textRule},
    {"JOB_CWD_TTL", jobCwdTtlRule},
    {"MG_PERMIT_ALTERNATIVE_RESREQ", mgYesNoRule},
    {"MG_JOB_DISPATCH_RETRY_NUM", mgCountRule},
    {"MG_JOBVM_RESTORE_DELAY_TIME", mgCountRule},
    {"MG_VM_MEMSIZE_STEP", mgHookRule},
    {"MG_VMJOB_MEM_REQ", mgHookRule},
    {"EVALUATE_JOB_DEPENDENCY", ownIntRule},
    {"DEFAULT_JOB_OUTDIR", textRule},
    {"VQSWITCH_MODIFY_RUSAGE", switchRule},
    {"RESIZABLE_JOBS", switchRule},
    {"UXT_SLOTBASED_VELOCITY_SLA", switchRule},
    {"RELEASE_MEM_FOR_SUSP_JOBS", switchRule},
    {"STRIPING_WITH_MINIMUM_NETWORK", switchRule},
    {"MAX_PROTOCOL_INSTANCES", ownIntRule},
    {"JOB_DISTRIBUTE_ON_HOST", textRule},
    {"DEFAULT_RESREQ_ORDER", textRule},
    {"MG_TIMEOUT_WAITING_VQH_START", mgCountRule},
    {"MAX_CONCURRENT_QUERY", ownIntRule},
    {"CLEAN_PERIOD_DONE", sharedIntRule},
    {"POWER_SUSPEND_TIMEOUT", powerIntRule},
    {"POWER_STATUS_LOG_MAX", powerIntRule},
    {"POWER_ON_WAIT", powerIntRule},
    {"POWER_SUSPEND_CMD", powerCmdRule},
    {"POWER_RESUME_CMD", powerCmdRule},
    {"POWER_RESET_CMD", powerCmdRule},
    {"SECURE_JOB_INFO_LEVEL", scheduleRule},
    {"ENABLE_JOB_INFO_BY_ADMIN_ROLE", scheduleRule},
    {"SECURE_INFODIR_USER_ACCESS", switchRule},
    {"MAX_JOB_PREEMPT_RESET", switchRule},
    {"PERFORMANCE_THRESHOLD_FILE", textRule},
    {"IGNORE_HOSTNAME_CHECK", switchRule},
    {"ORPHAN_JOB_TERM_GRACE_PERIOD", ownIntRule},
    {"RESOURCE_RESERVE_PER_TASK", switchRule},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", textRule},
    {"TOVOR_UPDATE_SUMMARY_INTERVAL", ownIntRule},
    {"MG_HOST_DEFRAG_MAX_CONCURRENT_NUM_JOBS", mgDefragJobsRule},
    {"MG_HOST_DEFRAG_ACCT_DISABLE", mgYesNoRule},
    {"CU_INTERACTION_WITH_HOST_PREF", cuHostPrefRule},
    {"ADAPTIVE_CHUNKING", switchRule},
    {"ESTIMATOR_MAX_TIME_PREDICTION", plannerRule},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", plannerRule},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", plannerRule},
    {"ESTIMATOR_REPORT_INTERVAL", plannerRule},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", plannerRule},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", plannerRule},
    {"ESTIMATOR_SIM_START_INTERVAL", plannerRule},
    {"TRACK_ELIGIBLE_PENDINFO", switchRule},
    {"ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL", eventRule},
    {"ESTIMATOR_MAX_RUNTIME_PREDICTION", plannerRule},
    {"ESTIMATOR_CPUS", scheduleRule},
    {"JOB_INFO_MEMORY_CACHE_SIZE", eventRule},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", eventRule},
    {"RELAX_JOB_DISPATCH_ORDER", scheduleRule},
    {"RESIZABLE_JOBS_CMPND_RESREQ", textRule},
    {"PYD_SORT_BY_SUBMIT_TIME", switchRule},
    {"JOB_ARRAY_EVENTS_COMBINE", switchRule},
    {"MAX_JOB_RESERVED", ownIntRule},
    {"EVALUATE_JOB_DEPENDENCY_TIMEOUT", scheduleRule},
    {"DEFAULT_VQWAIT_TIMEOUT", ownIntRule},
    {"EVALUATE_WAIT_CONDITION_TIMEOUT", scheduleRule},
    {"MAX_PEND_SLOTS", ownIntRule},
    {"LOG_JOB_SIGNAL_FOR_HOST_UNAVAIL", switchRule},
    {"DISABLE_STREAM_METRIC_LOG", switchRule},
    {"VQCONF_DUPLICATE_UNIX_UG", switchRule},
    {"FWD_JOB_FACTOR", factorRule},
    {"EADMIN_TRIGGER_INTERVAL", ownIntRule},
    {"PERSIST_LIVE_CONFIG", switchRule},
    {"ALLOCATION_PLANNER", plannerRule},
    {"PLAN", plannerRule},
    {"ESTIMATED_RUNTIME", plannerRule},
    {"RC_MAX_REQUESTS", ownIntRule},
};

// Taken from the array itself, so adding a row needs no second edit. do_Param relies on row i of a
// keyword table and kKeywords[i] being the same keyword.
constexpr int kNumKeywords = sizeof kKeywords / sizeof kKeywords[0];

// Allocated once and reused: the pointer vyq_readparam hands out stays the same from read to read
// while the record inside is replaced. Callers must not free it.
paramReadResult* result = nullptr;

// The four hooks are null until a setter stores one. They outlive a read, since vyq_readparam does
// not reset them.
mgVmMemsizeStepFunc mgVmMemsizeStepHook = nullptr;
mgVmJobMemReqFunc mgVmJobMemReqHook = nullptr;
mgConfFileNameFunc mgConfFileNameHook = nullptr;
mgEnabledFunc mgEnabledHook = nullptr;

// The texts go first, because the pointers to them live in the struct that is freed next.
void freeRecord(parameterInfo* param) {
    freeParameterRecordTexts(param);
    free(param);
}

// Setting the pointer to null makes the text count as absent in the later tests of crossCheck and
// makes a second clearing harmless.
void clearText(char** text) {
    free(*text);
    *text = nullptr;
}

// A fresh table for one section: values never leak from one section into
// the next.
keywordRow* newKeywordTable() {
    // One row more than there are keywords: calloc leaves its key null, which marks the end for
    // functions that receive the table without a count, such as keywordIndex_.
    auto* table = static_cast<keywordRow*>(calloc(kNumKeywords + 1, sizeof(keywordRow)));
    if (table == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>((kNumKeywords + 1) * sizeof(keywordRow)));
        vyqerrno = 55;
        return nullptr;
    }
    for (int i = 0; i < kNumKeywords; ++i) {
        // The key is borrowed from the static rows and must not be freed with the table.
        table[i].key = kKeywords[i].key;
        table[i].position = -1;
    }
    return table;
}

void freeKeywordTable(keywordRow* table) {
    // The values hang from the rows, so they are released while the rows still exist.
    freeKeyValues_(table);
    free(table);
}

// Runs after the rules because it compares fields that different rows fill. A conflict does not
// fail the section: the dependent setting is switched off, vyqerrno becomes 98 and do_Param still
// returns true. The record is shared by all sections but checked at the end of each completed one,
// so a suspend command alone in the first section is cleared before a second section could supply
// the resume command.
void crossCheck(parameterInfo* p, const char* fileName) {
    // True when exactly one of the two commands is present; both or neither pass.
    if ((p->powerSuspendCmd == nullptr) != (p->powerResumeCmd == nullptr)) {
        bool suspendGiven = p->powerSuspendCmd != nullptr;
        vy_syslog(LOG_ERR,
                  "%s: File%s in section Parameters : %s must be set when %s is defined in "
                  "vyq.params: ZID power control feature disabled",
                  "do_Param", fileName, suspendGiven ? "POWER_RESUME_CMD" : "POWER_SUSPEND_CMD",
                  suspendGiven ? "POWER_SUSPEND_CMD" : "POWER_RESUME_CMD");
        // All three are cleared, so the reset test below finds nothing and the same mistake is not
        // logged twice.
        clearText(&p->powerSuspendCmd);
        clearText(&p->powerResumeCmd);
        clearText(&p->powerResetCmd);
        vyqerrno = 98;
    }
    if (p->powerResetCmd != nullptr && p->powerSuspendCmd == nullptr &&
        p->powerResumeCmd == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File%s in section Parameters : POWER_RESET_CMD cannot be defined without "
                  "POWER_SUSPEND_CMD and POWER_RESUME_CMD configuration in vyq.params; ignored "
                  "POWER_RESET_CMD",
                  "do_Param", fileName);
        clearText(&p->powerResetCmd);
        vyqerrno = 98;
    }
    // Fires only while both over-time numbers are positive. The -1 stored below therefore also
    // keeps the check at the end of a later section from reporting the same setting again.
    if (p->maxUserPriority < 1 && p->jobPriorityOverTimeValue > 0 &&
        p->jobPriorityOverTimeMinutes > 0) {
        vy_syslog(LOG_ERR,
                  "%s: File%s in section Parameters : MAX_USER_PRIORITY should be defined first so "
                  "that JOB_PRIORITY_OVER_TIME can be used: job priority control disabled",
                  "do_Param", fileName);
        p->jobPriorityOverTimeValue = -1;
        p->jobPriorityOverTimeMinutes = -1;
        vyqerrno = 98;
    }
    // paramFactorValue never delivers 2147483648 or more, so a field this large holds no usable
    // factor and takes over the run job factor. Doing it here rather than in a rule means
    // RUN_JOB_FACTOR of this section is already settled, whatever the row order.
    if (p->fwdPendJobFactor >= 2147483648.0f) {
        p->fwdPendJobFactor = p->runJobFactor;
    }
    // The switch comes from genParams_, so those parameters have to be loaded before this read.
    // Without it the thread count falls back to 0.
    if (p->schedulerThreads > 0 && !isNewParserEnabled()) {
        vy_syslog(LOG_WARNING,
                  "%s: SCHEDULER_THREADS must be used together with VYR_STRICT_RESREQ parameter.",
                  fileName);
        p->schedulerThreads = 0;
        vyqerrno = 98;
    }
}

// One Parameters section; true when it was read to its end.
bool do_Param(confHandle* conf, const char* fileName, int* lineNum, parameterInfo* param) {
    keywordRow* table = newKeywordTable();
    if (table == nullptr) {
        return false;
    }
    // The first line after the begin line settles three questions in turn: does the file stop
    // here, is the section empty, and is it written as key = value lines.
    char* line = getNextLine_conf(conf, lineNum, 1);
    if (line != nullptr && (logclass & LC_EXEC)) {
        vy_syslog(LOG_DEBUG, "%s: the linep is %s, and %d \n", "do_Param", line,
                  static_cast<int>(strlen(line)));
    }
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", "do_Param", fileName, *lineNum);
        vyqerrno = 98;
        freeKeywordTable(table);
        return false;
    }
    // Has to come before the search for '=': an end line contains none and would otherwise be
    // reported as a vertical section.
    if (isSectionEnd_(line, fileName, lineNum, "parameters")) {
        vy_syslog(LOG_WARNING, "%s: File %s at line %d: Empty %s section", "do_Param", fileName,
                  *lineNum, "parameters");
        vyqerrno = 98;
        freeKeywordTable(table);
        return false;
    }
    // Only this first line decides the layout. "MAX_RETRY = 5" goes on; a heading line of bare
    // keywords does not, and the rest of the section is skipped so that the caller's search for
    // the next begin line starts behind it.
    if (dbcsStrchr_(line, '=') == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Vertical parameters section is not implemented yet; "
                  "use horizontal format; ignoring section",
                  "do_Param", fileName, *lineNum);
        vyqerrno = 98;
        doSkipSection_conf(conf, lineNum, fileName, "parameters");
        freeKeywordTable(table);
        return false;
    }
    // The line already taken from the file is passed along, or its keyword would be lost. On a
    // negative result no rule has run yet, so the record is unchanged by this section.
    if (readHvalues_conf(table, line, conf, lineNum, 0, "parameters") < 0) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d: Incorrect section; ignored", "do_Param",
                  fileName, *lineNum);
        vyqerrno = 98;
        freeKeywordTable(table);
        return false;
    }
    // The line number is copied after the values were read, so messages from rules give the place
    // where reading of the section stopped, not the line of the keyword. Key, value and index are
    // filled in for each row below.
    ParamCtx ctx{param, fileName, *lineNum, table, nullptr, nullptr, 0, false, false};
    for (int i = 0; i < kNumKeywords; ++i) {
        // A keyword that is missing or has an empty value runs no rule, so its field keeps what
        // the initialisation or an earlier section put there.
        if (table[i].val == nullptr || table[i].val[0] == '\0' || kKeywords[i].rule == nullptr) {
            continue;
        }
        ctx.key = table[i].key;
        ctx.value = table[i].val;
        ctx.index = i;
        kKeywords[i].rule(&ctx);
        // Rules return nothing and report through these flags, which are looked at after every
        // rule. Setting 55 here is what makes vyq_readparam give up the whole read.
        if (ctx.noMemory) {
            vyqerrno = 55;
            freeKeywordTable(table);
            return false;
        }
        // Stops this section only: the remaining rows and crossCheck are skipped, and the section
        // does not count as read. The caller goes on to the next one.
        if (ctx.endSection) {
            freeKeywordTable(table);
            return false;
        }
    }
    crossCheck(param, fileName);
    freeKeywordTable(table);
    return true;
}

}  // namespace

// Lets a rule see the raw text of another keyword of the same section, even one whose row is
// processed later. Unknown, missing and empty all give null, matching the test that skips rows in
// do_Param. The text belongs to the table and is gone when the section ends, so copy it to keep
// it.
const char* sectionValue(const ParamCtx* ctx, const char* key) {
    int index = keywordIndex_(ctx->table, key);
    if (index < 0 || ctx->table[index].val == nullptr || ctx->table[index].val[0] == '\0') {
        return nullptr;
    }
    return ctx->table[index].val;
}

// Here low and high are both allowed values, so each is widened by one for the exclusive check: 1
// to 10 is asked as 0 and 11, which accepts 1 and 10 and refuses 0 and 11. A high of INT_MAX is
// passed unchanged because adding one would overflow; the largest number accepted is then
// 2147483646. For the same reason low must be above INT_MIN. On refusal out is not written, so the
// caller's default survives.
bool paramIntValue(const char* value, int low, int high, int* out) {
    // The range check excludes its bounds, and 2147483647 is its refusal.
    int n = intStrInRange_(value, high == INT_MAX ? INT_MAX : high + 1, low - 1);
    if (n == INT_MAX) {
        return false;
    }
    *out = n;
    return true;
}

// Follows the same contract as paramIntValue: false leaves out untouched.
bool paramFactorValue(const char* value, float* out) {
    if (value == nullptr) {
        return false;
    }
    // The lower limit lies just under zero so that a factor of exactly 0 is accepted. A result of
    // 2147483648 or more is the refusal.
    float f = strToFloatInRange_(value, 2147483648.0f, -0.001f);
    if (f >= 2147483648.0f) {
        return false;
    }
    *out = f;
    return true;
}

// Three-way answer: 1, 0, or -1 for null, empty and unrecognised text, so test for -1 before using
// it as a truth value. Case is ignored but the whole text must match: "Yes" gives 1 with words set
// and -1 without, and "yep" gives -1 either way.
int paramYesNoValue(const char* value, bool words) {
    if (value == nullptr) {
        return -1;
    }
    if (strcasecmp(value, "y") == 0 || (words && strcasecmp(value, "yes") == 0)) {
        return 1;
    }
    if (strcasecmp(value, "n") == 0 || (words && strcasecmp(value, "no") == 0)) {
        return 0;
    }
    return -1;
}

namespace {

// Shared body of paramLog and paramRefuse; it takes a va_list because a variadic function cannot
// pass its arguments on directly.
void logLine(const ParamCtx* ctx, int level, const char* step, const char* format, va_list args) {
    // Formatting and logging may change errno. It is put back at the end so that a rule can log
    // first and still examine the error of its own earlier call.
    int savedErrno = errno;
    std::string message = formattedMessage(format, args);
    // The finished message goes in as a %s argument, so a percent sign inside a configured value
    // is not read as a format.
    vy_syslog(level, "%s: File %s in section Parameters ending at line %d: %s", step, ctx->fileName,
              ctx->lineNum, message.c_str());
    errno = savedErrno;
}

}  // namespace

// Leaves vyqerrno alone, which suits notes that should not mark the read as faulty.
void paramLog(const ParamCtx* ctx, int level, const char* step, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLine(ctx, level, step, format, args);
    va_end(args);
}

// Neither undoes what a rule has stored nor stops the section: do_Param looks at the flags in the
// context, not at 98. The calling rule must itself leave or reset its field.
void paramRefuse(const ParamCtx* ctx, int level, const char* step, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLine(ctx, level, step, format, args);
    va_end(args);
    // Set after logging, so nothing done while logging can replace it.
    vyqerrno = 98;
}

// The copy is needed because ctx->value lies in the keyword table, which is freed at the end of
// the section. The caller owns the copy. On null the rule can simply return: noMemory is already
// set and do_Param ends the read.
char* paramValueCopy(ParamCtx* ctx) {
    char* copy = strdup(ctx->value);
    if (copy == nullptr) {
        // The size includes the terminating zero, so a value "abc" is reported as 4.
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>(strlen(ctx->value) + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
    }
    return copy;
}

// The field must be null or hold heap text, since it is freed here. Making the copy first keeps
// the old text when memory runs out, and freeing the old one lets a second Parameters section
// replace a text without a leak.
bool paramTextValue(ParamCtx* ctx, char** field) {
    char* copy = paramValueCopy(ctx);
    if (copy == nullptr) {
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

// Null means an unusable handle or no memory, with vyqerrno 97. Otherwise the result is returned
// even when vyqerrno is 98, so a caller has to look at both. Past the handle check the previous
// record is gone, and pointers into it are dead whether or not the new read succeeds.
paramReadResult* vyq_readparam(confHandle* conf) {
    vyqerrno = 0;
    // Tested before anything is released, so a call with a bad handle leaves the previous result
    // usable.
    if (conf == nullptr || conf->cursor == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s is Null", "vyq_readparam",
                  conf == nullptr ? "conf" : "confhandle");
        vyqerrno = 97;
        return nullptr;
    }
    if (result == nullptr) {
        result = static_cast<paramReadResult*>(calloc(1, sizeof(paramReadResult)));
        if (result == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vyq_readparam", "malloc",
                      static_cast<int>(sizeof(paramReadResult)));
            vyqerrno = 97;
            return nullptr;
        }
    } else {
        // The other readers' view goes with the record.
        paramConf = nullptr;
        freeRecord(result->param);
        // If an allocation below fails, the kept result must not hold the freed record, or the
        // next call would free it again.
        result->param = nullptr;
    }
    auto* param = static_cast<parameterInfo*>(calloc(1, sizeof(parameterInfo)));
    // The order matters: a null record is never passed to the initialisation. When the
    // initialisation itself fails, the record is released here because nothing else refers to it
    // yet.
    if (param == nullptr || initParameterRecord(param) != 0) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vyq_readparam", "malloc",
                  static_cast<int>(sizeof(parameterInfo)));
        freeRecord(param);
        vyqerrno = 97;
        return nullptr;
    }
    // Both pointers name the same record, with result as the owner. They are set before the
    // sections are read, so code that looks at paramConf during the read sees the values stored so
    // far.
    result->param = param;
    paramConf = param;
    resetCU_config();
    // The handle may have been read before; starting at the top again finds all its sections and
    // agrees with lineNum starting at 0.
    rewindConf_(conf);
    // A std::string must not be built from a null pointer, so a handle without a name gets an
    // empty one.
    const std::string fileName = confFileName(conf) != nullptr ? confFileName(conf) : "";
    int lineNum = 0;
    bool anyRead = false;
    char* begin;
    // One round per section. Each reading function moves lineNum on, so the same counter has to be
    // passed to all of them.
    while ((begin = getBeginLine_conf(conf, &lineNum)) != nullptr) {
        // takeNextWord_ advances the pointer it is given, hence the separate cursor.
        char* cursor = begin;
        const char* word = takeNextWord_(&cursor);
        // The section name is compared without regard to case. A begin line with no name takes
        // this branch too, with word null.
        if (word == nullptr || strcasecmp(word, "parameters") != 0) {
            skipForeignSection(conf, "vyq_readparam", fileName.c_str(), &lineNum, word);
            continue;
        }
        // Every section fills the same record, so a text stored by paramTextValue in a later
        // section replaces the earlier one, while keywords the later section omits keep their
        // values.
        if (do_Param(conf, fileName.c_str(), &lineNum, param)) {
            anyRead = true;
        } else if (vyqerrno == 55) {
            // Callers see 97 for lack of memory wherever it happened. The partly filled record
            // stays in result and is released by the next read.
            vyqerrno = 97;
            return nullptr;
        }
    }
    // One section read to its end is enough to avoid this. Otherwise the caller still gets the
    // record, holding its initial values and whatever unfinished sections stored.
    if (!anyRead) {
        vy_syslog(LOG_ERR, "%s:File %s at line %d: No valid parameters are read", "vyq_readparam",
                  fileName.c_str(), lineNum);
        vyqerrno = 98;
    }
    return result;
}

// Replaces the hook set before; null removes it. As with the other setters, call it ahead of
// vyq_readparam if anything in that read is to find the hook.
void vyq_setMgVmMemsizeStepFunc(mgVmMemsizeStepFunc func) {
    mgVmMemsizeStepHook = func;
}

void vyq_setMgVmJobMemReqFunc(mgVmJobMemReqFunc func) {
    mgVmJobMemReqHook = func;
}

void vyq_setMgConfFileNameFunc(mgConfFileNameFunc func) {
    mgConfFileNameHook = func;
}

void vyq_setMgEnabledFunc(mgEnabledFunc func) {
    mgEnabledHook = func;
}

// Like the other getters it returns null when nothing was set, so test the pointer before calling
// through it.
mgVmMemsizeStepFunc vyq_getMgVmMemsizeStepFunc(void) {
    return mgVmMemsizeStepHook;
}

mgVmJobMemReqFunc vyq_getMgVmJobMemReqFunc(void) {
    return mgVmJobMemReqHook;
}

mgConfFileNameFunc vyq_getMgConfFileNameFunc(void) {
    return mgConfFileNameHook;
}

mgEnabledFunc vyq_getMgEnabledFunc(void) {
    return mgEnabledHook;
}

// Only "y" or "Y" turns it on; "yes" does not, unlike paramYesNoValue with words set, and a
// missing value counts as off. The parameter is looked up on each call, so a changed genParams_
// entry takes effect at once.
int isNewParserEnabled(void) {
    const char* value = genParams_[GP_VYR_STRICT_RESREQ].paramValue;
    return value != nullptr && strcasecmp(value, "y") == 0 ? 1 : 0;
}
