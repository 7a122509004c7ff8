/*
 * Checks the translation between signal names and codes, where real signals are positive and the
 * batch system's pseudo-signals are negative. The pseudo-signals come from one table, vySigActs,
 * indexed by the negated code, and the name, action and class tests all rest on that numbering.
 * The expected positive numbers, such as 19 for STOP, are those of Linux on common processors.
 * Most tests walk a list of cases and print the failing input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "batchlib/conf/sigNames.h"

TEST(SigNames, NamesToCodes) {
    struct Case {
        const char* name;
        int code;
    };
    // Real names are accepted with or without the SIG prefix. An unknown, empty or null name gives
    // INT_MAX, since a negative value could be a valid code.
    const std::vector<Case> cases = {
        {"KILL", 9},  // the system's table first
        {"SIGKILL", 9},
        {"STOP", 19},
        {"SIG_TERM_LOAD", -15},
        {"SIG_TERM_CTRL_PID", -30},
        {"SIG_KILL_REQUEUE", -23},
        {"SIG_CHKPNT", -1},
        {"SIG_NULL", -65535},
        {"sig_term_load", INT_MAX},  // pseudo-signal names are exact
        {"SIG_TERM_NOSUCH", INT_MAX},
        {"0", INT_MAX},  // the system's 0 is no signal to send
        {"", INT_MAX},
        {nullptr, INT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sigNameToCode(c.name), c.code) << (c.name ? c.name : "(null)");
    }
}

TEST(SigNames, CodesToNames) {
    struct Case {
        int code;
        const char* name;
    };
    // The table has empty slots at -26 and -27, which read as SIG_NULL, while codes beyond its
    // end, such as -31, read as UNKNOWN.
    const std::vector<Case> cases = {
        {-30, "SIG_TERM_CTRL_PID"},
        {-31, "UNKNOWN"},
        {-65535, "UNKNOWN"},
        {-1, "SIG_CHKPNT"},
        {-26, "SIG_NULL"},
        {-27, "SIG_NULL"},
        {9, "KILL"},
        {15, "TERM"},
        {19, "STOP"},
        {10, "USR1"},
        {200, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(sigCodeToName(c.code), c.name) << c.code;
    }
    // Every named table entry reads back through its name.
    for (int k = 1; k < VY_NSIG_PSEUDO; ++k) {
        // Empty slots share the name SIG_NULL, which leads to -65535 and not back to the slot, so
        // they cannot make the round trip.
        if (vySigActs[k].code == SIG_NULL) {
            continue;
        }
        // Entry k must hold the code -k, because code elsewhere uses the negated code as an index.
        // An entry put in the wrong place would give a signal another one's name.
        EXPECT_EQ(vySigActs[k].code, -k);
        EXPECT_EQ(sigNameToCode(sigCodeToName(-k)), -k) << k;
    }
}

TEST(SigNames, ActionsMapPseudoSignals) {
    struct Case {
        int code;
        const char* action;
        int sent;
    };
    // A code that can be mapped takes the named action if there is a usable one. The mapping is
    // done once: -5 with SIG_TERM_USER gives -14 and is not taken on to 9, the default of -14.
    const std::vector<Case> cases = {
        {-5, nullptr, 19},  // suspensions stop by default
        {-5, "", 19},
        {-5, "SIGTSTP", 20},     // a named action replaces the default
        {-5, "SIG_CHKPNT", -5},  // checkpoints do not stand in for an action
        {-5, "SIG_CHKPNT_COPY", -5},
        {-5, "NOSUCH", -5},
        {-5, "SIG_TERM_USER", -14},  // another pseudo-signal is taken
        {-10, nullptr, 18},          // resumptions continue
        {-14, nullptr, 9},           // terminations kill
        {-30, nullptr, 9},
        {-28, "TERM", 15},
        {-26, nullptr, -65535},  // an empty slot maps to no signal
        {-1, "KILL", -1},        // checkpoint, deletion and requeue pass as they are
        {-3, nullptr, -3},
        {-23, "TERM", -23},
        {-27, "TERM", -27},
        {-31, "TERM", -31},
        {15, "KILL", 15},
        {0, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapSigAction(c.code, c.action), c.sent)
            << c.code << " " << (c.action ? c.action : "(null)");
    }
}

TEST(SigNames, KillAndSuspendCodes) {
    std::string kills;
    std::string suspends;
    // The range goes past both ends of the table, so codes just outside it are shown to belong to
    // neither class.
    for (int code = -32; code <= 1; ++code) {
        if (isKillSignal(code)) {
            kills += std::to_string(code) + " ";
        }
        if (isSuspendSignal(code)) {
            suspends += std::to_string(code) + " ";
        }
    }
    // The empty slots -26 and -27 are missing, and so are the resumptions. Code -23 counts as a
    // kill although mapSigAction passes it on unchanged.
    EXPECT_EQ(kills, "-30 -29 -28 -25 -24 -23 -22 -21 -20 -19 -18 -17 -16 -15 -14 -3 ");
    EXPECT_EQ(suspends, "-8 -7 -6 -5 -4 ");
    EXPECT_FALSE(isKillSignal(9));
    EXPECT_FALSE(isKillSignal(SIG_NULL));
}

TEST(SigNames, TerminateWhenReadsTheQueueSignalMap) {
    // Zeroed, so a reason counts as unset until its slot is filled.
    int signalMap[VY_NSIG_PSEUDO] = {};
    signalMap[-SIG_SUSP_WINDOW] = -10;
    signalMap[-SIG_SUSP_PREEMPT] = -10;
    EXPECT_TRUE(terminateWhenSet(signalMap, "WINDOW"));
    EXPECT_TRUE(terminateWhenSet(signalMap, "PREEMPT"));
    EXPECT_FALSE(terminateWhenSet(signalMap, "USER"));
    EXPECT_FALSE(terminateWhenSet(signalMap, "LOAD"));
    EXPECT_FALSE(terminateWhenSet(signalMap, "window"));
    EXPECT_FALSE(terminateWhenSet(signalMap, "OTHER"));
    EXPECT_FALSE(terminateWhenSet(signalMap, nullptr));
    EXPECT_FALSE(terminateWhenSet(nullptr, "WINDOW"));
    // A value other than -10 also counts as set.
    signalMap[-SIG_SUSP_USER] = 1;
    signalMap[-SIG_SUSP_LOAD] = 1;
    EXPECT_TRUE(terminateWhenSet(signalMap, "USER"));
    EXPECT_TRUE(terminateWhenSet(signalMap, "LOAD"));
}

TEST(SigNames, TerminationReasons) {
    struct Case {
        int reason;
        const char* name;
    };
    // The numbers have a gap: 30 has no name although 29 and 31 do, so a check of the upper bound
    // alone would not be enough.
    const std::vector<Case> cases = {
        {1, "TERM_PREEMPT"},   {8, "TERM_FORCE_OWNER"}, {17, "TERM_EXTERNAL_SIGNAL"},
        {24, "TERM_CTRL_PID"}, {29, "TERM_DATA"},       {31, "TERM_RC_RECLAIM"},
        {0, nullptr},          {30, nullptr},           {32, nullptr},
        {-1, nullptr},         {INT_MAX, nullptr},
    };
    for (const Case& c : cases) {
        if (c.name == nullptr) {
            EXPECT_EQ(termReasonName(c.reason), nullptr) << c.reason;
        } else {
            EXPECT_STREQ(termReasonName(c.reason), c.name) << c.reason;
        }
    }
}
