// The parameters keywords of the event stream, pending reasons, scheduler
// metrics, diagnostics and the job information cache.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/paramFamilies.h"
#include "batchlib/conf/valueChecks.h"
#include "batchlib/events/eventRec.h"

namespace {

// Consumes three arguments in order: function name, file name, line number. Whatever follows it in
// a format takes its own arguments after these, so each call must pass them in the same sequence.
#define PFX "%s: File %s in section Parameters ending at line %d: "

// One below INT_MAX. It is the upper bound given to paramIntValue wherever a keyword has no
// tighter limit, and some messages print it.
constexpr int kMax = 2147483646;

// Written together with hasUnknownEvent by checkEventTypes and read by unknownEventType, which
// hands out a pointer into this string.
std::string unknownEvent;
bool hasUnknownEvent = false;
// Filled by setAdminIds. The order matters: entry 0 is the one eventStreamFile compares with the
// running user.
std::vector<uid_t> adminIds;

bool isKey(const ParamCtx* ctx, const char* key) {
    return strcasecmp(ctx->key, key) == 0;
}

// The format must start with PFX and then take the value before the keyword, because the arguments
// are always passed in that order. The field is left to the caller.
void say(ParamCtx* ctx, int level, const char* format) {
    vy_syslog(level, format, "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key);
    vyqerrno = 98;
}

// The keywords that take effect only with the event stream on.
bool needsEventStream(const ParamCtx* ctx) {
    // eventRule drops these keywords while enableEventStream isn't 1. Other keywords of the
    // stream, such as EVENT_STREAM_FILE, aren't listed and are handled either way.
    static const char* const kKeys[] = {"ALLOW_EVENT_TYPE",       "RUNTIME_LOG_INTERVAL",
                                        "GROUP_PEND_JOBS_BY",     "PENDING_REASONS_EXCLUDE",
                                        "PENDING_TIME_RANKING",   "INCLUDE_DETAIL_REASONS",
                                        "PENDING_REASONS_TMP_DIR"};
    for (const char* key : kKeys) {
        if (isKey(ctx, key)) {
            return true;
        }
    }
    return false;
}

// A text of fewer than 1024 characters; a longer one is reported.
void shortText(ParamCtx* ctx, char** field) {
    if (strlen(ctx->value) < 1024) {
        paramTextValue(ctx, field);
        return;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Value <%s> of <%s> length greater than 1023 characters. Ignored.", ctx->value,
                ctx->key);
}

// Checks the words on a stripped copy, while the text handed on for storing is ctx->value itself.
// Duplicates are only reported and the value goes on to shortText; one unknown word refuses the
// whole value.
void checkEventTypes(ParamCtx* ctx) {
    hasUnknownEvent = false;
    unknownEvent.clear();
    std::string text = ctx->value;
    size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? "" : text.substr(start);
    // A quoted list loses its opening quote and everything from the last quote on: "A B" tail,
    // with quotes around A B, becomes A B. With no second quote only the first one goes, and a
    // value that doesn't start with a quote is left as it is.
    if (!text.empty() && text[0] == '"') {
        text.erase(0, 1);
        size_t last = text.rfind('"');
        if (last != std::string::npos) {
            text.erase(last);
        }
    }
    std::set<int> seen;
    std::string duplicates;
    int duplicateCount = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string::npos) {
            break;
        }
        size_t end = text.find(' ', begin);
        // For the last word end is npos, which as a length means the rest of the text; the next
        // line then moves to the end and stops the loop. Only blanks separate words, so a tab
        // stays part of a word.
        std::string word = text.substr(begin, end == std::string::npos ? end : end - begin);
        at = end == std::string::npos ? text.size() : end;
        int flag = 0;
        // The lookup may change vyqerrno; restoring it means that only the refusals below leave an
        // error behind.
        int saved = vyqerrno;
        int code = eventTypeCode_(word.c_str(), &flag);
        vyqerrno = saved;
        // The first unknown word ends the scan, so later words are neither looked up nor counted
        // as duplicates.
        if (code < 0) {
            unknownEvent = word;
            hasUnknownEvent = true;
            break;
        }
        // insert reports false in second when the code was already there, so the first use passes
        // and each repeat counts: A B A A gives two duplicates. Comparing codes also catches two
        // spellings that share a code. Codes outside 1 to 85 are never counted.
        if (code >= 1 && code <= 85 && !seen.insert(code).second) {
            duplicates += " " + word;
            ++duplicateCount;
        }
    }
    if (duplicateCount > 0) {
        const char* plural = duplicateCount > 1 ? "s" : "";
        paramRefuse(ctx, LOG_ERR, "checkEventTypes",
                    "Value <%s> of ALLOW_EVENT_TYPE contains duplicate event%s <%s>. Ignoring "
                    "duplicate event%s.",
                    ctx->value, plural, duplicates.c_str(), plural);
    }
    if (hasUnknownEvent) {
        paramRefuse(ctx, LOG_ERR, "checkEventTypes",
                    "Value <%s> of <%s> contains unrecognized event <%s>. Ignored.", ctx->value,
                    ctx->key, unknownEvent.c_str());
        // Returning here keeps the value from being stored; the word stays available through
        // unknownEventType.
        return;
    }
    shortText(ctx, &ctx->param->allowEventType);
}

void runtimeLogInterval(ParamCtx* ctx) {
    int n = 0;
    // Parsing with the wide range first tells text that isn't a usable number from a number
    // outside 5 to 60. For 70 only the second message is logged, for abc both are, and in either
    // case the field becomes -1.
    bool number = paramIntValue(ctx->value, 1, kMax, &n);
    if (number && n >= 5 && n <= 60) {
        ctx->param->runtimeLogInterval = n;
        return;
    }
    if (!number) {
        paramLog(ctx, LOG_ERR, "do_Param",
                 "Value <%s> of %s isn't a positive integer between 1 and %d; ignored", ctx->value,
                 ctx->key, kMax);
    }
    say(ctx, LOG_ERR, PFX "Value <%s> of %s isn't a positive integer between 5 and 60; ignored");
    ctx->param->runtimeLogInterval = -1;
}

void pendingTmpDir(ParamCtx* ctx) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted.
    if (stat(ctx->value, &st) != 0 || !S_ISDIR(st.st_mode)) {
        say(ctx, LOG_ERR,
            PFX
            "Value <%s> of %s is not a directory; ignoring line. Default location (/tmp) is "
            "used");
        return;
    }
    // access tests the real user id, not the effective one.
    if (access(ctx->value, W_OK) != 0) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "PENDING_REASONS_TMP_DIR <%s> is not accessible; ignoring line. Default "
                    "location (/tmp) is used",
                    ctx->value);
        return;
    }
    paramTextValue(ctx, &ctx->param->pendingReasonsTmpDir);
}

// Stores the path first and checks it afterwards, so a path refused by the checks leaves the field
// null instead of the earlier value. For any other user, or with no administrators set, the path
// is kept unchecked.
void eventStreamFile(ParamCtx* ctx) {
    char** field = &ctx->param->eventStreamFile;
    if (!paramTextValue(ctx, field)) {
        return;
    }
    // Only the primary administrator's daemon writes the stream: only its
    // view of the path is checked.
    if (adminIds.empty() || adminIds[0] != getuid()) {
        return;
    }
    std::string path = ctx->value;
    size_t slash = path.rfind('/');
    // The slash is kept so that a file directly under the root still names a directory: /stream
    // gives /, and /a/b/stream gives /a/b/.
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    struct stat st;
    // A name without a directory part names no directory that could be
    // checked: it is refused like a missing one.
    if (access(dir.c_str(), W_OK) != 0) {
        paramLog(ctx, LOG_ERR, "do_Param",
                 "the path <%s> to EVENT_STREAM_FILE does not exist or has no write "
                 "permission;ignored. Default stream file location used",
                 dir.c_str());
    } else if (stat(ctx->value, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Only an existing directory is refused here. A file that doesn't exist yet makes stat
        // fail, and its path is kept.
        paramLog(ctx, LOG_ERR, "do_Param",
                 "EVENT_STREAM_FILE <%s> is a directory; ignored. Default stream file "
                 "location used",
                 ctx->value);
    } else {
        return;
    }
    // Reached only by the two refusals above. The stored text must be freed and the pointer
    // cleared together, or the field would point to freed memory.
    vyqerrno = 98;
    free(*field);
    *field = nullptr;
}

void maxStreamSize(ParamCtx* ctx) {
    int n = 0;
    if (paramIntValue(ctx->value, 1, 2047, &n)) {
        // The field holds bytes. The limit of 2047 keeps the product within an int: 2047 * 1048576
        // is 2146435072, while 2048 would give 2147483648, one more than INT_MAX.
        ctx->param->maxEventStreamSize = n * 1048576;
        return;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "MAX_EVENT_STREAM_SIZE value must be an integer greater than 0 and less than "
                "2048. Ignored. Using 2047 MB for MAX_EVENT_STREAM_SIZE.");
    ctx->param->maxEventStreamSize = INT_MAX;
}

void snapshotInterval(ParamCtx* ctx) {
    // Tests the setting as it stands when this keyword is handled, so TRACK_ELIGIBLE_PENDINFO has
    // to be applied earlier for the interval to be taken.
    if (ctx->param->trackEligiblePendinfo == 0) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Value of %s will not take effect until TRACK_ELIGIBLE_PENDINFO is enabled. "
                    "Ignoring line.",
                    ctx->key);
        return;
    }
    int n = 0;
    if (paramIntValue(ctx->value, 1, kMax, &n)) {
        ctx->param->eligiblePendinfoSnapshotInterval = n;
        return;
    }
    paramRefuse(ctx, LOG_WARNING, "do_Param",
                "Value <%s> of %s must be a positive integer between 1 and 2147483646; setting "
                "to the default value (%d).",
                ctx->value, ctx->key, 5);
    ctx->param->eligiblePendinfoSnapshotInterval = 5;
}

// Y and ALL both store 1. Everything except those and N is an error that stores 0; PARTIAL differs
// from other bad values only in its message.
void condense(ParamCtx* ctx) {
    int& field = ctx->param->condensePendingReasons;
    if (strcasecmp(ctx->value, "Y") == 0 || strcasecmp(ctx->value, "ALL") == 0) {
        field = 1;
        return;
    }
    if (strcasecmp(ctx->value, "N") == 0) {
        field = 0;
        return;
    }
    if (strcasecmp(ctx->value, "PARTIAL") == 0) {
        paramLog(ctx, LOG_ERR, "do_Param",
                 "value PARTIAL in parameter CONDENSE_PENDING_REASONS is obsolete; parameter "
                 "ignored");
    } else {
        paramLog(ctx, LOG_ERR, "do_Param",
                 "unrecognizable value <%s> for the keyword CONDENSE_PENDING_REASONS; Default "
                 "value is used",
                 ctx->value);
    }
    vyqerrno = 98;
    field = 0;
}

void samplePeriod(ParamCtx* ctx) {
    int n = 0;
    int& field = ctx->param->schedMetricSamplePeriod;
    // The range starts at 1, not 60, so that a number such as 30 gets the message about being too
    // small. Both failures end below with 60 stored; 60 itself is accepted.
    if (!paramIntValue(ctx->value, 1, kMax, &n)) {
        paramLog(ctx, LOG_ERR, "do_Param",
                 "invalid value <%s> of <%s> : default value <%d> will be used.", ctx->value,
                 ctx->key, 60);
    } else if (n < 60) {
        paramLog(ctx, LOG_ERR, "do_Param",
                 " Value <%s> of %s is less than %d seconds : default value <%d> will be "
                 "used.",
                 ctx->value, ctx->key, 60, 60);
    } else {
        field = n;
        return;
    }
    vyqerrno = 98;
    field = 60;
}

void diagnose(ParamCtx* ctx) {
    std::string word = ctx->value;
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one. One pair of quotes is removed at most.
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        word = word.substr(1, word.size() - 2);
    }
    if (strcasecmp(word.c_str(), "query") != 0) {
        paramRefuse(ctx, LOG_ERR, "do_Param", "ENABLE_DIAGNOSE value <%s> unrecognizable; ignored",
                    ctx->value);
        return;
    }
    // The lower case word is stored however the value was written. Copying before the free keeps
    // the old setting intact when memory runs out, which noMemory then signals to the caller.
    char* copy = strdup("query");
    if (copy == nullptr) {
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    free(ctx->param->enableDiagnose);
    ctx->param->enableDiagnose = copy;
}

void diagnoseLogdir(ParamCtx* ctx) {
    // The check takes a writable buffer, so it gets a copy and ctx->value stays unchanged for
    // storing and for the message.
    std::string copy = ctx->value;
    if (isExistingSpoolDir(&copy[0]) == 1) {
        paramTextValue(ctx, &ctx->param->diagnoseLogdir);
        return;
    }
    // A refused directory also discards one accepted earlier, unlike pendingTmpDir, which leaves
    // its field alone.
    free(ctx->param->diagnoseLogdir);
    ctx->param->diagnoseLogdir = nullptr;
    paramRefuse(ctx, LOG_ERR, "do_Param", "Value <%s> of DIAGNOSE_LOGDIR not valid; ignored",
                ctx->value);
}

// The plain numbers of the family: the range, where the value goes and what
// a refused value leaves.
struct Number {
    const char* key;
    // Gives the address of the field inside the parameterInfo passed in, so one constant table
    // serves any instance.
    int* (*field)(parameterInfo*);
    int low;
    const char* format;  // value, keyword, then low, high and fallback
    // When true, a refused value leaves the field untouched and fallback is never stored.
    bool keep;
    int fallback;
};

// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// Number. The member must be an int.
#define FIELD(member) [](parameterInfo* p) { return &p->member; }

// The upper limit is kMax for every row. A new row's format must fit the argument order used in
// number, which singles out one keyword.
const Number kNumbers[] = {
    {"MAX_EVENT_STREAM_FILE_NUMBER", FIELD(maxEventStreamFileNumber), 1,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; use the default value %d.",
     false, 10},
    {"PEND_REASON_UPDATE_INTERVAL", FIELD(pendReasonUpdateInterval), 1,
     PFX "Value <%s> of %s is not a positive integer between 1 and %d; ignored", true, 0},
    {"PYD_PENDING_REASON_UPDATE_INTERVAL", FIELD(pydPendingReasonUpdateInterval), 0,
     PFX "PYD pending reason update interval <%s> is not within range; ignored", true, 0},
    {"PYD_PENDING_REASON_PKG_SIZE", FIELD(pydPendingReasonPkgSize), 0,
     PFX "PYD pending reason package size <%s> is not within range; ignored", true, 0},
    {"JOB_INFO_EVENT_DUMP_INTERVAL", FIELD(jobInfoEventDumpInterval), 1,
     PFX "Value <%s> of %s is not a positive integer between %d and %d; ignored", true, 0},
};

// True means the keyword belongs to the table, even if its value was refused; eventRule then stops
// looking.
bool number(ParamCtx* ctx) {
    for (const Number& row : kNumbers) {
        if (!isKey(ctx, row.key)) {
            continue;
        }
        int n = 0;
        int* field = row.field(ctx->param);
        if (paramIntValue(ctx->value, row.low, kMax, &n)) {
            *field = n;
            return true;
        }
        // This row's format has the 1 written out and a single number after the keyword, so kMax
        // must come directly there. The general call below would print the low limit in its place.
        if (isKey(ctx, "PEND_REASON_UPDATE_INTERVAL")) {
            vy_syslog(LOG_ERR, row.format, "do_Param", ctx->fileName, ctx->lineNum, ctx->value,
                      ctx->key, kMax);
        } else {
            // Formats that use fewer values simply leave the trailing arguments unread, as printf
            // rules allow.
            vy_syslog(LOG_ERR, row.format, "do_Param", ctx->fileName, ctx->lineNum, ctx->value,
                      ctx->key, row.low, kMax, row.fallback);
        }
        vyqerrno = 98;
        if (!row.keep) {
            *field = row.fallback;
        }
        return true;
    }
    return false;
}

void memoryCacheSize(ParamCtx* ctx) {
    int n = 0;
    if (paramIntValue(ctx->value, 0, kMax, &n)) {
        // Widening before the multiplication matters: 4096 gives 4294967296, which an int can't
        // hold. Zero is accepted.
        ctx->param->jobInfoMemoryCacheSize = static_cast<int64_t>(n) * 1048576;
        return;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Value <%s> of %s is not a positive integer between %d and %d; ignored", ctx->value,
                ctx->key, 0, kMax);
}

}  // namespace

// The pointer stays valid only until checkEventTypes runs again, so a caller that needs the word
// longer must copy it. Null means the last check met no unknown word, or none has run.
const char* unknownEventType(void) {
    return hasUnknownEvent ? unknownEvent.c_str() : nullptr;
}

// Replaces the earlier list with a copy of the ids; a null array leaves it empty. It must run
// before EVENT_STREAM_FILE is handled, since an empty list skips the path checks there.
void setAdminIds(const uid_t* ids, int count) {
    adminIds.clear();
    for (int i = 0; ids != nullptr && i < count; ++i) {
        adminIds.push_back(ids[i]);
    }
}

// Handles one keyword per call: first the event stream condition, then the number table, then the
// chain of names. Results go into ctx->param, and several rules depend on what earlier calls
// stored there.
void eventRule(ParamCtx* ctx) {
    // Looks at the switch as set so far, so ENABLE_EVENT_STREAM must already be applied when one
    // of these keywords arrives. A dropped ALLOW_EVENT_TYPE never reaches checkEventTypes and
    // leaves the result of unknownEventType as it was.
    if (needsEventStream(ctx) && ctx->param->enableEventStream != 1) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Value of %s will not take effect until ENABLE_EVENT_STREAM is enabled. "
                    "Ignoring line.",
                    ctx->key);
        return;
    }
    parameterInfo* p = ctx->param;
    if (number(ctx)) {
        return;
    }
    if (isKey(ctx, "ALLOW_EVENT_TYPE")) {
        checkEventTypes(ctx);
    } else if (isKey(ctx, "RUNTIME_LOG_INTERVAL")) {
        runtimeLogInterval(ctx);
    } else if (isKey(ctx, "GROUP_PEND_JOBS_BY")) {
        shortText(ctx, &p->groupPendJobsBy);
    } else if (isKey(ctx, "PENDING_REASONS_EXCLUDE")) {
        shortText(ctx, &p->pendingReasonsExclude);
    } else if (isKey(ctx, "PENDING_TIME_RANKING")) {
        shortText(ctx, &p->pendingTimeRanking);
    } else if (isKey(ctx, "INCLUDE_DETAIL_REASONS")) {
        switchRule(ctx);
    } else if (isKey(ctx, "PENDING_REASONS_TMP_DIR")) {
        pendingTmpDir(ctx);
    } else if (isKey(ctx, "EVENT_STREAM_FILE")) {
        eventStreamFile(ctx);
    } else if (isKey(ctx, "MAX_EVENT_STREAM_SIZE")) {
        maxStreamSize(ctx);
    } else if (isKey(ctx, "ELIGIBLE_PENDINFO_SNAPSHOT_INTERVAL")) {
        snapshotInterval(ctx);
    } else if (isKey(ctx, "CONDENSE_PENDING_REASONS")) {
        condense(ctx);
    } else if (isKey(ctx, "PEND_REASON_MAX_JOBS") || isKey(ctx, "PEND_REASON_UPDATEALL_INTERVAL")) {
        // The value is never read for these two keywords; whatever it says, the matching field is
        // set to -1.
        paramRefuse(ctx, LOG_ERR, "do_Param", "%s is obsolete, ignoring the line", ctx->key);
        if (isKey(ctx, "PEND_REASON_MAX_JOBS")) {
            p->pendReasonMaxJobs = -1;
        } else {
            p->pendReasonUpdateallInterval = -1;
        }
    } else if (isKey(ctx, "SCHED_METRIC_SAMPLE_PERIOD")) {
        samplePeriod(ctx);
    } else if (isKey(ctx, "ENABLE_DIAGNOSE")) {
        diagnose(ctx);
    } else if (isKey(ctx, "DIAGNOSE_LOGDIR")) {
        diagnoseLogdir(ctx);
    } else if (isKey(ctx, "JOB_INFO_MEMORY_CACHE_SIZE")) {
        memoryCacheSize(ctx);
    } else {
        impossibleCaseRule(ctx);
    }
}
