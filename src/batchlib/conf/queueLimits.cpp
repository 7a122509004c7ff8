// The limit keywords of a Queue section: job counts, resource limits, CPU and
// run limits with their CPU-factor normalisation, task limits, job sizes and
// pending times.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/xdr/parameterRecord.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/valueConverters.h"

namespace {

// Reads the limit keywords of one queue, checks their ranges and stores them in the queue record.
// Small helpers fetch a text and either fill a cell or warn and leave it alone, while the chunk
// limits fall back to -1. Time limits take the longest way: from text to seconds, then to a host
// specification, to that host's CPU factor and to the scaled limit. In the resource and time
// limits INT_MAX stands for no limit. queueJobSizeLimits compares its list with the task limits
// already in the record and overrides them, so queueResourceLimits has to run before it.
constexpr float kUnsetFloat = 2147483648.0f;

// A null text gives no words. With cutAtHash everything from the first '#' on is dropped: "4 8 #
// big" gives 4 and 8, and "# big" gives an empty list, which the callers must allow for.
std::vector<std::string> wordsOf(const char* text, bool cutAtHash) {
    std::string line = text != nullptr ? text : "";
    if (cutAtHash && line.find('#') != std::string::npos) {
        line.erase(line.find('#'));
    }
    return wordsOf_(line.c_str());
}

// An integer strictly between the bounds into the cell, or the warning (the
// format gets the value and the bound) and the cell left alone.
void intKeyword(queueReadCtx* ctx, const char* key, long long low, long long high, int* cell,
                const char* format, int bound) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int number = 0;
    if (intStrBetween(value, low, high, &number)) {
        *cell = number;
    } else {
        // The format has to take a string and then an int, since both are passed whatever it says.
        queueWarn(ctx, "do_Queues", format, value, bound);
    }
}

// The float counterpart of intKeyword; note that strToFloatInRange_ is handed the upper bound
// before the lower one. intBound tells whether the format prints its bound with %d or with %f, and
// it must agree with the format, because a variadic call does not convert between the two.
void floatKeyword(queueReadCtx* ctx, const char* key, float low, float high, float* cell,
                  const char* format, double boundF, int boundI, bool intBound) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    float number = strToFloatInRange_(value, high, low);
    // kUnsetFloat is the mark of a refused value, so it can never be stored as a limit itself.
    if (number != kUnsetFloat) {
        *cell = number;
    } else if (intBound) {
        queueWarn(ctx, "do_Queues", format, value, boundI);
    } else {
        queueWarn(ctx, "do_Queues", format, value, boundF);
    }
}

// The first host of the hosts table with the largest CPU factor, once a read.
void findMaxFactorHost() {
    // The scan is skipped while a name is set, so maxHName has to be cleared for a changed hosts
    // table to count.
    if (maxHName != nullptr) {
        return;
    }
    // The strict comparison keeps the first among equals: factors 1.0, 2.5, 2.5 select the second
    // entry. The first usable entry is taken whatever its factor, and a table without one leaves
    // maxHName null, which the caller tests.
    for (int i = 0; i < numofhosts; ++i) {
        if (hostEntries[i] != nullptr && hostEntries[i]->host != nullptr &&
            (maxHName == nullptr || hostEntries[i]->cpuFactor > maxFactor)) {
            free(maxHName);
            maxHName = strdup(hostEntries[i]->host);
            maxFactor = hostEntries[i]->cpuFactor;
        }
    }
}

// One of CPULIMIT, RUNLIMIT and ESTIMATED_RUNTIME: its values in seconds
// (INT_MAX when not given or refused) and the host specification in force.
void readTimeValues(queueReadCtx* ctx, const char* key, int maxWords, int* defaultCell,
                    int* maxCell, char** hostSpec) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    std::vector<std::string> words = wordsOf(value, false);
    // Surplus words are listed in the warning and cut off; the leading ones still count.
    if (static_cast<int>(words.size()) > maxWords) {
        std::string extra;
        for (size_t i = maxWords; i < words.size(); ++i) {
            extra += (extra.empty() ? "" : " ") + words[i];
        }
        queueWarn(ctx, "parseCpuAndRunLimit",
                  "%s for queue has extra parameters: %s; These parameters will be ignored.", key,
                  extra.c_str());
        words.resize(maxWords);
    }
    // There are two slots, so maxWords must not be larger than 2.
    int seconds[2] = {INT_MAX, INT_MAX};
    for (size_t i = 0; i < words.size(); ++i) {
        int got = -1;
        // The host specification goes in both as the cell to fill and by its present value, so one
        // found in an earlier word or keyword is still known here.
        parseTimeLimit(words[i].c_str(), &got, hostSpec, *hostSpec, key, ctx->queue, ctx->fileName,
                       ctx->lineNum, "parseCpuAndRunLimit");
        // A negative result means that no time was obtained, which counts as no limit.
        seconds[i] = got >= 0 ? got : INT_MAX;
    }
    // Two values are the default and the maximum, in that order. A single one is the maximum and
    // leaves the default cell as it was.
    if (words.size() == 2) {
        *defaultCell = seconds[0];
        *maxCell = seconds[1];
    } else if (!words.empty()) {
        *maxCell = seconds[0];
    }
    // A default above the maximum is lowered to it: 7200 and 3600 seconds end as 3600 and 3600.
    // INT_MAX on either side means not set and skips the comparison.
    if (defaultCell != nullptr && *defaultCell != INT_MAX && *maxCell != INT_MAX &&
        *maxCell < *defaultCell) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue at line %d: The default %s %d should not be "
                  "greater than the max %s %d; ignoring the default %s and using max %s also as "
                  "default %s",
                  "parseCpuAndRunLimit", ctx->fileName, ctx->lineNum, key, *defaultCell, key,
                  *maxCell, key, key, key);
        vyqerrno = 98;
        *defaultCell = *maxCell;
    }
}

// The limit scaled by the CPU factor, computed wide: past the 32-bit range
// the warning and INT_MAX, never a wrapped limit.
void scaleLimit(queueReadCtx* ctx, int* cell, float factor, const char* what) {
    // INT_MAX means no limit and must not be multiplied, or it would be reported as too large or
    // shrink into a real limit. Values below 1 are left alone as well.
    if (*cell < 1 || *cell >= INT_MAX) {
        return;
    }
    // The 0.5 rounds to the nearest second: 3600 at factor 2.5 gives 9000. A limit of 1 at factor
    // 0.2 gives 0.7, which truncates to 0 and is raised to 1 below, so that scaling does not
    // produce a zero limit.
    double scaled = static_cast<double>(*cell) * factor + 0.5;
    // For example, 1500000000 seconds at factor 2 would be 3000000000, so the limit becomes
    // INT_MAX. The message speaks in minutes, hence the division by 60 and the bound 35791394,
    // which is INT_MAX / 60.
    if (scaled > 2147483648.0) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue at line %d: The %s(%d) multiplied by "
                  "CPUFACTOR(%.1f) cannot exceed %d; ignored",
                  "parseCpuAndRunLimit", ctx->fileName, ctx->lineNum, what, *cell / 60,
                  static_cast<double>(factor), 35791394);
        vyqerrno = 98;
        *cell = INT_MAX;
        return;
    }
    *cell = std::max(1, static_cast<int>(scaled));
}

// "[default] maximum" of a size limit.
void defaultMaxLimit(queueReadCtx* ctx, const char* key, int index) {
    const char* value = queueValue(ctx, key);
    if (value != nullptr) {
        // The default and the maximum of one resource sit at the same index of the two arrays.
        parseDefaultMaxLimit(&ctx->queue->defLimits[index], &ctx->queue->rLimits[index],
                             ctx->fileName, ctx->lineNum, "parseLimitPair", key, value);
    }
}

// Moves the first occurrence of each value to the front and returns how many there are; what lies
// beyond that count is left over. 2 2 4 8 becomes 2 4 8 with 3 returned. The order is kept, and
// the input need not be sorted.
int removeDupInts(int* values, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (std::find(values, values + kept, values[i]) == values + kept) {
            values[kept++] = values[i];
        }
    }
    return kept;
}

// The keyword's [hours:]minutes in seconds into the cell; the warning when it
// is no positive time.
void pendTime(queueReadCtx* ctx, const char* key, int* cell, const char* format) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int minutes = parseRunLimitMinutes(value);
    // Zero is refused together with negative results, and the cell keeps its earlier value. A
    // result of 90 minutes is stored as 5400 seconds.
    if (minutes <= 0) {
        queueWarn(ctx, "do_Queues", format, value, 35791394);
        return;
    }
    *cell = minutes * 60;
}

}  // namespace

// Reads the job counts per user, processor, queue and host, and then the overrun, underrun and
// idle thresholds. Each keyword stands alone, so a refused one does not keep the others from being
// read.
void queueJobCountLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* intFormat = "%s value <%s> is not an integer between 0 and %d; ignored";
    struct {
        const char* key;
        int* cell;
    } counts[] = {{"UJOB_LIMIT", &q->perUserJobLimit},
                  {"QJOB_LIMIT", &q->queueJobLimit},
                  {"HJOB_LIMIT", &q->hostJobLimit}};
    for (auto& count : counts) {
        const char* value = queueValue(ctx, count.key);
        int number = 0;
        // The lower bound is exclusive, so 0 is accepted as a limit.
        if (value != nullptr && !intStrBetween(value, -1, INT_MAX, &number)) {
            queueWarn(ctx, "do_Queues", intFormat, count.key, value, 2147483646);
        } else if (value != nullptr) {
            *count.cell = number;
        }
        // PJOB_LIMIT is a float and cannot be a row of the table. It is handled in the first turn,
        // right after UJOB_LIMIT, so the warnings come in the order UJOB, PJOB, QJOB, HJOB.
        if (count.cell == &q->perUserJobLimit && queueValue(ctx, "PJOB_LIMIT") != nullptr) {
            if (queueIsNqs(ctx)) {
                queueWarn(ctx, "do_Queues",
                          "PJOB_LIMIT cannot be specified for an NQS queue; "
                          "ignored");
            } else {
                floatKeyword(ctx, "PJOB_LIMIT", -1.0f, kUnsetFloat, &q->perProcessorJobLimit,
                             "PJOB_LIMIT value <%s> is not a positive float number between 0 "
                             "and %f; ignored",
                             2147483648.0, 0, false);
            }
        }
    }
    // Here the exclusive bound is 0, so 1 is the smallest value taken, unlike the job counts
    // above.
    intKeyword(ctx, "JOB_OVERRUN", 0, INT_MAX, &q->overrunLimit,
               "JOB_OVERRUN value <%s> is not a positive integer between 1 and %d; ignored",
               2147483646);
    intKeyword(ctx, "JOB_UNDERRUN", 0, INT_MAX, &q->underrunLimit,
               "JOB_UNDERRUN value <%s> is not a positive integer between 1 and %d; ignored",
               2147483646);
    // This format prints its bound with %d, hence the integer 1 and the true at the end.
    floatKeyword(ctx, "JOB_IDLE", 0.0f, 1.0f, &q->idleFactor,
                 "JOB_IDLE value <%s> is not a positive float between 0 and %d; ignored", 0, 1,
                 true);
}

// Works in steps that build on each other: the default host, three time keywords that share one
// host specification, the search for a CPU factor, and the scaling. The search has to follow the
// parsing, because a keyword may itself name the host.
void queueCpuAndRunLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    // DEFAULT_HOST_SPEC first: the limits may fall back on it.
    const char* defaultSpec = queueValue(ctx, "DEFAULT_HOST_SPEC");
    if (defaultSpec != nullptr) {
        char* hostText = strdup(defaultSpec);
        if (hostText == nullptr) {
            ctx->abortRead = 1;
            return;
        }
        // With options 0 the name is stored without a check. Otherwise it must equal a host model
        // exactly or match a known host by hostNamePrefixEq_; a name that does neither leaves
        // defaultHostSpec null.
        if (ctx->options != 0) {
            bool known = false;
            for (int i = 0; i < ctx->info->nModels && !known; ++i) {
                known = strcmp(ctx->info->hostModels[i], hostText) == 0;
            }
            for (int i = 0; i < numofhosts && !known; ++i) {
                known = hostEntries[i] != nullptr && hostEntries[i]->host != nullptr &&
                        hostNamePrefixEq_(hostEntries[i]->host, hostText);
            }
            if (!known) {
                queueWarn(ctx, "do_Queues", "Invalid value <%s> for %s; ignored", hostText,
                          "DEFAULT_HOST_SPEC");
                free(hostText);
                hostText = nullptr;
            }
        }
        q->defaultHostSpec = hostText;
    }
    // Passed through all three reads, so a host named with CPULIMIT is also known to RUNLIMIT and
    // ESTIMATED_RUNTIME.
    char* hostSpec = nullptr;
    readTimeValues(ctx, "CPULIMIT", 2, &q->defLimits[VYQ_RLIMIT_CPU], &q->rLimits[VYQ_RLIMIT_CPU],
                   &hostSpec);
    readTimeValues(ctx, "RUNLIMIT", 2, &q->defLimits[VYQ_RLIMIT_RUN], &q->rLimits[VYQ_RLIMIT_RUN],
                   &hostSpec);
    // With one word allowed the value lands in estimated, and unusedDefault stays INT_MAX, which
    // also keeps the test of default against maximum from applying.
    int estimated = INT_MAX;
    int unusedDefault = INT_MAX;
    readTimeValues(ctx, "ESTIMATED_RUNTIME", 1, &unusedDefault, &estimated, &hostSpec);
    if (estimated != INT_MAX) {
        q->estimatedRuntime = estimated;
    }
    float factor = 0.0f;
    bool haveFactor = false;
    if (ctx->options != 0) {
        // The factor is looked for in turn under the host given with the limits, the queue's
        // DEFAULT_HOST_SPEC, the one in paramConf and finally the host with the largest factor.
        // The last three need VYQ_QUEUE_OPT_NORMALIZE.
        float* found = nullptr;
        resolveHostSpec(&hostSpec, &found, 0, ctx->fileName, ctx->lineNum, "parseCpuAndRunLimit",
                        ctx->info, 1);
        if (found == nullptr && (ctx->options & VYQ_QUEUE_OPT_NORMALIZE) &&
            q->defaultHostSpec != nullptr) {
            // The specification that led to no factor is released before the fallback takes its
            // place, since hostSpec holds one string at a time.
            free(hostSpec);
            hostSpec = strdup(q->defaultHostSpec);
            resolveHostSpec(&hostSpec, &found, 0, ctx->fileName, ctx->lineNum,
                            "parseCpuAndRunLimit", ctx->info, 1);
        }
        if (found == nullptr && (ctx->options & VYQ_QUEUE_OPT_NORMALIZE) && paramConf != nullptr &&
            paramConf->defaultHostSpec != nullptr) {
            free(hostSpec);
            hostSpec = strdup(paramConf->defaultHostSpec);
            resolveHostSpec(&hostSpec, &found, 1, ctx->fileName, ctx->lineNum,
                            "parseCpuAndRunLimit", ctx->info, 1);
        }
        if (found != nullptr) {
            factor = *found;
            haveFactor = true;
        } else if (hostSpec == nullptr && (ctx->options & VYQ_QUEUE_OPT_NORMALIZE) &&
                   (ctx->options & VYQ_QUEUE_OPT_MAX_FACTOR_HOST)) {
            // Reached when no specification is left at all. A name that stayed unresolved is not
            // replaced by the fastest host.
            findMaxFactorHost();
            if (maxHName != nullptr) {
                hostSpec = strdup(maxHName);
                factor = maxFactor;
                haveFactor = true;
            }
        }
    }
    // From here on the string belongs to the queue; it may be null.
    q->cpuHostSpec = hostSpec;
    if (!(ctx->options & VYQ_QUEUE_OPT_AS_WRITTEN)) {
        // A factor found without VYQ_QUEUE_OPT_NORMALIZE changes nothing: the limits stay in the
        // seconds that were read.
        if (haveFactor && (ctx->options & VYQ_QUEUE_OPT_NORMALIZE)) {
            scaleLimit(ctx, &q->rLimits[VYQ_RLIMIT_CPU], factor, "max CPULIMIT");
            scaleLimit(ctx, &q->defLimits[VYQ_RLIMIT_CPU], factor, "default CPULIMIT");
            scaleLimit(ctx, &q->rLimits[VYQ_RLIMIT_RUN], factor, "max RUNLIMIT");
            scaleLimit(ctx, &q->defLimits[VYQ_RLIMIT_RUN], factor, "default RUNLIMIT");
            double scaled = static_cast<double>(q->estimatedRuntime) * factor;
            if (q->estimatedRuntime > 0 && scaled >= 1 && scaled + 0.5 > 2147483648.0) {
                vy_syslog(LOG_ERR,
                          "%s: File %s in section Queue at line %d: The ESTIMATED_RUNTIME(%d) "
                          "multiplied by CPUFACTOR(%.1f) cannot exceed %d. Ignoring.",
                          "parseCpuAndRunLimit", ctx->fileName, ctx->lineNum,
                          q->estimatedRuntime / 60, static_cast<double>(factor), 35791394);
                vyqerrno = 98;
                q->estimatedRuntime = -1;
            }
        } else if (!haveFactor) {
            // With no factor the CPU and run limits go back to no limit and the estimate to -1,
            // even if their texts parsed well.
            q->rLimits[VYQ_RLIMIT_CPU] = q->defLimits[VYQ_RLIMIT_CPU] = INT_MAX;
            q->rLimits[VYQ_RLIMIT_RUN] = q->defLimits[VYQ_RLIMIT_RUN] = INT_MAX;
            q->estimatedRuntime = -1;
        }
    }
    // Tests the final value instead of the keyword, so a RUNLIMIT already cleared above brings no
    // second message.
    if (queueIsNqs(ctx) && q->rLimits[VYQ_RLIMIT_RUN] != INT_MAX) {
        queueWarn(ctx, "do_Queues", "RUNLIMIT cannot be specified for an NQS queue; ignored");
        q->rLimits[VYQ_RLIMIT_RUN] = q->defLimits[VYQ_RLIMIT_RUN] = INT_MAX;
    }
}

void queueResourceLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    // The sizes written with a unit become numbers of the configured unit.
    static const char* const kSized[] = {"FILELIMIT", "DATALIMIT", "STACKLIMIT",
                                         "CORELIMIT", "MEMLIMIT",  "SWAPLIMIT"};
    // Collects the rows that carry a value in this section; a negative row is no valid index and
    // is passed over. The conversion is given the table itself, so it has to come before the reads
    // below, which expect plain numbers.
    std::vector<limitUnitItem> items;
    for (const char* key : kSized) {
        int row = queueRow(ctx, key);
        if (row >= 0 && ctx->table[row].val != nullptr) {
            items.push_back({row, 0});
        }
    }
    if (!items.empty()) {
        convCustomizedUnit4ConfLimit(ctx->table, items.data(), static_cast<int>(items.size()));
    }
    // The low bounds are exclusive: CORELIMIT with -1 accepts 0, while the other three start at 1.
    struct {
        const char* key;
        int index;
        long long low;
        const char* format;
    } singles[] = {
        {"FILELIMIT", VYQ_RLIMIT_FSIZE, 0,
         "FILELIMIT value <%s> is not an integer between 0 and %d; ignored"},
        {"STACKLIMIT", VYQ_RLIMIT_STACK, 0,
         "STACKLIMIT value <%s> is not an integer between 0 and %d; ignored"},
        {"CORELIMIT", VYQ_RLIMIT_CORE, -1,
         "CORELIMIT value <%s> is not an integer between -1 and %d; ignored"},
        {"SWAPLIMIT", VYQ_RLIMIT_SWAP, 0,
         "SWAPLIMIT value <%s> is not an integer between 0 and %d; ignored"},
    };
    for (auto& single : singles) {
        intKeyword(ctx, single.key, single.low, INT_MAX, &q->rLimits[single.index], single.format,
                   INT_MAX);
    }
    defaultMaxLimit(ctx, "DATALIMIT", VYQ_RLIMIT_DATA);
    defaultMaxLimit(ctx, "MEMLIMIT", VYQ_RLIMIT_RSS);
    // PROCESSLIMIT is read like the two sizes before it but takes no part in the unit conversion
    // above.
    defaultMaxLimit(ctx, "PROCESSLIMIT", VYQ_RLIMIT_PROCESS);
    const char* tasks = queueValue(ctx, "TASKLIMIT");
    const char* procs = queueValue(ctx, "PROCLIMIT");
    // PROCLIMIT counts when TASKLIMIT is absent. With both given it is passed over without a
    // message.
    if (tasks == nullptr && procs != nullptr) {
        vy_syslog(LOG_INFO, "%s: File %s in section Queue ending at line %d: %s", "do_Queues",
                  ctx->fileName, ctx->lineNum,
                  "PROCLIMIT is obsolete, please use TASKLIMIT instead");
        tasks = procs;
    }
    // A result of 0 is a refusal. It is recorded in vyqerrno, and the queue and the read go on.
    if (tasks != nullptr &&
        parseTaskLimit(tasks, q, ctx->fileName, ctx->lineNum, "do_Queues") == 0) {
        vyqerrno = 98;
    }
}

// Unlike intKeyword, both settings overwrite their field with -1 when the value is refused, so an
// earlier value does not survive a bad one.
void queueChunkLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* size = queueValue(ctx, "CHUNK_JOB_SIZE");
    int number = 0;
    if (size != nullptr) {
        // The bound is exclusive: 1 is refused and 2 is the smallest chunk size.
        if (intStrBetween(size, 1, INT_MAX, &number)) {
            q->chunkJobSize = number;
        } else {
            queueWarn(ctx, "do_Queues",
                      "CHUNK_JOB_SIZE value <%s> should be greater than 1; ignored", size);
            q->chunkJobSize = -1;
        }
    }
    const char* wait = queueValue(ctx, "CHUNK_MAX_WAIT_TIME");
    if (wait != nullptr) {
        // The same number cell is used again, which does no harm because it is read after a
        // successful parse.
        if (intStrBetween(wait, 0, INT_MAX, &number)) {
            q->chunkMaxWaitTime = number;
        } else {
            vy_syslog(LOG_WARNING,
                      "%s: File %s in the Queue section ending at line %d: CHUNK_MAX_WAIT_TIME "
                      "value <%s> must be a positive integer between 1 and %d. Ignoring.",
                      "do_Queues", ctx->fileName, ctx->lineNum, wait, 2147483646);
            vyqerrno = 98;
            q->chunkMaxWaitTime = -1;
        }
    }
}

void queueThreadLimit(queueReadCtx* ctx) {
    defaultMaxLimit(ctx, "THREADLIMIT", VYQ_RLIMIT_THREAD);
}

void queueSjobLimit(queueReadCtx* ctx) {
    // With the exclusive bound -1 a limit of 0 is accepted; a refused text leaves sjobLimit as it
    // was.
    intKeyword(ctx, "SJOB_LIMIT", -1, INT_MAX, &ctx->queue->sjobLimit,
               "SJOB_LIMIT value <%s> is not an integer between 0 and %d; ignored", 2147483646);
}

// Parses a row of KEY[value] sections and stores it as one uniform text. The values wait in locals
// until the end, so a fault in one section discards the whole keyword. Keys may come in any order
// and in either case, and a repeated key takes its last value.
void queueExtendableRunLimit(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "EXTENDABLE_RUNLIMIT");
    if (value == nullptr) {
        return;
    }
    auto refuse = [&](const std::string& why) {
        vy_syslog(LOG_WARNING, "%s: File %s in section Queue ending at line %d: %s", "do_Queues",
                  ctx->fileName, ctx->lineNum, why.c_str());
        vyqerrno = 98;
    };
    auto parseError = [&](const char* what) {
        refuse(std::string("Failed to parse EXTENDABLE_RUNLIMIT paramter: ") + what +
               ". Ignoring EXTENDABLE_RUNLIMIT for this queue.");
    };
    auto trim = [](std::string text) {
        size_t first = text.find_first_not_of(" \t");
        size_t last = text.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    std::string text = value;
    // The -1 marks BASE and INCREMENT as not given, a value that their ranges exclude. GRACE and
    // REQUEUE are optional and start with the values used when they are missing.
    int base = -1, increment = -1, grace = 0, requeue = 0;
    size_t at = 0;
    bool any = false;
    // Each turn takes one section: the text from at to '[' is the key, the text up to ']' the
    // value, and at then moves past the bracket. The loop ends when no '[' is left and the rest is
    // blank.
    while (true) {
        size_t open = text.find('[', at);
        size_t close = text.find(']', at);
        if (open == std::string::npos) {
            if (close != std::string::npos) {
                return parseError("mismatching brackets");
            }
            // The flag any separates text after the last section, as in "BASE[5] x", from a value
            // without a section at all.
            if (!trim(text.substr(at)).empty()) {
                return parseError(any ? "characters appear after the final ']'"
                                      : "no section found");
            }
            break;
        }
        // Both searches start at the same place, so a ']' that comes first shows as close < open.
        // The last test catches nesting such as BASE[1[2]; when no further '[' exists, find
        // returns npos, which is not below close.
        if (close == std::string::npos || close < open || text.find('[', open + 1) < close) {
            return parseError("mismatching brackets");
        }
        std::string key = trim(text.substr(at, open - at));
        std::string inner = trim(text.substr(open + 1, close - open - 1));
        if (key.empty()) {
            return parseError("expression contains a section without a key");
        }
        any = true;
        int number = 0;
        const std::string keyText = key;
        if (strcasecmp(key.c_str(), "BASE") == 0 || strcasecmp(key.c_str(), "INCREMENT") == 0) {
            // Both bounds are exclusive, so 1 and 525600 are the outermost values accepted.
            if (!intStrBetween(inner.c_str(), 0, 525601, &number)) {
                std::string upper = strcasecmp(key.c_str(), "BASE") == 0 ? "BASE" : "INCREMENT";
                return refuse(upper + " value <" + inner +
                              "> must be an integer in the range 1 to 525600 minutes. Ignoring "
                              "EXTENDABLE_RUNLIMIT for this queue.");
            }
            (strcasecmp(key.c_str(), "BASE") == 0 ? base : increment) = number;
        } else if (strcasecmp(key.c_str(), "GRACE") == 0) {
            // The -1 lets a grace of 0 through; 180 is the largest value accepted.
            if (!intStrBetween(inner.c_str(), -1, 181, &number)) {
                return refuse("GRACE value <" + inner +
                              "> must be an integer in the range 0 to 180 minutes. Ignoring "
                              "EXTENDABLE_RUNLIMIT for this queue.");
            }
            grace = number;
        } else if (strcasecmp(key.c_str(), "REQUEUE") == 0) {
            if (strcasecmp(inner.c_str(), "Y") != 0 && strcasecmp(inner.c_str(), "N") != 0) {
                return refuse("REQUEUE value <" + inner +
                              "> must be \"Y\" or \"N\". Ignoring EXTENDABLE_RUNLIMIT for this "
                              "queue.");
            }
            requeue = strcasecmp(inner.c_str(), "Y") == 0 ? 1 : 0;
        } else {
            return refuse("Unrecognized keyword <" + keyText +
                          ">. Ignoring EXTENDABLE_RUNLIMIT for this queue.");
        }
        at = close + 1;
    }
    // BASE is tested before INCREMENT, so a value lacking both is reported for BASE alone.
    for (const char* required : {"BASE", "INCREMENT"}) {
        if ((strcmp(required, "BASE") == 0 ? base : increment) < 0) {
            return refuse(std::string("The EXTENDABLE_RUNLIMIT parameter requires the ") +
                          required +
                          " section to be specified. Ignoring EXTENDABLE_RUNLIMIT for this "
                          "queue.");
        }
    }
    // The four sections are written out in a fixed order with the missing ones filled in:
    // "increment[30] base[60]" becomes "BASE[60] INCREMENT[30] GRACE[0] REQUEUE[0]".
    char pair[128];
    snprintf(pair, sizeof pair, "BASE[%d] INCREMENT[%d] GRACE[%d] REQUEUE[%d]", base, increment,
             grace, requeue);
    if (addQueueExtraParam(ctx->queue, "EXTENDABLE_RUNLIMIT", pair) != 0) {
        ctx->abortRead = 1;
    }
}

// The two keywords are independent: a fault in HOSTLIMIT_PER_JOB is logged and JOB_SIZE_LIST is
// still read. The latter also sets the minimum, default and maximum task limits of the queue.
void queueJobSizeLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* perJob = queueValue(ctx, "HOSTLIMIT_PER_JOB");
    if (perJob != nullptr) {
        std::vector<std::string> words = wordsOf(perJob, true);
        int number = 0;
        if (words.size() > 1) {
            queueWarn(ctx, "do_Queues",
                      "HOSTLIMIT_PER_JOB has too many parameters; ignored. HOSTLIMIT_PER_JOB = "
                      "maximum");
        } else if (!words.empty() && intStrBetween(words[0].c_str(), 0, INT_MAX, &number)) {
            q->hostLimitPerJob = number;
        } else if (!words.empty()) {
            queueWarn(ctx, "do_Queues",
                      "HOSTLIMIT_PER_JOB value <%s> is out of range of [1-2147483646]; ignored",
                      words[0].c_str());
        }
    }
    const char* sizes = queueValue(ctx, "JOB_SIZE_LIST");
    if (sizes == nullptr) {
        return;
    }
    std::vector<std::string> words = wordsOf(sizes, true);
    // A value that holds nothing but a comment gives no words and is passed over in silence.
    if (words.empty()) {
        return;
    }
    std::vector<int> list;
    for (const std::string& word : words) {
        int number = 0;
        // One bad word gives up the whole list. Nothing has been stored by then, so the task
        // limits and an earlier list stay as they were.
        if (!intStrBetween(word.c_str(), 0, INT_MAX, &number)) {
            queueWarn(ctx, "do_Queues",
                      "JOB_SIZE_LIST value <%s> is out of range of [1-2147483646]; ignored",
                      word.c_str());
            return;
        }
        list.push_back(number);
    }
    // Running out of memory here fails the read like everywhere else.
    auto* stored = static_cast<int*>(calloc(list.size(), sizeof(int)));
    if (stored == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Queues", "calloc",
                  static_cast<int>(list.size() * sizeof(int)));
        ctx->abortRead = 1;
        return;
    }
    // The first word as written is the default, so it has to be taken before the sort. "8 2 4 2"
    // gives default 8, minimum 2, maximum 8 and the stored list 2 4 8.
    int defaultSize = list[0];
    std::sort(list.begin(), list.end());
    int minimum = list.front();
    int maximum = list.back();
    // INT_MAX in procLimit stands for no task limit. The warning is left out when the limits
    // already agree with the list.
    bool tasksSet = q->procLimit != INT_MAX;
    if (tasksSet &&
        (q->minProcLimit != minimum || q->defProcLimit != defaultSize || q->procLimit != maximum)) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s in section Queue ending at line %d: JOB_SIZE_LIST overrides "
                  "TASKLIMIT to minimum=%d, default=%d, maximum=%d",
                  "do_Queues", ctx->fileName, ctx->lineNum, minimum, defaultSize, maximum);
        vyqerrno = 98;
    }
    q->minProcLimit = minimum;
    q->defProcLimit = defaultSize;
    q->procLimit = maximum;
    std::copy(list.begin(), list.end(), stored);
    // The array keeps its full allocation; numJobSizes tells how many of its entries count.
    int kept = removeDupInts(stored, static_cast<int>(list.size()));
    if (kept != static_cast<int>(list.size())) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s in section Queue ending at line %d: JOB_SIZE_LIST contains "
                  "duplicate values; ignoring duplicates",
                  "do_Queues", ctx->fileName, ctx->lineNum);
        vyqerrno = 98;
    }
    // An earlier list is released as the new one takes its place. This comes after the last early
    // return, so the field never points at freed memory.
    free(q->jobSizeList);
    q->jobSizeList = stored;
    q->numJobSizes = kept;
}

// The two limits are read separately, so a refused PEND_TIME_LIMIT does not stop the eligible one.
void queuePendTimeLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    pendTime(ctx, "PEND_TIME_LIMIT", &q->pendTimeLimit,
             "PEND_TIME_LIMIT <%s> is not a positive integer between 1 and %d; ignored.");
    const char* eligible = queueValue(ctx, "ELIGIBLE_PEND_TIME_LIMIT");
    if (eligible == nullptr) {
        return;
    }
    // Depends on paramConf, so the parameters must have been loaded before the queues; without
    // them the keyword is refused, however good its value.
    if (paramConf == nullptr || !paramConf->trackEligiblePendinfo) {
        queueWarn(ctx, "do_Queues",
                  "ELIGIBLE_PEND_TIME_LIMIT<%s> cannot be set without enabling "
                  "TRACK_ELIGIBLE_PENDINFO in vyq.params; ignored.",
                  eligible);
        return;
    }
    pendTime(ctx, "ELIGIBLE_PEND_TIME_LIMIT", &q->eligiblePendTimeLimit,
             "ELIGIBLE_PEND_TIME_LIMIT <%s> is not a positive integer between 1 and %d; "
             "ignored.");
}
