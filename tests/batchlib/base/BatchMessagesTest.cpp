// The batch layer's error texts and the messages built from them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterMessages.h"

namespace {

// What a call writes on standard error.
template <typename Call>
std::string stderrOf(Call call) {
    // Only one capture of standard error can be open at a time in googletest, so call must not use
    // stderrOf itself. Fetching the text also ends the capture.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

// vyq_sysmsg takes its number from vyqerrno and, for number 54, adds the text of errno. The cases
// cover both ends of the table: 804 is the last number with a text, while 805 and -1 get a
// composed one instead of a read outside the table.
TEST(BatchMessages, TextsByNumber) {
    struct Case {
        int number;
        int systemError;
        std::string text;
    };
    // For number 54 the two forms differ in spacing: a known errno is joined with a colon and a
    // space, an unknown one, such as 0 or 4000, with the colon alone.
    const std::vector<Case> cases = {
        {0, 0, "No error"},
        {46, 0, "Bad event format"},
        {432, 0, ""},
        {172, 0, "Host group with only \"all\" or \"allremote\" specified as first execution host"},
        {804, 0, vyq_errmsg[804]},
        {805, 0, "Unknown batch system error number 805"},
        {-1, 0, "Unknown batch system error number -1"},
        {54, 0, "System call failed:unknown system error 0"},
        {54, ENOENT, std::string("System call failed: ") + strerror(ENOENT)},
        // A number the system has no text for.
        {54, 4000, "System call failed:unknown system error 4000"},
    };
    for (const Case& c : cases) {
        vyqerrno = c.number;
        // Set last, right before the call, because other library calls in between could overwrite
        // errno.
        errno = c.systemError;
        EXPECT_EQ(std::string(vyq_sysmsg()), c.text) << c.number;
    }
    // The table has one entry more than VYQ_NERR, a null that ends it for code walking the table
    // without a count.
    EXPECT_EQ(vyq_errmsg[VYQ_NERR], nullptr);
    // A table of texts with no gap: numbers without a message of their own
    // read as such.
    for (int i = 0; i < VYQ_NERR; ++i) {
        ASSERT_NE(vyq_errmsg[i], nullptr) << i;
    }
    EXPECT_STREQ(vyq_errmsg[73], "Error 73");
}

// The text for 53 goes on with the base library's own message, which depends on the error left
// there by earlier calls, so just the start is compared.
TEST(BatchMessages, LibraryErrorsCarryTheBaseText) {
    vyqerrno = 53;
    std::string text = vyq_sysmsg();
    EXPECT_EQ(text.rfind("Failed in an VYR library call: ", 0), 0u) << text;
}

// The number comes as an argument here, so 54 gives its bare text with no errno part. Numbers
// outside the table read the same as through vyq_sysmsg.
TEST(BatchMessages, TextsOfAGivenNumberIgnoreTheSystemError) {
    EXPECT_STREQ(vyq_errmsgText(54), "System call failed");
    EXPECT_STREQ(vyq_errmsgText(-3), "Unknown batch system error number -3");
    EXPECT_STREQ(vyq_errmsgText(805), "Unknown batch system error number 805");
}

TEST(BatchMessages, PrintedForms) {
    vyqerrno = 35;
    EXPECT_EQ(stderrOf([] { vyq_perror("vqsub"); }), "vqsub: Bad argument\n");
    // Without a prefix the colon and the space go too. With neither prefix nor text,
    // printPrefixedMsg writes nothing at all, not even the newline.
    EXPECT_EQ(stderrOf([] { vyq_perror(nullptr); }), "Bad argument\n");
    EXPECT_EQ(stderrOf([] { vyq_perrorNoNewline("vqsub"); }), "vqsub: Bad argument");
    EXPECT_EQ(stderrOf([] { printPrefixedMsg("job", "done"); }), "job: done\n");
    EXPECT_EQ(stderrOf([] { printPrefixedMsg(nullptr, nullptr); }), "");
    // The composed text is allocated for the caller, who has to free it.
    char* prefixed = vyq_sysmsgWithPrefix("vqkill");
    EXPECT_STREQ(prefixed, "vqkill: Bad argument");
    free(prefixed);
    // A prefix too long for the composed text is cut, never overrun.
    std::string longPrefix(400, 'p');
    prefixed = vyq_sysmsgWithPrefix(longPrefix.c_str());
    // 263 characters and the terminator make 264 bytes, although the prefix alone has 400
    // characters.
    EXPECT_EQ(strlen(prefixed), 263u);
    free(prefixed);
}

// Checks the three states of a message row: null gives the built-in text, an empty string silences
// the message, and a text of the site's own is printed with a newline added.
TEST(BatchMessages, MasterMessagesFollowTheirKeys) {
    vyqParams[VYQ_VQM_BUSY_MSG].paramValue = nullptr;
    EXPECT_EQ(stderrOf(vqmBusyMsg_), "VYR is processing your request. Please wait ...\n");
    EXPECT_EQ(stderrOf(vqmDownMsg_), "VYR is down. Please wait ...\n");
    EXPECT_EQ(stderrOf(vqmConnectFailMsg_), "Cannot connect to VYR. Please wait ...\n");
    std::string limit = stderrOf(vqmQueryLimitMsg_);
    EXPECT_EQ(limit, "Batch system concurrent query limit exceeded ... ");
    // Unlike the others, this message ends in a space and has no newline, so what is printed next
    // continues the same line.
    EXPECT_EQ(limit.size(), 49u);

    char empty[] = "";
    vyqParams[VYQ_VQM_BUSY_MSG].paramValue = empty;
    EXPECT_EQ(stderrOf(vqmBusyMsg_), "");
    char site[] = "Site busy";
    vyqParams[VYQ_VQM_BUSY_MSG].paramValue = site;
    EXPECT_EQ(stderrOf(vqmBusyMsg_), "Site busy\n");
    // The row points at an array on this function's stack, so it has to be cleared before the test
    // returns.
    vyqParams[VYQ_VQM_BUSY_MSG].paramValue = nullptr;
}
