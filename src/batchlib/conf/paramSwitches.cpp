// The switches, names, paths and word choices of the parameters file.
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/paramFamilies.h"
#include "batchlib/conf/valueChecks.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/valuePairs.h"

// Raised to 1 by switchRule once VYQ_SYNC_HOST_STAT_LIM has been read as y or n, both alike; a
// value that gets reported instead leaves it untouched.
int appendSyncHostStatMsgForExpress = 0;
// Owned heap text or null: resreqOrder frees it before each new copy, so nothing but malloc-family
// memory may be put here.
char* config_resreq_order = nullptr;

namespace {

// Consumes three arguments, the function name, file name and line number, so a format built on it
// must be passed these first and the value after them. It ends in a string literal and has to be
// followed directly by another one.
#define PFX "%s: File %s in section Parameters ending at line %d: "
#define Y1 PFX "unrecognizable value <%s> for the keyword %s; feature disabled"
#define Y2 PFX "unrecognizable value <%s> for the keyword %s; ignored"
#define Y3 PFX "incorrect value <%s> for the keyword %s; ignored"
#define Y4                                                                                    \
    PFX "You specified an incorrect value <%s> for the keyword %s. Y or N are valid values. " \
        "This parameter will be ignored"
// Names the keyword twice, so its rows need kVKK; with kVK the last %s would read an argument that
// was never passed.
#define Y5 PFX "Value <%s> for keyword %s is not recognized. %s is ignored."
// Spelled without PFX because the words around the section name differ, yet the arguments keep the
// same order: function, file, line, value, keyword, keyword.
#define Y6                                                                                      \
    "%s: File %s in the Parameters section ending at line %d: Value <%s> for %s is not valid. " \
    "Ignoring %s."

// Lets a table row name a field of parameterInfo by its byte offset. The type is lost on the way:
// kSwitches and kChoiceKeys rows must name int members, kPlainTexts rows char* members, as
// intField and textField cast without a check.
#define F(member) offsetof(parameterInfo, member)

// Which words a switch takes: y and n; y, n, yes and no; "y" (or "y" and
// "yes") alone, every other word being the other value.
enum Accept { kYN, kYNWords, kYOnly, kYOnlyWords };
// What follows the message prefix: the value, the keyword once or twice.
enum Shape { kSilent, kV, kVK, kVKK };

// One row per on/off keyword, read by switchRule. The shape must agree with the number of %s in
// the format, since say passes its arguments by shape alone; a kSilent row has no use for level
// and format.
struct Switch {
    const char* key;
    size_t offset;
    Accept accept;
    int level;
    const char* format;
    Shape shape;
    bool keep;     // another word leaves the field as it is
    int fallback;  // else the field takes this
};

// Keys are matched without regard to case and must be unique: the lookup in switchRule runs
// through the whole table, so with a duplicate the last row would win.
const Switch kSwitches[] = {
    {"DISABLE_UACCT_MAP", F(disableUacctMap), kYN, LOG_ERR,
     PFX "unrecognizable value <%s> for the keyword DISABLE_UACCT_MAP; assume user level account "
         "mapping is allowed",
     kV, false, 0},
    {"ENFORCE_FAIRSHARE_PROJ", F(enforceFairshareProj), kYN, LOG_ERR,
     PFX "unrecognizable value <%s> for the keyword ENFORCE_FAIRSHARE_PROJ; do not enforce "
         "fairshare on -P <project> ",
     kV, false, 0},
    {"CHECK_PROJECT_UGRPMEMBERSHIP", F(checkProjectUgrpmembership), kYOnly, 0, nullptr, kSilent,
     false, 0},
    {"SCHE_RAW_LOAD", F(scheRawLoad), kYOnly, 0, nullptr, kSilent, false, 0},
    {"ENABLE_HIST_RUN_TIME", F(enableHistRunTime), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"ENABLE_USER_RESUME", F(enableUserResume), kYN, LOG_ERR,
     PFX "value <%s> for the keyword ENABLE_USER_RESUME must be Y or N; parameter ignored", kV,
     false, 0},
    {"ABS_RUNLIMIT", F(absRunlimit), kYN, LOG_ERR,
     PFX "ABS_RUNLIMIT value <%s> unrecognizable; ignored", kV, false, 0},
    {"PARALLEL_SCHED_BY_SLOT", F(parallelSchedBySlot), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"JOB_POSITION_CONTROL_BY_ADMIN", F(jobPositionControlByAdmin), kYN, LOG_ERR, Y1, kVK, false,
     0},
    {"USE_SYMBOLIC_JOB_PRIORITY", F(useSymbolicJobPriority), kYN, LOG_ERR,
     PFX "unrecognizable value <%s> for the keyword USE_SYMBOLIC_JOB_PRIORITY; not to use "
         "symbolic priority for cantrel jobs",
     kV, false, 0},
    {"JOB_PRIORITY_MAPPING_ROUNDING", F(jobPriorityMappingRounding), kYN, LOG_ERR,
     PFX "unrecognizable value <%s> for the keyword JOB_PRIORITY_MAPPING_ROUNDING; not to use "
         "symbolic priority for cantrel jobs",
     kV, false, 1},
    {"VYQ_SYNC_HOST_STAT_LIM", F(vyqSyncHostStatLim), kYN, LOG_ERR,
     PFX "VYQ_SYNC_HOST_STAT_LIM value <%s> unrecognizable; ignored.", kV, false, 1},
    {"VQM_UXT_RECLAIM_BY_QUEUE", F(vqmUxtReclaimByQueue), kYOnlyWords, 0, nullptr, kSilent, false,
     0},
    {"ENABLE_EXIT_RATE_PER_SLOT", F(enableExitRatePerSlot), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"NEWJOB_REFRESH", F(newjobRefresh), kYN, LOG_ERR, Y5, kVKK, false, 0},
    {"JOB_INCLUDE_POSTPROC", F(jobIncludePostproc), kYN, LOG_ERR, Y5, kVKK, true, 0},
    {"SLOT_RESERVE_JLU_QLIMIT", F(slotReserveJluQlimit), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"USE_SUSP_SLOTS", F(useSuspSlots), kYN, LOG_ERR, Y2, kVK, false, 1},
    {"PRIVILEGED_USER_FORCE_VQKILL", F(privilegedUserForceVqkill), kYOnly, 0, nullptr, kSilent,
     true, 0},
    {"ENABLE_HOST_INTERSECTION", F(enableHostIntersection), kYN, LOG_ERR, Y3, kVK, false, 0},
    {"ENFORCE_ONE_UG_LIMITS", F(enforceOneUgLimits), kYN, LOG_ERR, Y4, kVK, false, 0},
    {"LOG_RUNTIME_EST_EXCEEDED", F(logRuntimeEstExceeded), kYN, LOG_ERR, Y3, kVK, true, 0},
    {"SIM_CPU_FACTOR", F(simCpuFactor), kYN, LOG_ERR, Y5, kVKK, false, 0},
    {"EXTEND_JOB_EXCEPTION_NOTIFY", F(extendJobExceptionNotify), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"RUN_TIME_DECAY", F(runTimeDecay), kYN, LOG_ERR,
     PFX "RUN_TIME_DECAY <%s> is not one of the valid values y|Y|n|N; Parameter set to N.", kV,
     false, 0},
    {"STRICT_UG_CONTROL", F(strictUgControl), kYN, LOG_ERR, Y3, kVK, true, 0},
    {"ENFORCE_UG_TREE", F(enforceUgTree), kYN, LOG_ERR, Y3, kVK, true, 0},
    {"SCHED_PER_JOB_SORT", F(schedPerJobSort), kYN, LOG_ERR, Y5, kVKK, true, 0},
    {"VQSWITCH_MODIFY_RUSAGE", F(vqswitchModifyRusage), kYN, LOG_ERR,
     PFX "VQSWITCH_MODIFY_RUSAGE value <%s> is unrecognizable. Ignored.", kV, true, 0},
    {"RESIZABLE_JOBS", F(resizableJobs), kYN, LOG_ERR, Y5, kVKK, false, 0},
    {"UXT_SLOTBASED_VELOCITY_SLA", F(uxtSlotbasedVelocitySla), kYN, LOG_ERR, Y5, kVKK, false, 1},
    {"RELEASE_MEM_FOR_SUSP_JOBS", F(releaseMemForSuspJobs), kYN, LOG_WARNING, Y5, kVKK, true, 0},
    {"STRIPING_WITH_MINIMUM_NETWORK", F(stripingWithMinimumNetwork), kYN, LOG_WARNING,
     PFX "STRIPING_WITH_MINIMUM_NETWORK value <%s> unrecognizable; ignored", kV, false, 0},
    {"SECURE_INFODIR_USER_ACCESS", F(secureInfodirUserAccess), kYN, LOG_WARNING,
     PFX "SECURE_INFODIR_USER_ACCESS value <%s> unrecognizable; ignored", kV, false, 0},
    {"MAX_JOB_PREEMPT_RESET", F(maxJobPreemptReset), kYN, LOG_ERR, Y5, kVKK, false, 1},
    {"IGNORE_HOSTNAME_CHECK", F(ignoreHostnameCheck), kYNWords, 0, nullptr, kSilent, true, 0},
    {"ADAPTIVE_CHUNKING", F(adaptiveChunking), kYN, LOG_WARNING, Y6, kVKK, false, -1},
    {"PYD_SORT_BY_SUBMIT_TIME", F(pydSortBySubmitTime), kYN, LOG_WARNING, Y6, kVKK, false, 0},
    {"JOB_ARRAY_EVENTS_COMBINE", F(jobArrayEventsCombine), kYN, LOG_ERR, Y4, kVK, false, 0},
    {"LOG_JOB_SIGNAL_FOR_HOST_UNAVAIL", F(logJobSignalForHostUnavail), kYN, LOG_WARNING, Y5, kVKK,
     false, 0},
    {"DISABLE_STREAM_METRIC_LOG", F(disableStreamMetricLog), kYN, LOG_WARNING, Y5, kVKK, false, 0},
    {"VQCONF_DUPLICATE_UNIX_UG", F(vqconfDuplicateUnixUg), kYN, LOG_ERR, Y3, kVK, true, 0},
    {"PERSIST_LIVE_CONFIG", F(persistLiveConf), kYNWords, LOG_ERR,
     PFX "You specified an incorrect value <%s> for the keyword %s. Y/Yes or N/No are valid "
         "values. This parameter will be ignored",
     kVK, false, 1},
    // The event stream's own switches.
    {"ENABLE_EVENT_STREAM", F(enableEventStream), kYN, LOG_ERR,
     PFX "ENABLE_EVENT_STREAM value <%s> unrecognizable; ignored", kV, false, 0},
    {"TRACK_ELIGIBLE_PENDINFO", F(trackEligiblePendinfo), kYNWords, LOG_ERR, Y3, kVK, false, 0},
    {"SCHED_METRIC_ENABLE", F(schedMetricEnable), kYN, LOG_ERR, Y1, kVK, false, 0},
    {"INCLUDE_DETAIL_REASONS", F(includeDetailReasons), kYN, LOG_ERR,
     PFX "INCLUDE_DETAIL_REASONS value <%s> unrecognizable; ignored", kV, false, 1},
};

// Steps the offset in bytes, hence the cast to char* first, and returns a reference so that an
// assignment by the caller lands in the parameterInfo itself.
int& intField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(ctx->param) + offset);
}

// Reports a value that the switch does not take and marks it in vyqerrno. The field is not touched
// here; switchRule decides that afterwards from keep and fallback.
void say(ParamCtx* ctx, int level, const char* format, Shape shape) {
    const char* fn = "do_Param";
    switch (shape) {
        case kSilent:
            // Returns instead of breaking out, so a silent row leaves vyqerrno alone as well:
            // IGNORE_HOSTNAME_CHECK set to "maybe" logs nothing and records no error.
            return;
        case kV:
            vy_syslog(level, format, fn, ctx->fileName, ctx->lineNum, ctx->value);
            break;
        case kVK:
            vy_syslog(level, format, fn, ctx->fileName, ctx->lineNum, ctx->value, ctx->key);
            break;
        case kVKK:
            vy_syslog(level, format, fn, ctx->fileName, ctx->lineNum, ctx->value, ctx->key,
                      ctx->key);
            break;
    }
    vyqerrno = 98;
}

// Either flag counts only when it is exactly 1, which is narrower than the nonzero test on
// getXlExecClusterFlag in jobGroup.
bool inXlCluster() {
    return getXlExecClusterFlag() == 1 || getXlRoleFlag() == 1;
}

// The three keywords of the slot resource reservation flag: the obsolete
// name gives way to its successor, and the per-task keyword can only turn
// the flag on.
void slotReserve(ParamCtx* ctx) {
    // All three keywords write this one field, so the result depends on which of them are present
    // and on the order in which they are handled.
    int& flag = ctx->param->slotResourceReserve;
    // Only "y" or "Y" counts as on; every other word, "yes" included, becomes 0 with no message.
    int yes = strcasecmp(ctx->value, "y") == 0 ? 1 : 0;
    if (strcasecmp(ctx->key, "SLOT_RESOURCE_RESERVE") == 0) {
        // The mere presence of the successor in the section decides, not its value and not which
        // of the two comes first.
        if (sectionValue(ctx, "RESOURCE_RESERVE_PER_SLOT") == nullptr) {
            flag = yes;
        }
    } else if (strcasecmp(ctx->key, "RESOURCE_RESERVE_PER_SLOT") == 0) {
        // This only warns about the pair. The value of the present keyword is still taken below,
        // and the other keyword drops its own value in the branch above.
        if (sectionValue(ctx, "SLOT_RESOURCE_RESERVE") != nullptr) {
            vy_syslog(LOG_WARNING,
                      "%s: SLOT_RESOURCE_RESERVE and RESOURCE_RESERVE_PER_SLOT are both set in "
                      "vyq.params. SLOT_RESOURCE_RESERVE is obsolete; parameter ignored. Using "
                      "RESOURCE_RESERVE_PER_SLOT.",
                      "do_Param");
            vyqerrno = 98;
        }
        vy_syslog(LOG_INFO,
                  "%s: RESOURCE_RESERVE_PER_SLOT is obsolete, please use "
                  "RESOURCE_RESERVE_PER_TASK instead.",
                  "do_Param");
        // Overwrites whatever is there: a RESOURCE_RESERVE_PER_TASK of y handled earlier is undone
        // by an n here.
        flag = yes;
    } else if (flag != 1) {
        // With the flag at 1 this line is not reached, so a per-task n cannot clear it; with the
        // flag at 0 a per-task y makes it 1 and an n leaves it 0.
        flag = yes;
    }
}

// Depends on enableDefaultUxtSla, which defaultSla fills, so ENABLE_DEFAULT_UXT_SLA has to be
// handled before this keyword; otherwise even a y is refused.
void uxtMxj(ParamCtx* ctx) {
    // Cleared before the tests so that the refusal, an n and an unknown word all end with 0.
    ctx->param->vqmUseUxtMxj = 0;
    if (ctx->param->enableDefaultUxtSla == nullptr) {
        paramRefuse(ctx, LOG_WARNING, "do_Param",
                    "ENABLE_DEFAULT_UXT_SLA is not defined, VQM_USE_UXT_MXJ setting %s ignored",
                    ctx->value);
        return;
    }
    // The second argument admits the full words too, as for the kYNWords rows. A word that is
    // neither yes nor no gets no message here.
    if (paramYesNoValue(ctx->value, true) == 1) {
        ctx->param->vqmUseUxtMxj = 1;
    }
}

// ---- Texts, paths and choices ----

bool isKey(const ParamCtx* ctx, const char* key) {
    return strcasecmp(ctx->key, key) == 0;
}

// Takes the address of the field so that it can be nulled together with the free; a pointer left
// behind would be freed again by the next store. A null field is fine, as free ignores null.
void clearText(char** field) {
    free(*field);
    *field = nullptr;
}

// The field takes the copy (its old text freed).
void storeCopy(char** field, char* copy) {
    // The old text goes first, so the copy must not be the field's own current text. A null copy
    // is allowed and leaves the field null.
    free(*field);
    *field = copy;
}

struct PlainText {
    const char* key;
    size_t offset;
};

// Keywords whose text needs no check in this file. textRule tries them before anything else, so a
// key listed here never reaches the later branches.
const PlainText kPlainTexts[] = {
    {"DEFAULT_QUEUE", F(defaultQueue)},
    {"DEFAULT_HOST_SPEC", F(defaultHostSpec)},
    {"DEFAULT_APPLICATION", F(defaultApplication)},
    {"DEFAULT_USER_GROUP", F(defaultUserGroup)},
    {"SYSTEM_MAPPING_ACCOUNT", F(systemMappingAccount)},
    {"PREEMPTABLE_RESOURCES", F(preemptableResources)},
    {"JOB_PRIORITY_MAPPING", F(jobPriorityMapping)},
    {"PYD_RESOURCE_MATCHING_CRITERIA", F(pydResourceMatchingCriteria)},
};

// Returns a reference to the pointer, not the text, so that textRule can hand the field's address
// to paramTextValue.
char*& textField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(ctx->param) + offset);
}

// Each refusal leaves defaultJobgroup as it was. The cluster test comes last, so an overlong or
// malformed name is reported as such even in an execution cluster.
void jobGroup(ParamCtx* ctx) {
    // The longest name let through has 511 characters, which fills 512 bytes with its terminator.
    if (strlen(ctx->value) >= 512) {
        paramRefuse(ctx, LOG_ERR, "do_Param", "DEFAULT_JOBGROUP value <%s> is too long; ignored",
                    ctx->value);
    } else if (!isValidJobGroupName(ctx->value)) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "DEFAULT_JOBGROUP value <%s> is bad Job Group name; ignored", ctx->value);
    } else if (getXlExecClusterFlag() != 0) {
        paramRefuse(ctx, LOG_WARNING, "do_Param",
                    "Cannot define the job group in the VYR/XL execution cluster. "
                    "DEFAULT_JOBGROUP setting %s is ignored",
                    ctx->value);
    } else {
        paramTextValue(ctx, &ctx->param->defaultJobgroup);
    }
}

// A directory value: stored when the check takes the copy, else the field is
// null after the message (the message takes "do_Param" alone).
void checkedDir(ParamCtx* ctx, char** field, bool (*check)(char*), const char* message) {
    // Without a copy the field keeps its earlier text and this function adds no message of its
    // own.
    char* copy = paramValueCopy(ctx);
    if (copy == nullptr) {
        return;
    }
    if (check(copy)) {
        storeCopy(field, copy);
        return;
    }
    // The field never took this copy, so it is freed here. Clearing the field also drops a
    // directory accepted earlier, unlike the refusals in jobGroup, which keep the old text.
    free(copy);
    clearText(field);
    vy_syslog(LOG_ERR, message, "do_Param");
    vyqerrno = 98;
}

// The directory checks signal success differently, 0 here and 1 in isExistingSpoolDir; these small
// wrappers turn each into a bool of the one signature that checkedDir calls.
bool spoolDirOk(char* value) {
    return checkSpoolDir(value) == 0;
}

bool existingDirOk(char* value) {
    return isExistingSpoolDir(value) == 1;
}

// Binds the keyword name that checkJobCwdDir wants as a second argument, which the function
// pointer of checkedDir has no room for.
bool jobCwdOk(char* value) {
    return checkJobCwdDir(value, "DEFAULT_JOB_CWD") == 0;
}

void jobOutdir(ParamCtx* ctx) {
    char* copy = nullptr;
    dupUnquoted(ctx->value, &copy);
    // A copy still null after dupUnquoted is treated as lack of memory: 55 in vyqerrno goes
    // together with noMemory, as elsewhere in this file, whereas a bad value gives 98.
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>(strlen(ctx->value) + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    storeCopy(&ctx->param->defaultJobOutdir, copy);
    // The field already owns the copy at this point, so a failed check has to go through
    // clearText; freeing the local pointer alone would leave the field pointing at released
    // memory.
    if (checkJobCwdDir(copy, "DEFAULT_JOB_OUTDIR") != 0) {
        clearText(&ctx->param->defaultJobOutdir);
        vy_syslog(LOG_ERR, "%s: DEFAULT_JOB_OUTDIR is not valid, ignored", "do_Param");
        vyqerrno = 98;
    }
}

// Stores the path first, then looks for a reason to reject it. The format doubles as the verdict:
// still null after the tests means that the path stays.
void thresholdFile(ParamCtx* ctx) {
    char* copy = paramValueCopy(ctx);
    if (copy == nullptr) {
        return;
    }
    storeCopy(&ctx->param->performanceThresholdFile, copy);
    struct stat st;
    const char* format = nullptr;
    // The order matters: st is filled only when stat succeeds, so the directory test must come
    // after it. The path must pass checkSpoolDir, exist and not be a directory.
    if (checkSpoolDir(copy) != 0) {
        format =
            "%s: File %s in Parameters section ending at line %d: PERFORMANCE_THRESHOLD_FILE <%s> "
            "must be an absolute file path.";
    } else if (stat(copy, &st) != 0) {
        format = PFX
            "The path <%s> to PERFORMANCE_THRESHOLD_FILE does not exist or has no read "
            "permission; Ignored. Default performance threshold file location used: "
            "$VYR_ENVDIR/vybatch/cluster_name/configdir/vyq.threshold.";
    } else if (S_ISDIR(st.st_mode)) {
        format = PFX
            "PERFORMANCE_THRESHOLD_FILE <%s> is not a full file path; Ignored. Default "
            "performance threshold file location used: "
            "$VYR_ENVDIR/vybatch/cluster_name/configdir/vyq.threshold.";
    }
    // The three formats take the same four arguments, so one call serves them all; a new reason
    // must keep to function, file, line and value.
    if (format != nullptr) {
        vy_syslog(LOG_ERR, format, "do_Param", ctx->fileName, ctx->lineNum, ctx->value);
        vyqerrno = 98;
        clearText(&ctx->param->performanceThresholdFile);
    }
}

// Two grades of complaint: a path that fails checkSpoolDir is dropped and the field cleared, while
// one that fails only the existence test is reported and stored all the same.
void teskerAcctDir(ParamCtx* ctx) {
    char* copy = paramValueCopy(ctx);
    if (copy == nullptr) {
        return;
    }
    if (checkSpoolDir(copy) != 0) {
        free(copy);
        clearText(&ctx->param->teskerAcctDir);
        paramRefuse(ctx, LOG_ERR, "do_Param", "Value <%s> of TESKER_ACCT_DIR not valid; ignored",
                    ctx->value);
        return;
    }
    // No return follows this message on purpose of the flow below: the copy is still handed to the
    // field.
    if (isExistingSpoolDir(copy) != 1) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Value <%s> of TESKER_ACCT_DIR must be an absolute directory path to an "
                    "existing directory. Make sure the tesker accounting directory exists "
                    "before running tesker.",
                    ctx->value);
    }
    storeCopy(&ctx->param->teskerAcctDir, copy);
}

// Only the syntax is checked here, 0 meaning good; the field receives the value as text, not a
// parsed form. Bad syntax clears any text stored earlier.
void hungJobs(ParamCtx* ctx) {
    if (checkRemoveHungJobsFor(ctx->value, 0) == 0) {
        paramTextValue(ctx, &ctx->param->removeHungJobsForStr);
        return;
    }
    clearText(&ctx->param->removeHungJobsForStr);
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Incorrect syntax for REMOVE_HUNG_JOBS_FOR value <%s>. Ignored.", ctx->value);
}

// Serves both PREEXEC_EXCLUDE_EXIT_VALUES and PREEXEC_EXCLUDE_HOST_EXIT_VALUES, which share one
// field, so the one handled later replaces the other.
void excludeExitValues(ParamCtx* ctx) {
    char* checked = nullptr;
    // Kept so that a successful check can put vyqerrno back; an error recorded for an earlier
    // keyword then survives, and the check leaves no mark of its own.
    int saved = vyqerrno;
    int rc = requeueEValuesCheck(&checked, ctx->value, ctx->fileName, ctx->key, ctx->lineNum,
                                 EXIT_VALUES_PARAMS);
    // Only the memory failure stops here, with the field unchanged. After any other failure
    // vyqerrno stays as the check left it, and whatever is in checked, null included, replaces the
    // field.
    if (rc != 0 && vyqerrno == 55) {
        free(checked);
        ctx->noMemory = true;
        return;
    }
    if (rc == 0) {
        vyqerrno = saved;
    }
    storeCopy(&ctx->param->preexecExcludeHostExitValues, checked);
}

void defaultSla(ParamCtx* ctx) {
    // A slash keeps the previous value and also raises endSection, which no other refusal in this
    // file does. The field matters to uxtMxj, which refuses its keyword while this one is null.
    if (strchr(ctx->value, '/') != nullptr) {
        paramRefuse(ctx, LOG_WARNING, "do_Param",
                    "ENABLE_DEFAULT_UXT_SLA contains illegal character '/', default SLA is not "
                    "set.");
        ctx->endSection = true;
        return;
    }
    paramTextValue(ctx, &ctx->param->enableDefaultUxtSla);
}

// The word, compared without regard to case, alone or in double quotes.
bool isWordMaybeQuoted(const char* value, const char* word) {
    if (strcasecmp(value, word) == 0) {
        return true;
    }
    // For the word full, n is 4, so "full" in quotes must be 6 characters long with the closing
    // quote at index 5. The length is tested before that index is read, which keeps the read
    // inside the text.
    size_t n = strlen(word);
    return value[0] == '"' && strlen(value) == n + 2 && value[n + 1] == '"' &&
           strncasecmp(value + 1, word, n) == 0;
}

void resReqDisplay(ParamCtx* ctx) {
    static const char* const kWords[] = {"none", "brief", "full"};
    const char* chosen = nullptr;
    // The words differ from each other, so at most one can match and going on after a match does
    // no harm.
    for (const char* word : kWords) {
        if (isWordMaybeQuoted(ctx->value, word)) {
            chosen = word;
        }
    }
    if (chosen == nullptr) {
        paramRefuse(ctx, LOG_WARNING, "do_Param",
                    "Value for VQJOBS_RES_REQ_DISPLAY <%s> is not valid. Default value <brief> "
                    "used instead",
                    ctx->value);
        // An unknown word is replaced rather than dropped, so the field ends up with one of the
        // three words unless strdup fails.
        chosen = "brief";
    }
    // The field must own heap memory because storeCopy frees it later; a literal could not be
    // freed. Copying the table word also normalises the value: FULL, quoted or not, is stored as
    // full.
    char* copy = strdup(chosen);
    if (copy == nullptr) {
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    storeCopy(&ctx->param->vqjobsResReqDisplay, copy);
}

struct Choice {
    const char* word;
    int code;
};

// A keyword that takes one of a few words, each stored as its code; any
// other word is reported and the field takes the fallback.
struct ChoiceKey {
    const char* key;
    size_t offset;
    // Always three slots; a keyword with fewer words fills the rest with a null word, which choose
    // skips.
    Choice choices[3];
    int fallback;
    int level;
    const char* format;
};

// These formats spell the keyword out themselves and take just function, file, line and value, the
// four arguments choose passes. A further %s would have nothing to print.
const ChoiceKey kChoiceKeys[] = {
    {"JOB_DISTRIBUTE_ON_HOST",
     F(jobDistributeOnHost),
     {{"any", 1}, {"balance", 2}, {"pack", 3}},
     1,
     LOG_WARNING,
     PFX "value <%s> for keyword JOB_DISTRIBUTE_ON_HOST not recognized. Default value "
         "\"any\" is used"},
    {"JOB_GROUP_CLEAN",
     F(jobGroupClean),
     {{"Y", 1}, {"N", 0}, {"ALL", 2}},
     0,
     LOG_ERR,
     PFX "value <%s> for the keyword JOB_GROUP_CLEAN must be Y or N or ALL; parameter ignored"},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION",
     F(localMaxPreexecRetryAction),
     {{"EXIT", 1}, {"SUSPEND", 0}, {nullptr, 0}},
     0,
     LOG_ERR,
     "%s: File %s in the Parameters section ending at line %d: <%s> action is not supported "
     "for LOCAL_MAX_PREEXEC_RETRY_ACTION. Ignoring..."},
};

// True when the keyword is one of the choice keywords, its value handled.
bool choose(ParamCtx* ctx) {
    for (const ChoiceKey& row : kChoiceKeys) {
        if (!isKey(ctx, row.key)) {
            continue;
        }
        int& field = intField(ctx, row.offset);
        for (const Choice& choice : row.choices) {
            // The null test must stay in front, as strcasecmp may not be given a null pointer.
            if (choice.word != nullptr && strcasecmp(ctx->value, choice.word) == 0) {
                field = choice.code;
                return true;
            }
        }
        vy_syslog(row.level, row.format, "do_Param", ctx->fileName, ctx->lineNum, ctx->value);
        vyqerrno = 98;
        // For LOCAL_MAX_PREEXEC_RETRY_ACTION set to "requeue", EXIT and SUSPEND fail to match and
        // the null slot is skipped, so the field becomes 0, the same code as SUSPEND, after the
        // message.
        field = row.fallback;
        return true;
    }
    // False sends textRule on to its remaining branches, so it must mean that nothing was stored
    // or logged.
    return false;
}

// Unlike its neighbours this fills a global, not a field of ctx->param. When strdup fails the old
// text is already gone and the global is null.
void resreqOrder(ParamCtx* ctx) {
    free(config_resreq_order);
    config_resreq_order = strdup(ctx->value);
    if (config_resreq_order == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>(strlen(ctx->value) + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    trimBlanks(config_resreq_order);
    // A value of blanks only is trimmed down to an empty text and then turned into null, so
    // readers need to test for null alone and not for empty text.
    if (config_resreq_order[0] == '\0') {
        clearText(&config_resreq_order);
    }
}

// Returns true once the keyword has been reported, which ends textRule; the stored value is never
// taken from the file.
bool obsolete(ParamCtx* ctx) {
    static const char* const kObsolete[] = {"ENABLE_AUTOADJUST", "AUTOADJUST_AT_NUM_PEND",
                                            "AUTOADJUST_AT_PERCENT", "RESIZABLE_JOBS_CMPND_RESREQ"};
    for (const char* key : kObsolete) {
        if (isKey(ctx, key)) {
            paramRefuse(ctx, LOG_ERR, "do_Param", "%s is obsolete. This parameter will be ignored.",
                        key);
            // Of the four names in the list only this one has a field to reset; the others are
            // just reported.
            if (isKey(ctx, "ENABLE_AUTOADJUST")) {
                ctx->param->enableAutoadjust = 0;
            }
            return true;
        }
    }
    if (isKey(ctx, "USER_ADVANCE_RESERVATION")) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Keyword USER_ADVANCE_RESERVATION is obsoleted; parameter ignored");
        ctx->param->userAdvanceReservation = 0;
        return true;
    }
    if (isKey(ctx, "JOB_SWITCH2_EVENT")) {
        vy_syslog(LOG_WARNING,
                  "%s: JOB_SWITCH2_EVENT is obsolete, use JOB_ARRAY_EVENTS_COMBINE "
                  "instead.",
                  "do_Param");
        vyqerrno = 98;
        ctx->param->jobSwitch2Event = 0;
        return true;
    }
    return false;
}

}  // namespace

// Handles the keywords that are on or off. The four with rules of their own are taken out first
// because they have no row in kSwitches and would otherwise end in impossibleCaseRule.
void switchRule(ParamCtx* ctx) {
    if (isKey(ctx, "SLOT_RESOURCE_RESERVE") || isKey(ctx, "RESOURCE_RESERVE_PER_SLOT") ||
        isKey(ctx, "RESOURCE_RESERVE_PER_TASK")) {
        slotReserve(ctx);
        return;
    }
    if (isKey(ctx, "VQM_USE_UXT_MXJ")) {
        uxtMxj(ctx);
        return;
    }
    const Switch* row = nullptr;
    for (const Switch& s : kSwitches) {
        if (isKey(ctx, s.key)) {
            row = &s;
        }
    }
    // A keyword directed here must have a row in the table or one of the special branches above;
    // adding one without the other ends up in this call.
    if (row == nullptr) {
        impossibleCaseRule(ctx);
        return;
    }
    int& field = intField(ctx, row->offset);
    bool words = row->accept == kYNWords || row->accept == kYOnlyWords;
    int answer = paramYesNoValue(ctx->value, words);
    // Turns a plain n into an unknown word for the y-only rows, so keep and fallback decide.
    // CHECK_PROJECT_UGRPMEMBERSHIP set to n thus gets its fallback 0, while
    // PRIVILEGED_USER_FORCE_VQKILL set to n keeps its present value, both silently.
    if ((row->accept == kYOnly || row->accept == kYOnlyWords) && answer == 0) {
        answer = -1;
    }
    // A VYR/XL cluster has neither feature, whatever the value.
    if (inXlCluster() && isKey(ctx, "ENABLE_HOST_INTERSECTION")) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "ENABLE_HOST_INTERSECTION is ignored in VYR/XL cluster. The feature is "
                    "disabled.");
        field = 0;
        return;
    }
    if (inXlCluster() && isKey(ctx, "RESIZABLE_JOBS")) {
        // Here the line number precedes the file name, so the message cannot go through say, which
        // passes them the other way round.
        vy_syslog(LOG_ERR,
                  "%s: Ignoring RESIZABLE_JOBS in the Parameters section ending at line %d in %s "
                  "for VYR/XL cluster.",
                  "do_Param", ctx->lineNum, ctx->fileName);
        vyqerrno = 98;
        field = 0;
        return;
    }
    if (answer == 1) {
        field = 1;
    } else if (answer == 0) {
        // RELEASE_MEM_FOR_SUSP_JOBS can only be turned on.
        if (!isKey(ctx, "RELEASE_MEM_FOR_SUSP_JOBS")) {
            field = 0;
        }
    } else {
        say(ctx, row->level, row->format, row->shape);
        // The fallback need not mean off: an unknown word gives 1 for MAX_JOB_PREEMPT_RESET and -1
        // for ADAPTIVE_CHUNKING, a value that neither y nor n produces.
        if (!row->keep) {
            field = row->fallback;
        }
        // Leaves before the test below, so only an accepted y or n raises
        // appendSyncHostStatMsgForExpress.
        return;
    }
    if (isKey(ctx, "VYQ_SYNC_HOST_STAT_LIM")) {
        appendSyncHostStatMsgForExpress = 1;
    }
}

// Tries the plain texts, then the obsolete names, then the keywords with their own checks. The
// first that recognises the keyword ends the search, whether it stored the value or refused it.
void textRule(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    for (const PlainText& row : kPlainTexts) {
        if (isKey(ctx, row.key)) {
            paramTextValue(ctx, &textField(ctx, row.offset));
            return;
        }
    }
    if (obsolete(ctx)) {
        return;
    }
    // Only reported, as no field takes this value.
    if (isKey(ctx, "VYQ_MANAGER")) {
        vy_syslog(LOG_WARNING,
                  "%s: Ignore VYQ_MANAGER value <%s>; use MANAGERS  defined in cluster file "
                  "instead",
                  "do_Param", ctx->value);
        vyqerrno = 98;
    } else if (isKey(ctx, "DEFAULT_PROJECT")) {
        // Up to 511 characters are stored; a longer name is refused and the earlier project stays
        // in place.
        if (strlen(ctx->value) < 512) {
            paramTextValue(ctx, &p->defaultProject);
        } else {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "The length of the project name <%s> in DEFAULT_PROJECT cannot exceed "
                        "511 characters; ignored",
                        ctx->value);
        }
    } else if (isKey(ctx, "DEFAULT_JOBGROUP")) {
        jobGroup(ctx);
    } else if (isKey(ctx, "JOB_SPOOL_DIR")) {
        checkedDir(ctx, &p->jobSpoolDir, spoolDirOk, "%s: Invalid JOB_SPOOL_DIR!");
    } else if (isKey(ctx, "JOB_ATTA_DIR")) {
        checkedDir(ctx, &p->jobAttaDir, existingDirOk, "%s: Invalid JOB_ATTA_DIR!.");
    } else if (isKey(ctx, "DEFAULT_JOB_CWD")) {
        checkedDir(ctx, &p->defaultJobCwd, jobCwdOk, "%s: DEFAULT_JOB_CWD is not valid, ignored");
    } else if (isKey(ctx, "DEFAULT_JOB_OUTDIR")) {
        jobOutdir(ctx);
    } else if (isKey(ctx, "PERFORMANCE_THRESHOLD_FILE")) {
        thresholdFile(ctx);
    } else if (isKey(ctx, "TESKER_ACCT_DIR")) {
        teskerAcctDir(ctx);
    } else if (isKey(ctx, "REMOVE_HUNG_JOBS_FOR")) {
        hungJobs(ctx);
    } else if (isKey(ctx, "PREEXEC_EXCLUDE_EXIT_VALUES") ||
               isKey(ctx, "PREEXEC_EXCLUDE_HOST_EXIT_VALUES")) {
        excludeExitValues(ctx);
    } else if (isKey(ctx, "ENABLE_DEFAULT_UXT_SLA")) {
        defaultSla(ctx);
    } else if (isKey(ctx, "VQJOBS_RES_REQ_DISPLAY")) {
        resReqDisplay(ctx);
    } else if (choose(ctx)) {
        // Stored or reported by the table of choice keywords.
    } else if (isKey(ctx, "DEFAULT_RESREQ_ORDER")) {
        resreqOrder(ctx);
    } else {
        // Reached when no table and no branch knows the keyword, so a new text keyword needs a row
        // or a branch above this point.
        impossibleCaseRule(ctx);
    }
}
