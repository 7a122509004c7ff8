/*
 * Exercises the checks that turn a list of exit values into the text a queue or application
 * profile keeps. successEValueCheck puts the accepted values into the caller's cell and returns -1
 * as soon as one word was refused; its last argument selects the queue wording (0), the profile
 * wording (1) or silence (2). One cell serves several calls and is freed once at the end, while
 * checkRequeueExitValues stores its text in the queue record.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/exitValueChecks.h"
#include "batchlib/support/LibLog.h"

TEST(ExitValueChecks, RepeatsAndRangeInAQueue) {
    LibLog log;
    char* cell = nullptr;
    vyqerrno = 0;
    // The first 1 is kept, the second is a repeat and 300 is above 255. So -1 does not mean an
    // empty cell: the good value is stored all the same.
    EXPECT_EQ(successEValueCheck(&cell, "1 1 300", "lsb.queues", "normal", 8, 0), -1);
    EXPECT_STREQ(cell, "1 ");
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("successEValueCheck: File lsb.queues in section Queue ending at line 8: "
                "Success exit value <1> for queue <normal> is repeated. Ignoring"));
    EXPECT_TRUE(
        log.has("successEValueCheck: File lsb.queues in section Queue ending at line 8: "
                "Success exit value <300> for queue <normal> is not an integer between "
                "0-255. Ignoring"));
    EXPECT_EQ(log.count("successEValueCheck"), 2);

    // Both ends of the range are valid, and the new text replaces the old one instead of being
    // added to it.
    EXPECT_EQ(successEValueCheck(&cell, "0 255 3", "lsb.queues", "normal", 8, 0), 0);
    EXPECT_STREQ(cell, "0 255 3 ");
    EXPECT_EQ(successEValueCheck(&cell, "x -1", "lsb.queues", "normal", 9, 0), -1);
    // With no valid word the cell holds a single blank, neither null nor empty.
    EXPECT_STREQ(cell, " ");
    EXPECT_TRUE(log.has("SUCCESS_EXIT_VALUES <x -1> for queue <normal> are not valid. Ignoring"));
    // The words of an exclusion group are read apart from its parentheses.
    EXPECT_EQ(successEValueCheck(&cell, "EXCLUDE(7 8)", "lsb.queues", "normal", 10, 0), -1);
    EXPECT_STREQ(cell, "7 8 ");
    EXPECT_TRUE(log.has("Success exit value <EXCLUDE(> for queue <normal> is not an integer"));
    free(cell);
}

TEST(ExitValueChecks, ApplicationProfilesAndSilentModes) {
    LibLog log;
    char* cell = nullptr;
    EXPECT_EQ(successEValueCheck(&cell, "2 2", "lsb.applications", "app1", 4, 1), -1);
    EXPECT_TRUE(
        log.has("successEValueCheck: Success exit value <2> for application profile "
                "<app1> in <lsb.applications> is repeated; ignoring"));
    EXPECT_EQ(successEValueCheck(&cell, "256", "lsb.applications", "app1", 4, 1), -1);
    EXPECT_TRUE(
        log.has("SUCCESS_EXIT_VALUES <256> are not valid for application profile <app1> "
                "in <lsb.applications>; ignoring"));
    // The log keeps the earlier messages, so silence is shown by an unchanged count.
    int before = log.count("successEValueCheck");
    EXPECT_EQ(successEValueCheck(&cell, "256", "x", "y", 1, 2), -1);
    EXPECT_EQ(log.count("successEValueCheck"), before);
    free(cell);
}

TEST(ExitValueChecks, RequeueValuesOfAQueue) {
    LibLog log;
    queueInfoEnt queue;
    initQueueInfoEnt(&queue);
    queue.queue = strdup("normal");
    EXPECT_TRUE(checkRequeueExitValues(&queue, "3 EXCLUDE(4)", "lsb.queues", 5));
    ASSERT_NE(queue.requeueEValues, nullptr);
    // The stored text has blanks inside the parentheses, so it differs from the text given.
    EXPECT_NE(std::string(queue.requeueEValues).find("EXCLUDE( 4 )"), std::string::npos)
        << queue.requeueEValues;
    vyqerrno = 0;
    EXPECT_FALSE(checkRequeueExitValues(&queue, "5 300", "lsb.queues", 6));
    EXPECT_EQ(vyqerrno, 98);
    // As with the success values, a refused 300 does not cost the valid 5 beside it.
    EXPECT_NE(std::string(queue.requeueEValues).find('5'), std::string::npos);
    EXPECT_TRUE(log.has("300")) << log.text();
    freeQueueInfoEnt(&queue);
}
