// The parameters keywords with an inner syntax: intervals with units, word
// lists that become bit sets, clock times, CPU lists, exit rate types and
// the per-cluster forward slot factors.
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/base/timeValues.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/conf/paramFamilies.h"

// exitRateType() compares words with these names exactly, including case. "JOBEXIT" is also the
// beginning of "JOBEXIT_NONVYR", which its search for repeats relies on being handled beforehand.
const char* const exitRateTypeNames[4] = {"JOBEXIT", "JOBINIT", "HPCINIT", "JOBEXIT_NONVYR"};

namespace {

constexpr int kMax = 2147483646;

// 1 until refreshTime() accepts a minimum, then 0. It belongs to the process and not to the
// record, and nothing sets it back to 1.
int minRefreshDefault = 1;

bool isKey(const ParamCtx* ctx, const char* key) {
    return strcasecmp(ctx->key, key) == 0;
}

// Tries the whole value as a number first, then the value without its last character, which must
// be a unit. "5" stores 5 and leaves the unit field alone; "5m" stores 5 with unit 2 and "5s"
// stores 5 with unit 1.
void acceptInterval(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    int n = 0;
    if (paramIntValue(ctx->value, 0, kMax, &n)) {
        p->jobAcceptInterval = n;
        return;
    }
    std::string number = ctx->value;
    char unit = number.empty() ? '\0' : number.back();
    if (!number.empty()) {
        number.pop_back();
    }
    // The unit is looked at only after the rest has proved to be a number, so a wrong unit such as
    // "5h" falls through to the refusal with both fields untouched.
    if (paramIntValue(number.c_str(), 0, kMax, &n)) {
        if (unit == 'M' || unit == 'm') {
            p->jobAcceptInterval = n;
            p->jobAcceptIntervalUnit = 2;
            return;
        }
        if (unit == 'S' || unit == 's') {
            p->jobAcceptInterval = n;
            p->jobAcceptIntervalUnit = 1;
            return;
        }
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Incorrect JOB_ACCEPT_INTERVAL value <%s>. JOB_ACCEPT_INTERVAL must be an "
                "integer between 0 and %d. Optional interval units are S|s|M|m. Ignored.",
                ctx->value, kMax);
}

// The intervals kept in milliseconds: "500ms", "500 ms", or seconds.
void msInterval(ParamCtx* ctx) {
    std::string number = ctx->value;
    size_t ms = number.find("ms");
    bool inMs = ms != std::string::npos;
    if (inMs) {
        // Cuts the text from "ms" on and then the blanks before it, because paramIntValue()
        // accepts nothing behind the digits: "500 ms" becomes "500".
        number.erase(ms);
        while (!number.empty() && isspace(static_cast<unsigned char>(number.back()))) {
            number.pop_back();
        }
    }
    // JOB_SCHEDULING_INTERVAL accepts 0 and goes up to kMax; the other two keywords run from 1 to
    // 1000000. The limits apply to the number as written, before seconds are turned into
    // milliseconds.
    bool scheduling = isKey(ctx, "JOB_SCHEDULING_INTERVAL");
    int low = scheduling ? 0 : 1;
    int high = scheduling ? kMax : 1000000;
    int n = 0;
    bool ok = paramIntValue(number.c_str(), low, high, &n);
    // Seconds are kept as milliseconds: a count that no longer fits is
    // refused rather than wrapped.
    if (ok && !inMs && n > INT_MAX / 1000) {
        ok = false;
    }
    if (!ok) {
        if (scheduling) {
            paramLog(ctx, LOG_ERR, "do_Param",
                     "job scheduling interval value <%s> is not an integer between 0 and "
                     "%d; ignored",
                     ctx->value, kMax);
        } else {
            paramLog(ctx, LOG_ERR, "do_Param",
                     "%s value <%s> is not an integer between 1 and %d; ignored", ctx->key,
                     ctx->value, 1000000);
        }
        vyqerrno = 98;
        return;
    }
    int value = inMs ? n : n * 1000;
    if (scheduling) {
        ctx->param->jobSchedulingInterval = value;
    } else if (isKey(ctx, "EVALUATE_JOB_DEPENDENCY_TIMEOUT")) {
        ctx->param->evaluateJobDependencyTimeout = value;
    } else {
        ctx->param->evaluateWaitConditionTimeout = value;
    }
}

// The value is one or two words: the refresh time and an optional minimum. Each is judged
// separately, so a bad first word does not keep the second from being stored.
void refreshTime(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    std::vector<std::string> words = wordsOf_(ctx->value, VY_WHITE_SPACE);
    const char* first = words.empty() ? nullptr : words[0].c_str();
    // Starts at 5 so that a value without words passes as the number 5.
    int n = 5;
    bool number = first == nullptr || paramIntValue(first, 1, kMax, &n);
    if (number && n >= 5 && n <= 300) {
        p->vqmRefreshTime = n;
    } else {
        // A number above 300 is brought down to 300, while a number below 5 or no number at all
        // gives 5: "400" stores 300, and "2" and "abc" store 5.
        p->vqmRefreshTime = number && n > 300 ? 300 : 5;
        vy_syslog(LOG_WARNING,
                  "%s: File%s in section Parameters ending at line %d: VQM_REFRESH_TIME value %s "
                  "is not valid. Specify an integer between %d and %d. Using value %d.",
                  "do_Param", ctx->fileName, ctx->lineNum, first != nullptr ? first : "NULL", 5,
                  300, p->vqmRefreshTime);
        vyqerrno = 98;
    }
    if (words.size() < 2) {
        return;
    }
    const char* second = words[1].c_str();
    int m = 0;
    bool minNumber = paramIntValue(second, 0, kMax, &m);
    if (minNumber && m <= 300) {
        p->vqmRefreshTimeMin = m;
        // Cleared only for an accepted minimum. After a refused one isMinRefreshDefault() still
        // answers as before, although the field below receives a fallback.
        minRefreshDefault = 0;
        return;
    }
    // A minimum above 300 becomes 300; a word that is no number from 0 up becomes 10.
    p->vqmRefreshTimeMin = minNumber ? 300 : 10;
    vy_syslog(LOG_ERR,
              "%s: File%s in section Parameters ending at line %d: minimum VQM_REFRESH_TIME value "
              "%s is not valid. Specify an integer between %d and %d or let minimum "
              "VQM_REFRESH_TIME use a system generated default value.",
              "do_Param", ctx->fileName, ctx->lineNum, second, 0, 300);
    vyqerrno = 98;
}

// Split in a string of the value's own length: no value is cut or overrun.
void priorityOverTime(ParamCtx* ctx) {
    std::string text = ctx->value;
    size_t slash = text.find('/');
    int value = 0;
    int minutes = 0;
    // Both halves must be positive numbers before either field is written, so "10/60" stores 10
    // and 60 while "10/x" changes nothing.
    if (slash != std::string::npos &&
        paramIntValue(text.substr(0, slash).c_str(), 1, kMax, &value) &&
        paramIntValue(text.substr(slash + 1).c_str(), 1, kMax, &minutes)) {
        ctx->param->jobPriorityOverTimeValue = value;
        ctx->param->jobPriorityOverTimeMinutes = minutes;
        return;
    }
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Value <%s> of %s is not in format value/time (time in minutes) or value is "
                "not positive; ignored",
                ctx->value, ctx->key);
}

// Stores the load index names, each followed by one blank. An optional leading number says how
// many to keep; without it the limit is 4.
void selectLoad(ParamCtx* ctx) {
    std::vector<std::string> words = wordsOf_(ctx->value, VY_WHITE_SPACE);
    size_t next = 0;
    long count = 4;
    if (!words.empty() && isdigit(static_cast<unsigned char>(words[0][0]))) {
        count = strtol(words[0].c_str(), nullptr, 10);
        next = 1;
    }
    std::string stored;
    long taken = 0;
    // For "2 r1m pg ut" the count is 2 and next starts at 1, so "r1m pg " is stored. next stops at
    // "ut", which the test at the end reports as one too many.
    for (; next < words.size() && taken < count; ++next, ++taken) {
        stored += words[next] + " ";
    }
    // Two bytes beyond the value cover the blank added after the last name and the closing zero:
    // "ut" has 2 characters and is stored as "ut " in 4 bytes.
    char* copy = static_cast<char*>(malloc(strlen(ctx->value) + 2));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "do_Param", "malloc",
                  static_cast<int>(strlen(ctx->value) + 2));
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    // The names kept are never longer than the value itself.
    memcpy(copy, stored.c_str(), stored.size() + 1);
    free(ctx->param->dbSelectLoad);
    ctx->param->dbSelectLoad = copy;
    // Names left over cause a complaint, but the shortened list is already stored and stays in
    // use.
    if (next < words.size()) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "Value <%s> of %s has more than <%d> load indices; the first <%d> <%s> is "
                    "used",
                    ctx->value, ctx->key, static_cast<int>(count), static_cast<int>(count), copy);
    }
}

// The field takes a copy of the text, its old text freed; when memory ran
// out the field is kept and the read fails.
void storeText(ParamCtx* ctx, char** field, const char* text) {
    // The copy is made before the old text is freed, which is what lets the field survive a failed
    // allocation.
    char* copy = strdup(text);
    if (copy == nullptr) {
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    free(*field);
    *field = copy;
}

// Reduces the value to "hh:mm", has parseDateTimeSpec() turn that into a time, and stores the
// local hour and minute of the result with two digits each. "2" is read as "2:00".
void acctArchiveTime(ParamCtx* ctx) {
    const char* text = ctx->value;
    while (isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    std::string rest = text;
    // A text that is blank or starts with a colon has no hour, so it is refused before any
    // splitting.
    bool illegal = rest.empty() || rest[0] == ':';
    std::string hours;
    std::string minutes = "00";
    if (!illegal) {
        size_t colon = rest.find(':');
        hours = rest.substr(0, colon);
        if (colon != std::string::npos) {
            std::string after = rest.substr(colon + 1);
            size_t second = after.find(':');
            minutes = after.substr(0, second);
            // A third part, as in "2:30:15", is reported and dropped. The value itself is still
            // used as "2:30", so vyqerrno can be 36 although the time is stored.
            if (second != std::string::npos) {
                std::string extra = after.substr(second + 1);
                vyqerrno = 36;
                paramLog(ctx, LOG_ERR, "do_Param",
                         "Value <%s> of %s is illegal. %s should be changed to hh:mm <hh is "
                         "between 0 and 23 ; mm is between 0 and 59> format. %s in %s is "
                         "ignored.",
                         ctx->value, ctx->key, ctx->key, extra.c_str(), ctx->key);
            }
        }
        // Catches "2:", where the colon replaced the default "00" with an empty minute.
        illegal = hours.empty() || minutes.empty();
    }
    time_t when = 0;
    if (!illegal) {
        std::string hhmm = hours + ":" + minutes;
        illegal = parseDateTimeSpec(hhmm.c_str(), &when) != 0;
    }
    if (illegal) {
        vyqerrno = 36;
        paramLog(ctx, LOG_ERR, "do_Param",
                 "Value <%s> of %s is illegal and ignored. %s should be changed to hh:mm <hh "
                 "is between 0 and 23 ; mm is between 0 and 59> format.",
                 ctx->value, ctx->key, ctx->key);
        // An illegal time does more than drop this keyword: it ends the section, so later rows are
        // not read.
        ctx->endSection = true;
        return;
    }
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 1);
    struct tm local;
    bool converted = localtime_r(&when, &local) != nullptr;
    funcTiming_end_(&timing, "localtime");
    if (!converted) {
        // If the conversion fails, the zeroed fields make the stored time "00:00" instead of
        // reading an unset struct.
        local = tm{};
    }
    char clock[16];
    snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
    storeText(ctx, &ctx->param->acctArchiveTime, clock);
}

// A keyword word and the bit it sets. A row must not use bit 0, since bitOf() returns 0 for an
// unknown word.
struct Bit {
    const char* word;
    int bit;
};

// The bits go into the record as they stand, so changing one changes what a stored value means.
// preemptFor() also tests 0x10 and 0x40 as plain numbers and must be kept in step with this table.
const Bit kPreemptFor[] = {
    {"GROUP_MAX", 0x01}, {"GROUP_JLP", 0x02},      {"USER_JLP", 0x04},         {"HOST_JLU", 0x08},
    {"MINI_JOB", 0x10},  {"LEAST_RUN_TIME", 0x20}, {"OPTIMAL_MINI_JOB", 0x40}, {"BUSY", 0x80}};
const Bit kPreemptJobtype[] = {{"EXCLUSIVE", 0x1}, {"BACKFILL", 0x2}, {"AFFINITY", 0x4}};
// pydEnhance() uses these bits as plain numbers in its combination checks, so a change here has to
// be made there too.
const Bit kPydEnhance[] = {{"RESOURCE_ONLY", 0x01},        {"COUNT_PREEMPTABLE", 0x02},
                           {"HIGH_QUEUE_PRIORITY", 0x04},  {"PREEMPTABLE_QUEUE_PRIORITY", 0x08},
                           {"PENDING_WHEN_NOSLOTS", 0x10}, {"DYN_CLUSTER_WEIGHTING", 0x20}};
const Bit kAdminRoles[] = {{"cluster", 0x1}, {"queue", 0x2}, {"usergroup", 0x4}};

// The bit of a word (compared without regard to case); 0 when unknown.
template <size_t N>
int bitOf(const Bit (&bits)[N], const std::string& word) {
    for (const Bit& b : bits) {
        if (strcasecmp(b.word, word.c_str()) == 0) {
            return b.bit;
        }
    }
    return 0;
}

// Adds bits to those already in the field, unlike preemptJobtype(), which starts from 0. An
// unknown word is reported and skipped while the others still count.
void preemptFor(ParamCtx* ctx) {
    int& field = ctx->param->preemptFor;
    for (const std::string& word : wordsOf_(ctx->value, VY_WHITE_SPACE)) {
        int bit = bitOf(kPreemptFor, word);
        if (bit == 0) {
            paramRefuse(ctx, LOG_ERR, "do_Param", "PREEMPT_FOR value <%s> unrecognizable; ignored",
                        word.c_str());
            continue;
        }
        field |= bit;
    }
    // Checked after the loop so that the order of the two words does not matter. Both together
    // give 0x50, and clearing MINI_JOB leaves 0x40.
    if ((field & 0x10) && (field & 0x40)) {
        paramRefuse(ctx, LOG_ERR, "do_Param",
                    "PREEMPT_FOR value <%s>, MINI_JOB and OPTIMAL_MINI_JOB cannot be defined at "
                    "the same time; ignoring MINI_JOB",
                    ctx->value);
        field &= ~0x10;
    }
}

// The field is cleared first, so a value with no known word leaves it at 0.
void preemptJobtype(ParamCtx* ctx) {
    int& field = ctx->param->preemptJobtype;
    field = 0;
    for (const std::string& word : wordsOf_(ctx->value, VY_WHITE_SPACE)) {
        int bit = bitOf(kPreemptJobtype, word);
        if (bit == 0) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "the value <%s> for keyword <%s> is not valid.  Value ignored.",
                        word.c_str(), ctx->key);
            continue;
        }
        field |= bit;
    }
}

// Collects the bits in a local variable and stores them only if no word or combination spoiled the
// line. Otherwise the record keeps its earlier setting.
void pydEnhance(ParamCtx* ctx) {
    int bits = 0;
    int words = 0;
    bool ignored = false;
    // This keyword's messages name the section's end line alone.
    auto refuse = [ctx](const std::string& message) {
        vy_syslog(LOG_ERR, "%s: File %s ending at line %d: %s", "do_Param", ctx->fileName,
                  ctx->lineNum, message.c_str());
        vyqerrno = 98;
    };
    for (const std::string& word : wordsOf_(ctx->value, VY_WHITE_SPACE)) {
        // Counts unknown and repeated words as well, so a setting that must stand alone is refused
        // even when it is merely written twice.
        ++words;
        int bit = bitOf(kPydEnhance, word);
        if (bit == 0) {
            refuse("PYD_PLUGIN_SCHEDULE_ENHANCE value <" + word + "> is not valid; Line ignored");
            ignored = true;
            continue;
        }
        bits |= bit;
    }
    const int queueBits = 0x04 | 0x08 | 0x10;
    // The settings that stand alone; RESOURCE_ONLY is named first.
    const char* alone = (bits & 0x01)   ? "RESOURCE_ONLY"
                        : (bits & 0x20) ? "DYN_CLUSTER_WEIGHTING"
                                        : nullptr;
    // Tests the number of words, not the bits, so "RESOURCE_ONLY" alone passes while any second
    // word drops the line.
    if (alone != nullptr && words > 1) {
        refuse(std::string(alone) +
               " cannot be used with other PYD_PLUGIN_SCHEDULE_ENHANCE settings. Line ignored.");
        // The branch below it, for the missing COUNT_PREEMPTABLE, only announces the bit that is
        // added further down; it does not mark the line as ignored, though it does set vyqerrno.
        ignored = true;
    } else if ((bits & queueBits) && !(bits & 0x02)) {
        refuse(
            "if any one of HIGH_QUEUE_PRIORITY, PREEMPTABLE_QUEUE_PRIORITY or "
            "PENDING_WHEN_NOSLOTS is set, COUNT_PREEMPTABLE is automatically set.");
    }
    // The queue settings bring COUNT_PREEMPTABLE with them: HIGH_QUEUE_PRIORITY alone is 0x04 and
    // is stored as 0x06.
    if (bits & queueBits) {
        bits |= 0x02;
    }
    if (!ignored) {
        ctx->param->pydSchedulingEnhance = bits;
    }
}

// Turns the value into a mode: 1 for N, 2 for Y, 3 for a reuse duration, and 0 when the value is
// refused or the time mode is not 0. The two durations are reset to -1 first, so they hold numbers
// only in mode 3.
void relaxDispatch(ParamCtx* ctx) {
    parameterInfo* p = ctx->param;
    p->minAllocReuseTime = -1;
    p->maxAllocReuseTime = -1;
    // With a time mode other than 0 the value is not even looked at, so a wrong one goes
    // unreported.
    if (getTimeMode() != 0) {
        p->relaxJobDispatchOrder = 0;
        return;
    }
    if (strcasecmp(ctx->value, "N") == 0) {
        p->relaxJobDispatchOrder = 1;
        return;
    }
    if (strcasecmp(ctx->value, "Y") == 0) {
        p->relaxJobDispatchOrder = 2;
        return;
    }
    static const char kPrefix[] = "ALLOC_REUSE_DURATION[";
    size_t length = strlen(ctx->value);
    // sizeof counts the closing zero, hence the minus one; the "[" belongs to the prefix.
    const size_t prefixLength = sizeof kPrefix - 1;
    // The length test comes first so that at least one character follows the prefix. The prefix is
    // compared with regard to case, unlike Y and N.
    if (length > prefixLength && strncmp(ctx->value, kPrefix, prefixLength) == 0 &&
        ctx->value[length - 1] == ']') {
        // In "ALLOC_REUSE_DURATION[30]" the prefix takes 21 of the 24 characters, and without the
        // "]" 2 remain: "30". Empty brackets give no words and are refused below.
        std::string inside(ctx->value + prefixLength, length - prefixLength - 1);
        std::vector<std::string> numbers = wordsOf_(inside.c_str(), VY_WHITE_SPACE);
        int a = 0;
        int b = 0;
        bool ok = false;
        // A single number is the maximum, with the minimum left at -1: "[30]" stores -1 and 30,
        // while "[5 30]" stores 5 and 30. Equal numbers are accepted, but in a pair the maximum
        // must be at least 1.
        if (numbers.size() == 1) {
            ok = paramIntValue(numbers[0].c_str(), 0, kMax, &b);
            a = -1;
        } else if (numbers.size() == 2) {
            ok = paramIntValue(numbers[0].c_str(), 0, kMax, &a) &&
                 paramIntValue(numbers[1].c_str(), 1, kMax, &b);
        }
        if (!ok) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Parameter ending at line %d: Value <%s> of %s does "
                      "not consist of 1 or 2 positive integers between 0 and %d; ignored",
                      "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key, kMax);
        } else if (numbers.size() == 2 && b < a) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Parameter ending at line %d: Value <%s> of %s "
                      "minimum is greater than maximum; ignored",
                      "do_Param", ctx->fileName, ctx->lineNum, ctx->value, ctx->key);
        } else {
            p->relaxJobDispatchOrder = 3;
            p->minAllocReuseTime = a;
            p->maxAllocReuseTime = b;
            return;
        }
        vyqerrno = 98;
        p->relaxJobDispatchOrder = 0;
        return;
    }
    vy_syslog(LOG_ERR,
              "%s: File %s in section Parameter ending at line %d: %s value <%s> is not "
              "valid; ignored",
              "do_Param", ctx->fileName, ctx->lineNum, "RELAX_JOB_DISPATCH_ORDER", ctx->value);
    vyqerrno = 98;
    p->relaxJobDispatchOrder = 0;
}

void sayBothExitTypes(ParamCtx* ctx) {
    paramRefuse(ctx, LOG_ERR, "do_Param",
                "Both <JOBEXIT> and <JOBEXIT_NONVYR> are defined for the keyword %s ; ignoring "
                "<JOBEXIT>.",
                ctx->key);
}

// Builds the list in two passes, because JOBEXIT gives way to JOBEXIT_NONVYR wherever the two
// stand. The first pass checks the words, and the second drops a JOBEXIT that came before the
// other.
void exitRateType(ParamCtx* ctx) {
    std::vector<std::string> accepted;
    std::string list;
    bool nonVyrSeen = false;
    for (const std::string& word : wordsOf_(ctx->value, VY_WHITE_SPACE)) {
        bool known = false;
        for (const char* name : exitRateTypeNames) {
            known = known || word == name;
        }
        if (!known) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "unrecognizable value <%s> for the keyword %s ; ignored.", word.c_str(),
                        ctx->key);
            continue;
        }
        if (word == "JOBEXIT_NONVYR") {
            nonVyrSeen = true;
        }
        // Must come before the search for repeats. That search looks for plain substrings and
        // would find JOBEXIT inside JOBEXIT_NONVYR, skipping it without the message.
        if (word == "JOBEXIT" && nonVyrSeen) {
            sayBothExitTypes(ctx);
            continue;
        }
        // A repeated word is passed over silently. In the other order, "JOBEXIT " does not contain
        // "JOBEXIT_NONVYR", so the longer name is still accepted.
        if (list.find(word) != std::string::npos) {
            continue;
        }
        list += word + " ";
        accepted.push_back(word);
    }
    std::string stored;
    for (const std::string& word : accepted) {
        // For "JOBEXIT JOBINIT JOBEXIT_NONVYR" all three were accepted above, and "JOBINIT
        // JOBEXIT_NONVYR " is what remains, with a blank after each name.
        if (word == "JOBEXIT" && nonVyrSeen) {
            sayBothExitTypes(ctx);
            continue;
        }
        stored += word + " ";
    }
    if (accepted.empty()) {
        vy_syslog(LOG_ERR,
                  "%s: File %s: No valid exit rate type defined. Using the default type "
                  "<JOBEXIT_NONVYR>",
                  "do_Param", ctx->fileName);
        vyqerrno = 98;
        stored = "JOBEXIT_NONVYR";
    }
    storeText(ctx, &ctx->param->exitRateType, stored.c_str());
}

// Shared by the level's own rule and by adminRole(). The null test is for the latter, whose value
// comes from sectionValue() and is null when the keyword is not in the section.
bool secureLevelOf(const char* value, int* level) {
    return value != nullptr && paramIntValue(value, 0, 4, level);
}

void secureInfoLevel(ParamCtx* ctx) {
    int level = 0;
    if (secureLevelOf(ctx->value, &level)) {
        ctx->param->secureJobInfoLevel = level;
        return;
    }
    paramRefuse(ctx, LOG_WARNING, "do_Param",
                "Value <%s> of %s must be 0-4; setting to the default value (%d).", ctx->value,
                ctx->key, 0);
    // A refused level is replaced by 0, so an earlier value in the record does not survive.
    ctx->param->secureJobInfoLevel = 0;
}

void adminRole(ParamCtx* ctx) {
    int level = 0;
    // Looks the level up in the section's table instead of the record, so the two keywords can
    // come in either order. Any level from 0 to 4 will do, including 0.
    if (!secureLevelOf(sectionValue(ctx, "SECURE_JOB_INFO_LEVEL"), &level)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Parameters: ENABLE_JOB_INFO_BY_ADMIN_ROLE cannot be "
                  "defined without SECURE_JOB_INFO_LEVEL configuration in vyq.params; ignored "
                  "ENABLE_JOB_INFO_BY_ADMIN_ROLE.",
                  "do_Param", ctx->fileName);
        vyqerrno = 98;
        ctx->param->enableJobInfoByAdminRole = 0;
        return;
    }
    int bits = 0;
    for (const std::string& word : wordsOf_(ctx->value, VY_WHITE_SPACE)) {
        int bit = bitOf(kAdminRoles, word);
        if (bit == 0) {
            paramRefuse(ctx, LOG_ERR, "do_Param",
                        "Value <%s> of ENABLE_JOB_INFO_BY_ADMIN_ROLE must be usergroup, queue, "
                        "cluster or a combination of; Ignored.",
                        word.c_str());
            continue;
        }
        bits |= bit;
    }
    // Unknown words were skipped above, so "queue bad" stores 0x2, and a value without any known
    // word stores 0.
    ctx->param->enableJobInfoByAdminRole = bits;
}

// Checks each number of the list but stores the value as written, separators included. A value
// that is too long leaves the field alone, while a bad number clears it.
void cpuList(ParamCtx* ctx) {
    char** field =
        isKey(ctx, "VQM_QUERY_CPUS") ? &ctx->param->vqmQueryCpus : &ctx->param->estimatorCpus;
    if (strlen(ctx->value) >= 1025) {
        paramRefuse(ctx, LOG_WARNING, "do_Param",
                    "Value <%s> of %s is too long, the length of string must be fewer than "
                    "<%d> characters. Ignored...",
                    ctx->value, ctx->key, 1024);
        return;
    }
    bool refused = false;
    const char* p = ctx->value;
    while (*p != '\0' && !refused) {
        size_t skip = strspn(p, " \t;,");
        p += skip;
        size_t length = strcspn(p, " \t;,");
        // Happens when only separators were left, as after the last number in "1,2, ".
        if (length == 0) {
            break;
        }
        std::string token(p, length);
        p += length;
        int cpu = 0;
        if (!paramIntValue(token.c_str(), 0, kMax, &cpu)) {
            paramRefuse(ctx, LOG_WARNING, "do_Param",
                        "Value <%s> of %s must be a list of positive integers between 0 and "
                        "%d. Ignored...",
                        ctx->value, ctx->key, kMax);
            // CPU 0 is different: it is reported below, but the loop goes on and the list is
            // stored with it.
            refused = true;
        } else if (cpu == 0) {
            paramRefuse(ctx, LOG_WARNING, "do_Param",
                        "Value <%s> of %s; you should not include CPU #0 in the CPU list",
                        ctx->value, ctx->key);
        }
    }
    // The old list is dropped too, so after a bad number the field is null and does not keep the
    // previous setting.
    if (refused) {
        free(*field);
        *field = nullptr;
        return;
    }
    paramTextValue(ctx, field);
}

// A factor word: digits with one optional sign or point, read as a decimal
// number.
bool factorOf(const std::string& word, double* out) {
    if (word.empty()) {
        return false;
    }
    bool firstNonDigit = true;
    int points = 0;
    for (char c : word) {
        if (isdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        // A sign is accepted only as the first character that is no digit; after that just a point
        // may follow. "+1.5" passes, while "1.2.3" fails on its second point and "1e3" on the
        // letter.
        if (firstNonDigit) {
            if (c != '+' && c != '-' && c != '.') {
                return false;
            }
            firstNonDigit = false;
        } else if (c != '.') {
            return false;
        }
        if (c == '.' && ++points > 1) {
            return false;
        }
    }
    *out = strtod(word.c_str(), nullptr);
    // A lone sign or point also gets here and reads as 0, which xlResRatio() then turns down as
    // less than 1.0.
    return true;
}

// The first word is the default factor and each later one is factor/cluster. The accepted words
// are joined with single blanks in result. A format or value error stops the loop and drops the
// whole parameter, while a repeated cluster loses only its own word.
void xlResRatio(ParamCtx* ctx) {
    enum { kOk, kFormat, kValue } outcome = kOk;
    std::vector<std::string> words = wordsOf_(ctx->value, VY_WHITE_SPACE);
    std::string result;
    for (size_t i = 0; i < words.size() && outcome == kOk; ++i) {
        const std::string& word = words[i];
        size_t slash = word.find('/');
        double factor = 0;
        if (i == 0) {
            // A slash in the first word means that the default factor is missing, so "2/c1" alone
            // is a format error.
            if (slash != std::string::npos || !factorOf(word, &factor)) {
                outcome = kFormat;
            } else if (factor < 1.0) {
                vy_syslog(LOG_WARNING,
                          "%s:  the default forward slot factor <%f> configured in XL_RES_RATIO "
                          "must not be less than 1.0.",
                          "checkPerClusSlotFactor", factor);
                outcome = kValue;
            } else {
                result = word;
            }
            continue;
        }
        // Both sides of the slash must be present: "/c1" and "2/" are refused before the factor is
        // read.
        if (slash == std::string::npos || slash == 0 || slash + 1 == word.size() ||
            !factorOf(word.substr(0, slash), &factor)) {
            outcome = kFormat;
            continue;
        }
        std::string cluster = word.substr(slash + 1);
        if (factor < 1.0) {
            vy_syslog(LOG_WARNING,
                      "%s: forward slot factor <%f> configured for cluster <%s> in XL_RES_RATIO "
                      "must not be less than 1.0.",
                      "checkPerClusSlotFactor", factor, cluster.c_str());
            outcome = kValue;
            continue;
        }
        // A cluster already given: after a "/", before a blank or the end.
        std::string padded = result + " ";
        // The slash in front and the blank behind make the match cover a whole name, so "c1" is
        // not found in "/c10 ". For "1.5 2/c1 3/c1" the result stays "1.5 2/c1".
        if (padded.find("/" + cluster + " ") != std::string::npos) {
            vy_syslog(LOG_WARNING,
                      "%s: forward slot factor <%f> configured for cluster <%s> in XL_RES_RATIO "
                      "is duplicate. Ignored.",
                      "checkPerClusSlotFactor", factor, cluster.c_str());
            vyqerrno = 98;
            continue;
        }
        result += " " + word;
    }
    // Without any word the loop does not run and outcome would still be kOk, storing an empty
    // text.
    if (words.empty()) {
        outcome = kFormat;
    }
    if (outcome != kOk) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Parameters ending line %d: value <%s> of XL_RES_RATIO "
                  "%s error. parameter ignored",
                  "do_Param", ctx->fileName, ctx->lineNum, ctx->value,
                  outcome == kFormat ? "format" : "value");
        vyqerrno = 98;
        return;
    }
    char* copy = strdup(result.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "checkPerClusSlotFactor", "malloc",
                  static_cast<int>(result.size() + 1));
        vyqerrno = 55;
        ctx->noMemory = true;
        return;
    }
    // The old text goes only after the new copy exists; on the error returns above the record
    // keeps its previous value.
    free(ctx->param->xlResRatio);
    ctx->param->xlResRatio = copy;
}

}  // namespace

int isMinRefreshDefault(void) {
    return minRefreshDefault;
}

// Picks the rule by keyword. msInterval() and cpuList() serve several keywords and compare the key
// again, treating whatever they do not name as their last one. A keyword added to their conditions
// here therefore needs a branch of its own there as well.
void scheduleRule(ParamCtx* ctx) {
    if (isKey(ctx, "JOB_ACCEPT_INTERVAL")) {
        acceptInterval(ctx);
    } else if (isKey(ctx, "JOB_SCHEDULING_INTERVAL") ||
               isKey(ctx, "EVALUATE_JOB_DEPENDENCY_TIMEOUT") ||
               isKey(ctx, "EVALUATE_WAIT_CONDITION_TIMEOUT")) {
        msInterval(ctx);
    } else if (isKey(ctx, "VQM_REFRESH_TIME")) {
        refreshTime(ctx);
    } else if (isKey(ctx, "JOB_PRIORITY_OVER_TIME")) {
        priorityOverTime(ctx);
    } else if (isKey(ctx, "DB_SELECT_LOAD")) {
        selectLoad(ctx);
    } else if (isKey(ctx, "ACCT_ARCHIVE_TIME")) {
        acctArchiveTime(ctx);
    } else if (isKey(ctx, "PREEMPT_FOR")) {
        preemptFor(ctx);
    } else if (isKey(ctx, "PREEMPT_JOBTYPE")) {
        preemptJobtype(ctx);
    } else if (isKey(ctx, "PYD_PLUGIN_SCHEDULE_ENHANCE")) {
        pydEnhance(ctx);
    } else if (isKey(ctx, "RELAX_JOB_DISPATCH_ORDER")) {
        relaxDispatch(ctx);
    } else if (isKey(ctx, "EXIT_RATE_TYPE")) {
        exitRateType(ctx);
    } else if (isKey(ctx, "SECURE_JOB_INFO_LEVEL")) {
        secureInfoLevel(ctx);
    } else if (isKey(ctx, "ENABLE_JOB_INFO_BY_ADMIN_ROLE")) {
        adminRole(ctx);
    } else if (isKey(ctx, "VQM_QUERY_CPUS") || isKey(ctx, "ESTIMATOR_CPUS")) {
        cpuList(ctx);
    } else if (isKey(ctx, "XL_RES_RATIO")) {
        xlResRatio(ctx);
    } else {
        // Reached when a row is sent here with a keyword that this chain does not list.
        impossibleCaseRule(ctx);
    }
}
