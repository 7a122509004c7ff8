// The frame of the -ext option's check: the length, the configuration
// switch, brackets and quotes, the section extraction and the options a job
// script embeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batchlib/submit/extSched.h"
#include "batchlib/support/BatchConf.h"

namespace {

// The check of a text, with the reason of a refusal.
std::string checked(std::string text) {
    return extSyntaxChk(&text[0]) ? "ok:" + std::string(text.c_str()) : extSyntaxErrMsg();
}

std::string section(const char* text, const char* name) {
    const char* found = getExtSchedOptions(text, name);
    return found != nullptr ? found : "<null>";
}

// A job script's options as an argument vector the test owns.
class Script {
  public:
    explicit Script(std::vector<std::string> words) : m_words(std::move(words)) {
        for (std::string& word : m_words) {
            m_argv.push_back(&word[0]);
        }
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_words.size());
    }
    int* argc() { return &m_argc; }
    char** argv() { return m_argv.data(); }
    std::vector<std::string> left() const {
        std::vector<std::string> out;
        for (int i = 0; i < m_argc; ++i) {
            out.push_back(m_argv[i]);
        }
        EXPECT_EQ(m_argv[m_argc], nullptr);
        return out;
    }

  private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

}  // namespace

TEST(ExtSched, TheLengthTheSwitchAndTheBrackets) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=Y\n");
    EXPECT_EQ(checked(std::string(10240, 'a')), "ok:" + std::string(10240, 'a'));
    EXPECT_EQ(checked(std::string(10241, 'a')), "extSyntaxChk: extsched option is too long.");
    EXPECT_EQ(checked("SLURM[nodes=2]]"),
              "chkBrackets: \"[\" and \"]\" are not properly matched in \"SLURM[nodes=2]]\".");
    EXPECT_EQ(checked("]SLURM[nodes=2]"),
              "chkBrackets: \"[\" and \"]\" are not properly matched in \"]SLURM[nodes=2]\".");
    // A text with no section and no known keyword passes; an accepted text
    // leaves no reason behind.
    EXPECT_EQ(checked("anything; at=all"), "ok:anything; at=all");
    EXPECT_STREQ(extSyntaxErrMsg(), "");
}

TEST(ExtSched, AQuotedTextIsJudgedWithoutItsQuotes) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=yes\n");
    EXPECT_EQ(checked("\"SLURM[nodes=1]\""), "ok:SLURM[nodes=1]");
    EXPECT_EQ(checked("  \"SLURM[nodes=1]\"  "), "ok:SLURM[nodes=1]");
    // A closing quote with more after it stays.
    EXPECT_EQ(checked("\"SLURM[nodes=1]\" x"), "ok:SLURM[nodes=1]\" x");
    EXPECT_EQ(checked("x \"a\""), "ok:x \"a\"");
}

TEST(ExtSched, TheCheckRunsOnlyWhenTheConfigurationEnablesIt) {
    for (const char* value : {"true", "n", ""}) {
        BatchConf conf(std::string("VYR_ENABLE_EXTSCHEDULER=") + value + "\n");
        EXPECT_EQ(checked("SLURM[nodes=1]"),
                  "     extSyntaxChk: VYR_ENABLE_EXTSCHEDULER not enabled in vyr.conf.")
            << value;
    }
    BatchConf unset("");
    EXPECT_EQ(checked("SLURM[nodes=1]"),
              "     extSyntaxChk: VYR_ENABLE_EXTSCHEDULER not enabled in vyr.conf.");
}

TEST(ExtSched, ASectionIsFoundWhereASectionMayStart) {
    EXPECT_EQ(section("x; SLURM[a=1]", "SLURM"), "a=1");
    EXPECT_EQ(section("SLURM[a=1;b=2]; RMS[c]", "SLURM"), "a=1;b=2");
    EXPECT_EQ(section("SLURM[a=1]; RMS[c]", "RMS"), "c");
    EXPECT_EQ(section("  SLURM[]", "SLURM"), "");
    EXPECT_EQ(section("xSLURM[a=1]", "SLURM"), "<null>");
    EXPECT_EQ(section("x SLURM[a=1]", "SLURM"), "<null>");
    EXPECT_EQ(section("SLURM[a=1", "SLURM"), "<null>");
    EXPECT_EQ(section("slurm[a=1]", "SLURM"), "<null>");
    EXPECT_EQ(section("RMS[a]", "SLURM"), "<null>");
    EXPECT_EQ(section(nullptr, "SLURM"), "<null>");
    EXPECT_EQ(section("SLURM[a]", ""), "<null>");
    // A section the 511-character buffer cannot hold is refused, not cut.
    std::string longest = "SLURM[" + std::string(511, 'a') + "]";
    EXPECT_EQ(section(longest.c_str(), "SLURM"), std::string(511, 'a'));
    std::string tooLong = "SLURM[" + std::string(512, 'a') + "]";
    EXPECT_EQ(section(tooLong.c_str(), "SLURM"), "<null>");
}

TEST(ExtSched, AScriptsOptionIsTakenOutOfTheVector) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=y\n");
    Script script({"vqsub", "-n", "2", "-ext", "\"SLURM[nodes=1]\"", "-q", "short", "job.sh"});
    char* value = nullptr;
    ASSERT_EQ(extOptHandle(script.argc(), script.argv(), &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "SLURM[nodes=1]");
    EXPECT_EQ(script.left(),
              (std::vector<std::string>{"vqsub", "-n", "2", "-q", "short", "job.sh"}));
}

TEST(ExtSched, AnAttachedValueIsTakenToo) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=y\n");
    Script script({"vqsub", "-extschedRMS[ptile=2]", "job.sh"});
    char* value = nullptr;
    ASSERT_EQ(extOptHandle(script.argc(), script.argv(), &value), 0);
    EXPECT_STREQ(value, "RMS[ptile=2]");
    EXPECT_EQ(script.left(), (std::vector<std::string>{"vqsub", "job.sh"}));
}

TEST(ExtSched, AScriptOptionUsedTwiceStopsTheSubmission) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=y\n");
    Script script({"vqsub", "-ext", "SLURM[nodes=1]", "-extsched", "RMS[b]", "job.sh"});
    char* value = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(extOptHandle(script.argc(), script.argv(), &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ". The -extsched/-ext option was used more than once. Job not submitted.\n");
}

TEST(ExtSched, AMissingOrRefusedScriptValueStopsTheSubmission) {
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=y\n");
    char* value = nullptr;
    Script missing({"vqsub", "-ext", "-q", "job.sh"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(extOptHandle(missing.argc(), missing.argv(), &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ". -extsched/-ext: Missing external scheduling definition. Job not submitted..\n");

    Script refused({"vqsub", "-ext", "SLURM[nodes=1]]", "job.sh"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(extOptHandle(refused.argc(), refused.argv(), &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "chkBrackets: \"[\" and \"]\" are not properly matched in \"SLURM[nodes=1]]\".\n"
              "Extsched option syntax error");
    EXPECT_EQ(value, nullptr);
}

TEST(ExtSched, TheCommandLinesValueWins) {
    Script script({"vqsub", "-ext", "SLURM[nodes=1]", "job.sh"});
    char given[] = "RMS[b]";
    char* value = given;
    testing::internal::CaptureStderr();
    EXPECT_EQ(extOptHandle(script.argc(), script.argv(), &value), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"-extsched\" options are defined both in command line and script file. "
              "\"-extsched\" options in the script file will be ignored.\n");
    EXPECT_EQ(value, given);
    EXPECT_EQ(script.left(),
              (std::vector<std::string>{"vqsub", "-ext", "SLURM[nodes=1]", "job.sh"}));
}
