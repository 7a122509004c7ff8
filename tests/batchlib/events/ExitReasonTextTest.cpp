/*
 * Checks which text getExitReasonText gives for an exit code and how long that text stays valid. A
 * table pairs codes with their full lines, and codes without a text of their own share one line
 * for an unknown reason. The results of two calls point into the same buffer, so a caller that
 * needs a text beyond the next call has to copy it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "batchlib/events/archiveAcct.h"

TEST(ExitReasonText, CodesAndTheUnknownOnes) {
    struct Case {
        int code;
        const char* text;
    };
    // The unknown codes 4 and 23 lie between known ones, so a check of the range alone would not
    // be enough.
    const std::vector<Case> cases = {
        {1, "TERM_PREEMPT: job killed after preemption"},
        {9, "TERM_FORCE_ADMIN: job killed by root or VYR administrator without time for cleanup"},
        {25,
         "TERM_CWD_NOTEXIST: Current working directory is not accessible or does not exist on "
         "the execution host"},
        {30, "TERM_PYD_RECALL: job killed by VYR due to Polydom job recall"},
        {31, "TERM_RC_RECLAIM: job killed and requeued by VYR due to execution host reclaim"},
        {0, "TERM_UNKNOWN: job exited, reason unknown"},
        {4, "TERM_UNKNOWN: job exited, reason unknown"},
        {23, "TERM_UNKNOWN: job exited, reason unknown"},
        {32, "TERM_UNKNOWN: job exited, reason unknown"},
        {-1, "TERM_UNKNOWN: job exited, reason unknown"},
        {INT_MIN, "TERM_UNKNOWN: job exited, reason unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(getExitReasonText(c.code), c.text) << c.code;
    }
}

TEST(ExitReasonText, OneBufferTheNextCallOverwrites) {
    const char* first = getExitReasonText(14);
    std::string copy = first;
    const char* second = getExitReasonText(15);
    EXPECT_EQ(first, second);
    EXPECT_EQ(copy, "TERM_OWNER: job killed by owner");
    EXPECT_STREQ(first, "TERM_ADMIN: job killed by root or an administrator");
}
