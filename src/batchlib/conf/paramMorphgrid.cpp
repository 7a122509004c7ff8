// The parameters keywords of the Morphgrid virtual machines, the power
// management of hosts and the compute unit types. Two Morphgrid values are
// checked by hooks of the hosting daemon, which alone knows the Morphgrid
// configuration file; the reader reports what they answer.
#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/paramRules.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/valueConverters.h"

namespace {

#define PFX "%s: File %s in section Parameters ending at line %d: "

constexpr int kMax = 2147483646;
constexpr int kMinVmMemory = 512;
const char kFn[] = "do_Param";
// The name messages give the Morphgrid file when the daemon names none.
const char kDefaultMgConf[] = "mg_conf.<cluster name>.xml";

#define F(member) offsetof(parameterInfo, member)

int& intField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(ctx->param) + offset);
}

char*& textField(ParamCtx* ctx, size_t offset) {
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(ctx->param) + offset);
}

bool is(const ParamCtx* ctx, const char* key) {
    return strcasecmp(ctx->key, key) == 0;
}

const char* mgConfName() {
    mgConfFileNameFunc hook = vyq_getMgConfFileNameFunc();
    const char* name = hook != nullptr ? hook() : nullptr;
    return name != nullptr ? name : kDefaultMgConf;
}

// What one hook answered, in the reader's words.
void reportHookAnswer(ParamCtx* ctx, const char* step, bool memStep, int answer, int stored) {
    const char* f = ctx->fileName;
    int l = ctx->lineNum;
    const char* v = ctx->value;
    const char* k = ctx->key;
    if (answer == -2) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", step, "malloc");
    } else if (memStep && answer == -4) {
        vy_syslog(LOG_WARNING,
                  PFX
                  "%s cannot be configured when MG_VM_MEMSIZE_DEFINED is configured in %s; "
                  "Ignored.",
                  step, f, l, k, mgConfName());
    } else if (memStep && answer == -3) {
        vy_syslog(LOG_WARNING,
                  PFX
                  "Value <%s> of %s isn't a positive integer between %d and %d; use the "
                  "default value %d.",
                  step, f, l, v, k, 1, kMax, kMinVmMemory);
    } else if (!memStep && answer == -7) {
        vy_syslog(LOG_WARNING,
                  PFX
                  "Value <%s> of %s is not found in MG_VM_MEMSIZE_DEFINED configured in %s; "
                  "setting to %d which is the closest value greater than or equal to %s.",
                  step, f, l, v, k, mgConfName(), stored, v);
    } else if (!memStep && answer == -6) {
        vy_syslog(LOG_ERR, PFX "Value <%s> of %s is less than minimum value (%d), setting to %d.",
                  step, f, l, v, k, kMinVmMemory, stored);
    } else if (!memStep && answer == -5) {
        vy_syslog(LOG_WARNING,
                  PFX
                  "Value <%s> of %s is greater than the largest memory size %d in "
                  "MG_VM_MEMSIZE_DEFINED configured in %s; setting to the largest value %d.",
                  step, f, l, v, k, stored, mgConfName(), stored);
    } else if (!memStep && answer == -3) {
        vy_syslog(LOG_WARNING,
                  PFX
                  "Value <%s> of %s isn't a positive integer between %d and %d; setting to "
                  "the default value %d.",
                  step, f, l, v, k, 1, kMax, stored);
    }
    vyqerrno = 98;
}

// A text value without surrounding blanks and one pair of enclosing quotes;
// false when memory ran out (the read stops).
bool trimmedText(ParamCtx* ctx, char** out) {
    *out = dupTrimUnquoted(ctx->value);
    if (*out == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kFn, "malloc",
                  static_cast<int>(strlen(ctx->value) + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
        return false;
    }
    return true;
}

}  // namespace

void mgHookRule(ParamCtx* ctx) {
    const bool memStep = is(ctx, "MG_VM_MEMSIZE_STEP");
    const char* step = memStep ? "setMemsizeRoundupUnit" : "setVmJobDefaultMemsize";
    int& field = intField(ctx, memStep ? F(mgVmMemsizeStep) : F(mgVmjobMemReq));
    mgVmMemsizeStepFunc stepHook = vyq_getMgVmMemsizeStepFunc();
    mgVmJobMemReqFunc jobHook = vyq_getMgVmJobMemReqFunc();
    if ((memStep && stepHook == nullptr) || (!memStep && jobHook == nullptr)) {
        return;
    }
    // The hook writes into a copy: a size outside of the field's range is
    // reported and the field keeps what it held.
    int stored = field;
    int answer = memStep ? stepHook(ctx->value, &stored) : jobHook(ctx->value, &stored);
    if (stored < 1 || stored > kMax) {
        paramRefuse(ctx, LOG_ERR, step,
                    "The Morphgrid check of value <%s> of %s gave %d, which is not a positive "
                    "integer between %d and %d; ignored",
                    ctx->value, ctx->key, stored, 1, kMax);
        return;
    }
    field = stored;
    if (answer < 0) {
        reportHookAnswer(ctx, step, memStep, answer, stored);
    }
}

void mgYesNoRule(ParamCtx* ctx) {
    int& field =
        intField(ctx, is(ctx, "MG_PERMIT_ALTERNATIVE_RESREQ") ? F(mgPermitAlternativeResreq)
                                                              : F(mgHostDefragAcctDisable));
    int yes = paramYesNoValue(ctx->value, true);
    if (yes < 0) {
        paramRefuse(ctx, LOG_ERR, kFn, "incorrect value <%s> for the keyword %s; ignored",
                    ctx->value, ctx->key);
        yes = 0;
    }
    field = yes;
}

void mgCountRule(ParamCtx* ctx) {
    struct Row {
        const char* key;
        size_t offset;
        int low;
        int fallback;
    };
    static const Row rows[] = {
        {"MG_JOB_DISPATCH_RETRY_NUM", F(mgJobDispatchRetryNum), 1, 5},
        {"MG_JOBVM_RESTORE_DELAY_TIME", F(mgJobvmRestoreDelayTime), 0, 0},
        {"MG_TIMEOUT_WAITING_VQH_START", F(mgTimeoutWaitingVqhStart), 1, 1800},
    };
    for (const Row& row : rows) {
        if (!is(ctx, row.key)) {
            continue;
        }
        int n = 0;
        if (paramIntValue(ctx->value, row.low, kMax, &n)) {
            intField(ctx, row.offset) = n;
            return;
        }
        // The text speaks of 0 for every row, also where 0 is refused.
        paramRefuse(ctx, LOG_WARNING, kFn,
                    "Value <%s> of %s must be 0 or a positive integer; setting to the default "
                    "value (%d).",
                    ctx->value, ctx->key, row.fallback);
        intField(ctx, row.offset) = row.fallback;
        return;
    }
}

void mgDefragJobsRule(ParamCtx* ctx) {
    int n = 0;
    if (paramIntValue(ctx->value, 1, kMax, &n)) {
        ctx->param->mgHostDefragMaxConcurrentNumJobs = n;
        return;
    }
    paramRefuse(ctx, LOG_ERR, kFn,
                "Value <%s> of %s is not a positive integer between 1 and %d; ignored", ctx->value,
                ctx->key, kMax);
    ctx->param->mgHostDefragMaxConcurrentNumJobs = INT_MAX;
}

void powerIntRule(ParamCtx* ctx) {
    int n = 0;
    if (is(ctx, "POWER_ON_WAIT")) {
        if (paramIntValue(ctx->value, 0, kMax, &n)) {
            ctx->param->powerOnWait = n;
            return;
        }
        paramRefuse(ctx, LOG_ERR, kFn,
                    "Value <%s> of %s must be a non-negative integer between 0 and %d; ignored",
                    ctx->value, ctx->key, kMax);
        ctx->param->powerOnWait = 0;
        return;
    }
    const bool timeout = is(ctx, "POWER_SUSPEND_TIMEOUT");
    int& field = timeout ? ctx->param->powerSuspendTimeout : ctx->param->powerStatusLogMax;
    if (paramIntValue(ctx->value, 1, kMax, &n)) {
        field = n;
        return;
    }
    paramRefuse(ctx, LOG_ERR, kFn,
                "Value <%s> of %s is not a positive integer between %d and %d; ignored", ctx->value,
                ctx->key, 1, kMax);
    field = timeout ? 600 : 10000;
}

void powerCmdRule(ParamCtx* ctx) {
    char*& field = textField(ctx, is(ctx, "POWER_SUSPEND_CMD")  ? F(powerSuspendCmd)
                                  : is(ctx, "POWER_RESUME_CMD") ? F(powerResumeCmd)
                                                                : F(powerResetCmd));
    if (getXlExecClusterFlag() == 1 || getXlRoleFlag() == 1) {
        paramRefuse(ctx, LOG_ERR, kFn, "Value <%s> of %s Cannot be defined in VYR/XL mode; ignored",
                    ctx->value, ctx->key);
        return;
    }
    char* text = nullptr;
    if (!trimmedText(ctx, &text)) {
        return;
    }
    free(field);
    field = nullptr;
    if (text[0] == '\0') {
        free(text);
        paramRefuse(ctx, LOG_ERR, kFn, "%s is empty; ignored", ctx->key);
        return;
    }
    field = text;
}

void computeUnitTypesRule(ParamCtx* ctx) {
    const char* text = ctx->value;
    while (isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const char* f = ctx->fileName;
    int l = ctx->lineNum;
    if (*text == '\0') {
        vy_syslog(LOG_ERR, PFX "invalid value <%s> of <%s> : ignored;", kFn, f, l, ctx->value,
                  ctx->key);
        vyqerrno = 98;
        return;
    }
    char word[512] = "";
    int answer = parseCU_types(text, word);
    switch (answer) {
        case -5:
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: The compute unit name <%s> is not valid. Ignoring "
                      "line.",
                      kFn, f, l, word);
            break;
        case -4:
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: compute unit type name <%s> is too long; the "
                      "number of characters must be less than or equal to %d. Ignoring line.",
                      kFn, f, l, word, CU_MAX_TYPE_NAME);
            break;
        case -3:
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: The compute unit name <%s> is not valid. No "
                      "special characters are allowed. Ignoring line.",
                      kFn, f, l, word);
            break;
        case -2:
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: You specified a compute unit type name <%s> more "
                      "than once for the parameter %s. Ignoring line.",
                      kFn, f, l, word, ctx->key);
            break;
        case -1:
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
            vyqerrno = 55;
            ctx->noMemory = true;
            return;
        default:
            break;
    }
    if (answer < 0) {
        vyqerrno = 98;
        return;
    }
    char* copy = strdup(text);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    free(ctx->param->computeUnitTypes);
    ctx->param->computeUnitTypes = copy;
}

void cuHostPrefRule(ParamCtx* ctx) {
    int yes = paramYesNoValue(ctx->value, false);
    if (yes < 0) {
        paramRefuse(ctx, LOG_ERR, kFn, "unrecognizable value <%s> for the keyword %s; ignored",
                    ctx->value, ctx->key);
        yes = 1;
    }
    ctx->param->cuInteractionWithHostPref = yes;
}
