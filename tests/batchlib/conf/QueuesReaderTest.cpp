// The queues file reader over real files: sections, names, the fresh record
// and the limit keywords.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QueuesRead.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/queuesFile.h"

namespace {

// These tests write short queues files, run the reader over them through the fixture's read() or
// one(), and check the queue records, vyqerrno and the log. A read that drops or refuses something
// can still give a result, with vyqerrno 98; the reads that give null here leave 97, and a clean
// one leaves 0. The fixture keeps err and logText of the latest read alone, so checks on them have
// to come before the next read. Options 0 passes the reader no shared cluster data as its fourth
// argument, which changes how limits, hosts and network requirements are treated.
TEST_F(QueuesFile, SectionsAndNames) {
    // No section at all: a result of no queues, not null.
    queuesFileConf* result = read("");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_EQ(err, 98);
    EXPECT_TRUE(logged("vyq_readqueue: Queue section missing or invalid."));

    // A repeated name costs the second section its place but not the read: one queue is left and
    // vyqerrno still says 98.
    result = read(queue("normal", "PRIORITY = 30\n") + queue("normal", "PRIORITY = 40\n"));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_STREQ(result->queues[0].queue, "normal");
    EXPECT_TRUE(logged("Duplicate queue name <normal>; ignoring section"));
    EXPECT_EQ(err, 98);

    // The reserved word is matched by case: "default" is refused while "Default" passes as an
    // ordinary queue name.
    result = read(queue("default", "") + queue("Default", ""));
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_STREQ(result->queues[0].queue, "Default");
    EXPECT_TRUE(logged("Queue name <default> is a reserved word; ignoring the queue section"));

    // The longest name that is kept has 59 characters. The 60-character name is dropped whole
    // rather than cut, so it cannot collide with the good one that follows it.
    const std::string long59(59, 'q');
    result = read(queue(long59 + "x", "") + queue(long59, ""));
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_EQ(result->queues[0].queue, long59);
    EXPECT_TRUE(logged("Queue name <" + long59 + "x> too long; ignoring section"));

    // A table-form section, a section of another name and a keyword the
    // reader does not know: the good queue is read all the same.
    result = read(
        "Begin Queue\nQUEUE_NAME PRIORITY\ntab 3\nEnd Queue\n"
        "Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n" +
        queue("good", "FOO = 1\nSLOT_RESERVE_JLU_QLIMIT = 3\n"));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_STREQ(result->queues[0].queue, "good");
    EXPECT_TRUE(logged("Vertical Queue section not implented yet"));
    EXPECT_TRUE(logged("Invalid section name <Host>; ignoring section"));
    EXPECT_TRUE(logged("bad keyword FOO in section queue"));
    // Unlike FOO, this keyword is accepted without a word in the log, although the test expects
    // nothing of it in the record.
    EXPECT_FALSE(logged("SLOT_RESERVE_JLU_QLIMIT"));
    EXPECT_EQ(err, 98);

    // A section with no lines is dropped with a warning and leaves the queue before it in place.
    result = read(queue("quiet", "") + "Begin Queue\nEnd Queue\n");
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_TRUE(logged("Empty queue section"));

    // A missing input is fatal: no result at all.
    confHandle* handle = vy_getconf(dir.write("vyq.queues", queue("q1", "")).c_str());
    ASSERT_NE(handle, nullptr);
    // The reader is called directly here because read() supplies the cluster information itself.
    // The three calls lack, in turn, the cluster information, the shared data that options other
    // than 0 call for, and the file handle. The error is taken from vyqerrno, since err is set by
    // read() alone.
    EXPECT_EQ(vyq_readqueue(handle, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 97);
    EXPECT_EQ(vyq_readqueue(handle, shared->lsinfo, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 97);
    EXPECT_EQ(vyq_readqueue(nullptr, shared->lsinfo, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 97);
    freeConfHandle_(handle);

    // A clean file leaves no warning behind.
    result = read(queue("clean", "UJOB_LIMIT = 4\n"));
    ASSERT_EQ(result->numQueues, 1);
    // The direct calls above left vyqerrno at 97, so a 0 here also shows that an error of an
    // earlier read does not linger.
    EXPECT_EQ(err, 0);
}

TEST_F(QueuesFile, AFreshRecordIsUnsetThroughout) {
    queueInfoEnt q;
    // The record is filled with a nonzero pattern first, so that a field initQueueInfoEnt forgot
    // would show up as garbage instead of passing as a lucky zero.
    memset(&q, 0x5a, sizeof q);
    initQueueInfoEnt(&q);
    // Unset has no single value: a reader of the record must know the marker of each field, such
    // as 32767 for nice, INT_MAX for priority and the limits, or -2 for defragTimeout.
    EXPECT_EQ(q.nice, 32767);
    EXPECT_EQ(q.priority, INT_MAX);
    EXPECT_EQ(q.hostReallocWaitTime, 60);
    EXPECT_EQ(q.taskStopGracePeriod, 250);
    // This is 2 to the power 31, which a float holds exactly, so comparing with EXPECT_EQ is
    // sound. INT_MAX itself has no exact float value.
    EXPECT_EQ(q.perProcessorJobLimit, 2147483648.0f);
    EXPECT_EQ(q.idleFactor, 2147483648.0f);
    for (int i = 0; i < VYQ_NLIMITS; ++i) {
        EXPECT_EQ(q.rLimits[i], INT_MAX) << i;
        EXPECT_EQ(q.defLimits[i], INT_MAX) << i;
    }
    EXPECT_EQ(q.checkpointPeriod, -1);
    EXPECT_EQ(q.defragTimeout, -2);
    EXPECT_EQ(q.fwdJobFactor, -1.0f);
    EXPECT_EQ(q.estimatedRuntime, -1);
    EXPECT_EQ(q.description, nullptr);
    EXPECT_EQ(q.jobSizeList, nullptr);
    // The record is given an extra parameter and two heap blocks to own. Freeing must also reset
    // the pointers and the count, so that the record is not left pointing at released memory.
    ASSERT_EQ(addQueueExtraParam(&q, "PLAN", "Y"), 0);
    q.description = strdup("held");
    q.jobSizeList = static_cast<int*>(calloc(2, sizeof(int)));
    freeQueueInfoEnt(&q);
    EXPECT_EQ(q.description, nullptr);
    EXPECT_EQ(q.numExtraParams, 0);
}

TEST_F(QueuesFile, CpuAndRunLimits) {
    // hostA's factor 2 scales both values; the host spec is kept.
    const queueInfoEnt* q = one("CPULIMIT = 10/hostA 20\n", VYQ_QUEUE_OPT_NORMALIZE);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->defLimits[VYQ_RLIMIT_CPU], 1200);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], 2400);
    EXPECT_STREQ(q->cpuHostSpec, "hostA");

    // Without a factor to go by the limit cannot hold; as written it does.
    q = one("CPULIMIT = 60\n", 0);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], INT_MAX);
    q = one("CPULIMIT = 60\n", VYQ_QUEUE_OPT_AS_WRITTEN);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], 3600);

    // A default of 30 * 60 = 1800 seconds lies above the maximum of 600. The maximum wins and the
    // default is brought down to it, not left unset. The warning quotes seconds, not the minutes
    // of the file.
    q = one("CPULIMIT = 30 10\n", VYQ_QUEUE_OPT_AS_WRITTEN);
    EXPECT_EQ(q->defLimits[VYQ_RLIMIT_CPU], 600);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], 600);
    EXPECT_TRUE(
        logged("The default CPULIMIT 1800 should not be greater than the max CPULIMIT "
               "600; ignoring the default CPULIMIT"));

    // The form 1:30 is hours and minutes, so 90 * 60 = 5400 seconds. 35791394 minutes make
    // 2147483640 seconds and still fit an int; one minute more makes 2147483700 and does not,
    // which sets the upper bound in the warning.
    q = one("CPULIMIT = 1:30\nRUNLIMIT = 35791395\n", VYQ_QUEUE_OPT_AS_WRITTEN);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], 5400);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_RUN], INT_MAX);
    EXPECT_TRUE(logged("Value <35791395> of RUNLIMIT is not an integer between 0 and 35791394"));

    // The largest limit times a factor above 1 passes 2^31: refused, not
    // wrapped.
    q = one("RUNLIMIT = 35791394/hostA\n", VYQ_QUEUE_OPT_NORMALIZE);
    // The refused limit is left at INT_MAX, the same value as a limit that was never written.
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_RUN], INT_MAX);
    EXPECT_TRUE(
        logged("The max RUNLIMIT(35791394) multiplied by CPUFACTOR(2.0) cannot exceed "
               "35791394; ignored"));

    // A second host spec is dropped; an unknown one leaves no factor.
    q = one("CPULIMIT = 10/hostA\nRUNLIMIT = 10/ARM\n", VYQ_QUEUE_OPT_NORMALIZE);
    EXPECT_TRUE(
        logged("host_spec for RUNLIMIT is multiply defined; ignoring <ARM> and retaining "
               "last host_spec <hostA>"));
    // The 10 minutes are scaled by the factor 2 of hostA, the host spec retained from CPULIMIT: 10
    // * 60 * 2 = 1200. With the factor of ARM they would have come to 1500, as in the last case of
    // this test.
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_RUN], 1200);
    q = one("CPULIMIT = 10/nowhere\n", VYQ_QUEUE_OPT_NORMALIZE);
    EXPECT_TRUE(logged("Invalid host_spec <nowhere>; ignored"));
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], INT_MAX);
    // The queue's DEFAULT_HOST_SPEC stands in for a limit without one.
    q = one("DEFAULT_HOST_SPEC = ARM\nCPULIMIT = 10\n", VYQ_QUEUE_OPT_NORMALIZE);
    // ARM counts with the factor 2.5 here: 10 * 60 * 2.5 = 1500 seconds. The name is also stored
    // as the limit's own host spec.
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CPU], 1500);
    EXPECT_STREQ(q->cpuHostSpec, "ARM");
}

TEST_F(QueuesFile, TaskLimitsAndJobSizes) {
    // Two values are the minimum and the maximum, so 4 2 is the wrong way round. The line is
    // refused as a whole and the limit stays unset; the values are not swapped.
    const queueInfoEnt* q = one("TASKLIMIT = 4 2\n");
    EXPECT_EQ(q->procLimit, INT_MAX);
    EXPECT_TRUE(logged("TASKLIMIT values <4 2> are not valid"));
    EXPECT_EQ(err, 98);
    q = one("TASKLIMIT = 2 4\n");
    EXPECT_EQ(q->minProcLimit, 2);
    // With two values there is no default of its own, and the minimum stands in for it.
    EXPECT_EQ(q->defProcLimit, 2);
    EXPECT_EQ(q->procLimit, 4);

    // The first value written is the default, whatever its size. The list is then sorted and its
    // duplicates removed, so 4 2 8 2 gives the default 4, the sizes 2, 4, 8, and the minimum and
    // maximum from the two ends.
    q = one("JOB_SIZE_LIST = 4 2 8 2\n");
    EXPECT_EQ(q->defProcLimit, 4);
    EXPECT_EQ(q->minProcLimit, 2);
    EXPECT_EQ(q->procLimit, 8);
    ASSERT_EQ(q->numJobSizes, 3);
    EXPECT_EQ(std::vector<int>(q->jobSizeList, q->jobSizeList + 3), (std::vector<int>{2, 4, 8}));
    EXPECT_TRUE(logged("JOB_SIZE_LIST contains duplicate values; ignoring duplicates"));
    // One value out of range discards the whole list, not just that value.
    q = one("JOB_SIZE_LIST = 4 0 8\n");
    EXPECT_EQ(q->jobSizeList, nullptr);
    EXPECT_TRUE(logged("JOB_SIZE_LIST value <0> is out of range of [1-2147483646]; ignored"));
    // The list replaces all three task limits: the minimum 1 becomes 2, the default stays 2
    // because that is the first size listed, and the maximum 4 becomes 8.
    q = one("TASKLIMIT = 1 2 4\nJOB_SIZE_LIST = 2 8\n");
    EXPECT_TRUE(logged("JOB_SIZE_LIST overrides TASKLIMIT to minimum=2, default=2, maximum=8"));
    // Text after the # is a comment of the queues file and does not become part of the number.
    q = one("HOSTLIMIT_PER_JOB = 3 # hosts\n");
    EXPECT_EQ(q->hostLimitPerJob, 3);
}

TEST_F(QueuesFile, SingleLimitsAndExtendableRunLimit) {
    struct Case {
        std::string line;
        bool kept;
        std::string warning;
    } cases[] = {
        {"EXTENDABLE_RUNLIMIT = BASE[60] INCREMENT[30]\n", true, ""},
        {"EXTENDABLE_RUNLIMIT = BASE[60]\n", false, "requires the INCREMENT section"},
        {"EXTENDABLE_RUNLIMIT = base[60] INCREMENT[30] GRACE[181]\n", false,
         "GRACE value <181> must be an integer in the range 0 to 180 minutes"},
        {"EXTENDABLE_RUNLIMIT = BASE[60 INCREMENT[30]\n", false, "mismatching brackets"},
        {"EXTENDABLE_RUNLIMIT = BASE[60] INCREMENT[30] x\n", false,
         "characters appear after the final ']'"},
        {"EXTENDABLE_RUNLIMIT = BASE[60] FOO[1] INCREMENT[30]\n", false,
         "Unrecognized keyword <FOO>"},
    };
    for (const Case& c : cases) {
        const queueInfoEnt* q = one(c.line);
        ASSERT_NE(q, nullptr) << c.line;
        // This keyword is kept among the extra parameters, which are looked up by name; a refused
        // line leaves no entry and the lookup gives null.
        const char* value = queueExtraParamValue(q, "EXTENDABLE_RUNLIMIT");
        if (c.kept) {
            // The stored text is rebuilt, not copied: the GRACE and REQUEUE parts missing from the
            // line are added with the value 0.
            EXPECT_STREQ(value, "BASE[60] INCREMENT[30] GRACE[0] REQUEUE[0]");
        } else {
            EXPECT_EQ(value, nullptr) << c.line;
            EXPECT_TRUE(logged(c.warning)) << c.line << logText;
        }
    }
    // Good and bad lines are mixed in one section to show that a refused value costs its own field
    // and not the queue or the lines after it.
    const queueInfoEnt* q =
        one("UJOB_LIMIT = 5\nPJOB_LIMIT = 1.5\nCHUNK_JOB_SIZE = 1\nCHUNK_MAX_WAIT_TIME = abc\n"
            "MEMLIMIT = 200 100\nCORELIMIT = -1\nJOB_IDLE = 1\nPEND_TIME_LIMIT = 1:00\n"
            "ELIGIBLE_PEND_TIME_LIMIT = 10\n");
    EXPECT_EQ(q->perUserJobLimit, 5);
    EXPECT_EQ(q->perProcessorJobLimit, 1.5f);
    // A chunk size of 1 is not kept and the field stays at -1; the read further down shows 2 being
    // kept.
    EXPECT_EQ(q->chunkJobSize, -1);
    EXPECT_EQ(q->chunkMaxWaitTime, -1);
    // MEMLIMIT lands in the RSS slot. Its default of 200 exceeds the maximum of 100 and is lowered
    // to it, as with CPULIMIT.
    EXPECT_EQ(q->defLimits[VYQ_RLIMIT_RSS], 100);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_RSS], 100);
    EXPECT_EQ(q->rLimits[VYQ_RLIMIT_CORE], INT_MAX);
    EXPECT_EQ(q->idleFactor, 2147483648.0f);
    // One hour is stored as 3600 seconds. The eligible limit of 10 is not stored at all, as
    // tracking of eligible pending time is off, and its field ends at 0.
    EXPECT_EQ(q->pendTimeLimit, 3600);
    EXPECT_EQ(q->eligiblePendTimeLimit, 0);
    // The bounds named in this message are exclusive, so -1 itself is refused.
    EXPECT_TRUE(logged("CORELIMIT value <-1> is not an integer between -1 and 2147483647"));
    EXPECT_TRUE(logged("cannot be set without enabling TRACK_ELIGIBLE_PENDINFO"));
    q = one("CHUNK_JOB_SIZE = 2\nUJOB_LIMIT = 0\n");
    EXPECT_EQ(q->chunkJobSize, 2);
    // Once a chunk size is set, a wait time that was not given becomes 0 instead of staying at the
    // unset -1.
    EXPECT_EQ(q->chunkMaxWaitTime, 0);
    // Zero is a real limit here and must stay distinct from the unset marker.
    EXPECT_EQ(q->perUserJobLimit, 0);
}

TEST_F(QueuesFile, PriorityNiceAndSwitches) {
    // A queue without a PRIORITY line ends with 1, not with the INT_MAX of a fresh record. A
    // PRIORITY that is refused, as in the next read, does leave INT_MAX, so a missing and a bad
    // priority can be told apart.
    const queueInfoEnt* q = one("");
    EXPECT_EQ(q->priority, 1);
    q = one("PRIORITY = 0\n");
    EXPECT_EQ(q->priority, INT_MAX);
    EXPECT_TRUE(logged("Priority value <0> is not a positive integer between 1 and 2147483646"));
    EXPECT_EQ(err, 98);
    // 32767 is the marker for an unset nice value, so it cannot be accepted as a setting. The
    // largest values either way are 32766 and -32766.
    q = one("NICE = 32767\n");
    EXPECT_EQ(q->nice, 32767);
    EXPECT_TRUE(logged("Nice value <32767> must be an integer; ignored"));
    for (int nice : {32766, -32766}) {
        q = one("NICE = " + std::to_string(nice) + "\n");
        EXPECT_EQ(q->nice, nice);
    }
    q = one("INTERACTIVE = only\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_ONLY_INTERACTIVE, 0);
    EXPECT_EQ(q->qAttrib & QUEUE_ATTRIB_NO_INTERACTIVE, 0);
    q = one("INTERACTIVE = no\nBACKFILL = y\nJOB_ORDER_BY_MEM = y\nDATA_TRANSFER = y\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_NO_INTERACTIVE, 0);
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_BACKFILL, 0);
    // Comparing with the full mask requires both bits; a test for nonzero would pass with just one
    // of them.
    EXPECT_EQ(q->qAttrib2 & (QUEUE_ATTRIB2_JOB_ORDER_BY_MEM | QUEUE_ATTRIB2_DATA_TRANSFER),
              QUEUE_ATTRIB2_JOB_ORDER_BY_MEM | QUEUE_ATTRIB2_DATA_TRANSFER);

    struct Accept {
        const char* value;
        int interval;
        int unit;
    } accepts[] = {{"5m", 5, 2}, {"5", 5, 0}, {"7S", 7, 1}, {"5h", INT_MAX, 0}};
    for (const Accept& a : accepts) {
        q = one(std::string("JOB_ACCEPT_INTERVAL = ") + a.value + "\n");
        EXPECT_EQ(q->jobAcceptInterval, a.interval) << a.value;
        EXPECT_EQ(q->jobAcceptIntervalUnit, a.unit) << a.value;
    }

    // Words, as a description is written: no run of them is too long.
    std::string words;
    while (words.size() < 6000) {
        words += "queue ";
    }
    words.resize(6000);
    q = one("DESCRIPTION = " + words + "\n");
    ASSERT_NE(q->description, nullptr);
    // An overlong description is cut to 5119 characters and kept, whereas an overlong command, as
    // in the POST_EXEC case, is refused entirely.
    EXPECT_EQ(strlen(q->description), 5119u);
    EXPECT_TRUE(logged("Too many characters in DESCRIPTION of the queue; truncated"));
}

TEST_F(QueuesFile, PlanRelaxedOrderAndThresholds) {
    // Turning PLAN on also stores the settings that go with it as text, even though the file gives
    // none of them.
    const queueInfoEnt* q = one("PLAN = y\n");
    EXPECT_NE(q->qAttrib2 & QUEUE_ATTRIB2_PLAN_ON, 0);
    EXPECT_STREQ(queueExtraParamValue(q, "delay"), "-1");
    EXPECT_STREQ(queueExtraParamValue(q, "MAX_PLAN_JOBS"), "-1");
    EXPECT_STREQ(queueExtraParamValue(q, "PLAN_RSCHED_TIME"), "2147483647");
    // A value that is not understood sets the off bit instead of leaving both bits clear, and no
    // plan settings are stored.
    q = one("PLAN = later\n");
    EXPECT_NE(q->qAttrib2 & QUEUE_ATTRIB2_PLAN_OFF, 0);
    EXPECT_EQ(q->numExtraParams, 0);
    EXPECT_TRUE(logged("PLAN value <later> is not valid"));

    // The two numbers are a minimum and a maximum. When they are reversed the whole feature stays
    // off.
    q = one("RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[10 5]\n");
    EXPECT_EQ(q->qAttrib2 & QUEUE_ATTRIB2_RELAX_DISPATCH_ON, 0);
    EXPECT_TRUE(logged("minimum is greater than maximum; ignored"));
    q = one("RELAX_JOB_DISPATCH_ORDER = ALLOC_REUSE_DURATION[5 10]\n");
    EXPECT_NE(q->qAttrib2 & QUEUE_ATTRIB2_RELAX_DISPATCH_ON, 0);
    EXPECT_EQ(q->relaxDispatchMin, 5);
    EXPECT_EQ(q->relaxDispatchMax, 10);

    ASSERT_NE(shared, nullptr);
    // The keyword is the name of a load index, taken from the cluster's resource table, so the
    // test does not depend on how that table names its fourth entry. The same position 3 then
    // indexes loadSched and loadStop.
    const std::string fourth = shared->lsinfo->resTable[3].name;
    q = one(fourth + " = 50/0.9\n");
    ASSERT_EQ(q->numLoadIndices, shared->lsinfo->loadIndexCount);
    // The first threshold, 50, is above 1 and is taken as a percentage, giving 0.5. The second,
    // 0.9, is already a fraction and stays as it is.
    EXPECT_FLOAT_EQ(q->loadSched[3], 0.5f);
    EXPECT_FLOAT_EQ(q->loadStop[3], 0.9f);
    EXPECT_TRUE(logged("For load index <" + fourth + ">, loadSched <50.00> is greater than 1"));
}

TEST_F(QueuesFile, HostsUsersAndRemoteQueues) {
    // The hosts have to be in the table before the read, because the word all in HOSTS is resolved
    // against it.
    addHostEntry("hostB");
    addHostEntry("hostC");
    const queueInfoEnt* q = one("HOSTS = all ~hostA\n", VYQ_QUEUE_OPT_NORMALIZE);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->hostList, nullptr);
    EXPECT_EQ(std::string(q->hostList).find("hostA"), std::string::npos) << q->hostList;
    EXPECT_NE(std::string(q->hostList).find("hostB"), std::string::npos) << q->hostList;
    // Normalizing keeps two forms: hostList with the exclusion worked out and hostListSpec with
    // the words of the file. Read as written, nothing is resolved and the second form stays null.
    EXPECT_STREQ(q->hostListSpec, "all ~hostA");
    q = one("HOSTS = all ~hostA\n", VYQ_QUEUE_OPT_AS_WRITTEN);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->hostListSpec, nullptr);
    EXPECT_FALSE(logged("resolveBatchNegHosts: for do_Queues"));

    // Excluding every host leaves nothing: the queue goes, unless it asks
    // for CPUs by CPU_REQ.
    queuesFileConf* result = read(queue("q1", "HOSTS = all ~hostA ~hostB ~hostC\n"));
    // These cases use read() because one() reports a failure when no queue is left.
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_TRUE(
        logged("No valid hosts or host group specified in HOSTS for <q1>; ignoring the "
               "queue"));
    q = one("HOSTS = all ~hostA ~hostB ~hostC\nCPU_REQ = 4\n");
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->hostList, "none");

    result = read(queue("q1", "FWD_USERS = all\n"));
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_TRUE(
        logged("\"FWD_USERS\" specified but the queue does not have any SNDJOBS_TO "
               "specification, queue ignored"));
    result = read(queue("q1", "HOSTS = none\n"));
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_TRUE(
        logged("vyq.queues in section Queue at line 4: \"none\" specified but the "
               "queue does not have any SNDJOBS_TO specification, queue ignored"))
        << logText;
    // SNDJOBS_TO answers the objection of the case before, but a data transfer queue may not have
    // HOSTS = none even so.
    result = read(queue("q1", "HOSTS = none\nSNDJOBS_TO = r@clB\nDATA_TRANSFER = yes\n"));
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_TRUE(logged("You cannot specify \"HOSTS = none\" in a data transfer queue"));

    // MAX_RSCHED_TIME takes two values: the first goes to maxRemoteSchedTime, with infinit stored
    // as INT_MAX, and the second to maxWaitTime.
    q = one("SNDJOBS_TO = r@clB\nMAX_RSCHED_TIME = infinit 10\nADMINISTRATORS = ann\n");
    EXPECT_STREQ(q->sendToQueues, "r@clB");
    EXPECT_EQ(q->maxRemoteSchedTime, INT_MAX);
    EXPECT_EQ(q->maxWaitTime, 10);
    EXPECT_STREQ(q->administrators, "ann");
    // Both settings depend on another line: the first needs SNDJOBS_TO and the second a queue that
    // receives jobs. Without them the values are dropped with a warning and the queue is kept.
    q = one("MAX_RSCHED_TIME = 10\nIMPT_JOBBKLG = 100\n");
    EXPECT_EQ(q->maxRemoteSchedTime, 0);
    EXPECT_EQ(q->importJobBacklog, -1);
    EXPECT_TRUE(logged("MAX_RSCHED_TIME cannot be specified for a queue without SNDJOBS_TO"));
    EXPECT_TRUE(logged("IMPT_JOBBKLG value <100> does not apply to a local or sent queue"));
    q = one("RCVJOBS_FROM = clB\nIMPT_JOBBKLG = infinit\nIMPT_SLOTBKLG = 5\nIMPT_TASKBKLG = 7\n");
    EXPECT_EQ(q->importJobBacklog, INT_MAX);
    // IMPT_SLOTBKLG and IMPT_TASKBKLG compete for one field. The slot value 5 is the one that
    // stays, although the task value 7 comes later in the section.
    EXPECT_EQ(q->importTaskBacklog, 5);
}

TEST_F(QueuesFile, NqsQueues) {
    // The maximum is a global that outlives the test. Restoring it in a destructor also covers the
    // early return of a failed ASSERT.
    struct Limit {
        int saved = maxNqsQueues;
        ~Limit() { maxNqsQueues = saved; }
    } limit;
    maxNqsQueues = 0;
    queuesFileConf* result = read(queue("nq", "NQS_QUEUES = q1@hostA\n"));
    EXPECT_EQ(result->numQueues, 0);
    EXPECT_TRUE(logged("No nqs queue is allowed. Queue nq will be ignored."));

    // The limit is set relative to the running count, so the test does not depend on how many
    // destinations earlier reads have added.
    maxNqsQueues = numNqsQueues + 3;
    const queueInfoEnt* q =
        one("NQS_QUEUES = q1@hostA q2\nRUN_WINDOW = 8:00-18:00\nHOSTS = hostA\n");
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_NQS, 0);
    // The host by its official name, as the name service spells it.
    EXPECT_STRCASEEQ(q->nqsDestinations, "q1@hostA ");
    EXPECT_TRUE(logged("Bad destination word definition <q2>; ignored"));
    EXPECT_EQ(q->runWindows, nullptr);
    EXPECT_TRUE(logged("RUN_WINDOW cannot be specified for an NQS queue; ignored"));
    EXPECT_EQ(q->hostList, nullptr);
    EXPECT_TRUE(logged("HOSTS cannot be specified for an NQS queue; ignored"));

    // The count runs on over queues and reads: of two queues of two
    // destinations each, with room for three more, the second goes.
    maxNqsQueues = numNqsQueues + 3;
    // Queue n2 uses two of the three free places. With n3 the count would reach four, so that
    // queue is dropped whole; its first destination is not kept on its own.
    result = read(queue("n2", "NQS_QUEUES = a@hostA b@hostA\n") +
                  queue("n3", "NQS_QUEUES = c@hostA d@hostA\n"));
    ASSERT_EQ(result->numQueues, 1);
    EXPECT_STREQ(result->queues[0].queue, "n2");
    EXPECT_TRUE(logged("The maximal number of allowed nqs queue is reached. Nqs queue n3"));
}

TEST_F(QueuesFile, JobControlsAndCommands) {
    const queueInfoEnt* q = one("JOB_CONTROLS = SUSPEND[CHKPNT] TERMINATE[kill -9 $PID]\n");
    // The word CHKPNT is stored under its signal name, while a command line in the brackets is
    // kept exactly as written.
    EXPECT_STREQ(q->suspendActCmd, "SIG_CHKPNT");
    EXPECT_STREQ(q->terminateActCmd, "kill -9 $PID");
    for (const char* bad : {"RESUME[CHKPNT]", "STOP[SIGTSTP]"}) {
        // A bad JOB_CONTROLS line removes the whole queue, unlike a bad limit, which costs just
        // its own field.
        queuesFileConf* result = read(queue("q1", std::string("JOB_CONTROLS = ") + bad + "\n"));
        EXPECT_EQ(result->numQueues, 0) << bad;
        EXPECT_EQ(err, 98);
    }

    q = one("TERMINATE_WHEN = LOAD WINDOW\n");
    // Counting the marks over the entire map shows that no signal beyond the two expected was
    // changed.
    int marked = 0;
    for (int i = 0; i < VY_NSIG_PSEUDO; ++i) {
        marked += q->sigMap[i] == -10;
    }
    EXPECT_EQ(marked, 2);
    // The suspend signals are negative pseudo signal numbers, so they are negated to index the
    // map.
    EXPECT_EQ(q->sigMap[-SIG_SUSP_LOAD], -10);
    EXPECT_EQ(q->sigMap[-SIG_SUSP_WINDOW], -10);
    EXPECT_EQ(read(queue("q1", "TERMINATE_WHEN = LOAD SOON\n"))->numQueues, 0);

    q = one("CHKPNT = /tmp/ck 10\nRERUNNABLE = yes\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_CHKPNT, 0);
    // The period is written in minutes and stored in seconds: 10 * 60 = 600. A negative period, in
    // the read below, costs the queue.
    EXPECT_EQ(q->checkpointPeriod, 600);
    EXPECT_STREQ(q->checkpointDir, "/tmp/ck");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_RERUNNABLE, 0);
    EXPECT_EQ(read(queue("q1", "CHKPNT = /tmp/ck -5\n"))->numQueues, 0);
    EXPECT_TRUE(logged("options for CHKPNT of the queue <q1> is invalid ; ignoring"));

    // Commands are kept as text up to their bound, never run.
    q = one("PRE_EXEC = " + std::string(4094, 'p') + "\nPOST_EXEC = " + std::string(4095, 'p') +
            "\n");
    ASSERT_NE(q->preExecCommand, nullptr);
    EXPECT_EQ(strlen(q->preExecCommand), 4094u);
    EXPECT_EQ(q->postExecCommand, nullptr);
    // A word past the bound: the section reader refuses the line by its key.
    EXPECT_TRUE(logged("the seriate characters of POST_EXEC is too long")) << logText;

    struct Warn {
        const char* action;
        const char* stored;
    } warns[] = {{"CHKPNT", "SIG_CHKPNT"}, {"USR1", "USR1"}, {"SIG_TERM_USER", nullptr}};
    for (const Warn& w : warns) {
        q = one(std::string("JOB_WARNING_ACTION = ") + w.action + "\n");
        if (w.stored != nullptr) {
            EXPECT_STREQ(q->warningAction, w.stored);
        } else {
            EXPECT_EQ(q->warningAction, nullptr);
            // The message names the keyword in another spelling than the file uses, so a search of
            // the log has to go by the message's form.
            EXPECT_TRUE(logged("Value <SIG_TERM_USER> of JOB_WARN_ACTION is an invalid signal"));
        }
    }
    q = one("EXCLUSIVE = y\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_EXCLUSIVE, 0);
    EXPECT_EQ(q->exclusiveCuLevel, 0);
    q = one("EXCLUSIVE = maybe\n");
    EXPECT_EQ(q->qAttrib & QUEUE_ATTRIB_EXCLUSIVE, 0);
    EXPECT_TRUE(logged("EXCLUSIVE value <maybe> is not valid; line ignored"));
    q =
        one("JOB_ACTION_WARNING_TIME = 1:30\nMAX_PREEXEC_RETRY = 5\nREMOTE_MAX_PREEXEC_RETRY = "
            "0\nLOCAL_MAX_PREEXEC_RETRY_ACTION = exit\n");
    EXPECT_EQ(q->warningTimePeriod, 5400);
    // The 5 of MAX_PREEXEC_RETRY does not survive the REMOTE_MAX_PREEXEC_RETRY = 0 that follows
    // it; the field ends at INT_MAX.
    EXPECT_EQ(q->maxPreexecRetry, INT_MAX);
    EXPECT_EQ(q->localPreexecRetryAction, 1);
    q = one("JOB_ACTION_WARNING_TIME = 0:30\nREQUEUE_EXIT_VALUES = 3 7\nSUCCESS_EXIT_VALUES = 4\n");
    EXPECT_EQ(q->warningTimePeriod, -1);
    EXPECT_STREQ(q->requeueEValues, "3 7");
    ASSERT_NE(q->successEValues, nullptr);
    EXPECT_EQ(std::string(q->successEValues).find("4"), 0u);
}

TEST_F(QueuesFile, ReservationAndRequirements) {
    // The blank before the closing bracket is deliberate input and must not spoil the number.
    // BACKFILL in this line sets the same bit as the BACKFILL keyword.
    const queueInfoEnt* q = one("SLOT_RESERVE = MAX_RESERVE_TIME[20 ] BACKFILL\n");
    EXPECT_EQ(q->maxReserveTime, 20) << logText;
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_BACKFILL, 0);
    // A reserve time of 0 reserves nothing, so the attribute bit stays clear.
    q = one("RESOURCE_RESERVE = MAX_RESERVE_TIME[0]\n");
    EXPECT_EQ(q->qAttrib & QUEUE_ATTRIB_RESOURCE_RESERVE, 0);

    struct Limit {
        const char* value;
        const char* kept;
    } limits[] = {{"[mem=100,2000] [swap=4]", "[mem=100,2000] [swap=4]"},
                  {"[mem=1][swap=2]", "[swap=2]"},
                  {"[mem=2000,100] [swap=4]", "[swap=4]"},
                  {"[[mem=1]]", nullptr},
                  {"[nothere=1]", nullptr}};
    // Bracket groups separated by a blank are judged one by one: the reversed range 2000,100 loses
    // its own group and [swap=4] stays. Groups written without a blank between them leave just the
    // last, and nested brackets or an unknown resource leave nothing.
    for (const Limit& l : limits) {
        q = one(std::string("RESRSV_LIMIT = ") + l.value + "\n");
        if (l.kept == nullptr) {
            EXPECT_EQ(q->resRsvLimit, nullptr) << l.value;
        } else {
            EXPECT_STREQ(q->resRsvLimit, l.kept) << l.value << logText;
        }
    }
    // This looks at the log of the loop's last read, so the entry with the unknown resource has to
    // stay at the end of the table.
    EXPECT_TRUE(logged("RESRSV_LIMIT <[nothere=1]>, resource <nothere> not recognized"));

    q = one("RES_REQ = select[type==X && -] rusage[mem=10]\nINTERRUPTIBLE_BACKFILL = 5\n");
    // The lone - in the select part is replaced by type==any; the rest of the string is kept as
    // written.
    EXPECT_STREQ(q->resReq, "select[type==X && type==any] rusage[mem=10]");
    EXPECT_EQ(q->interruptibleBackfill, 5);
    // The number is stored, but by itself it does not switch the attribute on.
    EXPECT_EQ(q->qAttrib & QUEUE_ATTRIB_INTERRUPTIBLE_BACKFILL, 0);
    q = one("RC_HOSTS = none\nRC_ACCOUNT = acct\nNETWORK_REQ = weird=1\n");
    EXPECT_EQ(queueExtraParamValue(q, "RC_HOSTS"), nullptr);
    EXPECT_STREQ(queueExtraParamValue(q, "RC_ACCOUNT"), "acct");
    // Unchecked without options, refused with them.
    EXPECT_STREQ(q->networkReq, "weird=1");
    q = one("NETWORK_REQ = weird=1\n", VYQ_QUEUE_OPT_AS_WRITTEN);
    EXPECT_EQ(q->networkReq, nullptr);
    EXPECT_TRUE(logged("Invalid NETWORK_REQ string <weird=1>; ignored"));
}

TEST_F(QueuesFile, PreemptionAcrossQueues) {
    // Queue A names queues that are defined after it, so the names can be checked only once the
    // whole file has been read. The priorities are chosen so that A, at 30, may preempt B at 20
    // but not C at 40.
    queuesFileConf* result = read(queue("A", "PRIORITY = 30\nPREEMPTION = PREEMPTIVE[B C]\n") +
                                  queue("B", "PRIORITY = 20\nPREEMPTION = PREEMPTABLE\n") +
                                  queue("C", "PRIORITY = 40\nPREEMPTION = PREEMPTIVE[X]\n") +
                                  queue("D", "PRIORITY = 50\nPREEMPTION = NOPREEMPTIVE[B]\n") +
                                  queue("E", "PRIORITY = 60\nPREEMPTION = PREEMPTIVE[B+x A+2]\n"));
    ASSERT_EQ(result->numQueues, 5);
    const queueInfoEnt* queues = result->queues;
    // C is taken out of the list and the rest is kept. The stored text ends in two blanks after a
    // bracketed list and in one after a bare word, which the exact comparisons here rely on.
    EXPECT_STREQ(queues[0].preemption, "PREEMPTIVE[B]  ");
    EXPECT_NE(queues[0].qAttrib & QUEUE_ATTRIB_PREEMPTIVE, 0);
    EXPECT_TRUE(
        logged("The priority of queue <C> is <40>, which is equal to or greater than "
               "<30> -- the priority of the preemptive queue <A>"));
    EXPECT_STREQ(queues[1].preemption, "PREEMPTABLE ");
    EXPECT_NE(queues[1].qAttrib & QUEUE_ATTRIB_PREEMPTABLE, 0);
    // X was the sole name in the list, so with it gone nothing is stored for this queue.
    EXPECT_EQ(queues[2].preemption, nullptr);
    EXPECT_TRUE(logged("Bad queue name <X> in PREEMPTION for queue <C>"));
    EXPECT_EQ(queues[3].preemption, nullptr);
    EXPECT_EQ(queues[3].qAttrib & QUEUE_ATTRIB_PREEMPTIVE, 0);
    EXPECT_TRUE(logged("Invalid keyword <PREEMPTIVE> specified in <NOPREEMPTIVE[B]>"));
    // The number after the plus sign stays with the queue name. B+x has no number there and is
    // dropped, without harm to A+2.
    EXPECT_STREQ(queues[4].preemption, "PREEMPTIVE[A+2]  ");
    EXPECT_TRUE(logged("Bad format queue name  <B+x> in PREEMPTION for queue <E>"));
}

TEST_F(QueuesFile, PartitionsAndTheReadItFails) {
    // A queue cannot ask for CPUs both ways: the whole read fails.
    EXPECT_EQ(read(queue("ok", "") + queue("both", "CPU_REQ = 4\nRES_REQ = select[mem>1]\n")),
              nullptr);
    EXPECT_EQ(err, 97);
    // The log spells the second keyword REQ_REQ, and the search has to follow it.
    EXPECT_TRUE(logged("CPU_REQ cannot coexist with REQ_REQ in the same queue"));

    const queueInfoEnt* q = one("");
    // A queue that names no partition type is a batch one, and its grace period becomes INT_MAX in
    // place of the 250 of a fresh record.
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_BATCH_PARTITION, 0);
    EXPECT_EQ(q->taskStopGracePeriod, INT_MAX);
    EXPECT_STREQ(q->serviceInstancePreemption, "RANDOM");
    // The type is matched by case, so the lower-case word is not recognized and the queue falls
    // back to batch.
    q = one("PARTITION_TYPE = online\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_BATCH_PARTITION, 0);
    EXPECT_TRUE(logged("<online> is not a recognized partition type"));
    q =
        one("PARTITION_TYPE = ONLINE\nMIN_SSM = 3\nMAX_SSM = 5\nJOB_SCHEDULING_INTERVAL = 200 "
            "ms\nSERVICE_INSTANCE_PREEMPTION = RECENT\n");
    EXPECT_NE(q->qAttrib & QUEUE_ATTRIB_ONLINE_PARTITION, 0);
    // The 3 and 5 of the file do not reach the record; both bounds end at 1.
    EXPECT_EQ(q->minSsm, 1);
    EXPECT_EQ(q->maxSsm, 1);
    EXPECT_EQ(q->partitionSchedInterval, 200);
    EXPECT_EQ(q->taskStopGracePeriod, 250);
    EXPECT_STREQ(q->serviceInstancePreemption, "RECENT");
    q =
        one("PARTITION_TYPE = ONLINE\nJOB_SCHEDULING_INTERVAL = 2\nCNR_TASK_STOP_GRACE_PERIOD = "
            "2147484\n");
    // A bare number is in seconds, so 2 becomes 2000, while the 200 ms of the read before stayed
    // 200.
    EXPECT_EQ(q->partitionSchedInterval, 2000);
    // Seconds past what milliseconds can hold are refused, not wrapped.
    EXPECT_EQ(q->taskStopGracePeriod, 250);
    q = one("JOB_SCHEDULING_INTERVAL = 2\nMG_HOST_DEFRAG_ORDER_BY = freemem\nLEND_HOSTS = y\n");
    // This queue is a batch one, where the scheduling interval does not apply and stays unset
    // although its value is a good one.
    EXPECT_EQ(q->partitionSchedInterval, INT_MAX);
    EXPECT_EQ(q->defragOrderBy, -1);
    EXPECT_EQ(q->lendFlags, 1);
    EXPECT_TRUE(
        logged("MG_HOST_DEFRAG_ORDER_BY cannot be specified for a queue without "
               "MG_HOST_DEFRAG_TIMEOUT"));
}

// The cluster's own queues file, every field of each queue in the record's
// order, against its golden file (WK_UPDATE_GOLDEN=1 writes it anew).
TEST_F(QueuesFile, WkclusterQueuesMatchTheirGoldenDump) {
    // The queues start from the last parameters read: none here.
    const float savedFactor = ParamfwdJobFactor;
    // This is the marker of an unset float, so the dump cannot pick up a factor from parameters
    // that another test has read.
    ParamfwdJobFactor = 2147483648.0f;
    queuesFileConf* result =
        read(readFile(std::string(WK_SOURCE_DIR) + "/conf/vyq.queues"), VYQ_QUEUE_OPT_AS_WRITTEN);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->numQueues, 3) << logText;
    // The cluster's file must be read without any warning, not merely give the right number of
    // queues.
    EXPECT_EQ(err, 0) << logText;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    for (int i = 0; i < result->numQueues; ++i) {
        fprintf(out, "# queue %d\n", i);
        dumpQueueRecord(&result->queues[i], out);
    }
    // The text and size of a memory stream can be relied on only after a flush or close, so the
    // stream is closed before the string is built. The buffer belongs to the caller and is freed
    // once copied.
    fclose(out);
    std::string dump(text, size);
    free(text);
    const std::string golden =
        std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/conf/queues/wkcluster.golden";
    // With the variable set the golden file is written first, so the comparison below then passes
    // by construction.
    if (getenv("WK_UPDATE_GOLDEN") != nullptr) {
        writeFile(golden, dump);
    }
    EXPECT_EQ(dump, readFile(golden));
    ParamfwdJobFactor = savedFactor;
}

}  // namespace

// ESTIMATED_RUNTIME without a host specification, and no DEFAULT_HOST_SPEC:
// the parameters leave the host to the queues reader, which names the
// fastest host of the hosts read before it.
TEST_F(QueuesFile, TheEstimatedRuntimeHostIsFilledOnceTheHostsAreKnown) {
    // The fixture's constructor already added hostA with the factor 2, so hostB is entry 1, and
    // the factor 5 makes it the fastest.
    addHostEntry("hostB");
    hostEntries[1]->cpuFactor = 5.0f;
    Read params("Begin Parameters\nESTIMATED_RUNTIME = 30\nEnd Parameters\n");
    ASSERT_NE(params.result, nullptr);
    EXPECT_EQ(params.field("HOSTSPEC_ESTIMATED_RUNTIME"), "(null)") << params.logText;
    // The flag records that a host is still owed. The queues read below fills it in and clears the
    // flag.
    EXPECT_EQ(estRuntimeHostRequested, 1);
    ASSERT_NE(read(queue("q1", "")), nullptr) << logText;
    ASSERT_NE(paramConf, nullptr);
    EXPECT_STREQ(paramConf->hostspecEstimatedRuntime, "hostB");
    EXPECT_EQ(estRuntimeHostRequested, 0);
    // Nothing requested: a host the parameters named stays.
    Read named("Begin Parameters\nESTIMATED_RUNTIME = 30/hostA\nEnd Parameters\n");
    ASSERT_NE(read(queue("q1", "")), nullptr) << logText;
    // With no request pending the call returns 0 and changes nothing, so hostA stays although
    // hostB is faster.
    EXPECT_EQ(fillEstRuntimeHostSpec(), 0);
    EXPECT_STREQ(paramConf->hostspecEstimatedRuntime, "hostA");
}
