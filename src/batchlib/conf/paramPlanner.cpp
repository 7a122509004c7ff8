// The parameters keywords of the start-time estimator, the allocation
// planner with PLAN, and the cluster-wide ESTIMATED_RUNTIME.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/paramFamilies.h"
#include "batchlib/conf/paramsConf.h"

namespace {

// The arguments after a format built on PFX must begin with the step name, the file and the line.
// DEFAULT_TEXT then takes the value, the keyword, the upper limit and the default, in that order.
#define PFX "%s: File %s in section Parameters ending at line %d: "
#define DEFAULT_TEXT                                                                             \
    PFX "Value <%s> of %s must be a positive integer between 1 and %d. Using the default value " \
        "<%d>."

// One below INT_MAX, and used as an inclusive upper limit. A number accepted under it can
// therefore not equal the INT_MAX that parsePlanValue leaves in rschedTime when that group is not
// given.
constexpr int kMax = 2147483646;
constexpr int kWindowMax = 525600;
// The last count of minutes whose seconds fit an int: 35791394 * 60 is 2147483640, while one
// minute more gives 2147483700, past 2147483647.
constexpr int kMaxTimeMax = 35791394;

bool isKey(const ParamCtx* ctx, const char* key) {
    return strcasecmp(ctx->key, key) == 0;
}

// Drops blanks and tabs at both ends. A text of nothing else must return early, because substr
// with a start of npos would throw.
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The groups name[number] of a text, one after the other; the callback takes
// each (trimmed name and number) and answers whether it is good. False at the
// first fault, true when the text ends after good groups.
template <typename Take>
bool walkGroups(const std::string& text, Take take) {
    // For "window[10] max_time[20]" the first round takes ("window", "10") and leaves at just
    // behind the first "]". The second round skips the blank and takes ("max_time", "20"), and the
    // third finds the end.
    size_t at = 0;
    for (;;) {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        // An empty or blank text also ends here, so true does not prove that the callback ran.
        if (at == text.size()) {
            return true;
        }
        // The name is everything up to the next "[", so stray text behind the last group fails
        // here. By then the callback has already taken the earlier groups: "window[10] x" stores
        // 10 and then answers false. Callers must put their fields back after a false.
        size_t open = text.find('[', at);
        if (open == std::string::npos) {
            return false;
        }
        size_t close = text.find(']', open);
        if (close == std::string::npos) {
            return false;
        }
        std::string name = trimmed(text.substr(at, open - at));
        std::string number = trimmed(text.substr(open + 1, close - open - 1));
        if (name.empty() || !take(name, number)) {
            return false;
        }
        at = close + 1;
    }
}

// One row for each keyword that needs just a range check and a store. The upper limit is kMax for
// the whole table; a tighter one has to be tested in estimator().
struct Estimator {
    const char* key;
    int* (*field)(parameterInfo*);
    int low;
    int shownDefault;  // 0: a refused value is silent
};

// A lambda without captures converts to the plain function pointer that Estimator::field holds.
// The member named must be an int of parameterInfo.
#define FIELD(member) [](parameterInfo* p) { return &p->member; }

// The refusal text says "between 1 and", so a row with a shown default needs a low of 1 to keep
// the message true.
const Estimator kEstimators[] = {
    {"ESTIMATOR_MAX_TIME_PREDICTION", FIELD(estimatorMaxTimePrediction), 1, 10080},
    {"ESTIMATOR_MAX_JOBS_PREDICTION", FIELD(estimatorMaxJobsPrediction), 1, 1000},
    {"ESTIMATOR_MAX_JOBS_PER_REPORT", FIELD(estimatorMaxJobsPerReport), 1, 0},
    {"ESTIMATOR_REPORT_INTERVAL", FIELD(estimatorReportInterval), 0, 0},
    {"ESTIMATOR_SIM_MAX_STEP_TIME", FIELD(estimatorSimMaxStepTime), 1, 0},
    {"ESTIMATOR_SIM_ROUND_UP_TIME", FIELD(estimatorSimRoundUpTime), 0, 0},
    {"ESTIMATOR_SIM_START_INTERVAL", FIELD(estimatorSimStartInterval), 1, 30},
};

// Returns true when the keyword belongs to the table, even if its value was refused, so that
// plannerRule stops looking. False means that the keyword is for another rule.
bool estimator(ParamCtx* ctx) {
    for (const Estimator& row : kEstimators) {
        if (!isKey(ctx, row.key)) {
            continue;
        }
        int n = 0;
        if (!paramIntValue(ctx->value, row.low, kMax, &n)) {
            // A refused value leaves the field as it was. The default is named in the message but
            // not stored here, and rows with 0 set no vyqerrno either.
            if (row.shownDefault != 0) {
                vy_syslog(LOG_ERR, DEFAULT_TEXT, "do_Param", ctx->fileName, ctx->lineNum,
                          ctx->value, ctx->key, kMax, row.shownDefault);
                vyqerrno = 98;
            }
            return true;
        }
        // This keyword has a tighter limit than kMax: 1001 is dropped without a message and the
        // field keeps its value.
        if (isKey(ctx, "ESTIMATOR_MAX_JOBS_PER_REPORT") && n > 1000) {
            return true;
        }
        *row.field(ctx->param) = n;
        // A short start interval bounds the run time prediction the section
        // does not give itself.
        if (isKey(ctx, "ESTIMATOR_SIM_START_INTERVAL") && n <= 29 &&
            sectionValue(ctx, "ESTIMATOR_MAX_RUNTIME_PREDICTION") == nullptr) {
            // An interval of 20 sets the prediction to 20, while 30 leaves it alone. When the
            // section does give the prediction, maxRuntimePrediction() weighs the two instead.
            ctx->param->estimatorMaxRuntimePrediction = n;
        }
        return true;
    }
    return false;
}

// Keeps the prediction no larger than the start interval. It reads the interval from the record,
// so what counts is the value stored by the time this row is handled.
void maxRuntimePrediction(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    int s = p->estimatorSimStartInterval;
    // The limit shown in the messages: the interval when it is at least 1, otherwise 30.
    int m = s >= 1 ? s : 30;
    int v = 0;
    if (paramIntValue(ctx->value, 1, kMax, &v)) {
        // With an interval of 20, a prediction of 25 is refused and 20 is stored, while 15 is
        // stored as given. An interval of -1 is measured against 30.
        if ((s > 0 && v > s) || (s == -1 && v > 30)) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "Value of ESTIMATOR_MAX_RUNTIME_PREDICTION <%d> cannot be larger than "
                        "the value of ESTIMATOR_SIM_START_INTERVAL <%d>. Using the value of "
                        "ESTIMATOR_SIM_START_INTERVAL <%d>.",
                        v, m, m);
            p->estimatorMaxRuntimePrediction = s;
        } else {
            p->estimatorMaxRuntimePrediction = v;
        }
        return;
    }
    // After an unreadable value, an interval below 30 becomes the prediction. With any other
    // interval the field keeps what it had.
    if (s >= 1 && s <= 29) {
        p->estimatorMaxRuntimePrediction = s;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Value <%s> of %s must be a positive integer between 1 and %d. Using the smaller "
                "value between default value <%d> and value of ESTIMATOR_SIM_START_INTERVAL "
                "<%d>.",
                ctx->value, ctx->key, kMax, 30, m);
}

void allocationPlanner(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    // The planner is switched on and both limits are set to -1 before the value is read, so "y"
    // needs no further work and a group left out stays at -1.
    p->allocationPlanner = 1;
    p->allocPlannerWindow = -1;
    p->allocPlannerMaxTime = -1;
    if (strcasecmp(ctx->value, "y") == 0) {
        return;
    }
    if (strcasecmp(ctx->value, "n") == 0) {
        p->allocationPlanner = 0;
        return;
    }
    // At most the first 1023 characters are parsed, while the message below still shows the whole
    // value.
    std::string text = std::string(ctx->value).substr(0, 1023);
    // The numbers go straight into the record during the walk, so a fault in a later group leaves
    // earlier ones stored until the reset at the end.
    bool ok = walkGroups(text, [p](const std::string& name, const std::string& number) {
        if (strncasecmp(name.c_str(), "window", 6) == 0) {
            return paramIntValue(number.c_str(), 1, kWindowMax, &p->allocPlannerWindow);
        }
        if (strncasecmp(name.c_str(), "max_time", 8) == 0) {
            return paramIntValue(number.c_str(), 1, kMaxTimeMax, &p->allocPlannerMaxTime);
        }
        return false;
    });
    if (ok) {
        return;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "You specified an incorrect value <%s> for the keyword %s. Valid value are "
                "Y|y|N|n, or window[m]|max_time[n] where m is a positive integer between 1 and "
                "%d, and n is in between 1 and  %d respectively. Ignoring.",
                ctx->value, ctx->key, kWindowMax, kMaxTimeMax);
    // Undoes what the walk stored. For "window[10] bad" the 10 is already in the record and has to
    // go back to -1, with the planner off.
    p->allocationPlanner = 0;
    p->allocPlannerWindow = -1;
    p->allocPlannerMaxTime = -1;
}

void plan(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    // Reads what allocationPlanner() left in the record, so ALLOCATION_PLANNER has to be handled
    // before PLAN for its setting to count here.
    if (p->allocationPlanner == 0) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "You specified <%s> for the keyword %s, but ALLOCATION_PLANNER is not "
                    "enabled. Ignoring.",
                    ctx->value, ctx->key);
        p->enableReserve = 0;
        return;
    }
    int answer = parsePlanValue(ctx->value, &p->planDelay, &p->planMaxJobs, &p->planRschedTime);
    // A "no" answers 0 and turns the reserve off without a message; a negative answer turns it off
    // and is reported.
    p->enableReserve = answer >= 1 ? 1 : 0;
    if (answer < 0) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "You specified an incorrect value <%s> for the keyword %s. Valid values are "
                    "y|yes|n|no, delay[n] (minutes) or max_jobs[m] rsched_time[t] (minutes) "
                    "where n or t is a positive integer between 0 and %d, and m is a positive "
                    "integer between 1 and %d. Ignoring.",
                    ctx->value, ctx->key, kWindowMax, INT_MAX);
    }
}

// A copy for the record; null after the step's report when memory ran out.
char* copyFor(const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "vyq.conf:parseTimeLimit", "putstr_");
    }
    return copy;
}

// The run time in seconds: minutes, or hours ":" minutes; -1 when a number
// is bad or the seconds do not fit.
long long runtimeSeconds(const std::string& text) {
    // "90" and "1:30" both give 5400 seconds, the second as (30 + 1 * 60) * 60. Without a colon,
    // substr(0, npos) is the whole text.
    size_t colon = text.find(':');
    int first = 0;
    if (!paramIntValue(text.substr(0, colon).c_str(), 0, kMaxTimeMax, &first)) {
        return -1;
    }
    if (colon == std::string::npos) {
        return static_cast<long long>(first) * 60;
    }
    int second = 0;
    if (!paramIntValue(text.substr(colon + 1).c_str(), 0, kMaxTimeMax, &second)) {
        return -1;
    }
    // The sum is formed in 64 bits because hours up to kMaxTimeMax overflow an int. The largest
    // result that fits is 596523:14, which is 35791394 minutes or 2147483640 seconds.
    long long seconds = (static_cast<long long>(second) + static_cast<long long>(first) * 60) * 60;
    // Hours past what 32 bits of seconds hold are refused, not wrapped.
    return seconds > INT_MAX ? -1 : seconds;
}

// Takes "time" or "time/hostspec". The host part is settled first, then the time, and a fault in
// either clears both fields. Without a host part, the default host spec is copied in when the
// conditions at the end allow it.
void estimatedRuntime(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    p->estimatedRuntime = -1;
    std::string text = ctx->value;
    bool fault = false;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        std::string after = text.substr(slash + 1);
        text.erase(slash);
        size_t begin = after.find_first_not_of(" \t");
        size_t end =
            begin == std::string::npos ? std::string::npos : after.find_first_of(" \t", begin);
        // When no blank follows the host name, end is npos and the length is huge; substr cuts it
        // to what is there.
        std::string hostSpec = begin == std::string::npos ? "" : after.substr(begin, end - begin);
        std::string rest = end == std::string::npos ? "" : trimmed(after.substr(end));
        // A hostspec already in the record must match the new one exactly. On a conflict the fault
        // path below also drops the earlier one.
        if (p->hostspecEstimatedRuntime != nullptr && hostSpec != p->hostspecEstimatedRuntime) {
            paramLog(ctx, LOG_ERR, "do_Param",
                     "You specified <%s> for the keyword %s, hostspec %s conflicts with the "
                     "previous hostspec %s. Ignoring this hostspec.",
                     ctx->value, ctx->key, hostSpec.c_str(), p->hostspecEstimatedRuntime);
            fault = true;
        } else if (!rest.empty()) {
            paramLog(ctx, LOG_ERR, "do_Param",
                     "You specified <%s> for the keyword %s, has extra parameters: %s. "
                     "Ignoring this parameter.",
                     ctx->value, ctx->key, rest.c_str());
            fault = true;
        } else {
            char* copy = copyFor(hostSpec.c_str());
            // A failed copy counts as a fault like a bad value, so the time is not read and both
            // fields are cleared.
            fault = copy == nullptr;
            if (copy != nullptr) {
                // The old text is freed only once its copy exists, so the field does not point to
                // freed memory.
                free(p->hostspecEstimatedRuntime);
                p->hostspecEstimatedRuntime = copy;
            }
        }
    }
    if (!fault) {
        long long seconds = runtimeSeconds(text);
        if (seconds < 0) {
            paramLog(ctx, LOG_ERR, "do_Param",
                     "You specified <%s> for the keyword %s, must be a positive integer "
                     "between 0 and %d. Ignoring this parameter.",
                     ctx->value, ctx->key, kMaxTimeMax);
            fault = true;
        } else {
            p->estimatedRuntime = static_cast<int>(seconds);
        }
    }
    if (fault) {
        vyqerrno = 98;
        p->estimatedRuntime = -1;
        // The record owns this text. Setting the pointer to null after the free matters because
        // the next ESTIMATED_RUNTIME row compares against it.
        free(p->hostspecEstimatedRuntime);
        p->hostspecEstimatedRuntime = nullptr;
        return;
    }
    // A host spec that is already set, or a nonzero absRunlimit, means that no default host is
    // needed.
    if (p->hostspecEstimatedRuntime != nullptr || p->absRunlimit != 0) {
        return;
    }
    if (p->defaultHostSpec == nullptr) {
        // No default host spec is in the record yet, so the wish for one is left in this flag for
        // code outside this function.
        estRuntimeHostRequested = 1;
        return;
    }
    // The record gets its own copy, since each of the two fields must be freeable without touching
    // the other.
    char* copy = strdup(p->defaultHostSpec);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>(strlen(p->defaultHostSpec) + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    p->hostspecEstimatedRuntime = copy;
    paramLog(ctx, LOG_INFO, "do_Param",
             "The value <%s> for ESTIMATED_RUNTIME does not specify a hostspec. Using the "
             "value <%s> configured for DEFAULT_HOST_SPEC.",
             ctx->value, copy);
}

}  // namespace

// Answers 1 for yes or good groups, 0 for no and -1 for a bad or null value. The three outputs are
// set to their "not given" values on entry, so they are defined on each return: "delay[10]" leaves
// maxJobs at -1 and rschedTime at INT_MAX.
int parsePlanValue(const char* text, int* delay, int* maxJobs, int* rschedTime) {
    *delay = -1;
    *maxJobs = -1;
    *rschedTime = INT_MAX;
    if (text == nullptr) {
        return -1;
    }
    std::string value = trimmed(text);
    if (strcasecmp(value.c_str(), "n") == 0 || strcasecmp(value.c_str(), "no") == 0) {
        return 0;
    }
    if (strcasecmp(value.c_str(), "y") == 0 || strcasecmp(value.c_str(), "yes") == 0) {
        return 1;
    }
    // walkGroups() answers true for an empty text, so without this test a blank value would count
    // as yes.
    if (value.empty()) {
        return -1;
    }
    bool ok = walkGroups(value, [&](const std::string& name, const std::string& number) {
        if (strcasecmp(name.c_str(), "delay") == 0) {
            return paramIntValue(number.c_str(), 0, kWindowMax, delay);
        }
        if (strcasecmp(name.c_str(), "max_jobs") == 0) {
            return paramIntValue(number.c_str(), 1, kMax, maxJobs);
        }
        if (strcasecmp(name.c_str(), "rsched_time") == 0) {
            return paramIntValue(number.c_str(), 0, kMax, rschedTime);
        }
        return false;
    });
    // Groups read before the fault have already written their outputs, so all three go back to the
    // values set on entry.
    if (!ok) {
        *delay = -1;
        *maxJobs = -1;
        *rschedTime = INT_MAX;
        return -1;
    }
    return 1;
}

// Sends a row to the rule for its keyword, with the table of plain estimator numbers tried first.
// A keyword that none of them knows ends in impossibleCaseRule().
void plannerRule(ParamCtx* ctx) {
    if (estimator(ctx)) {
        return;
    }
    if (isKey(ctx, "ESTIMATOR_MAX_RUNTIME_PREDICTION")) {
        maxRuntimePrediction(ctx);
    } else if (isKey(ctx, "ALLOCATION_PLANNER")) {
        allocationPlanner(ctx);
    } else if (isKey(ctx, "PLAN")) {
        plan(ctx);
    } else if (isKey(ctx, "ESTIMATED_RUNTIME")) {
        estimatedRuntime(ctx);
    } else {
        impossibleCaseRule(ctx);
    }
}
