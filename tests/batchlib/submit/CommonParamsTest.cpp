// The success exit value list and the conversion of byte limits to the
// wire's units.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/submit/commonParams.h"
#include "batchlib/support/BatchConf.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/submitSize.h"
#include "support/xdr/XdrHarness.h"

namespace {

// A request as the option parser leaves it, the wire record it fills and the
// reply for the bad index; the wire record is released however the call went.
struct Submission {
    // Both records start zeroed, so each test sets just the fields and option bits it is about.
    jobSubReq req{};
    submitReq wire{};
    submitReply reply{};
    Submission() {
        // Unset limits are -1, because 0 is a real value for some of them: a CPU limit of 0 is
        // sent as 0.
        for (int& limit : req.rLimits) {
            limit = -1;
        }
        // An index of -1 shows that no host was blamed; the first bad host would put 0 here.
        reply.number = -1;
    }
    ~Submission() { freeSubmitReq_(&wire); }
    // A copy would share the wire record's allocated fields and release them twice.
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;
    // The call's vyqerrno, 0 when it succeeded.
    int run() {
        // Cleared first, so that a number left by an earlier call is not taken for this one's. The
        // check below then holds the call to its contract: a result of 0 goes with no error
        // number, and a failure with one.
        vyqerrno = 0;
        int rc = getCommonParams(&req, &wire, &reply);
        EXPECT_EQ(rc == 0, vyqerrno == 0) << vyqerrno;
        return rc == 0 ? 0 : vyqerrno;
    }
};

// The configured limit unit of one test; the one before comes back.
class LimitUnit {
  public:
    // unifiedUnit is a global that the conversion reads, so it is put back on leaving the scope,
    // also when an ASSERT returns early. The objects nest: a unit of 2 set inside a scope with
    // unit 0 gives way to 0 again at the inner brace.
    explicit LimitUnit(int unit) : m_saved(unifiedUnit) { unifiedUnit = unit; }
    ~LimitUnit() { unifiedUnit = m_saved; }
    LimitUnit(const LimitUnit&) = delete;
    LimitUnit& operator=(const LimitUnit&) = delete;

  private:
    int m_saved;
};

// Three refusals are told apart: 296 for a word that is no number from 0 to 255, 297 for a
// repeated value and 298 for a list without values. A bad word is printed alone, so "1 2x" prints
// "2x: ", while a blank list is printed whole and a duplicate prints nothing.
TEST(CommonParams, SuccessExitValuesAreDistinctBytes) {
    struct Case {
        const char* text;
        int vyqerr;  // 0 when accepted
        const char* printed;
    } cases[] = {
        {"0", 0, ""},          {"0 3 255", 0, ""},
        {"  7\t9\n", 0, ""},   {"0 3 3", 297, ""},
        {"256", 296, "256: "}, {"1 -1", 296, "-1: "},
        {"1 2x", 296, "2x: "}, {"99999999999", 296, "99999999999: "},
        {"", 298, ": "},       {"   ", 298, "   : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vyqerrno = 0;
        // The capture spans just the call and ends before the checks, so the failure messages of
        // the checks stay out of the compared text.
        testing::internal::CaptureStderr();
        int rc = checkSuccessExitValues(c.text);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.vyqerr == 0 ? 0 : -1);
        EXPECT_EQ(vyqerrno, c.vyqerr);
        EXPECT_EQ(printed, c.printed);
    }
    vyqerrno = 0;
    testing::internal::CaptureStderr();
    // A null list gets the same number as a blank one. The capture only keeps its message out of
    // the test's output.
    EXPECT_EQ(checkSuccessExitValues(nullptr), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyqerrno, 298);
    // A long list of distinct values passes whole.
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += std::to_string(i) + " ";
    }
    // This is the longest list without a duplicate: each byte value once, 256 in all.
    EXPECT_EQ(checkSuccessExitValues(all.c_str()), 0);
}

// Unit n divides by 1024 to the power n, and unit 0 counts in kilobytes like unit 1. Any remainder
// adds one: 1025 bytes are 2 KB. What does not fit an int becomes -1, no limit: 2147483648 KB is
// one too many, yet the same bytes in unit 2 are 2097152. In unit 6 the divisor is 2^60, so 2^62
// bytes give 4; in unit 7 it is 2^70, beyond 64 bits, and any finite limit above zero rounds up to
// 1.
TEST(CommonParams, LimitsInBytesBecomeTheWireUnitRoundedUp) {
    const rlim_t kib = 1024;
    struct Case {
        rlim_t bytes;
        int unit;
        int wire;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {kib, 1, 1},
        {kib + 1, 1, 2},
        {kib, 0, 1},
        {kib * kib, 2, 1},
        {kib * kib + 1, 2, 2},
        {3 * kib * kib * kib, 3, 3},
        {2147483647ULL * kib, 1, 2147483647},
        {2147483648ULL * kib, 1, -1},
        {2147483648ULL * kib, 2, 2097152},
        {RLIM_INFINITY, 1, -1},
        {RLIM_INFINITY, 3, -1},
        // Past 64 bits of divisor every finite limit is one unit or none.
        {RLIM_INFINITY - 1, 7, 1},
        {0, 7, 0},
        {1ULL << 62, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " unit " + std::to_string(c.unit));
        EXPECT_EQ(limitToKB(c.bytes, c.unit), c.wire);
    }
}

// A plain name may have 62 characters; one of 63 is refused with 23, and the reply holds its
// position in the list. A condensed list is exempt from that length: the one here has 306
// characters and passes.
TEST(CommonParams, CandidateHostsAreHostNamesOrCondensedLists) {
    std::string longest(62, 'h');
    std::string tooLong(63, 'h');
    std::string condensed = "node[" + std::string(300, '1') + "]";
    struct Case {
        std::vector<std::string> hosts;
        int vyqerr;
        int badIndex;
    } cases[] = {
        {{"a", longest}, 0, -1},
        {{"a", tooLong, "b"}, 23, 1},
        {{tooLong}, 23, 0},
        {{condensed, "rack[1-4]"}, 0, -1},
        // Both brackets make a condensed list; one alone does not.
        {{"a", "b", std::string(70, 'x') + "["}, 23, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hosts.back());
        Submission s;
        std::vector<char*> hosts;
        for (const std::string& host : c.hosts) {
            // The request only borrows these pointers. They stay valid because the strings belong
            // to the case table, which outlives the call.
            hosts.push_back(const_cast<char*>(host.c_str()));
        }
        s.req.options = VYQ_SUB_HOSTS;
        s.req.numAskedHosts = static_cast<int>(hosts.size());
        s.req.askedHosts = hosts.data();
        EXPECT_EQ(s.run(), c.vyqerr);
        // The index keeps its starting -1 when the list is accepted, so a success must not write
        // to it.
        EXPECT_EQ(s.reply.number, c.badIndex);
        if (c.vyqerr == 0) {
            ASSERT_EQ(s.wire.numAskedHosts, static_cast<int>(c.hosts.size()));
            EXPECT_EQ(s.wire.askedHosts[0], c.hosts[0]);
            // The wire owns its copy: the caller's vector may go.
            EXPECT_NE(s.wire.askedHosts[0], hosts[0]);
        }
    }
    // Hosts not marked are not sent nor checked.
    Submission unmarked;
    // The name is one the marked case refuses with 23, so success here shows that the option bit
    // decides and not the count or the pointer.
    char* bad[] = {const_cast<char*>(tooLong.c_str())};
    unmarked.req.numAskedHosts = 1;
    unmarked.req.askedHosts = bad;
    EXPECT_EQ(unmarked.run(), 0);
    EXPECT_EQ(unmarked.wire.numAskedHosts, 0);
}

// With unit 0 each size limit is multiplied by 1024, which has to fit an int. 2097151 is the
// largest value that does: it gives 2147482624, while 2097152 would give 2^31. Once one limit is
// too large, the size limits go out unmultiplied and VYQ_SUB_RLIMITS_AS_GIVEN tells the receiver
// so.
TEST(CommonParams, SizeLimitsTravelInKilobytesUnlessOneIsTooLarge) {
    LimitUnit plain(0);
    {
        Submission s;
        s.req.rLimits[VYQ_SUB_RLIMIT_DATA] = 1000;
        s.req.rLimits[VYQ_SUB_RLIMIT_STACK] = 2097151;
        s.req.rLimits[VYQ_SUB_RLIMIT_CPU] = 0;
        s.req.rLimits[VYQ_SUB_RLIMIT_CORE] = 0;
        s.req.rLimits[VYQ_SUB_RLIMIT_PROCESS] = 0;
        s.req.rLimits[VYQ_SUB_RLIMIT_NOFILE] = 64;
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_DATA], 1024000);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_STACK], 2097151 * 1024);
        EXPECT_EQ(s.wire.options & VYQ_SUB_RLIMITS_AS_GIVEN, 0u);
        // A zero CPU or core limit is a limit; zero processes is none.
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_CPU], 0);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_CORE], 0);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_PROCESS], -1);
        // The number of open files is a count and not a size, so 64 is not multiplied.
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_NOFILE], 64);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_RUN], -1);
    }
    {
        Submission s;
        // 3000000 times 1024 is 3072000000, more than an int holds. The small limits beside it
        // must stay unmultiplied too, since one option bit speaks for the whole set.
        s.req.rLimits[VYQ_SUB_RLIMIT_DATA] = 3000000;
        s.req.rLimits[VYQ_SUB_RLIMIT_RSS] = 1000;
        s.req.rLimits[VYQ_SUB_RLIMIT_SWAP] = 5;
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(s.wire.options & VYQ_SUB_RLIMITS_AS_GIVEN, VYQ_SUB_RLIMITS_AS_GIVEN);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_DATA], 3000000);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_RSS], 1000);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_SWAP], 5);
        // The caller's record keeps its own bits.
        EXPECT_EQ(s.req.options & VYQ_SUB_RLIMITS_AS_GIVEN, 0u);
    }
    {
        // A configured unit sends every value as it is, unmarked.
        LimitUnit mb(2);
        Submission s;
        s.req.rLimits[VYQ_SUB_RLIMIT_DATA] = 1000;
        // The same 3000000 that needs the mark with unit 0 goes without it here, as nothing is
        // multiplied when a unit is configured.
        s.req.rLimits[VYQ_SUB_RLIMIT_FSIZE] = 3000000;
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_DATA], 1000);
        EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_FSIZE], 3000000);
        EXPECT_EQ(s.wire.options & VYQ_SUB_RLIMITS_AS_GIVEN, 0u);
    }
}

TEST(CommonParams, ShellLimitsFillOnlyTheUnsetLimits) {
    LimitUnit plain(0);
    struct rlimit core;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    struct rlimit files;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // A soft core limit of 4097 bytes the test can set and undo: 5 KB up.
    struct rlimit small = core;
    // Only the soft limit changes. The hard limit stays, so that the process may raise the soft
    // one again afterwards without privileges.
    small.rlim_cur = 4097;
    if (core.rlim_max != RLIM_INFINITY && core.rlim_max < small.rlim_cur) {
        GTEST_SKIP() << "the hard core limit is below 4097 bytes";
    }
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &small), 0);
    Submission s;
    s.req.options3 = VYQ_SUB3_USER_SHELL_LIMITS;
    s.req.rLimits[VYQ_SUB_RLIMIT_DATA] = 77;
    int rc = s.run();
    // The limit is put back before the result is asserted; a failed ASSERT returns at once and
    // would leave the small limit to the tests that follow.
    setrlimit(RLIMIT_CORE, &core);
    ASSERT_EQ(rc, 0);
    // The shell's limits are written into the caller's request as well as the wire record. 4097
    // bytes round up to 5 KB, the 77 already given is kept, and the run limit stays unset.
    EXPECT_EQ(s.req.rLimits[VYQ_SUB_RLIMIT_CORE], 5);
    EXPECT_EQ(s.req.rLimits[VYQ_SUB_RLIMIT_DATA], 77);
    EXPECT_EQ(s.req.rLimits[VYQ_SUB_RLIMIT_RUN], -1);
    // An open files limit that is infinite or beyond an int is expected as -1, so the check holds
    // whatever the machine's own setting is.
    int expectedFiles = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 2147483647
                            ? -1
                            : static_cast<int>(files.rlim_cur);
    EXPECT_EQ(s.req.rLimits[VYQ_SUB_RLIMIT_NOFILE], expectedFiles);
    // Core 5 KB goes out in bytes' thousands as every small size limit does.
    EXPECT_EQ(s.wire.rLimits[VYQ_SUB_RLIMIT_CORE], 5 * 1024);

    // Resetting the shell limits resets every unset one but the run limit.
    Submission reset;
    reset.req.options = VYQ_SUB_MODIFY;
    reset.req.delOptions3 = VYQ_SUB3_USER_SHELL_LIMITS;
    reset.req.rLimits[VYQ_SUB_RLIMIT_CPU] = 60;
    ASSERT_EQ(reset.run(), 0);
    for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
        // In a modify request -2 stands for a limit to be reset. The CPU limit of 60 was given
        // explicitly and wins over the reset, while the run limit stays at -1.
        int expected = i == VYQ_SUB_RLIMIT_CPU ? 60 : i == VYQ_SUB_RLIMIT_RUN ? -1 : -2;
        EXPECT_EQ(reset.req.rLimits[i], expected) << i;
    }
}

TEST(CommonParams, TheRequestLineIsRefusedWithItsNumber) {
    std::string long4095(4095, 'c');
    std::string long4096(4096, 'c');
    std::string group512 = "/" + std::string(511, 'g');
    std::string spec63(63, 's');
    struct Case {
        const char* name;
        // A lambda converts to this plain function pointer only if it captures nothing, so the
        // long texts come in as an argument: 0 is the text of 4095 characters, 1 that of 4096, 2
        // the group of 512 and 3 the specification of 63.
        void (*fill)(jobSubReq& req, const std::vector<std::string>& texts);
        int vyqerr;
    } cases[] = {
        {"term before begin",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.beginTime = 2000;
             r.termTime = 1000;
         },
         37},
        {"term after begin",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.beginTime = 1000;
             r.termTime = 2000;
         },
         0},
        {"term alone", [](jobSubReq& r, const std::vector<std::string>&) { r.termTime = 1000; }, 0},
        {"orphan termination without a dependency",
         [](jobSubReq& r, const std::vector<std::string>&) {
             // Orphan termination needs a dependency to act on, hence 725 for a new job without
             // one. The next two cases lift the refusal by giving a condition or by modifying an
             // existing job, where none has to be named.
             r.options4 = VYQ_SUB4_ORPHAN_TERM_NO_WAIT;
         },
         725},
        {"orphan termination with a dependency",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.options4 = VYQ_SUB4_ORPHAN_TERM_NO_WAIT;
             r.options = VYQ_SUB_DEPEND_COND;
             r.dependCond = const_cast<char*>("done(1)");
         },
         0},
        {"orphan termination in a modify request",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.options4 = VYQ_SUB4_ORPHAN_TERM_NO_WAIT;
             r.options = VYQ_SUB_MODIFY;
         },
         0},
        {"queue marked, missing",
         [](jobSubReq& r, const std::vector<std::string>&) { r.options = VYQ_SUB_QUEUE; }, 18},
        {"pre-execution command missing",
         [](jobSubReq& r, const std::vector<std::string>&) { r.options = VYQ_SUB_PRE_EXEC; }, 35},
        {"pre-execution command of 4095",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             // The length limits differ from text to text. 4095 characters are too many for this
             // command and for the job description, yet the notify command takes 4095 and is
             // refused at 4096.
             r.options = VYQ_SUB_PRE_EXEC;
             r.preExecCmd = const_cast<char*>(t[0].c_str());
         },
         35},
        {"host specification of 63",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             r.options = VYQ_SUB_HOST_SPEC;
             r.hostSpec = const_cast<char*>(t[3].c_str());
         },
         35},
        {"user group of 512",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             r.options = VYQ_SUB_USER_GROUP;
             r.userGroup = const_cast<char*>(t[2].c_str());
         },
         35},
        {"job group of 512",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             // The same text of 512 characters is refused with 35 as a user group but with 129 as
             // a job group, so the number depends on the field and not only on the length.
             r.options2 = VYQ_SUB2_JOB_GROUP;
             r.jobGroup = const_cast<char*>(t[2].c_str());
         },
         129},
        {"job group not a path",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.options2 = VYQ_SUB2_JOB_GROUP;
             r.jobGroup = const_cast<char*>("a//b");
         },
         129},
        {"negative run time estimate",
         [](jobSubReq& r, const std::vector<std::string>&) {
             r.options3 = VYQ_SUB3_RUNTIME_ESTIMATION;
             r.runtimeEstimation = -5;
         },
         35},
        {"notify command of 4096",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             r.options3 = VYQ_SUB3_RESIZE_NOTIFY_CMD;
             r.notifyCmd = const_cast<char*>(t[1].c_str());
         },
         356},
        {"notify command of 4095",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             r.options3 = VYQ_SUB3_RESIZE_NOTIFY_CMD;
             r.notifyCmd = const_cast<char*>(t[0].c_str());
         },
         0},
        {"description of 4095",
         [](jobSubReq& r, const std::vector<std::string>& t) {
             r.options3 = VYQ_SUB_JOB_DESCRIPTION;
             r.jobDescription = const_cast<char*>(t[0].c_str());
         },
         410},
        {"network with a checkpoint directory",
         [](jobSubReq& r, const std::vector<std::string>&) {
             // The checkpoint directory is marked without any text being set, and the answer is
             // still the conflict with the network, 600.
             r.options4 = VYQ_SUB4_NETWORK;
             r.network = const_cast<char*>("type=sn_all");
             r.options = VYQ_SUB_CHKPNT_DIR;
         },
         600},
    };
    std::vector<std::string> texts = {long4095, long4096, group512, spec63};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        c.fill(s.req, texts);
        // Cleared so that ENAMETOOLONG, which the user group case expects beside its vyqerrno, can
        // only come from this call.
        errno = 0;
        EXPECT_EQ(s.run(), c.vyqerr);
        if (std::string(c.name) == "user group of 512") {
            EXPECT_EQ(errno, ENAMETOOLONG);
        }
    }
    // Without a reply record nothing is looked at.
    Submission none;
    // Called directly, because run() always passes its own reply record.
    EXPECT_EQ(getCommonParams(&none.req, &none.wire, nullptr), -1);
}

TEST(CommonParams, AcceptedTextsReachTheWireRecord) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=Y\n");
    LibLog log;
    Submission s;
    s.req.options = VYQ_SUB_QUEUE | VYQ_SUB_DEPEND_COND;
    s.req.queue = const_cast<char*>("normal");
    s.req.dependCond = const_cast<char*>("done(7)");
    s.req.options2 = VYQ_SUB2_EXTSCHED | VYQ_SUB2_JOB_PRIORITY;
    s.req.extsched = const_cast<char*>("\"SLURM[nodes=2]\"");
    s.req.userPriority = 40;
    s.req.options3 = VYQ_SUB_JOB_DESCRIPTION;
    s.req.jobDescription = const_cast<char*>("two\nlines\n");
    // The flow id has no option bit here and still arrives, in reservedText2. The sla below is
    // given without its bit and reaches the wire as the empty text.
    s.req.flow_id = const_cast<char*>("flow-9");
    s.req.sla = const_cast<char*>("not marked");
    addValuePair(&s.req.submitExt, 1012, "2000");
    ASSERT_EQ(s.run(), 0);
    // Freed before the wire record is examined: finding "2000" there afterwards shows that the
    // wire holds its own copy of the pair.
    freeValuePairs(&s.req.submitExt);
    EXPECT_STREQ(s.wire.queue, "normal");
    EXPECT_STREQ(s.wire.dependCond, "done(7)");
    // Texts that were not given become empty strings and not null, and numbers that were not given
    // become -1.
    EXPECT_STREQ(s.wire.timeEvent, "");
    // The outer quotes are dropped on the wire only; the caller's text keeps them.
    EXPECT_STREQ(s.wire.extsched, "SLURM[nodes=2]");
    EXPECT_STREQ(s.req.extsched, "\"SLURM[nodes=2]\"");
    // Newlines are removed and not replaced by blanks, so "two\nlines\n" becomes "twolines".
    EXPECT_STREQ(s.wire.jobDescription, "twolines");
    EXPECT_STREQ(s.wire.reservedText2, "flow-9");
    EXPECT_STREQ(s.wire.sla, "");
    EXPECT_EQ(s.wire.userPriority, 40);
    EXPECT_EQ(s.wire.warningTimePeriod, -1);
    EXPECT_EQ(s.wire.runtimeEstimation, -1);
    EXPECT_EQ(s.wire.network.nInstance, -1);
    EXPECT_STREQ(s.wire.dataUserGroup, "");
    EXPECT_STREQ(getValuePair(s.wire.submitExt, 1012), "2000");
    EXPECT_GT(s.wire.submitTime, 0);
    EXPECT_TRUE(log.has("getCommonParams: Entering this routine..."));
    EXPECT_TRUE(log.has("getCommonParams: Okay"));

    // A refused external scheduler text says why on standard error.
    Submission bad;
    bad.req.options2 = VYQ_SUB2_EXTSCHED;
    // The text has one closing bracket more than it opens. The caller gets 225, and the reason
    // goes to standard error as a line of its own.
    bad.req.extsched = const_cast<char*>("SLURM[a=1]]");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bad.run(), 225);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("not properly matched"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

// What the common part fills travels: the wire record encodes within its
// estimate and decodes to the same texts.
TEST(CommonParams, TheFilledWireRecordTravels) {
    Submission s;
    char* hosts[] = {const_cast<char*>("h1"), const_cast<char*>("rack[1-9]")};
    s.req.options = VYQ_SUB_QUEUE | VYQ_SUB_HOSTS | VYQ_SUB_DEPEND_COND;
    s.req.queue = const_cast<char*>("night");
    s.req.numAskedHosts = 2;
    s.req.askedHosts = hosts;
    s.req.dependCond = const_cast<char*>("done(3)");
    s.req.flow_id = const_cast<char*>("flow-1");
    s.req.rLimits[VYQ_SUB_RLIMIT_RUN] = 600;
    ASSERT_EQ(s.run(), 0);
    // The buffer has exactly the estimated size and a memory stream cannot grow, so an estimate
    // that is too small makes the encoding below fail.
    unsigned estimate = xdrsize_submitReq(&s.wire);
    std::vector<char> buffer(estimate);
    XDR out;
    xdrmem_create(&out, buffer.data(), estimate, XDR_ENCODE);
    VYRHeader hdr = wktest::xdr::headerOf(34, 0);
    ASSERT_EQ(xdr_submitReq(&out, &s.wire, &hdr), 1);
    // This ends the stream but not the buffer, which the decoding stream reads next.
    xdr_destroy(&out);
    submitReq back{};
    XDR in;
    xdrmem_create(&in, buffer.data(), estimate, XDR_DECODE);
    ASSERT_EQ(xdr_submitReq(&in, &back, &hdr), 1);
    xdr_destroy(&in);
    EXPECT_STREQ(back.queue, "night");
    EXPECT_STREQ(back.dependCond, "done(3)");
    EXPECT_STREQ(back.reservedText2, "flow-1");
    ASSERT_EQ(back.numAskedHosts, 2);
    EXPECT_STREQ(back.askedHosts[1], "rack[1-9]");
    EXPECT_EQ(back.rLimits[VYQ_SUB_RLIMIT_RUN], 600);
    EXPECT_EQ(back.submitTime, s.wire.submitTime);
    // The decoded record has its own allocated texts and is released here; the sent one is
    // released by the Submission.
    freeSubmitReq_(&back);
}

}  // namespace
