/*
 * Calls the library's value parsers directly on queue records, with no queues file read, and
 * checks the result, the fields, vyqerrno and the log text. A small wrapper gives a record its
 * unset values and frees it, so a field still at INT_MAX shows that nothing was stored. vyqerrno
 * is a global that keeps its last value, so it is cleared before the calls whose error is checked.
 * The last two tests put a queue table and a cluster list into the library's shared state and have
 * to take them out again for the tests that follow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/support/LibLog.h"

namespace {

// Owns one queue record from initialisation to release. It must not be copied: both copies would
// hand the same pointers to freeQueueInfoEnt. The name is on the heap like the record's other
// texts, and it shows up in log lines and wherever a remote queue is given without a name.
struct Queue {
    Queue() {
        initQueueInfoEnt(&q);
        q.queue = strdup("night");
    }
    ~Queue() { freeQueueInfoEnt(&q); }
    queueInfoEnt q;
};

// These two only feed the messages; no file of this name is opened by the tests. Some parsers
// start their log line with kReader, while getReserve and addBinaryAttributes use their own name.
const char kFile[] = "lsb.queues";
const char kReader[] = "do_Queues";

}  // namespace

TEST(QueueValues, FreshQueueUnsetValues) {
    Queue queue;
    // INT_MAX is the mark for unset in these fields, which leaves 2147483646 as the highest value
    // that can be told from it; the limit tests below rely on this. The nice value has its own
    // mark.
    EXPECT_EQ(queue.q.priority, INT_MAX);
    EXPECT_EQ(queue.q.nice, 32767);
    EXPECT_EQ(queue.q.rLimits[VYQ_RLIMIT_DATA], INT_MAX);
    EXPECT_EQ(queue.q.defLimits[VYQ_RLIMIT_THREAD], INT_MAX);
    EXPECT_EQ(queue.q.procLimit, INT_MAX);
    EXPECT_EQ(queue.q.maxReserveTime, INT_MAX);
    EXPECT_EQ(queue.q.hostReallocWaitTime, 60);
    EXPECT_EQ(queue.q.qAttrib, 0);
    EXPECT_EQ(queue.q.sigMap[4], 0);
}

TEST(QueueValues, DefaultAndMaximumLimits) {
    LibLog log;
    Queue queue;
    int* def = &queue.q.defLimits[VYQ_RLIMIT_DATA];
    int* max = &queue.q.rLimits[VYQ_RLIMIT_DATA];
    // The default comes first and the maximum second. When the default is the greater, the maximum
    // wins and both become 100. The call still returns 0, so the log is the only sign of the
    // change.
    EXPECT_EQ(parseDefaultMaxLimit(def, max, kFile, 4, kReader, "DATALIMIT", "200 100"), 0);
    EXPECT_EQ(*def, 100);
    EXPECT_EQ(*max, 100);
    EXPECT_TRUE(
        log.has("do_Queues: File lsb.queues in section Queue at line 4: The default "
                "DATALIMIT 200 should not be greater than the max 100; ignoring the "
                "default and using max value also as default DATALIMIT"))
        << log.text();

    // A new record is needed: the first one now holds 100 in both limits and could not show that a
    // refused value leaves them unset.
    Queue zero;
    def = &zero.q.defLimits[VYQ_RLIMIT_DATA];
    max = &zero.q.rLimits[VYQ_RLIMIT_DATA];
    // A single number is read as the maximum. 0 is refused, and the default then stays unset along
    // with it.
    EXPECT_EQ(parseDefaultMaxLimit(def, max, kFile, 5, kReader, "DATALIMIT", "0"), 0);
    EXPECT_EQ(*def, INT_MAX);
    EXPECT_EQ(*max, INT_MAX);
    EXPECT_TRUE(
        log.has("do_Queues: File lsb.queues in section Queue at line 5: Maximum value <0> "
                "of DATALIMIT is not an integer between 0 and 2147483647; ignored."));

    Queue big;
    def = &big.q.defLimits[VYQ_RLIMIT_RSS];
    max = &big.q.rLimits[VYQ_RLIMIT_RSS];
    // 4294967396 is 4294967296 + 100, so keeping only the low 32 bits would give a believable 100.
    // The two numbers are judged separately: the refused default does not cost the maximum, which
    // is the highest that can be stored.
    EXPECT_EQ(
        parseDefaultMaxLimit(def, max, kFile, 6, kReader, "MEMLIMIT", "4294967396 2147483646"), 0);
    EXPECT_EQ(*def, INT_MAX);  // past 32 bits: refused, not wrapped to 100
    EXPECT_EQ(*max, 2147483646);
    EXPECT_TRUE(
        log.has("Default value <4294967396> of MEMLIMIT is not an integer between 0 and "
                "2147483647; ignored."));
}

TEST(QueueValues, TaskLimit) {
    struct Case {
        // One number is the maximum, with minimum and default 1. Two are minimum and maximum, with
        // the default equal to the minimum, so "2 8" gives 2, 2, 8. Three are minimum, default and
        // maximum. Text after # is skipped, and an empty value is accepted but sets nothing.
        const char* value;
        // 1 is for an accepted value and 0 for a refused one; -1 is checked after the loop, for a
        // null value.
        int result;
        int min, def, max;
        const char* message;
    };
    const Case cases[] = {
        {"4", 1, 1, 1, 4, nullptr},
        {"2 8", 1, 2, 2, 8, nullptr},
        {"2 4 8 # comment", 1, 2, 4, 8, nullptr},
        {"", 1, INT_MAX, INT_MAX, INT_MAX, nullptr},
        {"8 2", 0, INT_MAX, INT_MAX, INT_MAX,
         "do_Queues: File lsb.queues in section Queue ending at line 9: TASKLIMIT values <8 2> are "
         "not valid; ignored. TASKLIMIT values must satisfy the following condition: 1 <= minimum "
         "<= maximum"},
        {"2 9 8", 0, INT_MAX, INT_MAX, INT_MAX,
         "TASKLIMIT value <2 9 8> is not valid; ignored. TASKLIMIT values must satisfy the "
         "following condition: 1 <= minimum <= default <= maximum"},
        {"1 2 3 4", 0, INT_MAX, INT_MAX, INT_MAX,
         "TASKLIMIT has too many parameters; ignored. TASKLIMIT=[minimum [default]] maximum"},
        {"0", 0, INT_MAX, INT_MAX, INT_MAX,
         "TASKLIMIT value <0> is not a positive integer; ignored"},
        {"2147483647", 0, INT_MAX, INT_MAX, INT_MAX,
         "TASKLIMIT value <2147483647> is not a positive integer; ignored"},
    };
    for (const Case& c : cases) {
        LibLog log;
        // A record for each case, so that the INT_MAX expected after a refusal cannot be hidden by
        // limits from the case before.
        Queue queue;
        vyqerrno = 0;
        EXPECT_EQ(parseTaskLimit(c.value, &queue.q, kFile, 9, kReader), c.result) << c.value;
        EXPECT_EQ(queue.q.minProcLimit, c.min) << c.value;
        EXPECT_EQ(queue.q.defProcLimit, c.def) << c.value;
        EXPECT_EQ(queue.q.procLimit, c.max) << c.value;
        // This parser leaves vyqerrno alone even when it refuses a value, unlike parseTimeLimit
        // and getReserve, which set 98. A caller learns of the refusal from the result.
        EXPECT_EQ(vyqerrno, 0) << c.value;
        if (c.message != nullptr) {
            EXPECT_TRUE(log.has(c.message)) << c.value << "\n" << log.text();
        }
    }
    Queue queue;
    EXPECT_EQ(parseTaskLimit(nullptr, &queue.q, kFile, 9, kReader), -1);
}

TEST(QueueValues, TimeLimits) {
    LibLog log;
    Queue queue;
    int seconds = 0;
    char* spec = nullptr;
    // "1:30" is hours and minutes and "90" is minutes alone; both are 90 minutes, or 5400 seconds.
    for (const char* value : {"1:30", "90"}) {
        EXPECT_EQ(parseTimeLimit(value, &seconds, &spec, nullptr, "RUNLIMIT", &queue.q, kFile, 3,
                                 kReader),
                  0);
        EXPECT_EQ(seconds, 5400) << value;
    }
    // The text after the slash goes to spec as memory that the caller has to free.
    EXPECT_EQ(parseTimeLimit("10/hostA", &seconds, &spec, nullptr, "CPULIMIT", &queue.q, kFile, 3,
                             kReader),
              0);
    EXPECT_EQ(seconds, 600);
    EXPECT_STREQ(spec, "hostA");
    char* second = nullptr;
    // The spec found first is passed in as already defined. The new host is then ignored and
    // second stays null, so there is nothing more to free, but the time of 20 minutes is still
    // taken.
    EXPECT_EQ(parseTimeLimit("20/hostB", &seconds, &second, spec, "RUNLIMIT", &queue.q, kFile, 3,
                             kReader),
              0);
    EXPECT_EQ(seconds, 1200);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(
        log.has("do_Queues: File lsb.queues in section Queue at line 3: host_spec for "
                "RUNLIMIT is multiply defined; ignoring <hostB> and retaining last "
                "host_spec <hostA>"));
    free(spec);

    // Each number may be 35791394, but hours and minutes together are
    // refused once the seconds pass what a limit holds, never wrapped.
    for (const char* value : {"35791394:0", "596524:0", "35791395", "x", "-5"}) {
        vyqerrno = 0;
        // A refused value still returns 0; the caller sees it from seconds being -1 and from
        // vyqerrno. The result -1 is kept for a null value, as the last call shows.
        EXPECT_EQ(parseTimeLimit(value, &seconds, nullptr, nullptr, "RUNLIMIT", &queue.q, kFile, 8,
                                 kReader),
                  0);
        EXPECT_EQ(seconds, -1) << value;
        EXPECT_EQ(vyqerrno, 98) << value;
        EXPECT_TRUE(log.has(std::string("Value <") + value +
                            "> of RUNLIMIT is not an integer between 0 and 35791394; ignored."))
            << value;
    }
    EXPECT_EQ(parseTimeLimit("35791394", &seconds, nullptr, nullptr, "RUNLIMIT", &queue.q, kFile, 8,
                             kReader),
              0);
    EXPECT_EQ(seconds, 2147483640);
    EXPECT_EQ(parseTimeLimit(nullptr, &seconds, nullptr, nullptr, "RUNLIMIT", &queue.q, kFile, 8,
                             kReader),
              -1);
}

TEST(QueueValues, Reservation) {
    LibLog log;
    Queue slot;
    // BACKFILL after the time sets its bit, and SLOT_RESERVE adds no bit of its own.
    // RESOURCE_RESERVE below does, even without a further word.
    EXPECT_EQ(getReserve(&slot.q, kFile, 2, "SLOT_RESERVE", "MAX_RESERVE_TIME[20] BACKFILL"), 0);
    EXPECT_EQ(slot.q.maxReserveTime, 20);
    EXPECT_EQ(slot.q.qAttrib, QUEUE_ATTRIB_BACKFILL);

    Queue resource;
    // Blanks may stand before '[' and before ']', but not right after '[': "[ 20]" is the first of
    // the refused values.
    EXPECT_EQ(getReserve(&resource.q, kFile, 2, "RESOURCE_RESERVE", "MAX_RESERVE_TIME [20 ]"), 0);
    EXPECT_EQ(resource.q.maxReserveTime, 20);
    EXPECT_EQ(resource.q.qAttrib, QUEUE_ATTRIB_RESOURCE_RESERVE);

    struct Case {
        const char* value;
        const char* message;
    };
    const Case refused[] = {
        {"MAX_RESERVE_TIME[ 20]",
         "MAX_RESERVE_TIME is specified without ']';ignoring SLOT_RESERVE"},
        {"BACKFILL", "You must specify keyword MAX_RESERVE_TIME; ignoring SLOT_RESERVE"},
        {"MAX_RESERVE_TIME  ",
         "you must specify a time period for MAX_RESERVE_TIME; ignoring "
         "SLOT_RESERVE"},
        {"MAX_RESERVE_TIME 20",
         "MAX_RESERVE_TIME <MAX_RESERVE_TIME 20> is specified without '['; "
         "ignoring SLOT_RESERVE"},
        {"MAX_RESERVE_TIME[20x]",
         "MAX_RESERVE_TIME is specified without ']'; ignoring SLOT_RESERVE"},
        {"MAX_RESERVE_TIME[0]",
         "Value <0> of MAX_RESERVE_TIME for queue <night> is not an integer "
         "between 1 and 2147483646, inclusive; ignored."},
        {"MAX_RESERVE_TIME[99999999999999999999]",
         "Value <99999999999999999999> of MAX_RESERVE_TIME for queue <night> is not an integer"},
    };
    for (const Case& c : refused) {
        Queue queue;
        vyqerrno = 0;
        EXPECT_EQ(getReserve(&queue.q, kFile, 2, "SLOT_RESERVE", c.value), -1) << c.value;
        // A refused value leaves the time unset, including the 20-digit number, which must not end
        // up as some wrapped or clipped value.
        EXPECT_EQ(queue.q.maxReserveTime, INT_MAX) << c.value;
        EXPECT_EQ(vyqerrno, 98) << c.value;
        EXPECT_TRUE(log.has(std::string("getReserve: File lsb.queues in section Queue ending at "
                                        "line 2: ") +
                            c.message))
            << c.value << "\n"
            << log.text();
    }
}

TEST(QueueValues, YesNoAttributes) {
    LibLog log;
    Queue queue;
    // The row's val is a plain char pointer, so the literal is cast to fit; writing through it
    // would be undefined behaviour.
    keywordRow row{"BACKFILL", const_cast<char*>("Yes"), -1};
    addBinaryAttributes(kFile, 5, &queue.q, &row, QUEUE_ATTRIB_BACKFILL, "BACKFILL");
    EXPECT_EQ(queue.q.qAttrib, QUEUE_ATTRIB_BACKFILL);
    keywordRow transfer{"DATA_TRANSFER", const_cast<char*>("y"), -1};
    addBinaryAttributes2(kFile, 5, &queue.q, &transfer, QUEUE_ATTRIB2_DATA_TRANSFER,
                         "DATA_TRANSFER");
    EXPECT_EQ(queue.q.qAttrib2, QUEUE_ATTRIB2_DATA_TRANSFER);
    // The second function works on qAttrib2 only, so the bit set before in the first word has to
    // be intact.
    EXPECT_EQ(queue.q.qAttrib, QUEUE_ATTRIB_BACKFILL);
    row.val = const_cast<char*>("maybe");
    addBinaryAttributes(kFile, 5, &queue.q, &row, QUEUE_ATTRIB_BACKFILL, "BACKFILL");
    // An unknown word does more than leave things as they are: the bit set by "Yes" above is gone
    // afterwards. Only a missing value, tried next, keeps the bit.
    EXPECT_EQ(queue.q.qAttrib, 0);
    EXPECT_TRUE(
        log.has("addBinaryAttributes: File lsb.queues in section Queue ending at line 5: "
                "BACKFILL value <maybe> is not one of 'Y', 'y', 'n' or 'N'; ignored"));
    row.val = nullptr;
    // Set by hand because the call before cleared it; without a bit to lose, the null value would
    // prove nothing.
    queue.q.qAttrib = QUEUE_ATTRIB_BACKFILL;
    addBinaryAttributes(kFile, 5, &queue.q, &row, QUEUE_ATTRIB_BACKFILL, "BACKFILL");
    EXPECT_EQ(queue.q.qAttrib, QUEUE_ATTRIB_BACKFILL);  // no value: nothing
    // An NQS queue takes neither word's bits; the mark is word 1's.
    queue.q.qAttrib = QUEUE_ATTRIB_NQS;
    row.val = const_cast<char*>("n");
    addBinaryAttributes(kFile, 6, &queue.q, &row, QUEUE_ATTRIB_BACKFILL, "BACKFILL");
    addBinaryAttributes2(kFile, 6, &queue.q, &transfer, QUEUE_ATTRIB2_DATA_TRANSFER,
                         "DATA_TRANSFER");
    EXPECT_EQ(queue.q.qAttrib, QUEUE_ATTRIB_NQS);
    // The bit dates from the "y" call further up. What this shows is that the refusal on an NQS
    // queue does not clear it.
    EXPECT_EQ(queue.q.qAttrib2, QUEUE_ATTRIB2_DATA_TRANSFER);
    EXPECT_TRUE(log.has("BACKFILL cannot be specified for an NQS queue; ignored"));
    EXPECT_TRUE(log.has("DATA_TRANSFER cannot be specified for an NQS queue; ignored"));
}

TEST(QueueValues, Plan) {
    struct Case {
        const char* value;
        // 0 is a plain no, 1 a yes or a list of options that was accepted, and -1 a refused value.
        int result;
        // Unset is -1 for delay and max_jobs but INT_MAX for rsched_time, where 0 is an accepted
        // value. For delay, 525600 is still accepted and 525601 is not.
        int delay, maxJobs, resched;
    };
    const Case cases[] = {
        {"n", 0, -1, -1, INT_MAX},
        {"YES", 1, -1, -1, INT_MAX},
        {"delay[525601]", -1, -1, -1, INT_MAX},
        {"delay[525600]", 1, 525600, -1, INT_MAX},
        {"max_jobs[0]", -1, -1, -1, INT_MAX},
        {"rsched_time[0]", 1, -1, -1, 0},
        {" DELAY[ 5 ] max_jobs[3]  rsched_time[60]", 1, 5, 3, 60},
        {"delay[5", -1, 5, -1, INT_MAX},
        {"delay[]", -1, -1, -1, INT_MAX},
        {"other[1]", -1, -1, -1, INT_MAX},
        {"max_jobs[99999999999]", -1, -1, -1, INT_MAX},
    };
    for (const Case& c : cases) {
        // 7 is neither an unset mark nor an expected value here, so an output the parser forgot to
        // write is noticed.
        int delay = 7, maxJobs = 7, resched = 7;
        EXPECT_EQ(parsePlan(c.value, &delay, &maxJobs, &resched), c.result) << c.value;
        // After a refusal the outputs are not compared, so the numbers in rows with -1 are not
        // checked and nothing may be built on them.
        if (c.result >= 0) {
            EXPECT_EQ(delay, c.delay) << c.value;
            EXPECT_EQ(maxJobs, c.maxJobs) << c.value;
            EXPECT_EQ(resched, c.resched) << c.value;
        }
    }
}

TEST(QueueValues, CpuFrequency) {
    struct Case {
        const char* text;
        // -1 is for text that cannot be read, an unknown unit or a plain 0; -2 is for a readable
        // number outside the range of 1 kHz to 1000 GHz. A number without a unit counts as GHz, so
        // "2" gives 2000000.
        int result;
        int kHz;
    };
    const Case cases[] = {
        {"2", 0, 2000000},
        {"2.5GHz", 0, 2500000},
        {"800 MHz", 0, 800000},
        {"1KHz", 0, 1},
        {"1000GHz", 0, 1000000000},
        {"1000ghz", -1, 0},  // a unit is read in its own spelling only
        {"1001GHz", -2, 0},
        {"0.5KHz", -2, 0},
        {"0", -1, 0},
        {"2THz", -1, 0},
        {"", -1, 0},
        {"1.2.3", -1, 0},
        {"GHz", -1, 0},
        {"99999999999999999999999999", -2, 0},
    };
    for (const Case& c : cases) {
        int kHz = -7;
        EXPECT_EQ(parseCpuFrequency(c.text, &kHz), c.result) << c.text;
        // A failed call writes 0 over the -7, so the caller's old value does not survive an error.
        EXPECT_EQ(kHz, c.result == 0 ? c.kHz : 0) << c.text;
    }
}

TEST(QueueValues, WorkingQueueTable) {
    // The table and its names are allocated on the heap because freeQueueTable takes them over
    // below.
    queueTable = static_cast<queueInfoEnt*>(calloc(3, sizeof(queueInfoEnt)));
    numofqueues = 3;
    const char* names[] = {"a", "b", "b"};
    for (int i = 0; i < 3; ++i) {
        initQueueInfoEnt(&queueTable[i]);
        queueTable[i].queue = strdup(names[i]);
        // The index serves as a mark: with two queues named "b", the priority of 1 shows which of
        // them findQueue gave back.
        queueTable[i].priority = i;
    }
    queueTable[2].suspendActCmd = strdup("SIGSTOP");
    EXPECT_EQ(findQueue("b")->priority, 1);  // the first of the name
    EXPECT_EQ(findQueue("B"), nullptr);
    EXPECT_EQ(findQueue(nullptr), nullptr);
    // The count and the pointer have to be reset together with the memory, or a later findQueue
    // would walk a freed table.
    freeQueueTable(1);
    EXPECT_EQ(numofqueues, 0);
    EXPECT_EQ(queueTable, nullptr);

    // Only the array inside is on the heap; conf itself is a local, so the call may release its
    // contents but not the structure. A null result is accepted as well.
    queuesFileConf conf{1, static_cast<queueInfoEnt*>(calloc(1, sizeof(queueInfoEnt)))};
    initQueueInfoEnt(&conf.queues[0]);
    conf.queues[0].queue = strdup("c");
    freeQueuesResult(&conf, 1);
    EXPECT_EQ(conf.numQueues, 0);
    EXPECT_EQ(conf.queues, nullptr);
    freeQueuesResult(nullptr, 1);
}

namespace {

// The remote queues of one value, or "<null>".
std::string remoteQueues(const Queue& queue, const char* value, int options, int preference) {
    // Cleared here so that a check after the call sees the error of this value only.
    vyqerrno = 0;
    char* list = parseRemoteQ(&queue.q, value, kFile, 12, "in section Queue", options, preference);
    // The text is copied before the list is freed; the caller of parseRemoteQ owns what it
    // returns.
    std::string text = list != nullptr ? list : "<null>";
    free(list);
    return text;
}

}  // namespace

TEST(QueueValues, RemoteQueuesAgainstTheKnownClusters) {
    Queue queue;
    LibLog log;
    char* clusters[] = {const_cast<char*>("clA"), const_cast<char*>("clB"),
                        const_cast<char*>("clC")};
    // clA is named as the local cluster and is also in the list, which matters for the refusal and
    // for "allclusters" below.
    setKnownClusters("clA", clusters, 3);
    // The same queue and cluster twice: once in the result, the second
    // reported.
    EXPECT_EQ(remoteQueues(queue, "q1@clB q1@clB clC", 0, 0), "q1@clB night@clC ");
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(log.has("queue <q1@clB> is multiply defined in SNDJOBS_TO string. Ignored."));
    // Preferences only where the value may have them.
    EXPECT_EQ(remoteQueues(queue, "q1@clB+2 clC+ q2@clB+x", 0, 1), "q1@clB+2 night@clC ");
    EXPECT_TRUE(log.has("Cluster <clB+x> is specified with bad cluster preference expression"));
    // With preference 0 the "+2" is taken as part of the cluster name, which is then unknown; no
    // entry is left, so the result is null and not an empty text.
    EXPECT_EQ(remoteQueues(queue, "q1@clB+2", 0, 0), "<null>");
    EXPECT_TRUE(log.has("clB+2 is not a recognized cluster name"));
    // The local cluster, an unknown one, "!".
    EXPECT_EQ(remoteQueues(queue, "q1@clA q1@clX q1@clB!", 0, 1), "<null>");
    EXPECT_TRUE(log.has("Not valid. clA is local cluster; ignored."));
    EXPECT_TRUE(log.has("clX is not a recognized cluster name"));
    EXPECT_TRUE(
        log.has("Remote cluster error <clB!>, '!' is not supported for cluster preference"));
    EXPECT_TRUE(log.has("No valid remote queues <q1@clA q1@clX q1@clB!>"));
    // "allclusters": each known cluster with option 2, else as written.
    EXPECT_EQ(remoteQueues(queue, "allclusters", 2, 0), "night@clA night@clB night@clC ");
    EXPECT_EQ(remoteQueues(queue, "q3@allclusters", 0, 0), "q3@allclusters ");
    EXPECT_EQ(remoteQueues(queue, "  ", 0, 0), "<null>");
    // A blank value gives null like a wholly refused one, but it is not an error, so vyqerrno is
    // what tells the two apart.
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_TRUE(log.has("No remote queues defined"));
    // The list was built from a local array, and later tests expect no known clusters, so it is
    // withdrawn before the test ends.
    setKnownClusters(nullptr, nullptr, 0);
}
