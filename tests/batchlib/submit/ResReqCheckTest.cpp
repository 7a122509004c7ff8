// The form of a resource requirement and the global same section.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/submit/resReqCheck.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/jobSubReq.h"

namespace {

TEST(ResReqCheck, TheFormOfARequirement) {
    // Form 0 is a plain requirement, 1 a compound one in braces, 2 a list of alternatives joined
    // by "||". Forms 3 and 4 report a stray "|" or "&", and -1 reports braces that do not pair.
    // Separators inside a rusage section do not make alternatives: "{select[a]
    // rusage[mem=1||mem=2]}" is still form 1.
    struct Case {
        const char* text;
        int form;
    } cases[] = {
        {"select[mem>10] rusage[mem=200:swp=50]", 0},
        {"select[a] rusage[mem=10 || mem=20]", 0},
        {"", 0},
        {"2 * {select[a]} + {select[b]}", 1},
        {"{select[a] rusage[mem=1||mem=2]}", 1},
        {"{select[a]} || {select[b]}", 2},
        {"{select[a]}||   {select[b]}", 2},
        {"{select[a] rusage[mem=1||mem=2]} + {select[b]}", 1},
        {"select[a|b]", 3},
        {"select[a] ||| select[b]", 3},
        {"select[a&b]", 4},
        {"select[a&&b]", 0},
        {"{{select[a]}", -1},
        {"{select[a]}}", -1},
        // A "|" inside an affinity section chooses a placement.
        {"affinity[core(1)|socket(1)] select[a]", 0},
        {"select[a] affinity [core(1)|socket(1)]", 0},
        {"affinity select[a|b]", 3},
        // An affinity section left open hides nothing and skips the "|" check.
        {"affinity[core(1)|socket(1) select[a]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string before = c.text;
        EXPECT_EQ(checkResReqStr_r(c.text), c.form);
        // The text is passed as it stands, and the copy taken before shows that the check leaves
        // it unchanged.
        EXPECT_EQ(before, c.text);
    }
    // Long requirements are checked whole.
    std::string longText = "{select[" + std::string(100000, 'a') + "]} || {select[b]}";
    EXPECT_EQ(checkResReqStr_r(longText.c_str()), 2);
}

TEST(ResReqCheck, AGlobalSameSection) {
    // The answer is 1 when the whole text is one same section that names at least one resource.
    // Blanks around it are allowed, but other text after it, a missing bracket, or nothing except
    // blanks and colons inside gives 0.
    struct Case {
        const char* text;
        int same;
    } cases[] = {
        {"same[type]", 1}, {"  same [type:model]  ", 1},
        {"same[ ]", 0},    {"same[:]", 0},
        {"same[ : ]", 0},  {"same[type] x", 0},
        {"same type", 0},  {"same[type", 0},
        {"select[a]", 0},  {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isSameSection_r(c.text), c.same);
    }
    EXPECT_EQ(isSameSection_r(nullptr), 0);
}

}  // namespace

namespace {

TEST(ResReqCheck, UsageTermsAndTheirLargestAmounts) {
    // The first maximum is for mem, the second for swp or swap. A list in parentheses counts with
    // its largest value, so "mem=(100 200)" gives 200. Terms are parted by commas or colons, and
    // empty ones are skipped. The largest amount is 2147483647. A failure does not undo what was
    // read: "mem=(100 -5)" returns -3 with 100 already stored.
    struct Case {
        const char* text;
        int rc;
        float mem;
        float swp;
    } cases[] = {
        {"mem=200:swp=50", 0, 200, 50},
        {"mem=(100 200)", 0, 200, 0},
        {"mem=100, swap=30:duration=10", 0, 100, 30},
        {"-mem=5", 0, 5, 0},
        {"mem=2147483647", 0, 2147483647.0f, 0},
        {"", 0, 0, 0},
        {"   ", 0, 0, 0},
        {"mem=10,,swp=1", 0, 10, 1},
        {"mem=-1", -3, 0, 0},
        {"mem=2147483648", -3, 0, 0},
        {"mem=1e300", -3, 0, 0},
        {"mem=(100 -5)", -3, 100, 0},
        {"mem=(100", -3, 0, 0},
        {"mem=()", -3, 0, 0},
        {"mem", -3, 0, 0},
        {"mem=abc", -3, 0, 0},
        {"ut=0.5:threshold=3", 0, 0, 0},
        {"threshold=(1 2)", -3, 0, 0},
        {"duration=2x", -3, 0, 0},
        {"licA=(1 2 3)", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float max[2] = {0, 0};
        EXPECT_EQ(parseUsage_r(c.text, max, 0), c.rc);
        EXPECT_EQ(max[0], c.mem);
        EXPECT_EQ(max[1], c.swp);
    }
    // The maxima only ever rise.
    float max[2] = {500, 500};
    // Starting from 500 and 500, the 10 is ignored and the 600 replaces the second value, so one
    // array can collect the maximum over several calls.
    EXPECT_EQ(parseUsage_r("mem=10:swp=600", max, 0), 0);
    EXPECT_EQ(max[0], 500);
    EXPECT_EQ(max[1], 600);

    std::string many;
    // At most 255 terms are taken. The 256 built here fail with -1, not the -3 of a malformed
    // term, and cutting the text at its last comma leaves 255, which pass.
    for (int i = 0; i < 256; ++i) {
        many += (i == 0 ? "" : ",") + std::string("mem=1");
    }
    EXPECT_EQ(parseUsage_r(many.c_str(), max, 0), -1);
    many.erase(many.rfind(','));
    EXPECT_EQ(parseUsage_r(many.c_str(), max, 0), 0);
}

TEST(ResReqCheck, DurationsInSecondsWithoutWrapping) {
    // A number without a unit is in minutes, so "5" is 300 seconds and "1.5" is 90. Of a list the
    // first entry counts: "(1h 30m)" gives 3600. The result must fit a signed 32-bit number:
    // 596523 hours are 2147482800 seconds and pass, one hour more is 2147486400 and fails.
    struct Case {
        const char* text;
        int rc;
        long long seconds;
    } cases[] = {
        {"2h", 0, 7200},
        {"5", 0, 300},
        {"30s", 0, 30},
        {"10m", 0, 600},
        {"1.5", 0, 90},
        {"(1h 30m)", 0, 3600},
        {"2x", -3, -1},
        {"2hh", -3, -1},
        {"h", -3, -1},
        {"(1h30m)", -3, -1},
        {"(1h", -3, -1},
        {"(1.5h)", -3, -1},
        {"()", -3, -1},
        {"-5", -3, -1},
        {"596523h", 0, 596523LL * 3600},
        {"596524h", -3, -1},
        {"99999999999999999999h", -3, -1},
        {"(99999999999999999999s)", -3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no duration can give, so the failing rows also show that the output is left
        // untouched.
        long long seconds = -1;
        EXPECT_EQ(parseUsageDuration_(c.text, &seconds), c.rc);
        EXPECT_EQ(seconds, c.seconds);
    }
}

}  // namespace

namespace {

TEST(ResReqCheck, StrictAndLenientSectioning) {
    // Both modes read the rusage section; they differ in how strictly the sections are checked.
    // Strict parsing refuses a repeated section and a bare select expression that does not come
    // first, which lenient parsing accepts.
    const int strict = RESREQ_PARSE_STRICT | RESREQ_PARSE_RUSAGE;
    const int lenient = RESREQ_PARSE_RUSAGE;
    // Quotes around the whole text are ignored. In a rusage section "||" parts alternatives, and
    // the largest amount among them counts. A single or triple bar fails in both modes, after the
    // first alternative has been stored, which is why those rows expect 10.
    struct Case {
        const char* text;
        int strictRc;
        int lenientRc;
        float mem;  // after the lenient parse
    } cases[] = {
        {"select[mem>10] rusage[mem=200:swp=50]", 0, 0, 200},
        {"mem>10 order[ut] rusage[mem=(100 200)]", 0, 0, 200},
        {"'select[a] rusage[mem=7]'", 0, 0, 7},
        {"select[a] select[b]", -1, 0, 0},
        {"order[ut] mem>10", -1, 0, 0},
        {"select [a] rusage [mem=5]", 0, 0, 5},
        {"select[a", -1, -1, 0},
        {"rusage[mem=10 || mem=20]", 0, 0, 20},
        {"rusage[mem=10 | mem=20]", -1, -1, 10},
        {"rusage[mem=10 ||| mem=20]", -1, -1, 10},
        {"rusage[mem=-1]", -3, -3, 0},
        {"rusage[]", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float max[2] = {0, 0};
        EXPECT_EQ(parseResReq_r(c.text, max, strict), c.strictRc);
        // A separate array, so that amounts stored by the strict parse cannot hide a lenient parse
        // that stores nothing.
        float lenientMax[2] = {0, 0};
        EXPECT_EQ(parseResReq_r(c.text, lenientMax, lenient), c.lenientRc);
        EXPECT_EQ(lenientMax[0], c.mem);
    }
    EXPECT_EQ(parseResReq_r(nullptr, nullptr, strict), -1);
    // Without the rusage option the amounts are not read at all.
    float max[2] = {0, 0};
    // The negative amount would give -3 if it were read, so the 0 shows that the section was
    // passed over.
    EXPECT_EQ(parseResReq_r("rusage[mem=-1]", max, RESREQ_PARSE_STRICT), 0);
}

TEST(ResReqCheck, TheSimpleRequirementCheck) {
    float max[2] = {0, 0};
    EXPECT_EQ(genRTreeNode_r("select[mem>10] rusage[mem=200:swp=50]", max, 0), 0);
    EXPECT_EQ(max[0], 200);
    EXPECT_EQ(max[1], 50);

    // Alternatives in a rusage section pass alone, not inside a compound term.
    float alone[2] = {0, 0};
    // With no flag the alternatives are accepted and the larger of 10 and 20 is stored.
    EXPECT_EQ(genRTreeNode_r("rusage[mem=10 || mem=20]", alone, 0), 0);
    EXPECT_EQ(alone[0], 20);
    float compound[2] = {0, 0};
    EXPECT_EQ(genRTreeNode_r("rusage[mem=10 || mem=20]", compound, RESREQ_CHECK_NO_RUSAGE_OR), -1);
    // Without rusage parsing neither the amounts nor the separators count.
    float skipped[2] = {0, 0};
    // The text holds a negative amount and a single bar, either of which would fail if looked at.
    // The flag that skips rusage takes precedence over the one that refuses alternatives.
    EXPECT_EQ(genRTreeNode_r("rusage[mem=-5 | x]", skipped,
                             RESREQ_CHECK_NO_RUSAGE | RESREQ_CHECK_NO_RUSAGE_OR),
              0);
    EXPECT_EQ(skipped[0], 0);

    float lenientOnly[2] = {0, 0};
    // A repeated section passes, so this check uses the lenient parse; a section left open is
    // still an error.
    EXPECT_EQ(genRTreeNode_r("select[a] select[b]", lenientOnly, 0), 0);
    EXPECT_EQ(genRTreeNode_r("select[a", lenientOnly, 0), -1);
    EXPECT_EQ(genRTreeNode_r(nullptr, lenientOnly, 0), -1);
}

}  // namespace

namespace {

TEST(ResReqCheck, CompoundRequirements) {
    // Terms have the form count * {requirement}, joined by "+". The count may be left out only in
    // the last term, so "{select[b]} + 2*{select[a]}" fails. One same section may stand before or
    // after the braces that enclose all terms, but not on both sides. The sum of the counts is
    // bounded: 2147483647 alone passes, and adding 1 fails.
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"2 * {select[a]} + {select[b]}", 0},
        {"2*{select[a]}+3*{select[b] rusage[mem=5]}", 0},
        {"{select[a]}", 0},
        {"same[type] {2*{select[a]} + {select[b]}}", 0},
        {"{2*{select[a]} + {select[b]}} same[type]", 0},
        {"same[type] {2*{select[a]}} same[model]", -1},
        {"{select[b]} + 2*{select[a]}", -1},
        {"0*{select[a]}", -1},
        {"2*{ }", -1},
        {"2*{select[a]} +", -1},
        {"2*{select[a]} + ", -1},
        {"-2*{select[a]}", -1},
        {"2 {select[a]}", -1},
        {"2*{select[a]} x", -1},
        {"{{select[a]}}", -1},
        {"2*{select[a]", -1},
        {"select[a]", -1},
        // Alternatives in a rusage section are not taken inside a term.
        {"2*{rusage[mem=10 || mem=20]}", -1},
        {"2*{rusage[mem=-1]}", -1},
        // Counts are summed in 64 bits and refused past 32.
        {"2147483647*{select[a]}", 0},
        {"2147483647*{select[a]} + 1*{select[b]}", -1},
        {"99999999999*{select[a]}", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The check takes a non-const pointer, so it gets a writable copy; the comparison after
        // the call requires the text to be as it was given.
        std::string text = c.text;
        float max[2] = {0, 0};
        EXPECT_EQ(checkCompoundResReq_r(&text[0], max, 0), c.rc);
        EXPECT_EQ(text, c.text);
    }
    float max[2] = {0, 0};
    std::string text = "2*{rusage[mem=300]} + {rusage[mem=100:swp=40]}";
    EXPECT_EQ(checkCompoundResReq_r(&text[0], max, 0), 0);
    // The result is the largest amount in any single term. It is neither summed nor multiplied by
    // the counts, so 2 * 300 and 100 give 300, while swp comes from the second term.
    EXPECT_EQ(max[0], 300);
    EXPECT_EQ(max[1], 40);
    EXPECT_EQ(checkCompoundResReq_r(nullptr, max, 0), -1);
}

}  // namespace

namespace {

TEST(ResReqCheck, AlternativesAndTheirDelays) {
    // The first alternative takes no delay. The delays after "@" may repeat but must not fall: 5
    // then 5 passes, 10 then 5 does not. An alternative may itself be compound, with one same
    // section beside its braces, but a plain requirement in a second pair of braces is refused,
    // and so is an empty one.
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"{select[a]} || {select[b]}@5 || {select[c]}@10", 0},
        {"{select[a]} || {select[b]} @ 5 || {select[c]}@5", 0},
        {"{select[a]}@5 || {select[b]}", -1},
        {"{select[a]} || {select[b]}@10 || {select[c]}@5", -1},
        {"{select[a]} || {select[b]}@", -1},
        {"{select[a]} ||", -1},
        {"{select[a]} || {select[b]} x", -1},
        {"{2*{select[a]}} || {select[b]}", 0},
        {"{2*{select[a]} + {select[b]}} || {select[c]}", 0},
        {"{2*{select[a]} + {select[b]}} || {{select[c]}}", -1},
        {"{same[type] {2*{select[a]} + {select[b]}}} || {select[c]}", 0},
        {"{{2*{select[a]} + {select[b]}} same[type]} || {select[c]}", 0},
        {"{select[a]} || {}", -1},
        {"{rusage[mem=10 || mem=20]} || {select[b]}", -1},
        {"select[a]", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        float max[2] = {0, 0};
        EXPECT_EQ(checkAlternativeResReq_r(&text[0], max, 0), c.rc);
        EXPECT_EQ(text, c.text);
    }
    std::string text = "{rusage[mem=100]} || {rusage[mem=300:swp=7]}@2";
    float max[2] = {0, 0};
    EXPECT_EQ(checkAlternativeResReq_r(&text[0], max, 0), 0);
    // Maxima are taken over all alternatives, and a delay does not affect them.
    EXPECT_EQ(max[0], 300);
    EXPECT_EQ(max[1], 7);
}

TEST(ResReqCheck, TheRequestsLargestUsageByForm) {
    // The return value is 0 when the requirement was checked and passed, -1 when it failed, and 1
    // when its form is not checked at all, as with a stray bar or unpaired braces. Quotes around
    // the whole text are ignored.
    struct Case {
        const char* text;
        unsigned options3;
        int rc;
        float mem;
        float swp;
    } cases[] = {
        {"select[mem>10] rusage[mem=200:swp=50]", 0, 0, 200, 50},
        {"'select[a] rusage[mem=9]'", 0, 0, 9, 0},
        {"affinity[core(1)|socket(1)] select[a]", 0, 0, 0, 0},
        {"rusage[mem=10 || mem=20]", 0, 0, 20, 0},
        {"2 * {rusage[mem=30]} + {select[b]}", 0, 0, 30, 0},
        {"\"{select[a]} || {rusage[mem=40]}@5\"", 0, 0, 40, 0},
        {"rusage[mem=-1]", 0, -1, 0, 0},
        {"{select[b]} + 2*{select[a]}", 0, -1, 0, 0},
        // A check-only submission never parses rusage.
        {"rusage[mem=-1]", VYQ_SUB3_CHECK_ONLY, 0, 0, 0},
        {"rusage[mem=70]", VYQ_SUB3_CHECK_ONLY, 0, 0, 0},
        // Forms that are not checked.
        {"select[a|b]", 0, 1, 0, 0},
        {"select[a&b]", 0, 1, 0, 0},
        {"{{select[a]}", 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        jobSubReq req = {};
        // The request borrows the copy's buffer, so the string has to live until the call is over.
        req.resReq = &text[0];
        req.options3 = c.options3;
        float max[2] = {0, 0};
        EXPECT_EQ(getMaxValFromRusage_r(&req, max), c.rc);
        // The amounts are compared only after success, since a failed check may leave some of them
        // stored.
        if (c.rc == 0) {
            EXPECT_EQ(max[0], c.mem);
            EXPECT_EQ(max[1], c.swp);
        }
    }
    // A request without any requirement gives 1, the same answer as a form that is not checked.
    jobSubReq none = {};
    float max[2] = {0, 0};
    EXPECT_EQ(getMaxValFromRusage_r(&none, max), 1);
}

// The trace of the checks, present only with its log class.
TEST(ResReqCheck, TheTraceFollowsTheLogClass) {
    // The log class is global to the library, so the test puts it back before it looks at the
    // lines.
    int saved = logclass;
    auto check = [](const char* text) {
        std::string copy = text;
        jobSubReq req = {};
        req.resReq = &copy[0];
        float max[2] = {0, 0};
        return getMaxValFromRusage_r(&req, max);
    };
    {
        // This log ends with its block, before the second one is created, so the two captures do
        // not mix.
        LibLog log;
        logclass = 0;
        // The same failure must be returned with tracing off; the log class changes what is
        // written, not the result.
        EXPECT_EQ(check("rusage[mem=-1]"), -1);
        EXPECT_FALSE(log.has("resReq="));
    }
    LibLog log;
    logclass = LC_RESREQ;
    // One call for each path: a simple requirement, a compound one, alternatives and an empty
    // request. The affinity section here also shows which step works on what: the form check
    // reports the text with that section taken out, " rusage[mem=-1]", while the later steps
    // report it whole.
    EXPECT_EQ(check("affinity[core(1)] rusage[mem=-1]"), -1);
    EXPECT_EQ(check("{select[a]} + 2*{select[b]}"), -1);
    EXPECT_EQ(check("{select[a]}@5 || {select[b]}"), -1);
    jobSubReq empty = {};
    EXPECT_EQ(getMaxValFromRusage_r(&empty, nullptr), 1);
    logclass = saved;
    for (const char* line : {
             "checkResReqStr_r: the resReq string to be checked is < rusage[mem=-1]>",
             "checkResReq_r: simpleResReq=affinity[core(1)] rusage[mem=-1]",
             "parseSection_new_r: resReq=affinity[core(1)] rusage[mem=-1]",
             "checkResReq_r(): parseResReq_r(affinity[core(1)] rusage[mem=-1]) failed",
             "genRTreeNode_r(): checkResReq(affinity[core(1)] rusage[mem=-1]) failed.",
             "getMaxValFromRusage_r(): checkResReq_r() failed, affinity[core(1)] rusage[mem=-1].",
             "checkCompoundResReq_r: resReq={select[a]} + 2*{select[b]}",
             "getMaxValFromRusage_r(): checkCompoundResReq_r() failed, {select[a]} + "
             "2*{select[b]}.",
             "checkAlternativeResReq_r: resReq={select[a]}@5 || {select[b]}",
             "checkAlternativeResReq_r: pRes=<{select[a]}@5 || {select[b]}>",
             "getMaxValFromRusage_r(): resReq=NULL",
             "getMaxValFromRusage_r(), Empty resource requirement string",
         }) {
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    }
}

}  // namespace
