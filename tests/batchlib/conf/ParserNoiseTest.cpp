/*
 * Runs 3000 rounds in which one pseudo-random text goes through a chain of value parsers for
 * queues, signal actions, user groups and single values. Assertions cover only results with a
 * known range; the other calls pass when they return without a memory error. Returned memory is
 * freed on the spot and the queue record is new in each round, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/sigActions.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/valueChecks.h"
#include "batchlib/support/LibLog.h"

// Every value parser meets texts made of the characters its grammar cares
// about, in random order and length: none may read or write out of bounds
// (the sanitizers watch) or answer outside its results.
TEST(ParserNoise, ValueParsersStayInBounds) {
    LibLog log;
    // The fixed seed gives the same texts on every run, so a failing value comes back; an added or
    // reordered draw changes the texts after it.
    std::mt19937 random(20261216);
    const std::string alphabet = "0123456789,-:/[] \t\"|\\%CUQJGxyYNn.MAX_RESERVE_TIMEBACKFILL";
    auto text = [&](size_t most) {
        std::string made(random() % most, ' ');
        for (char& c : made) {
            c = alphabet[random() % alphabet.size()];
        }
        return made;
    };
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 39, and in every tenth round up to 4999.
        std::string value = text(round % 10 == 0 ? 5000 : 40);
        int count = 0;
        unsigned short* cpus = nullptr;
        int check = validateCpulist(value.c_str(), &count, &cpus);
        ASSERT_TRUE(check == 0 || check == -1 || check == -2) << value;
        free(cpus);

        int line = 1;
        free(parseAffinity(value.c_str(), "f", &line, "Host"));
        free(splitBracketList(value.c_str(), 2));

        queueInfoEnt queue;
        initQueueInfoEnt(&queue);
        int seconds = 0;
        char* spec = nullptr;
        parseTimeLimit(value.c_str(), &seconds, &spec, nullptr, "RUNLIMIT", &queue, "f", 1, "r");
        ASSERT_GE(seconds, -1) << value;
        free(spec);
        parseTaskLimit(value.c_str(), &queue, "f", 1, "r");
        ASSERT_LE(queue.minProcLimit, queue.procLimit) << value;
        getReserve(&queue, "f", 1, "SLOT_RESERVE", value.c_str());
        ASSERT_GE(queue.maxReserveTime, 1) << value;
        parseDefaultMaxLimit(&queue.defLimits[2], &queue.rLimits[2], "f", 1, "r", "DATALIMIT",
                             value.c_str());
        // INT_MAX means unset: "4294967396 2147483646" leaves the default at INT_MAX above a set
        // maximum, so an unset default counts as 0 here.
        ASSERT_LE(queue.defLimits[2] == INT_MAX ? 0 : queue.defLimits[2], queue.rLimits[2]);
        parseSigActCmd(&queue, value.c_str(), "f", &line, "Queue");
        parseTerminateWhen(&queue, value.c_str(), "f", &line, "Queue");
        freeQueueInfoEnt(&queue);

        int delay = 0, jobs = 0, resched = 0;
        parsePlan(value.c_str(), &delay, &jobs, &resched);
        ASSERT_GE(parseTimeToSeconds(value.c_str()), -1) << value;
        int kHz = 0;
        parseCpuFrequency(value.c_str(), &kHz);

        std::string copy = value;
        checkSpoolDir(&copy[0]);
        // The checkers take a writable buffer, so each gets a fresh copy and value stays whole for
        // the calls after them.
        copy = value;
        checkJobCwdDir(&copy[0], "DEFAULT_JOB_CWD");
        int hung = checkRemoveHungJobsFor(value.c_str(), 0);
        ASSERT_TRUE(hung == 0 || hung == 35 || hung == 98) << value;
        free(dequoteValue(value.c_str()));
    }
}
