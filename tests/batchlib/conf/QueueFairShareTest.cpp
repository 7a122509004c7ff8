// The fair share keywords of the queues file and APS_PRIORITY, read from real
// files: what the queue record holds and what the log says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QueuesRead.h"
#include "batchlib/xdr/parameterRecord.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/conf/userGroups.h"

namespace {

// A host partition defined for the length of a test.
struct PartitionDefined {
    // The count is a global of the library. The destructor puts it to 0, not to an earlier value,
    // so two of these must not overlap; it also runs when a failed ASSERT leaves the test early,
    // which keeps later tests free of the partition.
    PartitionDefined() { numofHostPartitions = 1; }
    ~PartitionDefined() { numofHostPartitions = 0; }
};

// Each row is read by itself and checked in three places: the policy bits, the share text and the
// outcome of the read. The partition checks must stay at the end, because the global they set
// makes the library refuse the fair share that several rows expect.
TEST_F(QueuesFile, PoliciesFairShareAndUserShares) {
    const int fs = QUEUE_ATTRIB_FAIRSHARE;
    struct Case {
        const char* lines;
        int attrib;          // the bits of qAttrib to expect (of the four POLICIES sets)
        // In the stored text each pair is followed by a blank, the last one too, so an expected
        // value without the final blank fails.
        const char* shares;  // userShares, null for none
        const char* logged;  // a warning of the read, null for a clean read
    } cases[] = {
        {"POLICIES = fairshare preemptive\n", fs | QUEUE_ATTRIB_PREEMPTIVE, "[default, 1] ",
         nullptr},
        {"POLICIES = PREEMPTABLE Exclusive bogus\n",
         QUEUE_ATTRIB_PREEMPTABLE | QUEUE_ATTRIB_EXCLUSIVE, nullptr,
         "POLICIES value <bogus> unrecognizable; ignored"},
        {"POLICIES = fairshare\nUSER_SHARES = [u1, 5] [u2, 7]\n", fs, "[u1, 5] [u2, 7] ", nullptr},
        {"FAIRSHARE = USER_SHARES[[default, 1]]\n", fs, "[default, 1] ", nullptr},
        {"FAIRSHARE = USER_SHARES [ [u1, 3] [others, 2] ]\n", fs, "[u1, 3] [others, 2] ", nullptr},
        // The FAIRSHARE text wins over USER_SHARES.
        {"POLICIES = fairshare\nFAIRSHARE = USER_SHARES[[u9, 9]]\nUSER_SHARES = [u1, 1]\n", fs,
         "[u9, 9] ", nullptr},
        {"FAIRSHARE = x USER_SHARES[[default, 1]]\n", 0, nullptr,
         "USER_SHARES must follow the equal sign after keyword FAIRSHARE; ignoring <x "
         "USER_SHARES[[default, 1]]>"},
        {"FAIRSHARE = [[u1, 1]]\n", 0, nullptr,
         "No USER_SHARES defined in FAIRSHARE parameter; ignoring FAIRSHARE"},
        {"FAIRSHARE = USER_SHARES u1\n", 0, nullptr,
         "<USER_SHARES u1> in FAIRSHARE parameter doesn't have '[' at beginning; ignoring "
         "FAIRSHARE"},
        {"FAIRSHARE = USER_SHARES[[u1, 1]] x\n", 0, nullptr,
         "<USER_SHARES[[u1, 1]] x> in FAIRSHARE parameter syntax error; ignoring FAIRSHARE"},
        {"FAIRSHARE = USER_SHARES[[u1, 1] x [u2, 2]]\n", 0, nullptr,
         "in FAIRSHARE parameter user share must in square brackets; ignoring FAIRSHARE"},
        {"FAIRSHARE = USER_SHARES[[u1, 1] [u2, 2]\n", 0, nullptr,
         "in FAIRSHARE parameter doesn't have the correct pairs of square brackets; ignoring "
         "FAIRSHARE"},
        {"FAIRSHARE = USER_SHARES[[u1, none]]\n", 0, nullptr,
         "no valid USER_SHARES defined; ignoring FAIRSHARE"},
        {"USER_SHARES = [u1, 1]\n", 0, nullptr,
         "Fairshare policy is not defined; ignoring <[u1, 1]>"},
    };
    for (const Case& c : cases) {
        // The expectations below do not print the row, so the trace is what names the failing
        // lines.
        SCOPED_TRACE(c.lines);
        const queueInfoEnt* q = one(c.lines);
        ASSERT_NE(q, nullptr);
        // Only the four policy bits are compared, so another bit set in qAttrib cannot fail a row.
        const int policyBits =
            fs | QUEUE_ATTRIB_PREEMPTIVE | QUEUE_ATTRIB_PREEMPTABLE | QUEUE_ATTRIB_EXCLUSIVE;
        EXPECT_EQ(q->qAttrib & policyBits, c.attrib);
        // EXPECT_STREQ takes null as equal to null only: a row with null shares demands that no
        // text was stored, and an empty string would fail it.
        EXPECT_STREQ(q->userShares, c.shares);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logged(c.logged)) << logText;
            // A warning does not cost the queue its record. The row with "bogus" ends with 98 and
            // still has both the preemptable and the exclusive bit, since only the unknown word is
            // dropped.
            EXPECT_EQ(err, 98);
        } else {
            EXPECT_EQ(err, 0) << logText;
        }
    }
    // Only the empty share list stands for everyone: the default account.
    EXPECT_EQ(one("POLICIES = fairshare\n")->shareFlags & 0x40, 0x40);
    // Written out, "[default, 1]" stores the same userShares text as the empty list but leaves bit
    // 0x40 clear, so shareFlags is the only one of the two fields that tells the cases apart.
    EXPECT_EQ(one("FAIRSHARE = USER_SHARES[[default, 1]]\n")->shareFlags & 0x40, 0);
    EXPECT_TRUE(logged("parsing Fairshare String: [default, 1]"));
    EXPECT_TRUE(logged("queue.userShares = [default, 1] "));

    // From here to the end of the test a partition exists. The POLICIES word and the FAIRSHARE
    // text are refused separately, each with its own message, and neither the bit nor the share
    // text may be left in the record.
    PartitionDefined partition;
    const queueInfoEnt* q = one("POLICIES = fairshare\nFAIRSHARE = USER_SHARES[[u1, 1]]\n");
    EXPECT_EQ(q->qAttrib & fs, 0);
    EXPECT_EQ(q->userShares, nullptr);
    EXPECT_TRUE(
        logged("Fairshare policy cannot be specified when a host partition is defined in "
               "the system; ignoring <fairshare>"));
    EXPECT_TRUE(
        logged("Fairshare policy cannot be specified when a host partition is defined in "
               "the system; ignoring <USER_SHARES[[u1, 1]]>"));
}

TEST_F(QueuesFile, QueueBasedFairShareKeywords) {
    const queueInfoEnt* q =
        one("QUEUE_GROUP = qa qb\nFAIRSHARE_QUEUES = qc\nDISPATCH_ORDER = QUEUE\nSLOT_SHARE = "
            "50\nSLOT_POOL = poolA\nMAX_SLOTS_IN_POOL = 0\nUSE_PRIORITY_IN_POOL = Y\n");
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->queueGroup, "qa qb");
    // The group's text replaces the queue's own list: "qc" is dropped with a log line and
    // fairshareQueues holds what QUEUE_GROUP gave.
    EXPECT_STREQ(q->fairshareQueues, "qa qb");
    EXPECT_TRUE(logged("Parameter QUEUE_GROUP is defined. FAIRSHARE_QUEUES ignored"));
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_FS_DISPATCH_ORDER_QUEUE, 0);
    EXPECT_EQ(q->slotShare, 50);
    EXPECT_STREQ(q->slotPool, "poolA");
    // 0 is the lowest value allowed for the pool and is kept as given; the read further down shows
    // -1 being refused.
    EXPECT_EQ(q->maxSlotsInPool, 0);
    EXPECT_EQ(q->usePriorityInPool, 1);

    // This read has no QUEUE_GROUP, so FAIRSHARE_QUEUES is taken as written. The other four lines
    // each carry a value that is refused, which must not disturb the list or one another.
    q =
        one("FAIRSHARE_QUEUES = qc qd\nDISPATCH_ORDER = user\nSLOT_SHARE = 101\n"
            "MAX_SLOTS_IN_POOL = -1\nUSE_PRIORITY_IN_POOL = yes\n");
    EXPECT_STREQ(q->fairshareQueues, "qc qd");
    EXPECT_EQ(q->qAttrib & QUEUE_ATTRIB_FS_DISPATCH_ORDER_QUEUE, 0);
    EXPECT_TRUE(logged("<user> is not supported for DISPATCH_ORDER; ignored"));
    // 50 was kept above, while 101 is refused outright and not cut down to a limit: the field
    // stays at 0.
    EXPECT_EQ(q->slotShare, 0);
    EXPECT_TRUE(logged("q1: invalid value 101 for SLOT_SHARE ignored"));
    EXPECT_TRUE(
        logged("MAX_SLOTS_IN_POOL must be a positive integer between 0 and 2147483646. "
               "Parameter ignored."));
    // This keyword takes a single letter, so "yes" is refused here although ENABLE_HIST_RUN_TIME
    // takes the same word in the next test.
    EXPECT_TRUE(
        logged("at line 8:  USE_PRIORITY_IN_POOL value <yes> is not one of valid values "
               "y|Y|n|N. Parameter ignored."));

    // A queue weighing its jobs absolutely takes a group, not a list.
    q = one("APS_PRIORITY = WEIGHT[[MEM, 1]]\nFAIRSHARE_QUEUES = qc\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_APS, 0);
    // The list is not turned into a group: with APS on the queue it is dropped, and the field
    // stays null even though APS_PRIORITY itself is kept.
    EXPECT_EQ(q->fairshareQueues, nullptr);
    EXPECT_TRUE(
        logged("Parameter FAIRSHARE_QUEUES cannot be used for an APS queue. Use "
               "QUEUE_GROUP instead.  FAIRSHARE_QUEUES ignored"));
}

TEST_F(QueuesFile, FairShareFactors) {
    // The members copy the two library globals when saved is made, and the destructor puts them
    // back at the end of the test, also after a failed ASSERT. Without it the values set below
    // would reach the queue reads of later tests.
    struct Saved {
        float fwd = ParamfwdJobFactor;
        float adjust = ParamadjustFactor;
        ~Saved() {
            ParamfwdJobFactor = fwd;
            ParamadjustFactor = adjust;
        }
    } saved;
    // 2147483648 is 2 to the power of 31, which a float holds exactly, and stands for no value
    // from the parameters. With both globals unset, the queue's own lines alone decide the first
    // reads.
    ParamfwdJobFactor = 2147483648.0f;
    ParamadjustFactor = 2147483648.0f;

    const queueInfoEnt* q =
        one("RUN_TIME_FACTOR = 0.5\nCPU_TIME_FACTOR = -1\nRUN_JOB_FACTOR = 0\n"
            "COMMITTED_RUN_TIME_FACTOR = x\nFWD_PEND_JOB_FACTOR = 3\nHIST_HOURS = 5\n"
            "ENABLE_HIST_RUN_TIME = yes\nRUN_TIME_DECAY = maybe\nFAIRSHARE_ADJUSTMENT_FACTOR = "
            "0.25\n");
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q->runTimeFactor, 0.5f);
    // -1 is also what an unset factor holds, as the refused "x" shows below. The field alone
    // cannot tell a stored -1 from a refused one, so the log line is checked as well.
    EXPECT_FLOAT_EQ(q->cpuTimeFactor, -1.0f);
    EXPECT_TRUE(logged("CPU_TIME_FACTOR <-1> is not a positive number; Parameter ignored."));
    // A factor of 0 is kept as a value of its own and is not the same as the unset -1.
    EXPECT_FLOAT_EQ(q->runJobFactor, 0.0f);
    EXPECT_FLOAT_EQ(q->committedRunTimeFactor, -1.0f);
    EXPECT_FLOAT_EQ(q->fwdPendJobFactor, 3.0f);
    EXPECT_FLOAT_EQ(q->histHours, 5.0f);
    EXPECT_EQ(q->enableHistRunTime, 1);
    EXPECT_EQ(q->runTimeDecay, -1);
    EXPECT_TRUE(
        logged("RUN_TIME_DECAY <maybe> is not one of the valid values y|Y|n|N; Parameter "
               "ignored."));
    // No forwarded-job factor anywhere: the adjustment factor is the queue's.
    EXPECT_FLOAT_EQ(q->fairshareAdjustmentFactor, 0.25f);
    // The word is matched letter for letter as the library logs it; with another spelling this
    // check would pass whatever was logged.
    EXPECT_FALSE(logged("compatiable"));

    q = one("HIST_HOURS = 2.5\n");
    // The field is a float, but only whole hours are taken: 5 is stored as 5.0, while 2.5 is
    // refused and not rounded, leaving the unset -1.
    EXPECT_FLOAT_EQ(q->histHours, -1.0f);
    EXPECT_TRUE(logged("HIST_HOURS <2.5> is not a non-negative integer; Parameter ignored."));

    q = one("FWD_JOB_FACTOR = 2\nFAIRSHARE_ADJUSTMENT_FACTOR = 0.5\n");
    EXPECT_FLOAT_EQ(q->fwdJobFactor, 2.0f);
    // A forwarded-job factor rules over the adjustment factor: the queue's 0.5 is dropped and the
    // field takes the 2 of FWD_JOB_FACTOR.
    EXPECT_FLOAT_EQ(q->fairshareAdjustmentFactor, 2.0f);
    EXPECT_TRUE(
        logged("FAIRSHARE_ADJUSTMENT_FACTOR <0.5> is not compatiable with FWD_JOB_FACTOR; "
               "Parameter ignored."));

    // The cluster's forwarded-job factor is the queue's start; a cluster
    // adjustment factor beside it is named once.
    ParamfwdJobFactor = 1.5f;
    ParamadjustFactor = 0.3f;
    // With no lines of its own the queue gets 1.5 from the parameters in both fields, and the 0.3
    // is dropped. There is no queue value to name, so the message below has two blanks where the
    // bracketed value stands in the read above.
    q = one("");
    EXPECT_FLOAT_EQ(q->fwdJobFactor, 1.5f);
    EXPECT_FLOAT_EQ(q->fairshareAdjustmentFactor, 1.5f);
    EXPECT_TRUE(
        logged("FAIRSHARE_ADJUSTMENT_FACTOR  is not compatiable with FWD_JOB_FACTOR; "
               "Parameter ignored."));
    q = one("FWD_JOB_FACTOR = bad\nFAIRSHARE_ADJUSTMENT_FACTOR = 0.5\n");
    // A refused value does not fall back to the cluster's 1.5 but leaves 0. The forwarded-job
    // factor then no longer rules, which is why the queue's adjustment factor of 0.5 is kept
    // below.
    EXPECT_FLOAT_EQ(q->fwdJobFactor, 0.0f);
    EXPECT_TRUE(logged("FWD_JOB_FACTOR <bad> is not a positive number; Parameter ignored."));
    EXPECT_FLOAT_EQ(q->fairshareAdjustmentFactor, 0.5f);
}

// The queue's APS factors as "name weight limit grace; ...".
std::string factorsOf(const queueInfoEnt* q) {
    std::string text;
    for (int i = 0; i < q->numApsFactors; ++i) {
        char one[128];
        // %g writes six significant digits at most, so a limit of 1000000 appears as "1e+06" in
        // the expected texts. A queue without factors gives an empty string, and its apsFactors is
        // then not read.
        snprintf(one, sizeof one, "%s %g %g %d; ", q->apsFactors[i].name, q->apsFactors[i].weight,
                 q->apsFactors[i].limit, q->apsFactors[i].gracePeriod);
        text += one;
    }
    return text;
}

// The rows run without parameters, so JPRIORITY is refused and the bound on weights and limits is
// 1000000. The reads that need parameters or a partition come after the loop, because those
// globals would change what the rows give.
TEST_F(QueuesFile, AbsolutePriorityFactors) {
    struct Case {
        const char* lines;
        // Factors come out in the library's order, not the file's: MEM, UG, RSRC are kept as RSRC,
        // MEM, UG. Grace periods are kept in seconds and a bare number counts as hours, so 2 gives
        // 7200, 30m gives 1800 and 90s gives 90. A factor without a LIMIT has the bound as its
        // limit.
        const char* factors;     // what the queue keeps, "" for no APS at all
        const char* logged;      // a warning of the read, null for a clean read
        bool noneValid = false;  // the factors were read, none of them kept
    } cases[] = {
        {"APS_PRIORITY = WEIGHT[[MEM, 1] [MEM, 2]]\n", "MEM 1 1e+06 0; ",
         "parseAbsPriority: Factor <MEM> cannot be specified more than once in each of "
         "WEIGHT/LIMIT/GRACE_PERIOD. Only the first WEIGHT definition for this factor is used."},
        {"POLICIES = fairshare\nAPS_PRIORITY = WEIGHT[[FS, 1]] GRACE_PERIOD[[FS, 2]]\n",
         "FS 1 1e+06 7200; ", nullptr},
        {"POLICIES = fairshare\nAPS_PRIORITY = GRACE_PERIOD[[FS,30m]] WEIGHT[ [FS , -2.5] ]\n",
         "FS -2.5 1e+06 1800; ", nullptr},
        {"APS_PRIORITY = WEIGHT[[MEM, 1] [UG, 3] [RSRC, 2]] LIMIT[[MEM, 5]] "
         "GRACE_PERIOD[[UG, 90s]]\n",
         "RSRC 2 1e+06 0; MEM 1 5 0; UG 3 1e+06 90; ", nullptr},
        {"POLICIES = fairshare\nAPS_PRIORITY = WEIGHT[[FS, 1]] GRACE_PERIOD[[FS, 0]]\n",
         "FS 1 1e+06 0; ",
         "parseAbsPriority: The GRACE_PERIOD of an APS factor must be a positive integer, "
         "possibly followed by s/m/h.. Incorrect value <0> given for GRACE_PERIOD of factor "
         "<FS>. Ignoring GRACE_PERIOD for this factor."},
        {"APS_PRIORITY = WEIGHT[[MEM, 1]] GRACE_PERIOD[[MEM, 596523]]\n", "MEM 1 1e+06 0; ",
         "Incorrect value <596523> given for GRACE_PERIOD"},
        {"APS_PRIORITY = LIMIT[[MEM, 5]]\n", "",
         "There is no WEIGHT Factor defined for the resource MEM; Ignoring.", true},
        {"APS_PRIORITY = WEIGHT[[FS, 1]]\n", "",
         "FAIRSHARE must be defined for this queue in order to use the FS factor in its "
         "APS_PRIORITY string. Ignoring FS factor.",
         true},
        {"APS_PRIORITY = WEIGHT[[JPRIORITY, 1] [CPU, 1] [MEM, 0] [SWAP, 2000000]]\n", "",
         "APS factor JPRIORITY not permitted unless MAX_USER_PRIORITY is defined in vyq.params.",
         true},
        {"APS_PRIORITY = WEIGHT[[CPU, 1]]\n", "", "Invalid factor value <CPU>, ignored", true},
        {"APS_PRIORITY = WEIGHT[[MEM, 0]]\n", "",
         "parseAbsPriority: The WEIGHT and LIMIT of an APS factor may not be within 1.00e-08 of "
         "zero.  Ignoring value <0> given for WEIGHT or LIMIT of factor <MEM>.",
         true},
        {"APS_PRIORITY = WEIGHT[[SWAP, 2000000]]\n", "",
         "The WEIGHT of an APS factor must be non-zero and within the range -1000000.00 to "
         "1000000.00. Incorrect value <2000000> given for WEIGHT of factor <SWAP>.",
         true},
        {"APS_PRIORITY = WEIGHT[[MEM, 1]] LIMIT[[MEM, -3]]\n", "MEM 1 1e+06 0; ",
         "The LIMIT of an APS factor must be a positive value less than 1000000.00. Incorrect "
         "value <-3> given for LIMIT of factor <MEM>."},
        // Structure faults drop the whole value.
        {"APS_PRIORITY = WEIGHT[[MEM, 1]] WEIGHT[[SWAP, 1]]\n", "",
         "Only one instance of WEIGHT/LIMIT/GRACE_PERIOD is allowed in APS_PRIORITY line. "
         "Ignoring APS_PRIORITY line."},
        {"APS_PRIORITY = [[MEM, 1]]\n", "", "WEIGHT, LIMIT or GRACE_PERIOD is missing"},
        {"APS_PRIORITY = WEIGHTS[[MEM, 1]]\n", "", "wrong KEYWORD"},
        {"APS_PRIORITY = WEIGHT [MEM, 1]\n", "", "'[' or ']' is missing. Ignoring APS_PRIORITY"},
        {"APS_PRIORITY = WEIGHT MEM\n", "", "at line 4: '[' is missing"},
        {"APS_PRIORITY = WEIGHT[[, 1]]\n", "", "No factor name specified"},
        {"APS_PRIORITY = WEIGHT[[MEM 1]]\n", "", "','is missing"},
        {"APS_PRIORITY = WEIGHT[[MEM, 1 2]]\n", "", "']' is missing"},
        {"APS_PRIORITY = WEIGHT[[MEM, 1]\n", "", "'[' or ']' is missing"},
        // What the queue does elsewhere rules absolute priority out.
        {"SLOT_SHARE = 50\nAPS_PRIORITY = WEIGHT[[MEM, 1]]\n", "",
         "Absolute Priority Scheduling policy cannot be specified when queue-level fairshare is "
         "defined. Ignoring <APS_PRIORITY>"},
        {"DISPATCH_ORDER = Queue\nAPS_PRIORITY = WEIGHT[[MEM, 1]]\n", "",
         "Absolute Priority Scheduling policy cannot be specified when DISPATCH_ORDER in queue "
         "is defined. Ignoring <APS_PRIORITY>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const queueInfoEnt* q = one(c.lines);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(factorsOf(q), c.factors);
        // The bit must agree with the factors: a queue with at least one kept factor is an APS
        // queue, and one with none is not, whatever the reason.
        EXPECT_EQ((q->qAttrib & QUEUE_ATTRIB_APS) != 0, c.factors[0] != '\0');
        if (c.logged != nullptr) {
            EXPECT_TRUE(logged(c.logged)) << logText;
            EXPECT_EQ(err, 98);
        } else {
            EXPECT_EQ(err, 0) << logText;
        }
        // This tells apart two ways to end with no factors. When each factor is refused by itself
        // the closing message is logged; when the structure is wrong or another keyword rules the
        // policy out, the value is dropped earlier and the message must be absent.
        EXPECT_EQ(logged("No valid APS factor is defined. Ignored"), c.noneValid) << logText;
    }

    // The parameters allow user priorities and bound the values lower.
    parameterInfo params{};
    ASSERT_EQ(initParameterRecord(&params), 0);
    // A user priority maximum is what makes JPRIORITY a permitted factor; the same factor is
    // refused in the table above, where no parameters are set.
    params.maxUserPriority = 100;
    params.apsValueBound = 50.0f;
    // The library reads the parameters through this global, which now points at a local record, so
    // it has to be cleared before that record goes out of scope.
    paramConf = &params;
    const queueInfoEnt* q =
        one("APS_PRIORITY = WEIGHT[[JPRIORITY, 2] [MEM, 60]] LIMIT[[JPRIORITY, 80]]\n");
    // Clearing and freeing come before the ASSERT, which returns from the test on failure and
    // would otherwise leave paramConf pointing at a dead local.
    paramConf = nullptr;
    freeParameterRecordTexts(&params);
    ASSERT_NE(q, nullptr);
    // With a bound of 50, the MEM weight of 60 is refused and the factor goes with it. JPRIORITY
    // loses only its limit of 80, not its weight, and gets the bound of 50 in place of the usual
    // 1e+06.
    EXPECT_EQ(factorsOf(q), "JPRIORITY 2 50 0; ");
    EXPECT_TRUE(
        logged("The WEIGHT of an APS factor must be non-zero and within the range -50.00 "
               "to 50.00. Incorrect value <60> given for WEIGHT of factor <MEM>."));
    EXPECT_TRUE(
        logged("The LIMIT of an APS factor must be a positive value less than 50.00. "
               "Incorrect value <80> given for LIMIT of factor <JPRIORITY>."));

    // paramConf is null again here, so the partition is the only thing that can rule the policy
    // out.
    PartitionDefined partition;
    EXPECT_EQ(one("APS_PRIORITY = WEIGHT[[MEM, 1]]\n")->numApsFactors, 0);
    EXPECT_TRUE(
        logged("Absolute Priority Scheduling policy cannot be specified when a host "
               "partition is defined in the system. Ignoring <APS_PRIORITY>"));
}

}  // namespace
