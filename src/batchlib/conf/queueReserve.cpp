// The reservation, requirement and preemption keywords of a Queue section,
// and the check of the preemption lists once every queue is known.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/calls/settings.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/xdr/nameLists.h"

int cpuFreqEnabled = 0;

namespace {

bool copyInto(queueReadCtx* ctx, const char* value, char** cell) {
    if (value == nullptr) {
        return true;
    }
    *cell = strdup(value);
    if (*cell == nullptr) {
        ctx->abortRead = 1;
        return false;
    }
    return true;
}

// The requirement text with memory-like values in the configured unit.
char* convertedResReq(queueReadCtx* ctx, const char* value) {
    char* text = strdup(value);
    if (text == nullptr) {
        ctx->abortRead = 1;
        return nullptr;
    }
    convertCusValInResreq(&text);
    return text;
}

bool isBound(char c) {
    return c == '\0' || strchr("[]&|()!", c) != nullptr;
}

// A "-" standing alone as a term inside select[...] means any host type.
std::string dashToTypeAny(const std::string& text) {
    std::string out = text;
    size_t select = out.find("select[");
    while (select != std::string::npos) {
        size_t end = out.find(']', select);
        for (size_t i = select + 7; end != std::string::npos && i < end; ++i) {
            if (out[i] != '-') {
                continue;
            }
            size_t before = out.find_last_not_of(" \t", i - 1);
            size_t after = out.find_first_not_of(" \t", i + 1);
            char prev = before == std::string::npos ? '\0' : out[before];
            char next = after == std::string::npos ? '\0' : out[after];
            if (isBound(prev) && isBound(next)) {
                out.replace(i, 1, "type==any");
                end = out.find(']', select);
                i += 8;
            }
        }
        select = end == std::string::npos ? end : out.find("select[", end);
    }
    return out;
}

const resItem* findResource(const vyInfo* info, const std::string& name) {
    // swap is the documented alias of the built-in swp.
    const std::string wanted = name == "swap" ? "swp" : name;
    for (int i = 0; info != nullptr && i < info->nRes; ++i) {
        if (wanted == info->resTable[i].name) {
            return &info->resTable[i];
        }
    }
    return nullptr;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void resRsvWarn(queueReadCtx* ctx, const std::string& message) {
    queueWarn(ctx, "parseResRsvLimit", "%s", message.c_str());
}

// A value of a section in the configured unit when written with one.
std::string inUnit(const std::string& name, const std::string& value) {
    if ((name != "mem" && name != "swap" && name != "tmp") || isIntStr_(value.c_str())) {
        return value;
    }
    const char* tmpUnit = getenv("VYR_ENABLE_TMP_UNIT");
    int unit = name == "tmp" && !(tmpUnit != nullptr && strcasecmp(tmpUnit, "Y") == 0) ? 2 : 255;
    double converted = 0;
    if (limitToUnitsDouble_(value.c_str(), unit, &converted) != 0) {
        return value;
    }
    char text[64];
    snprintf(text, sizeof text, "%.2f", converted);
    return text;
}

void parseResRsvLimit(queueReadCtx* ctx, const char* value) {
    std::string text = value;
    text.erase(0, text.find_first_not_of(" \t"));
    const char* all = value;
    if (text.empty() || text[0] != '[') {
        resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) +
                            ">, resources must be in square brackets; ignoring RESRSV_LIMIT.");
        return;
    }
    int open = 0;
    int close = 0;
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '[' && inside) || (c == ']' && !inside)) {
            resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) +
                                "> syntax error. Expecting '[res={min,} max] ...'; ignoring "
                                "RESRSV_LIMIT.");
            return;
        }
        if (c == '[') {
            inside = true;
            ++open;
        } else if (c == ']') {
            inside = false;
            ++close;
        } else if (!inside && c != ' ' && c != '\t') {
            resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) +
                                ">, resources must be in square brackets; ignoring RESRSV_LIMIT.");
            return;
        }
    }
    if (open != close) {
        resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) +
                            "> has mismatched square brackets; ignoring RESRSV_LIMIT.");
        return;
    }
    std::vector<std::string> names;
    std::string result;
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        size_t end = text.find(']', at);
        std::string section = text.substr(at + 1, end - at - 1);
        std::string near = text.substr(at, end - at + 1);
        size_t eq = section.find('=');
        if (eq == std::string::npos) {
            resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) + "> missing '=' near <" + near +
                                ">; ignoring the resource.");
            break;
        }
        std::string name = trimmed(section.substr(0, eq));
        std::string values = section.substr(eq + 1);
        auto refuse = [&](const std::string& why) {
            resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) + ">, " + why +
                                "; ignoring the resource <" + name + ">.");
        };
        const resItem* res = findResource(ctx->info, name);
        if (res == nullptr) {
            refuse("resource <" + name + "> not recognized");
            continue;
        }
        if (res->flags & RES_NOTCONSUMABLE) {
            refuse("non-consumable resource <" + name + "> cannot be specified");
            continue;
        }
        if (end + 1 < text.size() && text[end + 1] != ' ' && text[end + 1] != '\t') {
            refuse("missing space between ']' and '[' near <" + near + ">");
            continue;
        }
        std::string minimum;
        std::string maxPart = values;
        size_t comma = values.find(',');
        if (comma != std::string::npos) {
            minimum = trimmed(values.substr(0, comma));
            maxPart = values.substr(comma + 1);
            if (minimum.empty()) {
                refuse("no minimum value specified in <" + near + ">");
                continue;
            }
        }
        std::string maximum = trimmed(maxPart);
        if (maximum.empty()) {
            refuse("no maximum value specified in <" + near + ">");
            continue;
        }
        if (maximum.find_first_of(" \t") != std::string::npos) {
            refuse("duplicate maximum value specified for resource <" + name + ">");
            continue;
        }
        minimum = minimum.empty() ? minimum : inUnit(name, minimum);
        maximum = inUnit(name, maximum);
        float minValue = 0;
        if (!minimum.empty()) {
            minValue = strToFloatInRange_(minimum.c_str(), 2147483648.0f, -0.001f);
            if (minValue == 2147483648.0f) {
                refuse("minimum value <" + minimum +
                       "> is not a float number between 0.0 and 2147483648.0");
                continue;
            }
        }
        float maxValue = strToFloatInRange_(maximum.c_str(), 2147483648.0f, -0.001f);
        if (maxValue == 2147483648.0f) {
            refuse("maximum value <" + maximum +
                   "> is not a float number between 0.0 and 2147483648.0");
            continue;
        }
        if (!minimum.empty() && minValue > maxValue) {
            refuse("minimum value <" + minimum + "> cannot be larger than maximum value <" +
                   maximum + ">");
            continue;
        }
        bool seen = false;
        for (const std::string& taken : names) {
            seen = seen || taken == name;
        }
        if (seen) {
            resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) + ">, resource name <" + name +
                                "> cannot be specified more than once; ignoring after first "
                                "appearance.");
            continue;
        }
        names.push_back(name);
        result += (result.empty() ? "" : " ") + std::string("[") + name.substr(0, 39) + "=" +
                  (minimum.empty() ? "" : minimum.substr(0, 39) + ",") + maximum.substr(0, 39) +
                  "]";
    }
    if (result.empty()) {
        resRsvWarn(ctx, "RESRSV_LIMIT <" + std::string(all) +
                            "> has no valid resource defined; ignoring RESRSV_LIMIT.");
        return;
    }
    copyInto(ctx, result.c_str(), &ctx->queue->resRsvLimit);
}

void intOrUnset(queueReadCtx* ctx, const char* key, int low, int* cell, int unset,
                const char* message) {
    const char* value = queueValue(ctx, key);
    if (value == nullptr) {
        return;
    }
    int number = parseIntValue(value);
    if (number != -2147483647 && number >= low) {
        *cell = number;
    } else {
        *cell = unset;
        queueWarn(ctx, "do_Queues", "%s", message);
    }
}

// A count from 1 to INT_MAX - 1 into the cell; the value when it was given
// but is no such count (the cell unchanged, the caller reports it), else null.
const char* refusedCount(queueReadCtx* ctx, const char* key, int* cell) {
    const char* value = queueValue(ctx, key);
    int number = 0;
    if (value == nullptr || !intStrBetween(value, 0, INT_MAX, &number)) {
        return value;
    }
    *cell = number;
    return nullptr;
}

// The accepted queue of that name, or null.
const queueInfoEnt* findAdded(queueInfoEnt** queues, int count, const std::string& name) {
    for (int i = 0; i < count; ++i) {
        if (name == queues[i]->queue) {
            return queues[i];
        }
    }
    return nullptr;
}

bool isWordBound(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

void queueResourceRequirements(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* resReq = queueNonNqsValue(ctx, "RES_REQ");
    if (resReq != nullptr) {
        char* converted = convertedResReq(ctx, resReq);
        if (converted == nullptr) {
            return;
        }
        std::string rewritten = dashToTypeAny(converted);
        free(converted);
        copyInto(ctx, rewritten.c_str(), &q->resReq);
    }
    for (auto [key, cell] : {std::pair<const char*, char**>{"RESUME_COND", &q->resumeCondition},
                             {"STOP_COND", &q->stopCondition}}) {
        const char* value = queueNonNqsValue(ctx, key);
        if (value != nullptr) {
            *cell = convertedResReq(ctx, value);
        }
    }
}

void queueReservation(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* slot = queueNonNqsValue(ctx, "SLOT_RESERVE");
    const char* resource = queueNonNqsValue(ctx, "RESOURCE_RESERVE");
    if (resource != nullptr) {
        if (slot != nullptr) {
            queueWarn(ctx, "do_Queues",
                      "RESOURCE_RESERVE has been specified; ignoring "
                      "SLOT_RESERVE");
        }
        if (getReserve(q, ctx->fileName, ctx->lineNum, "RESOURCE_RESERVE", resource) == 0) {
            q->qAttrib |= QUEUE_ATTRIB_RESOURCE_RESERVE;
        } else {
            vyqerrno = 98;
        }
    } else if (slot != nullptr &&
               getReserve(q, ctx->fileName, ctx->lineNum, "SLOT_RESERVE", slot) != 0) {
        vyqerrno = 98;
    }
}

void queueExtSched(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    copyInto(ctx, queueValue(ctx, "DEFAULT_EXTSCHED"), &q->defaultExtSched);
    copyInto(ctx, queueValue(ctx, "MANDATORY_EXTSCHED"), &q->mandatoryExtSched);
}

void queueAcResReq(queueReadCtx* ctx) {
    copyInto(ctx, queueValue(ctx, "AC_RES_REQ"), &ctx->queue->acResReq);
}

void queueInterruptibleBackfill(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* value = queueValue(ctx, "INTERRUPTIBLE_BACKFILL");
    if (value == nullptr) {
        return;
    }
    int number = 0;
    if (!intStrBetween(value, -1, INT_MAX, &number)) {
        queueWarn(ctx, "do_Queues",
                  "INTERRUPTIBLE_BACKFILL value <%s> is not an integer between 1 and %d; ignored",
                  value, 2147483646);
        return;
    }
    q->interruptibleBackfill = number;
    if (q->rLimits[VYQ_RLIMIT_RUN] != INT_MAX && (q->qAttrib & QUEUE_ATTRIB_BACKFILL)) {
        q->qAttrib |= QUEUE_ATTRIB_INTERRUPTIBLE_BACKFILL;
    } else {
        queueWarn(ctx, "do_Queues",
                  "INTERRUPTIBLE_BACKFILL policy requires both BACKFILL and RUNLIMIT parameters "
                  "to be defined; ignored");
    }
}

void queueResRsvLimit(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "RESRSV_LIMIT");
    if (value != nullptr) {
        parseResRsvLimit(ctx, value);
    }
}

namespace {

// A request string into the queue's cell when it passed its check; otherwise
// the error is logged, the string ignored and the file marked bad.
void keepChecked(queueReadCtx* ctx, bool ok, const char* what, const char* value, char** cell) {
    if (ok) {
        copyInto(ctx, value, cell);
        return;
    }
    vy_syslog(LOG_ERR,
              "%s: File %s in sectionQueue ending at line %d: Invalid %s string <%s>; ignored",
              "do_Queues", ctx->fileName, ctx->lineNum, what, value);
    vyqerrno = 98;
}

}  // namespace

void queueSpecialRequests(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* protocols = refusedCount(ctx, "MAX_PROTOCOL_INSTANCES", &q->maxProtocolInstances);
    if (protocols != nullptr) {
        queueWarn(ctx, "do_Queues",
                  "MAX_PROTOCOL_INSTANCES value <%s> is not a positive integer between 1 and "
                  "%d; ignored",
                  protocols, 2147483646);
    }
    const char* network = queueValue(ctx, "NETWORK_REQ");
    if (network != nullptr) {
        networkReq req{};
        bool ok = ctx->options == 0 || parseNetworkReq(network, &req) == 0;
        freeNetworkReq(&req);
        keepChecked(ctx, ok, "NETWORK_REQ", network, &q->networkReq);
    }
    const char* gpu = queueValue(ctx, "GPU_REQ");
    if (gpu != nullptr) {
        if (!enableGPUCompactUsage) {
            queueWarn(ctx, "do_Queues",
                      "Should not define GPU_REQ if VYQ_GPU_NEW_SYNTAX not defined or defined to "
                      "N/n, GPU_REQ string <%s>; ignored",
                      gpu);
        } else {
            gpuReq req;
            initGpuReq(&req);
            bool parsed = parseGpuReq(gpu, &req) == 0;
            bool enhanced = req.gmodel[0] || req.gmem[0] || req.gtile[0] || req.nvlink[0];
            if (ctx->options != 0 && (!parsed || (!enableNewGPUSynatxEnh && enhanced))) {
                queueWarn(ctx, "do_Queues", "Invalid GPU_REQ string <%s>; ignored", gpu);
            } else {
                copyInto(ctx, gpu, &q->gpuRequest);
            }
        }
    }
}

void queueCsmAndCpuFrequency(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* csm = queueValue(ctx, "CSM_REQ");
    if (csm != nullptr) {
        allocFlagsReq req{};
        bool ok = ctx->options == 0 || parseAllocFlagsReq(csm, &req) == 0;
        free(req.alloc_flags);
        free(req.text);
        keepChecked(ctx, ok, "CSM", csm, &q->csmReq);
    }
    const char* frequency = queueValue(ctx, "CPU_FREQUENCY");
    if (frequency == nullptr) {
        return;
    }
    if (!cpuFreqEnabled) {
        q->cpuFrequency = 0;
        vy_syslog(LOG_WARNING,
                  "%s: CPU frequency management is disabled. CPU_FREQUENCY<%s> for the queue <%s> "
                  "is not valid. Ignoring",
                  "do_Queues", frequency, q->queue);
        vyqerrno = 98;
    } else if (parseCpuFrequency(frequency, &q->cpuFrequency) != 0) {
        queueWarn(ctx, "do_Queues",
                  "CPU_FREQUENCY<%s> is not valid. CPU frequency must be between 1KHz and 1000GHz "
                  "and include a supported unit (KHz, MHz, or GHz - unit is GHz if not "
                  "specified). Parameter ignored",
                  frequency);
    }
}

void queueResourceConnector(queueReadCtx* ctx) {
    for (const char* key : {"RC_HOSTS", "RC_ACCOUNT", "RC_DEMAND_POLICY"}) {
        const char* value = queueValue(ctx, key);
        if (value == nullptr || (strcmp(key, "RC_HOSTS") == 0 && strcmp(value, "none") == 0)) {
            continue;
        }
        if (addQueueExtraParam(ctx->queue, key, value) != 0) {
            ctx->abortRead = 1;
            return;
        }
    }
}

void queuePreemption(queueReadCtx* ctx) {
    const char* value = queueNonNqsValue(ctx, "PREEMPTION");
    if (value == nullptr) {
        return;
    }
    if (strstr(value, "PREEMPTIVE") == nullptr && strstr(value, "PREEMPTABLE") == nullptr) {
        queueWarn(ctx, "do_Queues", "No valid options specified in <%s> for PREEMPTION; ignored",
                  value);
        return;
    }
    if (!copyInto(ctx, value, &ctx->queue->preemption)) {
        // This copy alone drops just the queue.
        ctx->abortRead = 0;
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Queues", "malloc",
                  static_cast<int>(strlen(value) + 1));
        ctx->dropQueue = 1;
    }
}

void queuePreemptionLimits(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    if (refusedCount(ctx, "MAX_JOB_PREEMPT", &q->maxJobPreempt) != nullptr) {
        q->maxJobPreempt = INT_MAX;
        queueWarn(ctx, "do_Queues",
                  "MAX_JOB_PREEMPT must be an integer greater than 0 and less "
                  "than %d",
                  INT_MAX);
    }
}

void queuePreemptionTimes(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    if (q->preemption != nullptr && q->exclusiveCuType != nullptr) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s in section Queue: Both EXCLUSIVE=CU and PREEMPTION are configured "
                  "in the queue <%s>. No change needs to be made, however note that CU-level "
                  "exclusive jobs cannot preempt or be preempted.",
                  "do_Queues", ctx->fileName, q->queue);
        vyqerrno = 98;
    }
    intOrUnset(ctx, "NO_PREEMPT_INTERVAL", 0, &q->noPreemptInterval, -1,
               "NO_PREEMPT_INTERVAL must be 0 or a positive integer; setting to the default "
               "value (0).");
    intOrUnset(ctx, "MAX_TOTAL_TIME_PREEMPT", 1, &q->maxTotalTimePreempt, -1,
               "MAX_TOTAL_TIME_PREEMPT must be a positive integer; setting to the default value "
               "(largest allowed integer).");
    intOrUnset(ctx, "PREEMPT_DELAY", 0, &q->preemptDelay, -1,
               "PREEMPT_DELAY must be a non-negative integer. Parameter ignored");
}

void checkPreemptQueues(queueInfoEnt* queue, queueInfoEnt** queues, int count) {
    if (queue->preemption == nullptr) {
        return;
    }
    const std::string value = queue->preemption;
    const char* name = queue->queue;
    // A name of the queue list that is ignored.
    auto badName = [&](const char* what, const std::string& written) {
        vy_syslog(LOG_ERR, "%s: Bad %s <%s> in PREEMPTION for queue <%s>; ignored",
                  "copyPreemptionQueues", what, written.c_str(), name);
        vyqerrno = 98;
    };
    // A queue list that cannot be used leaves the queue without PREEMPTION.
    auto dropPreemption = [&]() {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "checkPreemptQueues", "copyPreemptionQueues",
                  value.c_str());
        vyqerrno = 98;
        free(queue->preemption);
        queue->preemption = nullptr;
    };
    struct Keyword {
        const char* word;
        int bit;
        bool preemptive;
    } keywords[] = {{"PREEMPTIVE", QUEUE_ATTRIB_PREEMPTIVE, true},
                    {"PREEMPTABLE", QUEUE_ATTRIB_PREEMPTABLE, false}};
    if (value.find("PREEMPTIVE") == std::string::npos &&
        value.find("PREEMPTABLE") == std::string::npos) {
        vy_syslog(LOG_ERR,
                  "%s: No Valid options specified in <%s> for PREEMPTION in queue <%s>; "
                  "ignored",
                  "checkPreemptQueues", value.c_str(), name);
        vyqerrno = 98;
        free(queue->preemption);
        queue->preemption = nullptr;
        return;
    }
    std::string out;
    for (const Keyword& keyword : keywords) {
        const std::string word = keyword.word;
        size_t at = value.find(word);
        // The first occurrence that stands as a word of its own.
        bool valid = false;
        while (at != std::string::npos) {
            char before = at == 0 ? ' ' : value[at - 1];
            char after = at + word.size() < value.size() ? value[at + word.size()] : '\0';
            valid = (at == 0 || isWordBound(before) || before == ']') &&
                    (after == '\0' || isWordBound(after) || after == '[');
            if (valid) {
                break;
            }
            vy_syslog(LOG_ERR,
                      "%s: Invalid keyword <%s> specified in <%s> for PREEMPTION in queue "
                      "<%s>",
                      "checkPreemptQueues", word.c_str(), value.c_str(), name);
            vyqerrno = 98;
            at = value.find(word, at + 1);
        }
        if (!valid) {
            continue;
        }
        if (value.find(word, at + word.size()) != std::string::npos) {
            vy_syslog(LOG_ERR,
                      "%s: More than one <%s> is specified in PREEMPTION for queue <%s>; Only "
                      "last one will be used",
                      "checkPreemptQueues", word.c_str(), name);
            vyqerrno = 98;
        }
        out += word;
        size_t next = value.find_first_not_of(" \t", at + word.size());
        if (next != std::string::npos && value[next] == '[') {
            size_t close = value.find(']', next);
            if (close == std::string::npos) {
                vy_syslog(LOG_ERR,
                          "%s: Missing <]> in <PREEMPTION> specification for queue <%s>; The line "
                          "will be ignored",
                          "copyPreemptionQueues", name);
                dropPreemption();
                return;
            }
            std::string list;
            std::string names = value.substr(next + 1, close - next - 1);
            size_t wordAt = 0;
            while ((wordAt = names.find_first_not_of(" \t", wordAt)) != std::string::npos) {
                size_t wordEnd = names.find_first_of(" \t", wordAt);
                std::string written = names.substr(wordAt, wordEnd - wordAt);
                wordAt = wordEnd;
                std::string lookup = written;
                size_t plus = written.find('+');
                if (plus != std::string::npos) {
                    std::string digits = written.substr(plus + 1);
                    if (!keyword.preemptive || digits.empty() ||
                        digits.find_first_not_of("0123456789") != std::string::npos) {
                        // (This message has always had two blanks before the name.)
                        badName("format queue name ", written);
                        continue;
                    }
                    lookup = written.substr(0, plus);
                }
                const queueInfoEnt* other = findAdded(queues, count, lookup);
                if (other == nullptr) {
                    badName("queue name", lookup);
                    continue;
                }
                // A preemptive queue names queues of lower priority, a
                // preemptable one queues of higher.
                bool misranked = keyword.preemptive ? other->priority >= queue->priority
                                                    : other->priority <= queue->priority;
                if (misranked) {
                    vy_syslog(LOG_ERR,
                              "%s: The priority of queue <%s> is <%d>, which is equal to or %s "
                              "than <%d> -- the priority of the %s queue <%s>; The queue name "
                              "will be ignored.",
                              "copyPreemptionQueues", lookup.c_str(), other->priority,
                              keyword.preemptive ? "greater" : "less", queue->priority,
                              keyword.preemptive ? "preemptive" : "preemptable", name);
                    vyqerrno = 98;
                    continue;
                }
                list += (list.empty() ? "[" : " ") + written;
            }
            if (list.empty()) {
                dropPreemption();
                return;
            }
            out += list + "] ";
        }
        queue->qAttrib |= keyword.bit;
        out += " ";
    }
    free(queue->preemption);
    queue->preemption = out.empty() ? nullptr : strdup(out.c_str());
}
