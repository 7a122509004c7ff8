// The second half of the wire request: the command as it travels, task
// counts, bounded texts and the directories.
#include "batchlib/submit/otherParams.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"

namespace {

// One submission with its inputs and its wire result, set up so that an unchanged Call succeeds
// and each test alters just what it examines.
struct Call {
    jobSubReq req{};
    submitReq wire{};
    vyrAuth auth{};
    // Filled with a character each, so that the empty strings seen after a run prove the paths
    // were cleared by it.
    char spool[2][SPOOL_PATH_SIZE] = {{'x'}, {'y'}};
    std::string command;
    // The request points into this object's own command string, so a Call must not be copied or
    // have that string resized afterwards. A warning period of -1 passes where 0 is refused. The
    // variable is removed so that the caller's environment cannot set the job directory; a test
    // that wants it must set it after construction.
    Call(const std::string& text = "sleep 10") : command(text) {
        req.command = command.data();
        req.numProcessors = req.maxNumProcessors = 1;
        req.warningTimePeriod = -1;
        struct passwd* pw = getpwuid(getuid());
        snprintf(auth.vyrUserName, sizeof auth.vyrUserName, "%s", pw->pw_name);
        unsetenv("VYQ_JOB_CWD");
    }
    // Releases the strings of the wire request, which is why tests that fill its directories
    // beforehand do so with strdup.
    ~Call() { freeSubmitReq_(&wire); }
    int run() {
        // Cleared so that a code checked afterwards comes from this run and not from an earlier
        // one.
        vyqerrno = 0;
        return getOtherParams(&req, &wire, nullptr, &auth, spool);
    }
};

std::string homeDir() {
    return getpwuid(getuid())->pw_dir;
}

}  // namespace

TEST(OtherParams, CommandLinesAreFoldedIntoOne) {
    // A newline between commands becomes ";", but a blank when the line already ends in ";" or
    // "&": "a.out;\ndate\n" gives "a.out; date". The last newline is dropped. Blanks before a
    // newline stay and do not count as a separator. Of a script with SCRIPT_ markers, the lines
    // between them are sent.
    struct Case {
        const char* given;
        const char* sent;
    } cases[] = {
        {"a.out\ndate\n", "a.out;date"},
        {"a.out;\ndate\n", "a.out; date"},
        {"a &\nb\n", "a & b"},
        {"a  \t\nb", "a  \t;b"},
        {"one", "one"},
        {" lead\n", " lead"},
        {"#!/bin/sh\nSCRIPT_\necho in\nls\nSCRIPT_\n", "echo in;ls"},
    };
    for (const Case& c : cases) {
        Call call(c.given);
        ASSERT_EQ(call.run(), 0) << c.given;
        EXPECT_STREQ(call.wire.command, c.sent) << c.given;
        EXPECT_STREQ(call.spool[0], "");
        EXPECT_STREQ(call.spool[1], "");
    }
}

TEST(OtherParams, CommandWithoutAFirstWordOrBeyondItsRoomIsRefused) {
    // Two commands that start with a separator and so have no first word, and one a single
    // character longer than the 4095 that are accepted below.
    for (std::string bad : {std::string(";date"), std::string("&x"), std::string(4096, 'a')}) {
        Call call(bad);
        EXPECT_EQ(call.run(), -1);
        EXPECT_EQ(vyqerrno, 40);
    }
    Call missing;
    missing.req.command = nullptr;
    EXPECT_EQ(missing.run(), -1);
    EXPECT_EQ(vyqerrno, 40);

    Call longest(std::string(4095, 'a'));
    EXPECT_EQ(longest.run(), 0);
    EXPECT_EQ(strlen(longest.wire.command), 4095u);
}

TEST(OtherParams, TaskCounts) {
    Call inverted;
    // A minimum above the maximum is an error; the two are not swapped.
    inverted.req.numProcessors = 4;
    inverted.req.maxNumProcessors = 2;
    EXPECT_EQ(inverted.run(), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_STREQ(vyq_errmsg[vyqerrno], "Bad argument");

    Call none;
    // Zero for both is taken as one task, and the flag that records this is set in the caller's
    // request as well as in the wire request.
    none.req.numProcessors = none.req.maxNumProcessors = 0;
    ASSERT_EQ(none.run(), 0);
    EXPECT_EQ(none.wire.numProcessors, 1);
    EXPECT_EQ(none.wire.maxNumProcessors, 1);
    EXPECT_TRUE(none.wire.options2 & VYQ_SUB2_TASKS_RESET);
    EXPECT_TRUE(none.req.options2 & VYQ_SUB2_TASKS_RESET);

    Call deflt;
    // This maximum is a special value: the minimum of 1 from the constructor is replaced by it on
    // the wire.
    deflt.req.maxNumProcessors = 2147483646;
    ASSERT_EQ(deflt.run(), 0);
    EXPECT_EQ(deflt.wire.numProcessors, 2147483646);
}

TEST(OtherParams, BoundedTexts) {
    struct Case {
        unsigned option;
        // A pointer to member lets one loop reach a different text field for each row.
        char* jobSubReq::*field;
        size_t longest;
        int code;
    } cases[] = {
        {VYQ_SUB_PROJECT_NAME, &jobSubReq::projectName, 511, 35},
        {VYQ_SUB_MAIL_USER, &jobSubReq::mailUser, 511, 54},
        {VYQ_SUB_OUT_FILE, &jobSubReq::outFile, 4094, 54},
        {VYQ_SUB_JOB_NAME, &jobSubReq::jobName, 4094, 42},
        {VYQ_SUB_LOGIN_SHELL, &jobSubReq::loginShell, 58, 35},
    };
    for (const Case& c : cases) {
        // Both strings are declared before the Calls that point into them, so they outlive those
        // Calls.
        std::string fits(c.longest, 'p');
        std::string over(c.longest + 1, 'p');
        Call ok;
        ok.req.options |= c.option;
        ok.req.*c.field = fits.data();
        EXPECT_EQ(ok.run(), 0) << c.longest;
        Call refused;
        refused.req.options |= c.option;
        refused.req.*c.field = over.data();
        EXPECT_EQ(refused.run(), -1) << c.longest;
        EXPECT_EQ(vyqerrno, c.code) << c.longest;
        // The option bit is set but the text is null, which must be refused and not read.
        Call missing;
        missing.req.options |= c.option;
        EXPECT_EQ(missing.run(), -1);
    }
}

TEST(OtherParams, JobDirectoryRelativeToHomeTravelsRelative) {
    Call call;
    // Both directories start as absolute paths under the home directory. "work" is relative, so it
    // lands under home and travels without the prefix, as "/sub" does after stripping.
    call.wire.cwd = strdup(homeDir().c_str());
    call.wire.cwd2 = strdup((homeDir() + "/sub").c_str());
    setenv("VYQ_JOB_CWD", "work", 1);
    ASSERT_EQ(call.run(), 0);
    unsetenv("VYQ_JOB_CWD");
    EXPECT_STREQ(call.wire.cwd, "work");
    EXPECT_STREQ(call.wire.cwd2, "sub");
    EXPECT_STREQ(call.wire.homeDir, homeDir().c_str());
    EXPECT_TRUE(call.wire.options3 & VYQ_SUB3_CWD);
    EXPECT_NE(call.wire.fromHost, nullptr);
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(call.wire.umask, static_cast<int>(mask));

    // -cwd's folder travels the same way, and wins over the variable's.
    Call given;
    given.wire.cwd = strdup(homeDir().c_str());
    // Lies outside the home directory and therefore stays absolute.
    std::string asked = "/tmp/asked";
    given.req.options3 |= VYQ_SUB3_CWD;
    given.req.cwd = asked.data();
    setenv("VYQ_JOB_CWD", "work", 1);
    ASSERT_EQ(given.run(), 0);
    unsetenv("VYQ_JOB_CWD");
    EXPECT_STREQ(given.wire.cwd, "/tmp/asked");
    EXPECT_TRUE(given.wire.options3 & VYQ_SUB3_CWD);

    Call tooLong;
    tooLong.wire.cwd = strdup("/x");
    // 4096 characters with the slash, too long for the job directory.
    std::string deep = "/" + std::string(4095, 'd');
    setenv("VYQ_JOB_CWD", deep.c_str(), 1);
    EXPECT_EQ(tooLong.run(), -1);
    unsetenv("VYQ_JOB_CWD");
    EXPECT_EQ(vyqerrno, 291);
}

TEST(OtherParams, HomePrefixIsStripped) {
    struct Case {
        const char* path;
        const char* home;
        const char* left;
    } cases[] = {{"/home/u", "/home/u", ""},
                 {"/home/u/a/b", "/home/u", "a/b"},
                 {"/home/user2", "/home/u", "/home/user2"},
                 {"/tmp", "/home/u", "/tmp"}};
    // The prefix is removed only at a path boundary: "/home/user2" begins with "/home/u" but is
    // another directory and stays whole. The home directory itself becomes empty. The function
    // edits its argument, hence the writable buffer.
    for (const Case& c : cases) {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%s", c.path);
        EXPECT_EQ(stripHomeDirPath(buffer, c.home), 0);
        EXPECT_STREQ(buffer, c.left) << c.path;
    }
    EXPECT_EQ(stripHomeDirPath(nullptr, "/"), -1);
    EXPECT_TRUE(isAbsolutePath("/a"));
    EXPECT_TRUE(isAbsolutePath("\\a"));
    // A letter and a colon count as absolute even without a slash, while a digit in that place
    // does not.
    EXPECT_TRUE(isAbsolutePath("C:x"));
    EXPECT_FALSE(isAbsolutePath("1:x"));
    EXPECT_FALSE(isAbsolutePath("rel"));
}

TEST(OtherParams, SignalsAndWarnings) {
    Call badAction;
    badAction.req.warningAction = const_cast<char*>("NOSUCHSIG");
    EXPECT_EQ(badAction.run(), -1);
    EXPECT_EQ(vyqerrno, 224);
    Call badTime;
    // Zero is refused, unlike the constructor's -1, which stands for no period given.
    badTime.req.warningTimePeriod = 0;
    EXPECT_EQ(badTime.run(), -1);
    EXPECT_EQ(vyqerrno, 187);
    Call good;
    good.req.warningAction = const_cast<char*>("USR1");
    good.req.warningTimePeriod = 30;
    EXPECT_EQ(good.run(), 0);
}

// The job file of a spooled command runs the copy: the first word of the
// script, however it was written, becomes the copy's quoted path.
TEST(OtherParams, SpooledCommandRunsTheCopy) {
    struct Case {
        const char* command;
        const char* path;
        const char* expected;
    };
    // Only the first word changes; leading blanks and all that follows it are kept. A quoted first
    // word is replaced together with its quotes. A quote within the path closes the string, adds
    // an escaped quote and opens it again, so "it's" becomes 'it'\''s'. In a script the word is
    // the first after the opening SCRIPT_ marker.
    const Case cases[] = {
        {"a.out x y", "/sp/a.out", "'/sp/a.out' x y"},
        {"  a.out;date", "/sp/a.out", "  '/sp/a.out';date"},
        {"'my job' -v", "/sp/my job", "'/sp/my job' -v"},
        {"\"b\" -v", "/sp/it's", "'/sp/it'\\''s' -v"},
        {"#!/bin/sh\nSCRIPT_\nrun.sh 1\nSCRIPT_\n", "/sp/run.sh",
         "#!/bin/sh\nSCRIPT_\n'/sp/run.sh' 1\nSCRIPT_\n"},
    };
    for (const Case& c : cases) {
        // The result is allocated and belongs to the caller.
        char* text = spooledCommand(c.command, c.path);
        ASSERT_NE(text, nullptr) << c.command;
        EXPECT_STREQ(text, c.expected) << c.command;
        free(text);
    }
    EXPECT_EQ(spooledCommand(nullptr, "/sp/x"), nullptr);
}
