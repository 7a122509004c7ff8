// The value parsers of a Queue section.
#include "batchlib/conf/queueValues.h"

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
#include "batchlib/base/wordLists.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/readerState.h"

namespace {

// A decimal (optionally signed) of the whole text within [low, high], read in
// 64 bits so that nothing wraps; false otherwise.
bool integerIn(const std::string& text, long long low, long long high, long long* value) {
    // On an empty text text[0] reads as the terminating zero, so at is 0 and the size test below
    // refuses the text; a lone sign is refused the same way, since its size equals at.
    size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // Eighteen digits make at most 999999999999999999, well inside the 64-bit range, so the loop
    // needs no overflow test of its own. Leading zeros count towards the eighteen.
    if (text.size() <= at || text.size() - at > 18) {
        return false;
    }
    long long number = 0;
    for (size_t i = at; i < text.size(); ++i) {
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        if (!isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        number = number * 10 + (text[i] - '0');
    }
    number = text[0] == '-' ? -number : number;
    // The caller's cell is written only after this last test, so a refused text leaves it as it
    // was. The callers rely on that to keep their presets.
    if (number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

// Only blanks and tabs are cut, at both ends; a text made of nothing else comes back empty instead
// of reaching substr with npos.
std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// For names that go to a %s in a message: passing a null pointer there is undefined, so null
// becomes an empty text.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// The parser writes a cell only for a number it accepts, so the caller has to preset both; INT_MAX
// in a cell counts as "not set" here. One word is the maximum alone and leaves the default
// untouched, two are default then maximum, and words after the second are not looked at.
int parseDefaultMaxLimit(int* defLimit, int* limit, const char* fileName, int lineNum,
                         const char* reader, const char* keyword, const char* value) {
    if (defLimit == nullptr || limit == nullptr || value == nullptr) {
        return 0;
    }
    std::vector<std::string> given = wordsOf_(value);
    if (given.empty()) {
        return 0;
    }
    const char* file = orEmpty(fileName);
    const char* who = orEmpty(reader);
    const char* key = orEmpty(keyword);
    long long number = 0;
    if (given.size() >= 2) {
        // The upper bound is INT_MAX - 1, so no text can produce the INT_MAX that marks an unset
        // cell. A refused default does not end the parse: the maximum is still read below.
        if (integerIn(given[0], 1, 2147483646, &number)) {
            *defLimit = static_cast<int>(number);
        } else {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue at line %d: Default value <%s> of %s is not "
                      "an integer between 0 and %d; ignored.",
                      who, file, lineNum, given[0].c_str(), key, INT_MAX);
            vyqerrno = 98;
        }
    }
    // With "10 20" the maximum is given[1], 20; with "20" alone it is given[0]. The list is not
    // empty at this point, so one of the two exists.
    const std::string& maximum = given.size() >= 2 ? given[1] : given[0];
    if (integerIn(maximum, 1, 2147483646, &number)) {
        *limit = static_cast<int>(number);
    } else {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue at line %d: Maximum value <%s> of %s is not an "
                  "integer between 0 and %d; ignored.",
                  who, file, lineNum, maximum.c_str(), key, INT_MAX);
        vyqerrno = 98;
    }
    // Compared only when both cells hold real limits, because an unset INT_MAX default would
    // otherwise look larger than every maximum. For "10 5" the message is logged and the default
    // drops from 10 to 5, which keeps default <= maximum.
    if (*defLimit != INT_MAX && *limit != INT_MAX && *limit < *defLimit) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue at line %d: The default %s %d should not be "
                  "greater than the max %d; ignoring the default and using max value also as "
                  "default %s",
                  who, file, lineNum, key, *defLimit, *limit, key);
        vyqerrno = 98;
        *defLimit = *limit;
    }
    return 0;
}

// All numbers are read and checked before the queue is touched, so a refused value leaves its
// three limits as they were. "4" gives minimum 1, default 1, maximum 4; "2 8" gives 2, 2, 8; "2 4
// 8" gives 2, 4, 8.
int parseTaskLimit(const char* value, queueInfoEnt* queue, const char* fileName, int lineNum,
                   const char* reader) {
    if (value == nullptr || queue == nullptr) {
        return -1;
    }
    std::string text = value;
    // Without a '#' find returns npos and substr keeps the whole text. With one, the rest is
    // dropped before the words are counted, so words of a trailing remark do not add to the count.
    text = text.substr(0, text.find('#'));
    std::vector<std::string> given = wordsOf_(text.c_str());
    const char* file = orEmpty(fileName);
    const char* who = orEmpty(reader);
    // This test also guards the array n below, which has room for three numbers.
    if (given.size() > 3) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: TASKLIMIT has too many "
                  "parameters; ignored. TASKLIMIT=[minimum [default]] maximum",
                  who, file, lineNum);
        return 0;
    }
    long long n[3] = {0, 0, 0};
    for (size_t i = 0; i < given.size(); ++i) {
        if (!integerIn(given[i], 1, 2147483646, &n[i])) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue ending at line %d: TASKLIMIT value <%s> is not "
                      "a positive integer; ignored",
                      who, file, lineNum, given[i].c_str());
            return 0;
        }
    }
    // Each word is now within 1 to 2147483646, so the casts to int lose nothing and only the order
    // of the numbers is left to check.
    switch (given.size()) {
        case 0:
            // A value that is blank or only a remark counts as success: the queue keeps the limits
            // it had and nothing is logged.
            return 1;
        case 1:
            queue->minProcLimit = 1;
            queue->defProcLimit = 1;
            queue->procLimit = static_cast<int>(n[0]);
            return 1;
        case 2:
            // Equal numbers pass, so "4 4" fixes the limit at exactly 4. The default takes the
            // minimum, since two words name no default.
            if (n[1] < n[0]) {
                vy_syslog(LOG_ERR,
                          "%s: File %s in section Queue ending at line %d: TASKLIMIT values <%d "
                          "%d> are not valid; ignored. TASKLIMIT values must satisfy the "
                          "following condition: 1 <= minimum <= maximum",
                          who, file, lineNum, static_cast<int>(n[0]), static_cast<int>(n[1]));
                return 0;
            }
            queue->minProcLimit = static_cast<int>(n[0]);
            queue->defProcLimit = static_cast<int>(n[0]);
            queue->procLimit = static_cast<int>(n[1]);
            return 1;
        default:
            // Both comparisons are needed: "2 9 8" passes the first and fails the second, because
            // its default of 9 exceeds the maximum of 8.
            if (!(n[0] <= n[1] && n[1] <= n[2])) {
                vy_syslog(LOG_ERR,
                          "%s: File %s in section Queue ending at line %d: TASKLIMIT value <%d %d "
                          "%d> is not valid; ignored. TASKLIMIT values must satisfy the "
                          "following condition: 1 <= minimum <= default <= maximum",
                          who, file, lineNum, static_cast<int>(n[0]), static_cast<int>(n[1]),
                          static_cast<int>(n[2]));
                return 0;
            }
            queue->minProcLimit = static_cast<int>(n[0]);
            queue->defProcLimit = static_cast<int>(n[1]);
            queue->procLimit = static_cast<int>(n[2]);
            return 1;
    }
}

namespace {

// The yes/no rule on one of the queue's attribute words; the NQS mark is
// always word 1's.
void setYesNoBit(const char* fileName, int lineNum, queueInfoEnt* queue, const keywordRow* row,
                 int bit, const char* keyword, int& word) {
    const char* value = row != nullptr ? row->val : nullptr;
    // Tested before the NQS mark, so an NQS queue that does not give the keyword gets no message.
    if (value == nullptr) {
        return;
    }
    static const char fn[] = "addBinaryAttributes";
    // The mark is read from qAttrib even when word refers to qAttrib2. The word is left as it was,
    // unlike after a bad value, which clears the bit.
    if (queue->qAttrib & QUEUE_ATTRIB_NQS) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: %s cannot be specified for an "
                  "NQS queue; ignored",
                  fn, orEmpty(fileName), lineNum, orEmpty(keyword));
        vyqerrno = 98;
        return;
    }
    if (strcasecmp(value, "y") == 0 || strcasecmp(value, "yes") == 0) {
        // Or-ing in the bit and masking it out below leave the other switches packed in the same
        // word alone.
        word |= bit;
        return;
    }
    // A value that is neither yes nor no is logged and then falls through to the clearing line, so
    // it ends up the same as "n" apart from the message and vyqerrno.
    if (strcasecmp(value, "n") != 0 && strcasecmp(value, "no") != 0) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: %s value <%s> is not one of "
                  "'Y', 'y', 'n' or 'N'; ignored",
                  fn, orEmpty(fileName), lineNum, orEmpty(keyword), value);
        vyqerrno = 98;
    }
    word &= ~bit;
}

}  // namespace

// Passes qAttrib by reference to setYesNoBit. That is also the word which holds the NQS mark and
// the reservation bits, so bit must belong to the first word's set.
void addBinaryAttributes(const char* fileName, int lineNum, queueInfoEnt* queue,
                         const keywordRow* row, int bit, const char* keyword) {
    if (queue != nullptr) {
        setYesNoBit(fileName, lineNum, queue, row, bit, keyword, queue->qAttrib);
    }
}

// Same rule on qAttrib2. The two words number their bits separately, so a bit of one passed to the
// other form would switch something unrelated.
void addBinaryAttributes2(const char* fileName, int lineNum, queueInfoEnt* queue,
                          const keywordRow* row, int bit, const char* keyword) {
    if (queue != nullptr) {
        setYesNoBit(fileName, lineNum, queue, row, bit, keyword, queue->qAttrib2);
    }
}

// Scans the value by hand from left to right and writes to the queue only after the whole bracket
// has been accepted, so a refusal leaves it unchanged. For "MAX_RESERVE_TIME[30] BACKFILL" it
// stores 30 and sets the backfill bit.
int getReserve(queueInfoEnt* queue, const char* fileName, int lineNum, const char* keyword,
               const char* value) {
    static const char fn[] = "getReserve";
    if (queue == nullptr || value == nullptr) {
        return -1;
    }
    const char* file = orEmpty(fileName);
    const char* key = orEmpty(keyword);
    // The arguments must match the format's order: a format that quotes a word takes it before the
    // keyword, the others take the keyword alone. The -1 it returns lets each caller refuse in a
    // single statement.
    auto refuse = [&](const char* message, const char* word) {
        if (word != nullptr) {
            vy_syslog(LOG_ERR, message, fn, file, lineNum, word, key);
        } else {
            vy_syslog(LOG_ERR, message, fn, file, lineNum, key);
        }
        vyqerrno = 98;
        return -1;
    };
    // The keyword is searched for anywhere in the value, so it may stand before or after BACKFILL.
    // Only its first occurrence is read.
    const char* mark = strstr(value, "MAX_RESERVE_TIME");
    if (mark == nullptr) {
        return refuse(
            "%s: File %s in section Queue ending at line %d: You must specify keyword "
            "MAX_RESERVE_TIME; ignoring %s",
            nullptr);
    }
    const char* p = mark + strlen("MAX_RESERVE_TIME");
    p += strspn(p, " \t");
    if (*p == '\0') {
        return refuse(
            "%s: File %s in section Queue ending at line %d: you must specify a time "
            "period for MAX_RESERVE_TIME; ignoring %s",
            nullptr);
    }
    if (*p != '[') {
        return refuse(
            "%s: File %s in section Queue ending at line %d: MAX_RESERVE_TIME <%s> is "
            "specified without '['; ignoring %s",
            value);
    }
    const char* digits = ++p;
    // Digits have to follow the '[' directly: for "[ 5]" the run is empty, the blank is skipped
    // below and the '5' found there is refused as a missing ']'. Blanks after the number, as in
    // "[5 ]", are accepted.
    p += strspn(p, "0123456789");
    std::string number(digits, p);
    // A sign, a letter or the end of the text after the digits is refused here, so "[-5]" gets the
    // missing-bracket message and not the one about the range.
    if (*p != ']' && *p != ' ' && *p != '\t') {
        return refuse(
            "%s: File %s in section Queue ending at line %d: MAX_RESERVE_TIME is "
            "specified without ']'; ignoring %s",
            nullptr);
    }
    p += strspn(p, " \t");
    if (*p != ']') {
        return refuse(
            "%s: File %s in section Queue ending at line %d: MAX_RESERVE_TIME is "
            "specified without ']';ignoring %s",
            nullptr);
    }
    long long seconds = 0;
    // Reached with an empty number for "[]", which is refused along with 0 and anything above
    // 2147483646.
    if (number.empty() || !integerIn(number, 1, 2147483646, &seconds)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: Value <%s> of MAX_RESERVE_TIME "
                  "for queue <%s> is not an integer between 1 and %d, inclusive; ignored.",
                  fn, file, lineNum, number.c_str(), orEmpty(queue->queue), 2147483646);
        vyqerrno = 98;
        return -1;
    }
    queue->maxReserveTime = static_cast<int>(seconds);
    if (strstr(value, "BACKFILL") != nullptr) {
        queue->qAttrib |= QUEUE_ATTRIB_BACKFILL;
    }
    // Only the RESOURCE_RESERVE keyword sets this second bit; under another keyword the time and
    // the backfill bit are all that is stored.
    if (strcmp(key, "RESOURCE_RESERVE") == 0) {
        queue->qAttrib |= QUEUE_ATTRIB_RESOURCE_RESERVE;
    }
    return 0;
}

// Splits off the host specification first, then the hours, and adds up in seconds: "1:30" is (1 *
// 60 + 30) * 60 = 5400 and "90" gives the same. A refused time also returns 0, so a caller tells
// it by the -1 left in *seconds and not by the result.
int parseTimeLimit(const char* value, int* seconds, char** hostSpec, const char* specInForce,
                   const char* keyword, const queueInfoEnt* queue, const char* fileName,
                   int lineNum, const char* reader) {
    (void)queue;
    if (value == nullptr) {
        return -1;
    }
    if (seconds != nullptr) {
        *seconds = -1;
    }
    const char* file = orEmpty(fileName);
    const char* who = orEmpty(reader);
    const char* key = orEmpty(keyword);
    std::string text = trim(value);
    size_t slash = text.find('/');
    // For "90/hostA" spec becomes "hostA" and text is cut to "90". This must come before the
    // search for the colon, so that the number texts hold no part of the specification.
    if (slash != std::string::npos) {
        std::string spec = text.substr(slash + 1);
        text.erase(slash);
        // Repeating the specification in force is accepted silently. A different one costs only
        // itself: the time in front of it is still read below.
        if (specInForce != nullptr && strcmp(specInForce, spec.c_str()) != 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section Queue at line %d: host_spec for %s is multiply "
                      "defined; ignoring <%s> and retaining last host_spec <%s>",
                      who, file, lineNum, key, spec.c_str(), specInForce);
            vyqerrno = 98;
        } else if (specInForce == nullptr && hostSpec != nullptr && !spec.empty()) {
            // The old text is freed before it is replaced, so *hostSpec must be null or come from
            // the heap. The new one is a copy the caller has to free.
            free(*hostSpec);
            *hostSpec = strdup(spec.c_str());
        }
    }
    // Split at the first colon, so in "1:2:3" the minutes text is "2:3" and is refused. The
    // minutes are not held below 60: "1:90" is 150 minutes.
    size_t colon = text.find(':');
    std::string hoursText = colon == std::string::npos ? "0" : text.substr(0, colon);
    std::string minutesText = colon == std::string::npos ? text : text.substr(colon + 1);
    long long hours = 0;
    long long minutes = 0;
    bool ok =
        integerIn(hoursText, 0, 35791394, &hours) && integerIn(minutesText, 0, 35791394, &minutes);
    // In 64 bits: hours and minutes each in range can still pass the largest
    // time a limit holds.
    long long total = (hours * 60 + minutes) * 60;
    // "596523:14" is 35791394 minutes, or 2147483640 seconds, and passes; "596523:15" comes to
    // 2147483700 and is refused although both of its parts are in range.
    if (!ok || total > 2147483646) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue at line %d: Value <%s> of %s is not an integer "
                  "between 0 and %d; ignored.",
                  who, file, lineNum, text.c_str(), key, 35791394);
        vyqerrno = 98;
        return 0;
    }
    if (seconds != nullptr) {
        *seconds = static_cast<int>(total);
    }
    return 0;
}

// Reads name[number] entries one after the other, for example "delay[10] max_jobs[5]". The cells
// are written as entries are accepted, so after a -1 caused by a later entry the earlier ones
// still hold their numbers; use the cells only when the result is not -1.
int parsePlan(const char* value, int* delay, int* maxJobs, int* reschedTime) {
    int ignored[3];
    // A caller may pass null for a number it does not want. Pointing such a parameter at a local
    // cell spares the code below a null test at every write.
    delay = delay != nullptr ? delay : &ignored[0];
    maxJobs = maxJobs != nullptr ? maxJobs : &ignored[1];
    reschedTime = reschedTime != nullptr ? reschedTime : &ignored[2];
    *delay = -1;
    *maxJobs = -1;
    *reschedTime = INT_MAX;
    if (value == nullptr) {
        return -1;
    }
    std::string text = trim(value);
    if (strcasecmp(text.c_str(), "n") == 0 || strcasecmp(text.c_str(), "no") == 0) {
        return 0;
    }
    if (strcasecmp(text.c_str(), "y") == 0 || strcasecmp(text.c_str(), "yes") == 0) {
        return 1;
    }
    text = text.substr(0, 511);
    size_t at = 0;
    bool any = false;
    for (;;) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) {
            // The end of the text is success only after at least one entry, so a blank value gives
            // -1 and not 1.
            return any ? 1 : -1;
        }
        size_t open = text.find('[', at);
        // When there is no '[' close becomes npos as well, and the one test below covers both a
        // missing '[' and a missing ']'.
        size_t close = open == std::string::npos ? open : text.find(']', open);
        if (close == std::string::npos) {
            return -1;
        }
        std::string name = trim(text.substr(at, open - at));
        std::string number = trim(text.substr(open + 1, close - open - 1));
        at = close + 1;
        long long n = 0;
        if (number.empty()) {
            return -1;
        }
        // The name and the range are tested together, so a known name with a bad number runs
        // through the remaining branches to the final -1, just as an unknown name does. A name
        // given twice keeps its last number.
        if (strcasecmp(name.c_str(), "delay") == 0 && integerIn(number, 0, 525600, &n)) {
            *delay = static_cast<int>(n);
        } else if (strcasecmp(name.c_str(), "max_jobs") == 0 && integerIn(number, 1, INT_MAX, &n)) {
            *maxJobs = static_cast<int>(n);
        } else if (strcasecmp(name.c_str(), "rsched_time") == 0 &&
                   integerIn(number, 0, INT_MAX, &n)) {
            *reschedTime = static_cast<int>(n);
        } else {
            return -1;
        }
        any = true;
    }
}

// Takes the unit off the end, reads the rest as a number and scales it to kHz: "2.5GHz" and "2.5"
// both give 2500000, "500MHz" gives 500000.
int parseCpuFrequency(const char* text, int* kHz) {
    if (kHz == nullptr) {
        return -1;
    }
    *kHz = 0;
    if (text == nullptr) {
        return 0;
    }
    std::string value = trim(text);
    // The unit is read in its own spelling only; without one the number is
    // in GHz. A text as short as a unit is all number.
    int powerOfTen = 6;
    // Four characters is the shortest text with a digit before a unit, such as "2GHz". The test
    // also keeps size() - 3 from wrapping around on a short text.
    if (value.size() >= 4) {
        static const struct {
            const char* suffix;
            int powerOfTen;
        } kUnits[] = {{"GHz", 6}, {"MHz", 3}, {"KHz", 0}};
        for (const auto& unit : kUnits) {
            if (value.compare(value.size() - 3, 3, unit.suffix) == 0) {
                value = trim(value.substr(0, value.size() - 3));
                powerOfTen = unit.powerOfTen;
                break;
            }
        }
    }
    auto number =
        static_cast<float>(isFloatStr_(value.c_str()) ? strToPosDouble_(value.c_str()) : 0);
    // Text that is not a number was turned into 0 above, so this one test refuses both it and a
    // real zero.
    if (number == 0) {
        return -1;
    }
    double scaled = number;
    for (int i = 0; i < powerOfTen; ++i) {
        scaled *= 10;
    }
    // Written as a negated range so that a NaN, for which every comparison is false, is refused
    // too. The bound also keeps the cast to int below within range.
    if (!(scaled >= 1 && scaled <= 1000000000)) {
        return -2;
    }
    *kHz = static_cast<int>(scaled);
    return 0;
}

// Looks for an exact host model name first and turns to the host table only when none matches, so
// a model wins over a host of the same name. On failure it frees *hostSpec, so that text must come
// from the heap and the caller must hold no other pointer to it.
void resolveHostSpec(char** hostSpec, float** factor, int isDefaultHostSpec, const char* fileName,
                     int lineNum, const char* reader, const vyInfo* info, int enable) {
    static float modelFactor;
    static float hostFactor;
    if (hostSpec == nullptr || *hostSpec == nullptr || factor == nullptr || *factor != nullptr ||
        !enable) {
        return;
    }
    const char* spec = *hostSpec;
    // Bounded by both the count and MAX_HOST_MODELS, so a count above the table's size cannot lead
    // past it. A null info skips the models and goes on to the hosts.
    for (int i = 0; info != nullptr && i < info->nModels && i < MAX_HOST_MODELS; ++i) {
        if (strcmp(info->hostModels[i], spec) == 0) {
            modelFactor = info->cpuFactor[i];
            *factor = &modelFactor;
            return;
        }
    }
    if (numofhosts > 0) {
        char official[1025];
        // The official name is what gets compared with the host table; if the lookup returns
        // nothing, the text is compared as it was written.
        const char* name = ns_getHostNameByName_(spec, official, sizeof official);
        name = name != nullptr ? name : spec;
        for (int i = 0; i < numofhosts; ++i) {
            if (hostEntries[i] != nullptr && hostEntries[i]->host != nullptr &&
                hostNamePrefixEq_(hostEntries[i]->host, name)) {
                hostFactor = hostEntries[i]->cpuFactor;
                *factor = &hostFactor;
                return;
            }
        }
    }
    vy_syslog(LOG_ERR,
              isDefaultHostSpec
                  ? "%s: File %s in section Queue end at line %d: Invalid DEFAULT_HOST_SPEC <%s>; "
                    "ignored"
                  : "%s: File %s in section Queue end at line %d: Invalid host_spec <%s>; ignored",
              orEmpty(reader), orEmpty(fileName), lineNum, spec);
    // The message above still prints spec, which is this same text, so the freeing has to come
    // after it.
    char* text = *hostSpec;
    if (isDefaultHostSpec && paramConf != nullptr && paramConf->defaultHostSpec != nullptr) {
        // The caller may have handed the parameters' own text: freed once.
        if (paramConf->defaultHostSpec != text) {
            free(paramConf->defaultHostSpec);
        }
        // Nulled even when the text was the caller's own, because that text is freed just below
        // and the parameters would otherwise keep a dangling pointer.
        paramConf->defaultHostSpec = nullptr;
    }
    free(text);
    *hostSpec = nullptr;
    vyqerrno = 98;
}

// Builds a blank-separated list of queue@cluster entries. A bad word is logged and passed over, so
// one mistake does not cost the others; only a lack of memory or an empty outcome gives null. The
// caller frees the text.
char* parseRemoteQ(const queueInfoEnt* queue, const char* value, const char* fileName, int lineNum,
                   const char* section, int options, int preference) {
    static const char fn[] = "parseRemoteQ";
    const char* file = fileName != nullptr ? fileName : "";
    const char* sect = section != nullptr ? section : "";
    const char* self = queue != nullptr && queue->queue != nullptr ? queue->queue : "";
    std::vector<std::string> words = confWords(value);
    if (words.empty()) {
        vy_syslog(LOG_ERR, "%s:File %s %s at line %d: No remote queues defined", fn, file, sect,
                  lineNum);
        return nullptr;
    }
    int capacity = 512;
    char* result = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (result == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc", capacity);
        vyqerrno = 55;
        return nullptr;
    }
    result[0] = '\0';
    auto refuse = [&](const char* format, const char* what) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vy_syslog(LOG_ERR, format, fn, file, sect, lineNum, what);
#pragma GCC diagnostic pop
        vyqerrno = 98;
    };
    // False when memory ran out (the result is gone then).
    auto add = [&](const std::string& queueName, const std::string& cluster,
                   const std::string& preferenceText) {
        std::string entry = queueName + "@" + cluster;
        // A repeated entry is logged and dropped, yet add returns true: false is kept for lack of
        // memory, which ends the whole parse.
        if (isWordInList(entry.c_str(), result)) {
            refuse(
                "%s: File %s %s at line %d: queue <%s> is multiply defined in SNDJOBS_TO "
                "string. Ignored.",
                entry.c_str());
            return true;
        }
        entry += preferenceText;
        result =
            putIntoList(&result, &capacity, entry.c_str(), "in queue's SEND_TO or RCV_FROM list");
        if (result == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "putIntoList");
            vyqerrno = 55;
            return false;
        }
        return true;
    };
    for (const std::string& word : words) {
        size_t at = word.find('@');
        // "q1@c2" gives queue q1 and cluster c2. A plain "c2" names the cluster only and takes
        // this queue's own name.
        std::string queueName = at != std::string::npos ? word.substr(0, at) : self;
        std::string cluster = at != std::string::npos ? word.substr(at + 1) : word;
        if (cluster == "allclusters") {
            // Without the 0x2 option the word itself is stored, as in "q1@allclusters", and is not
            // checked against the known clusters.
            if (options & 0x2) {
                for (int i = 0; i < numKnownClusters(); ++i) {
                    if (!add(queueName, knownClusterAt(i), "")) {
                        return nullptr;
                    }
                }
            } else if (!add(queueName, cluster, "")) {
                return nullptr;
            }
            continue;
        }
        std::string preferenceText;
        // "c2+5" splits into cluster c2 and preference "+5", which add puts back behind the entry.
        // Without preference set, the "+5" stays part of the cluster name and has to match a known
        // cluster like any other text.
        if (preference) {
            size_t plus = cluster.find('+');
            if (plus != std::string::npos) {
                std::string digits = cluster.substr(plus + 1);
                if (digits.empty()) {
                    cluster.erase(plus);  // a lone "+" says nothing
                } else if (digits.find_first_not_of("0123456789") == std::string::npos &&
                           cluster.size() > 2) {
                    preferenceText = cluster.substr(plus);
                    cluster.erase(plus);
                } else {
                    refuse(
                        "%s: File %s%s at line %d: Cluster <%s> is specified with bad cluster "
                        "preference expression; ignored",
                        cluster.c_str());
                    continue;
                }
            }
        }
        bool known = false;
        for (int i = 0; i < numKnownClusters() && !known; ++i) {
            known = cluster == knownClusterAt(i);
        }
        // Checked after the preference was cut off, since the known clusters are compared by their
        // whole name.
        if (!known) {
            refuse(!cluster.empty() && cluster.back() == '!'
                       ? "%s:File %s %s at line %d: Remote cluster error <%s>, '!' is not "
                         "supported for cluster preference"
                       : "%s:File %s %s at line %d: %s is not a recognized cluster name",
                   cluster.c_str());
            continue;
        }
        if (cluster == readersLocalCluster()) {
            refuse("%s:File %s %s at line %d: Not valid. %s is local cluster; ignored.",
                   cluster.c_str());
            continue;
        }
        if (!add(queueName, cluster, preferenceText)) {
            return nullptr;
        }
    }
    // Nothing is assigned to vyqerrno here: the refusals that emptied the list have already set it
    // to 98.
    if (result[0] == '\0') {
        vy_syslog(LOG_ERR, "%s:File %s %s at line %d: No valid remote queues <%s>", fn, file, sect,
                  lineNum, value);
        free(result);
        return nullptr;
    }
    return result;
}
