// Embedded submit options: the script is read by a child as the real user,
// its option lines cut into words and given to the option parser, which
// changes only what the command line left unset.
#include "batchlib/submit/optFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/exceptionTable.h"
#include "batchlib/xdr/jobSubReq.h"
#include "support/TempDir.h"

namespace {

struct FreshRequest {
    jobSubReq req{};
    FreshRequest() {
        for (int& limit : req.rLimits) {
            limit = -1;
        }
    }
};

std::vector<std::string> lastArgv() {
    int argc = 0;
    char** argv = optFileArgv_(&argc);
    std::vector<std::string> words;
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    return words;
}

class OptFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(initExceptionTable_(), 0); }
    jobSubReq* parse(const std::string& content, FreshRequest& r) {
        std::string path = m_dir.write("job.sh", content);
        m_err[0] = '\0';
        return parseOptFile_(path.c_str(), &r.req, m_err, sizeof m_err);
    }
    TempDir m_dir;
    char m_err[512] = "";
};

}  // namespace

TEST_F(OptFileTest, OptionLinesAnywhereInTheScriptAreTakenOthersSkipped) {
    FreshRequest r;
    const std::string script =
        "#!/bin/sh\n"
        "#VQSUB -q night\n"
        "# plain comment naming VQSUB\n"
        "#VQSUB without a dash\n"
        "#VQSUBX -m nohost\n"
        "echo hello\n"
        "  # VQSUB -J x # note -m hostb\n";
    ASSERT_EQ(parse(script, r), &r.req) << m_err;
    EXPECT_EQ(lastArgv(), (std::vector<std::string>{"vqsub", "-q", "night", "-J", "x"}));
    EXPECT_STREQ(r.req.queue, "night");
    EXPECT_STREQ(r.req.jobName, "x");
    EXPECT_EQ(r.req.options, VYQ_SUB_QUEUE | VYQ_SUB_JOB_NAME);
    EXPECT_EQ(r.req.askedHosts, nullptr) << "neither the trailing comment nor -m of VQSUBX";
}

TEST_F(OptFileTest, QuotedValuesStayOneArgument) {
    struct Row {
        const char* line;
        const char* name;
    } rows[] = {
        {"#VQSUB -J \"a b\" -q night\n", "a b"},
        {"#VQSUB -J 'it is' -q night\n", "it is"},
        {"#VQSUB -J \"don't\" -q night\n", "don't"},
        // A later line without a blank after VQSUB is not glued to the one before.
        {"#VQSUB -q night\n#VQSUB-J glued\n", "glued"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        FreshRequest r;
        ASSERT_EQ(parse(row.line, r), &r.req) << m_err;
        EXPECT_STREQ(r.req.jobName, row.name);
        EXPECT_STREQ(r.req.queue, "night");
        EXPECT_EQ(lastArgv().size(), 5u);
    }
}

// -oo and -eo name their files: the option text never loses them.
TEST_F(OptFileTest, OverwritingOutputAndErrorFilesKeepTheirNames) {
    FreshRequest r;
    ASSERT_EQ(parse("#VQSUB -oo out.txt -eo err.txt\n", r), &r.req) << m_err;
    EXPECT_STREQ(r.req.outFile, "out.txt");
    EXPECT_STREQ(r.req.errFile, "err.txt");
    EXPECT_TRUE(r.req.options2 & VYQ_SUB2_OVERWRITE_OUT_FILE);
    EXPECT_TRUE(r.req.options2 & VYQ_SUB2_OVERWRITE_ERR_FILE);
}

TEST_F(OptFileTest, AFileWithoutOptionLinesLeavesTheRequestAlone) {
    FreshRequest r;
    r.req.options = VYQ_SUB_QUEUE;
    r.req.queue = const_cast<char*>("day");
    ASSERT_EQ(parse("#!/bin/sh\n# VQSUB is mentioned\necho #VQSUB -q x\n", r), &r.req);
    EXPECT_EQ(r.req.options, VYQ_SUB_QUEUE);
    EXPECT_STREQ(r.req.queue, "day");
    EXPECT_EQ(r.req.jobName, nullptr);
    EXPECT_EQ(r.req.options2 | r.req.options3 | r.req.options4, 0u);
}

TEST_F(OptFileTest, CommandLineOptionsWin) {
    FreshRequest r;
    static char day[] = "day";
    r.req.options = VYQ_SUB_QUEUE;
    r.req.queue = day;
    ASSERT_EQ(parse("#VQSUB -q night -J fromfile\n", r), &r.req) << m_err;
    EXPECT_EQ(r.req.queue, day);
    EXPECT_STREQ(r.req.jobName, "fromfile");
    EXPECT_EQ(r.req.options, VYQ_SUB_QUEUE | VYQ_SUB_JOB_NAME);
}

TEST_F(OptFileTest, ABadOptionInTheFileFailsWithTheParsersMessage) {
    FreshRequest r;
    EXPECT_EQ(parse("#VQSUB -n notanumber\n", r), nullptr);
    EXPECT_NE(std::string(m_err), "");
}

TEST_F(OptFileTest, AMissingFileFailsNamingIt) {
    FreshRequest r;
    std::string path = m_dir.file("absent.sh");
    EXPECT_EQ(parseOptFile_(path.c_str(), &r.req, m_err, sizeof m_err), nullptr);
    EXPECT_EQ(std::string(m_err), "parseOptFile_: access(" + path + ") failed.");
}

// The collected text is refused whole when it would pass its limit: no
// option after the cut is lost in silence, and none before it is taken.
TEST_F(OptFileTest, OptionTextOverTheLimitIsRefusedNotCut) {
    auto script = [](size_t total) {
        std::string text = "#VQSUB -q night\n";
        size_t collected = std::string("#VQSUB -q night").size();
        while (collected < total) {
            size_t room = total - collected;
            // Each later line adds " -J " and its name.
            size_t name = room > 4 + 200 ? 200 : room - 4;
            if (room < 5) {
                // Too short for a line of its own: widen the first name.
                text.insert(std::string("#VQSUB -q night").size(), std::string(room, ' '));
                collected += room;
                break;
            }
            text += "#VQSUB -J " + std::string(name, 'n') + "\n";
            collected += 4 + name;
        }
        return text;
    };
    FreshRequest atLimit;
    ASSERT_EQ(parse(script(OPT_FILE_TEXT_MAX), atLimit), &atLimit.req) << m_err;
    EXPECT_STREQ(atLimit.req.queue, "night");

    FreshRequest over;
    EXPECT_EQ(parse(script(OPT_FILE_TEXT_MAX + 1), over), nullptr);
    EXPECT_NE(std::string(m_err).find("longer than 2047 characters"), std::string::npos) << m_err;
    EXPECT_EQ(over.req.options, 0u);
    EXPECT_EQ(over.req.queue, nullptr);
}

// A set-user-id submit command: the real user is another one than the
// effective. The child reads as the real user, who may not read the file.
TEST_F(OptFileTest, AFileTheRealUserCannotReadGivesNull) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a set-user-id command";
    }
    std::string path = m_dir.write("private.sh", "#VQSUB -q night\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string open = m_dir.write("open.sh", "#VQSUB -q night\n");
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
    ASSERT_EQ(setresgid(65534, 0, 0), 0);
    ASSERT_EQ(setresuid(65534, 0, 0), 0);
    FreshRequest r;
    jobSubReq* denied = parseOptFile_(path.c_str(), &r.req, m_err, sizeof m_err);
    FreshRequest r2;
    jobSubReq* allowed = parseOptFile_(open.c_str(), &r2.req, m_err, sizeof m_err);
    ASSERT_EQ(setresuid(0, 0, 0), 0);
    ASSERT_EQ(setresgid(0, 0, 0), 0);
    EXPECT_EQ(denied, nullptr);
    EXPECT_EQ(r.req.queue, nullptr);
    EXPECT_EQ(allowed, &r2.req) << "the same user reads a file open to all";
    EXPECT_STREQ(r2.req.queue, "night");
}
