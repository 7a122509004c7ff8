// The library's exception table: made by the batch layer's start-up, which
// registers the submit usage printer; programs attach their own handlers.
#include <gtest/gtest.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/submit/submitOptions.h"
#include "batchlib/support/BatchConf.h"

namespace {

void* g_received = nullptr;
int g_calls = 0;

int recordingHandler(void* argument) {
    g_received = argument;
    ++g_calls;
    return 0;
}

}  // namespace

TEST(ExceptionTable, NoTableBeforeTheLayerStartsAndAKeyIsNeeded) {
    vyqerrno = 0;
    EXPECT_EQ(vyq_catch("VYQ_BAD_VQSUBARGS", recordingHandler), -1);
    EXPECT_EQ(vyqerrno, 53);
    // The key is checked first.
    EXPECT_EQ(vyq_catch("", recordingHandler), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(vyq_catch(nullptr, recordingHandler), -1);
    EXPECT_EQ(vyqerrno, 35);
    // Without a table a raise does nothing.
    raiseException_("VYQ_BAD_VQSUBARGS", &g_calls);
    EXPECT_EQ(g_calls, 0);
}

TEST(ExceptionTable, AProgramsHandlerReplacesTheUsagePrinterAndGetsTheArgument) {
    BatchConf conf("");
    ASSERT_EQ(vyq_init("vqsub"), 0) << vyqerrno;
    // The empty key is refused with the table there, and registers nothing.
    vyqerrno = 0;
    EXPECT_EQ(vyq_catch("", recordingHandler), -1);
    EXPECT_EQ(vyqerrno, 35);
    raiseException_("", &g_calls);
    EXPECT_EQ(g_calls, 0);

    // The start-up's own handler is registered: raising it is quiet.
    raiseException_("VYQ_BAD_VQSUBARGS", nullptr);
    EXPECT_EQ(g_calls, 0);

    ASSERT_EQ(vyq_catch("VYQ_BAD_VQSUBARGS", recordingHandler), 0);
    int usageArgument = 42;
    raiseException_("VYQ_BAD_VQSUBARGS", &usageArgument);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_received, &usageArgument);

    // A key nobody registered returns quietly; so do a null key and a key
    // registered without a handler.
    raiseException_("NEVER_REGISTERED", &usageArgument);
    raiseException_(nullptr, &usageArgument);
    ASSERT_EQ(vyq_catch("NO_HANDLER", nullptr), 0);
    raiseException_("NO_HANDLER", &usageArgument);
    EXPECT_EQ(g_calls, 1);

    // Registering the usage printer again puts it back in place; a caller
    // with its own error buffer gets no usage and keeps running.
    ASSERT_EQ(vyq_catch("VYQ_BAD_VQSUBARGS", mySubUsage_), 0);
    char buffer[8] = "";
    subUsageRecord quiet = {0, buffer};
    raiseException_("VYQ_BAD_VQSUBARGS", &quiet);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(g_calls, 1);
}
