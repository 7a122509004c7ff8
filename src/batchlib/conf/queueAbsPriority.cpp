// APS_PRIORITY of a Queue section: the absolute priority factors of the
// queue, each with its weight, limit and grace period.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/parameterRecord.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/userGroups.h"

namespace {

// Passed as the function name to each message written here, and to queueWarn as well.
const char kFn[] = "parseAbsPriority";
const char kSection[] = "in section Queue ending";
// Marks a factor that never got a WEIGHT. The value is 2^31, which a float holds exactly, so
// sanityCheck4Factors can compare with == and no rounding comes into it.
constexpr float kNoWeight = 2147483648.0f;

// The factors in the order the queue lists them.
const char* const kFactors[] = {"FS",   "RSRC", "WORK", "JPRIORITY", "QPRIORITY", "MEM",
                                "SWAP", "PROC", "APP",  "USER",      "UG"};
// Counted from the table, so a name added to kFactors also widens ApsParse::factors and the loops
// that run over both.
constexpr int kNumFactors = sizeof(kFactors) / sizeof(kFactors[0]);

// The values index kParts, Factor::given and the seen array in sections(), which casts an index
// back to a Part. The order here and in kParts has to stay the same.
enum Part { kWeight = 0, kLimit = 1, kGrace = 2 };
const char* const kParts[] = {"WEIGHT", "LIMIT", "GRACE_PERIOD"};

// What the text has said so far about one factor. used turns true with the first accepted pair of
// whatever part, while given records each part on its own so that a repeat can be told from a
// first value.
struct Factor {
    bool used = false;
    bool given[3] = {false, false, false};
    float weight = kNoWeight;
    float limit = 0.0f;
    int grace = 0;
};

// A one-pass parser over a private copy of the value: at moves forward through text, and accepted
// pairs collect in factors. The queue itself is touched in sanityCheck4Factors alone, so a
// structure error found late still leaves the queue without a half-read factor list. For example,
// "WEIGHT[[JPRIORITY, 1] [QPRIORITY, 10000]] LIMIT[[QPRIORITY, 5000]]" gives JPRIORITY weight 1
// with the bound as its limit, and QPRIORITY weight 10000 with limit 5000, both with grace 0.
struct ApsParse {
    ApsParse(queueReadCtx* context, const char* value) : ctx(context), text(value) {}
    queueReadCtx* ctx;
    const std::string text;
    size_t at = 0;
    // The exclusive upper end for a LIMIT, and with both signs the range of a WEIGHT.
    // queueAbsPriority replaces it before parsing when parameters have been read.
    float bound = 1000000.0f;
    Factor factors[kNumFactors];

    void skipBlanks() {
        // The cast matters: isspace is undefined for a negative char, which a byte above 127 can
        // be.
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
    }
    // Tests the end of the text first, so callers may peek after the last character and simply get
    // false.
    bool peek(char c) const { return at < text.size() && text[at] == c; }
    // A word up to a blank or one of the stop characters.
    std::string word(const char* stops) {
        size_t start = at;
        while (at < text.size() && !isspace(static_cast<unsigned char>(text[at])) &&
               strchr(stops, text[at]) == nullptr) {
            ++at;
        }
        // Empty when the cursor already stands on a stop character or at the end; callers treat an
        // empty name as a structure error.
        return text.substr(start, at - start);
    }
    // A structure error: the whole value is dropped.
    bool broken(const char* what) {
        // Always returns false, so a parsing step can log and fail in one return statement.
        vy_syslog(LOG_ERR, "%s: File %s %s at line %d: %s", kFn, ctx->fileName, kSection,
                  ctx->lineNum, what);
        vyqerrno = 98;
        return false;
    }
    // Logs a refused value and sets vyqerrno to 98, but parsing goes on: the factor keeps whatever
    // its other parts have given it.
    void badValue(const char* reason, const std::string& value, Part part,
                  const std::string& factor) {
        vy_syslog(LOG_ERR,
                  "%s: %s. Incorrect value <%s> given for %s of factor <%s>. Ignoring %s for this "
                  "factor.",
                  kFn, reason, value.c_str(), kParts[part], factor.c_str(), kParts[part]);
        vyqerrno = 98;
    }
    void nearZero(const std::string& value, const std::string& factor) {
        vy_syslog(LOG_ERR,
                  "%s: The WEIGHT and LIMIT of an APS factor may not be within %.2e of zero.  "
                  "Ignoring value <%s> given for WEIGHT or LIMIT of factor <%s>.",
                  kFn, 1e-8, value.c_str(), factor.c_str());
        vyqerrno = 98;
    }

    int factorIndex(const std::string& name) {
        // The match is exact and case-sensitive: "fs" is not "FS".
        for (int i = 0; i < kNumFactors; ++i) {
            if (name == kFactors[i]) {
                return i;
            }
        }
        return -1;
    }
    // One [factor, value] pair of a section; a bad pair is skipped alone.
    void takePair(Part part, const std::string& name, const std::string& value) {
        // The checks run from name to permission to value, and a pair that fails one returns
        // before factors is touched. A refused pair therefore neither marks the factor as used nor
        // counts as its first definition.
        int index = factorIndex(name);
        if (index < 0) {
            queueWarn(ctx, kFn, "Invalid factor value <%s>, ignored", name.c_str());
            return;
        }
        // Without a parameter record MAX_USER_PRIORITY counts as undefined, so the parameters have
        // to be read before the queues for JPRIORITY to be accepted.
        if (name == "JPRIORITY" && (paramConf == nullptr || paramConf->maxUserPriority <= 0)) {
            queueWarn(ctx, kFn,
                      "APS factor JPRIORITY not permitted unless MAX_USER_PRIORITY is defined in "
                      "vyq.params.");
            return;
        }
        // Looks at the attribute bit and not at the FAIRSHARE text, so the queue's fairshare must
        // already have been handled when this runs.
        if (name == "FS" && (ctx->queue->qAttrib & QUEUE_ATTRIB_FAIRSHARE) == 0) {
            queueWarn(ctx, kFn,
                      "FAIRSHARE must be defined for this queue in order to use the FS factor in "
                      "its APS_PRIORITY string. Ignoring FS factor.");
            return;
        }
        float number = 0.0f;
        int seconds = 0;
        if (part == kGrace) {
            if (!graceSeconds(value, &seconds)) {
                badValue(
                    "The GRACE_PERIOD of an APS factor must be a positive integer, possibly "
                    "followed by s/m/h.",
                    value, part, name);
                return;
            }
        } else {
            // Built ahead of the tests because the not-a-number and the out-of-range branches
            // share it.
            char reason[160];
            if (part == kWeight) {
                snprintf(reason, sizeof reason,
                         "The WEIGHT of an APS factor must be non-zero and within the range %.2f "
                         "to %.2f",
                         -bound, bound);
            } else {
                snprintf(reason, sizeof reason,
                         "The LIMIT of an APS factor must be a positive value less than %.2f",
                         bound);
            }
            if (!isFloatStr_(value.c_str())) {
                badValue(reason, value, part, name);
                return;
            }
            double read = strtod(value.c_str(), nullptr);
            // Comes before the range test, so a LIMIT of 0 gets the near-zero message, while a
            // LIMIT of -5 passes here and is refused as out of range.
            if (std::fabs(read) < 1e-8) {
                nearZero(value, name);
                return;
            }
            // Both ends are exclusive. With a bound of 1000000, a WEIGHT of -999999 is taken and
            // 1000000 is not; a LIMIT must also be above zero. The separate 2^31 test takes effect
            // when the configured bound is larger than that.
            bool inRange = part == kWeight
                               ? read > -bound && read < bound && std::fabs(read) < 2147483648.0
                               : read > 0.0 && read < bound;
            if (!inRange) {
                badValue(reason, value, part, name);
                return;
            }
            number = static_cast<float>(read);
        }
        Factor& factor = factors[index];
        // The first accepted pair sets the limit to the bound, so a factor with a WEIGHT but no
        // LIMIT ends up with the largest limit. A LIMIT pair then overwrites it further down.
        if (!factor.used) {
            factor.used = true;
            factor.limit = bound;
        }
        // The first accepted value wins. After a refused WEIGHT of 0 for MEM, a later WEIGHT of 5
        // for MEM is still taken, since the refused pair never got here.
        if (factor.given[part]) {
            vy_syslog(LOG_WARNING,
                      "%s: Factor <%s> cannot be specified more than once in each of "
                      "WEIGHT/LIMIT/GRACE_PERIOD. Only the first %s definition for this factor is "
                      "used.",
                      kFn, name.c_str(), kParts[part]);
            vyqerrno = 98;
            return;
        }
        factor.given[part] = true;
        if (part == kWeight) {
            factor.weight = number;
        } else if (part == kLimit) {
            // The range was tested on the double; narrowing to float can round a value just under
            // the bound up to it, and the stored limit stays at the bound at most.
            factor.limit = number < bound ? number : bound;
        } else {
            factor.grace = seconds;
        }
    }
    // A positive count of hours (no unit or "h"), minutes ("m") or seconds
    // ("s"), in seconds that fit an int.
    static bool graceSeconds(const std::string& value, int* seconds) {
        std::string digits = value;
        char unit = 'h';
        // The emptiness test must come first, because back() on an empty string is undefined. One
        // trailing letter is removed at most, so "5mm" leaves "5m", which is not all digits.
        if (!digits.empty() && strchr("hms", digits.back()) != nullptr) {
            unit = digits.back();
            digits.pop_back();
        }
        // The largest count for each unit whose product still fits an int: 596522 hours are
        // 2147479200 seconds and 35791393 minutes are 2147483580. The value "2h" becomes 7200,
        // "90s" stays 90, and a bare "2" is again 7200.
        const long long most = unit == 'h' ? 596522 : unit == 'm' ? 35791393 : INT_MAX - 1;
        int number = 0;
        if (!isDigits_(digits.c_str()) || !intStrBetween(digits.c_str(), 0, most + 1, &number)) {
            return false;
        }
        *seconds = number * (unit == 'h' ? 3600 : unit == 'm' ? 60 : 1);
        return true;
    }

    // One section's "[[factor, value] ...]" after its name.
    bool section(Part part) {
        // Blanks between the keyword and its bracket are accepted, so "WEIGHT [[" reads like
        // "WEIGHT[[".
        skipBlanks();
        if (!peek('[')) {
            return broken("'[' is missing");
        }
        ++at;
        for (;;) {
            skipBlanks();
            // A closing bracket in place of a pair ends the section, so "LIMIT[]" is well formed
            // and adds nothing.
            if (peek(']')) {
                ++at;
                return true;
            }
            if (!peek('[')) {
                return broken("'[' or ']' is missing. Ignoring APS_PRIORITY");
            }
            ++at;
            skipBlanks();
            std::string name = word(",[]");
            if (name.empty()) {
                return broken("No factor name specified");
            }
            skipBlanks();
            if (!peek(',')) {
                return broken("','is missing");
            }
            ++at;
            skipBlanks();
            std::string value = word(",[]");
            skipBlanks();
            if (!peek(']')) {
                return broken("']' is missing");
            }
            ++at;
            // Called once the pair's closing bracket has been consumed, so a bad name or number
            // costs this pair alone and the loop carries on at the next one.
            takePair(part, name, value);
        }
    }

    bool sections() {
        bool seen[3] = {false, false, false};
        // Blanks are skipped before the end test, so trailing blanks do not look like a section
        // with a missing keyword.
        for (skipBlanks(); at < text.size(); skipBlanks()) {
            std::string name = word("[]");
            if (name.empty()) {
                vy_syslog(LOG_ERR,
                          "%s:File %s %s at line %d: WEIGHT, LIMIT or GRACE_PERIOD is missing", kFn,
                          ctx->fileName, kSection, ctx->lineNum);
                vyqerrno = 98;
                return false;
            }
            int part = 0;
            while (part < 3 && name != kParts[part]) {
                ++part;
            }
            if (part == 3) {
                vy_syslog(LOG_ERR, "%s:File %s %s at line %d: wrong KEYWORD", kFn, ctx->fileName,
                          kSection, ctx->lineNum);
                vyqerrno = 98;
                return false;
            }
            // A second section of the same kind drops the whole value, unlike a factor repeated
            // inside a section, where the first definition is kept.
            if (seen[part]) {
                vy_syslog(LOG_WARNING,
                          "%s: Only one instance of WEIGHT/LIMIT/GRACE_PERIOD is allowed in "
                          "APS_PRIORITY line. Ignoring APS_PRIORITY line.",
                          kFn);
                vyqerrno = 98;
                return false;
            }
            seen[part] = true;
            if (!section(static_cast<Part>(part))) {
                return false;
            }
        }
        return true;
    }

    // The factors with a weight become the queue's.
    void sanityCheck4Factors() {
        // Collected first so that the table can be allocated at its exact size. The order is that
        // of kFactors, not that of the text.
        std::vector<apsFactorEnt> kept;
        for (int i = 0; i < kNumFactors; ++i) {
            const Factor& factor = factors[i];
            if (!factor.used) {
                continue;
            }
            // Reached by a factor that had just a LIMIT or GRACE_PERIOD accepted. It is left out
            // with a warning, and the remaining factors still count.
            if (factor.weight == kNoWeight) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s %s at line %d: There is no WEIGHT Factor defined for the "
                          "resource %s; Ignoring.",
                          kFn, ctx->fileName, kSection, ctx->lineNum, kFactors[i]);
                vyqerrno = 98;
                continue;
            }
            kept.push_back(apsFactorEnt{const_cast<char*>(kFactors[i]), factor.weight, factor.limit,
                                        factor.grace});
        }
        // Also the outcome for well-formed text in which no pair was accepted; the queue then
        // stays without the APS attribute.
        if (kept.empty()) {
            broken("No valid APS factor is defined. Ignored");
            return;
        }
        queueInfoEnt* q = ctx->queue;
        auto* table = static_cast<apsFactorEnt*>(calloc(kept.size(), sizeof(apsFactorEnt)));
        if (table == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kFn, "calloc",
                      static_cast<int>(kept.size() * sizeof(apsFactorEnt)));
            ctx->abortRead = 1;
            return;
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            table[i] = kept[i];
            // Until here the name points at the constant in kFactors. The record needs a heap
            // copy, because freeQueueInfoEnt frees each factor name.
            table[i].name = strdup(kept[i].name);
            if (table[i].name == nullptr) {
                // Entries before i own their copies; those from i on still point at constants or
                // null and must not be freed.
                for (size_t j = 0; j < i; ++j) {
                    free(table[j].name);
                }
                free(table);
                ctx->abortRead = 1;
                return;
            }
        }
        // Assigned after each copy has succeeded, so the queue never holds a table with a missing
        // name, and table, count and attribute bit agree.
        q->apsFactors = table;
        q->numApsFactors = static_cast<int>(kept.size());
        q->qAttrib |= QUEUE_ATTRIB_APS;
    }
};

// Why the queue may not weigh its jobs absolutely, or null.
const char* apsRefusal(const queueReadCtx* ctx) {
    // Each text returned below is used as a format with one argument, the keyword, so it must
    // contain exactly one %s.
    if (numofHostPartitions > 0) {
        return "Absolute Priority Scheduling policy cannot be specified when a host partition is "
               "defined in the system. Ignoring <%s>";
    }
    const char* share = queueValue(ctx, "SLOT_SHARE");
    int number = 0;
    // A SLOT_SHARE that is not an accepted number is no reason to refuse here. The same goes for a
    // DISPATCH_ORDER other than "queue", whatever its case.
    if (share != nullptr && intStrBetween(share, 0, 101, &number)) {
        return "Absolute Priority Scheduling policy cannot be specified when queue-level "
               "fairshare is defined. Ignoring <%s>";
    }
    const char* order = queueValue(ctx, "DISPATCH_ORDER");
    if (order != nullptr && strcasecmp(order, "queue") == 0) {
        return "Absolute Priority Scheduling policy cannot be specified when DISPATCH_ORDER in "
               "queue is defined. Ignoring <%s>";
    }
    return nullptr;
}

}  // namespace

// Applies APS_PRIORITY to the queue in ctx. Whole-value refusals come first, then the parse, then
// the move into the record. Apart from exhausted memory, which sets abortRead, a problem costs the
// queue its factors but not its place.
void queueAbsPriority(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "APS_PRIORITY");
    if (value == nullptr) {
        return;
    }
    if (queueIsNqs(ctx)) {
        queueWarn(ctx, kFn,
                  "Absolute Priority Scheduling Policy cannot be specified for an NQS queue. "
                  "Ignored");
        return;
    }
    const char* refusal = apsRefusal(ctx);
    if (refusal != nullptr) {
        queueWarn(ctx, kFn, refusal, "APS_PRIORITY");
        return;
    }
    ApsParse parse(ctx, value);
    // Has to be set before sections(), since each pair is compared with the bound, and its limit
    // filled from it, as it is read.
    parse.bound = paramConf != nullptr ? paramConf->apsValueBound : 1000000.0f;
    if (parse.sections()) {
        parse.sanityCheck4Factors();
    }
}
