/*
 * Checks the parsers that turn a queue's job control, terminate-when and time texts into fields of
 * the queue record or into seconds. Each parser case starts from a freshly initialised queue and
 * looks at three separate results: the return value, vyqerrno and the logged message. These do not
 * always agree, since a dropped action can leave an error code behind a successful return. The
 * line number goes in by pointer and comes back in the messages.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/sigActions.h"
#include "batchlib/support/LibLog.h"

namespace {

// Owns one queue record for the length of a test. The name is allocated because freeQueueInfoEnt
// releases it with the action texts that the parser stores.
struct Queue {
    Queue() {
        initQueueInfoEnt(&q);
        q.queue = strdup("normal");
    }
    ~Queue() { freeQueueInfoEnt(&q); }
    queueInfoEnt q;
};

}  // namespace

TEST(SigActions, JobControlsStoreTheThreeActions) {
    LibLog log;
    Queue queue;
    int line = 12;
    // Blanks are allowed around the brackets. Inside them the leading blanks are dropped and the
    // trailing one is kept, as the resume command shows, while CHKPNT is stored under its full
    // name SIG_CHKPNT.
    EXPECT_EQ(
        parseSigActCmd(&queue.q, "SUSPEND[CHKPNT] RESUME [ /bin/resume -q ] TERMINATE[SIGTERM]",
                       "lsb.queues", &line, "Queue"),
        0);
    EXPECT_STREQ(queue.q.suspendActCmd, "SIG_CHKPNT");
    EXPECT_STREQ(queue.q.resumeActCmd, "/bin/resume -q ");
    EXPECT_STREQ(queue.q.terminateActCmd, "SIGTERM");
    // A later action of the same keyword replaces the earlier one.
    EXPECT_EQ(parseSigActCmd(&queue.q, "TERMINATE[SIGKILL]", "lsb.queues", &line, "Queue"), 0);
    EXPECT_STREQ(queue.q.terminateActCmd, "SIGKILL");
    EXPECT_EQ(log.count("parseSigActCmd"), 0);
}

TEST(SigActions, JobControlsRefusals) {
    struct Case {
        const char* value;
        int result;
        const char* message;  // empty: vyqerrno must stay as it was
    };
    // Each kind of refusal has its own negative result. The keywords are matched with their case,
    // so "suspend" is a wrong keyword and not a SUSPEND action.
    const Case cases[] = {
        {"RESUME[CHKPNT]", -7,
         "parseSigActCmd: File lsb.queues Queue at line 7: 'CHKPNT' is not valid in RESUME"},
        {"suspend[SIGSTOP]", -2, "parseSigActCmd:File lsb.queues Queue at line 7: wrong KEYWORD"},
        {"SUSPEND x", -3, "parseSigActCmd:File lsb.queues Queue at line 7: '[' is missing"},
        {"SUSPEND[", -5, "parseSigActCmd:File lsb.queues Queue at line 7: ']' is missing"},
        {"[SIGSTOP]", -1,
         "parseSigActCmd:File lsb.queues Queue at line 7: SUSPEND, RESUME or TERMINATE is missing"},
    };
    for (const Case& c : cases) {
        LibLog log;
        Queue queue;
        int line = 7;
        // A value that no refusal sets, so the loop can tell an untouched vyqerrno from one set to
        // 98. The checkpoint refusal, -7, is the one that leaves it alone.
        vyqerrno = 11;
        EXPECT_EQ(parseSigActCmd(&queue.q, c.value, "lsb.queues", &line, "Queue"), c.result)
            << c.value;
        EXPECT_EQ(vyqerrno, c.result == -7 ? 11 : 98) << c.value;
        EXPECT_TRUE(log.has(c.message)) << c.value << "\n" << log.text();
        // Without a file name the same refusal is silent.
        EXPECT_EQ(parseSigActCmd(&queue.q, c.value, nullptr, &line, "Queue"), c.result);
        // The count is still 1 after the second call, which proves that call logged nothing.
        EXPECT_EQ(log.count("parseSigActCmd"), 1) << c.value;
    }
}

TEST(SigActions, AnOverlongActionIsDroppedAlone) {
    LibLog log;
    Queue queue;
    int line = 3;
    // One character over the limit. Further down, substr(1) takes that one off again to test the
    // longest text that fits.
    std::string longAction(VYQ_MAX_ACTION_LEN + 1, 'x');
    std::string value = "SUSPEND[" + longAction + "] RESUME[SIGCONT]";
    vyqerrno = 0;
    // The return value is 0 even though an action was dropped. A caller learns of the loss through
    // vyqerrno, and the RESUME after it is still stored.
    EXPECT_EQ(parseSigActCmd(&queue.q, value.c_str(), "lsb.queues", &line, "Queue"), 0);
    EXPECT_EQ(queue.q.suspendActCmd, nullptr);
    EXPECT_STREQ(queue.q.resumeActCmd, "SIGCONT");
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("parseSigActCmd: File lsb.queues in section Queue ending at line 3:"
                "JOB_CONTROLS of the queue <normal> is too long;the number of characters "
                "must be less than or equal to 4094; ignoring"))
        << log.text();
    // The longest allowed action is kept whole.
    value = "SUSPEND[" + longAction.substr(1) + "]";
    EXPECT_EQ(parseSigActCmd(&queue.q, value.c_str(), "lsb.queues", &line, "Queue"), 0);
    EXPECT_EQ(strlen(queue.q.suspendActCmd), static_cast<size_t>(VYQ_MAX_ACTION_LEN));
}

TEST(SigActions, TerminateWhen) {
    LibLog log;
    Queue queue;
    int line = 9;
    EXPECT_EQ(parseTerminateWhen(&queue.q, "LOAD PREEMPT", "lsb.queues", &line, "Queue"), 0);
    // The map is indexed by the negated signal code: SIG_SUSP_USER is -4, so its entry is at index
    // 4.
    EXPECT_EQ(queue.q.sigMap[-SIG_SUSP_LOAD], -10);
    EXPECT_EQ(queue.q.sigMap[-SIG_SUSP_PREEMPT], -10);
    EXPECT_EQ(queue.q.sigMap[-SIG_SUSP_USER], 0);
    EXPECT_EQ(queue.q.sigMap[-SIG_SUSP_WINDOW], 0);
    EXPECT_TRUE(terminateWhenSet(queue.q.sigMap, "LOAD"));

    Queue other;
    vyqerrno = 0;
    // The words are applied one by one and matched with their case. WINDOW is stored, "load" stops
    // the parse, and USER is not reached.
    EXPECT_EQ(parseTerminateWhen(&other.q, "WINDOW load USER", "lsb.queues", &line, "Queue"), -1);
    EXPECT_EQ(other.q.sigMap[-SIG_SUSP_WINDOW], -10);  // the words before stay applied
    EXPECT_EQ(other.q.sigMap[-SIG_SUSP_USER], 0);
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("parseTerminateWhen:File lsb.queues Queue at line 9: LOAD, WINDOW or "
                "PREEMPT is missing"));
    EXPECT_EQ(parseTerminateWhen(&other.q, "", "lsb.queues", &line, "Queue"), 0);
}

TEST(SigActions, TimeToSeconds) {
    struct Case {
        const char* text;
        int seconds;
    };
    // A plain number is minutes, and h:m is hours and minutes, so 1:30 is 90 minutes or 5400
    // seconds. Minutes may exceed 59: 596522:73 is 35791393 minutes, the largest total accepted.
    // The hours have a bound of their own, as 596523:0 is refused although it makes just 35791380
    // minutes.
    const Case cases[] = {
        {"90", 5400},
        {"1:30", 5400},
        {"0:30", -1},
        {"0", -1},
        {"1:0", 3600},
        {"35791393", 2147483580},
        {"35791394", -1},
        {"596522:0", 2147479200},
        {"596522:73", 2147483580},
        {"596522:74", -1},
        {"596523:0", -1},
        {":30", -1},
        {"1:", -1},
        {"1:3x", -1},
        {" 5", -1},
        {"", -1},
        {"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseTimeToSeconds(c.text), c.seconds) << c.text;
    }
    EXPECT_EQ(parseTimeToSeconds(nullptr), -1);
}

TEST(SigActions, SignalNamesAndCheckpoint) {
    EXPECT_EQ(batchSignalNumber("SIGTERM"), 15);
    EXPECT_EQ(batchSignalNumber("SIG_SUSP_USER"), -4);
    EXPECT_EQ(batchSignalNumber("SIG_TERM_SWAPLIMIT"), -29);
    // INT_MAX stands for an unknown name because negative numbers are valid codes here.
    EXPECT_EQ(batchSignalNumber("NOSUCH"), INT_MAX);
    char* mapped = mapChkpntSignalName("CHKPNT");
    EXPECT_STREQ(mapped, "SIG_CHKPNT");
    free(mapped);
    // Just the exact word is mapped. Other text comes back as an allocated copy, so the caller
    // frees the result in both cases.
    mapped = mapChkpntSignalName("CHKPNTX");
    EXPECT_STREQ(mapped, "CHKPNTX");
    free(mapped);
}
