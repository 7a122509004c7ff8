// The line of a refused pack request: the item the error is about, chosen
// from the request and the master's answer by the error number, then the
// message, without a line end.
#include "batchlib/submit/submitError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"

namespace {

// One row of the table: setUp fills in a zeroed request and a zeroed answer, error becomes
// vyqerrno, and printed is the exact text expected on standard error. The comparison is of the
// whole string, so a line end added by printSubmitError would fail every row.
struct Row {
    const char* title;
    int error;
    std::function<void(jobSubReq&, submitVqmReply&)> setUp;
    const char* printed;
};

std::string printedFor(const Row& row) {
    jobSubReq req{};
    // Index 0, job id 0 and null texts are the starting point, so a row that sets nothing shows
    // which message comes out when the master named no item.
    submitVqmReply answer{0, nullptr, 0, nullptr};
    row.setUp(req, answer);
    vyqerrno = row.error;
    testing::internal::CaptureStderr();
    printSubmitError(&req, &answer);
    std::string printed = testing::internal::GetCapturedStderr();
    // printSubmitError is given the error only through vyqerrno, and callers may still read it
    // afterwards, so the printing must not change it.
    EXPECT_EQ(vyqerrno, row.error) << "the error number is the caller's still";
    return printed;
}

// Writable arrays stand here instead of string literals because the fields of the request and the
// answer are plain char pointers.
char g_night[] = "night";
char g_normal[] = "normal";
char g_badHost[] = "hostz";
char g_cmd[] = "sleep 10";
char g_job[] = "j1";
char g_hostRange[] = "host[1-3]";
char g_hostA[] = "hosta";
char g_longReq[600];
char* g_hosts[] = {g_hostA, g_hostRange};

}  // namespace

TEST(SubmitErrorTest, TheItemBeforeTheMessageByErrorNumber) {
    auto none = [](jobSubReq&, submitVqmReply&) {};
    // Filling 599 of the 600 bytes leaves the last one at its static zero, so the text is
    // terminated and, at 599 characters, is over the limit of 511 named in the message.
    std::fill(g_longReq, g_longReq + 599, 'r');
    const Row rows[] = {
        {"limit 5 names MEMLIMIT", 39, [](jobSubReq&, submitVqmReply& a) { a.replyIndex = 5; },
         "MEMLIMIT: Cannot exceed queue's hard limit(s)"},
        {"limit 7 names no limit: the message alone", 39,
         [](jobSubReq&, submitVqmReply& a) { a.replyIndex = 7; },
         "Cannot exceed queue's hard limit(s)"},
        {"limit index beyond the table", 256,
         [](jobSubReq&, submitVqmReply& a) { a.replyIndex = 12; },
         "Application profile level limits cannot exceed queue's hard limit(s)"},
        {"no queue asked: the master's queue", 18,
         [](jobSubReq&, submitVqmReply& a) { a.queue = g_normal; }, "normal: No such queue"},
        {"the asked queue", 18,
         [](jobSubReq& r, submitVqmReply& a) {
             // Both queues are set here. With VYQ_SUB_QUEUE in the options the asked queue is
             // printed; the row before leaves the bit out and gets the master's queue.
             r.options = VYQ_SUB_QUEUE;
             r.queue = g_night;
             a.queue = g_normal;
         },
         "night: No such queue"},
        {"host file line", 654, [](jobSubReq&, submitVqmReply& a) { a.replyIndex = 3; },
         "User-specified host file is improperly formatted at line 3"},
        {"host file without a line", 654, none, "User-specified host file is improperly formatted"},
        {"a bad host of the user's host file", 23,
         [](jobSubReq& r, submitVqmReply& a) {
             r.options4 = VYQ_SUB4_HOST_FILE;
             a.jobName = g_badHost;
         },
         "hostz: Bad host name, host group name or cluster name"},
        {"the candidate host at the index of the expansion", 23,
         [](jobSubReq& r, submitVqmReply& a) {
             r.numAskedHosts = 2;
             r.askedHosts = g_hosts;
             // The index counts from 0 over the expanded names hosta, host1, host2, host3, so 2 is
             // host2, although the list as asked has just two entries.
             a.replyIndex = 2;
         },
         "host2: Bad host name, host group name or cluster name"},
        {"an index beyond the candidates", 29,
         [](jobSubReq& r, submitVqmReply& a) {
             r.numAskedHosts = 2;
             r.askedHosts = g_hosts;
             a.replyIndex = 9;
         },
         "Host or host group is not used by the queue"},
        {"too many processors without a host file prints nothing", 24, none, ""},
        {"a job error after a job id names the command", 1,
         [](jobSubReq& r, submitVqmReply& a) {
             r.command = g_cmd;
             r.jobName = g_job;
             // A job id in the answer switches the item from the job name to the command. The next
             // row leaves the id at 0 and gets j1.
             a.jobId = 7;
         },
         "sleep 10: No matching job found"},
        {"a job error names the job", 1, [](jobSubReq& r, submitVqmReply&) { r.jobName = g_job; },
         "j1: No matching job found"},
        {"a requirement over its length", 95,
         [](jobSubReq& r, submitVqmReply&) { r.resReq = g_longReq; },
         "Resource requirement string is over maximum length(511)"},
        {"a checked requirement's own text", 328,
         [](jobSubReq&, submitVqmReply& a) { a.jobName = g_badHost; }, "hostz"},
        {"a checked requirement", 328, none, "Resource requirement string is valid"},
        {"a condensed host entry", 341,
         [](jobSubReq& r, submitVqmReply& a) {
             r.numAskedHosts = 2;
             r.askedHosts = g_hosts;
             // For this error the index counts over the entries as asked, without expansion: 1 is
             // the whole text host[1-3], where the expanded list would have given host1.
             a.replyIndex = 1;
         },
         "host[1-3]: Bad host name format"},
        {"any other error", 35, none, "Bad argument"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        std::string printed = printedFor(row);
        if (row.error == 341) {
            // The entry names the message's own text for 341.
            std::string expected = std::string("host[1-3]: ") + vyq_errmsg[341];
            EXPECT_EQ(printed, expected);
        } else {
            EXPECT_EQ(printed, row.printed);
        }
    }
}
