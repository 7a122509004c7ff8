// The job information file: its exact layout, what never goes into it, the
// quoting that keeps every value a value, and the esub's change list.
#include "batchlib/submit/jobInfoFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "EsubFixture.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/submit/subEnv.h"
#include "batchlib/submit/userContext.h"
#include "support/TempDir.h"

namespace {

const char kTail[] = "$VYQ_TRAPSIGS\n$VYQ_RCP1\n$VYQ_RCP2\n$VYQ_RCP3\n# VYQATCH: User input\n";

struct JobFile {
    lenData jf{0, nullptr};
    ~JobFile() { free(jf.data); }
    std::string text() const { return jf.data ? std::string(jf.data) : ""; }
    std::string whole() const { return std::string(jf.data, static_cast<size_t>(jf.len)); }
};

int create(const char* command, JobFile* out, unsigned options = 0, const char* env = nullptr) {
    jobSubReq req{};
    req.command = const_cast<char*>(command);
    req.options = options;
    req.env = const_cast<char*>(env);
    return createJobInfoFile(&req, &out->jf);
}

class JobInfoFile : public ::testing::Test {
  protected:
    void SetUp() override {
        resetUserContext_();
        clearenv();
    }
    void TearDown() override {
        resetUserContext_();
        releaseSubEnvTables_();
    }
};

}  // namespace

TEST_F(JobInfoFile, PlainJobLayout) {
    JobFile f;
    ASSERT_EQ(create("sleep 10", &f), 0);
    std::string expected = std::string("#! /bin/sh\n\n") +
                           "VYR_VERSION='34'; export VYR_VERSION\n" + kTail +
                           "sleep 10\nExitStat=$?\nwait\n# VYQATCH: End user input\ntrue\n"
                           "exit `expr $? \"|\" $ExitStat`\n# VYQATCH: edata\n0\n";
    EXPECT_EQ(f.text(), expected);
    EXPECT_EQ(f.jf.len, static_cast<int>(expected.size()) + 1) << "one terminator, no edata";
}

TEST_F(JobInfoFile, EdataTravelsBehindTheTerminator) {
    lenData* edata = submitEdata_();
    edata->data = static_cast<char*>(malloc(4));
    memcpy(edata->data, "E\0D!", 4);
    edata->len = 4;
    JobFile f;
    ASSERT_EQ(create("true", &f), 0);
    EXPECT_NE(f.text().find("# VYQATCH: edata\n4\n"), std::string::npos);
    EXPECT_EQ(f.whole(), f.text() + std::string("\0E\0D!", 5));
}

TEST_F(JobInfoFile, EntriesThatNeverGo) {
    for (const char* name : {"HOME", "PWD", "USER", "VYQ_SUB_ANY", "VYQ_JOBID", "TERM"}) {
        setenv(name, "x", 1);
    }
    setenv("KEPT", "yes", 1);
    JobFile plain;
    ASSERT_EQ(create("true", &plain), 0);
    EXPECT_NE(plain.text().find("KEPT='yes'; export KEPT\n"), std::string::npos);
    for (const char* name : {"HOME=", "PWD=", "USER=", "VYQ_SUB_ANY", "VYQ_JOBID=", "TERM="}) {
        EXPECT_EQ(plain.text().find(std::string("\n") + name), std::string::npos) << name;
    }
    JobFile interactive;
    ASSERT_EQ(create("true", &interactive, VYQ_SUB_INTERACTIVE), 0);
    EXPECT_NE(interactive.text().find("\nTERM='x'; export TERM\n"), std::string::npos);
}

TEST_F(JobInfoFile, LargeEnvironmentIsWhole) {
    std::string big(8192, 'v');
    setenv("BIG", big.c_str(), 1);
    for (int i = 0; i < 40; ++i) {
        setenv(("V" + std::to_string(i)).c_str(), std::string(100, 'a' + i % 26).c_str(), 1);
    }
    JobFile f;
    ASSERT_EQ(create("true", &f), 0);
    EXPECT_NE(f.text().find("BIG='" + big + "'; export BIG\n"), std::string::npos);
    for (int i = 0; i < 40; ++i) {
        std::string name = "V" + std::to_string(i);
        EXPECT_NE(f.text().find(name + "='" + std::string(100, 'a' + i % 26) + "'; export " + name +
                                "\n"),
                  std::string::npos);
    }
}

// The script run by the shell gives back every value as it was set, however
// it is quoted, and a name that is no shell name never reaches the script.
TEST_F(JobInfoFile, ValuesStayValuesWhenTheScriptRuns) {
    TempDir dir;
    std::string planted = dir.file("planted");
    const char* values[] = {"it's", "a'; touch ", "'", "''", "$(id) `id` \"q\" \\ \n line"};
    std::string tricky = std::string(values[1]) + planted + "; '";
    setenv("Q1", values[0], 1);
    setenv("Q2", tricky.c_str(), 1);
    setenv("Q3", values[2], 1);
    setenv("Q4", values[3], 1);
    setenv("Q5", values[4], 1);
    setenv("BAD-NAME", "x", 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    std::string out = dir.file("out");
    std::string command =
        "for v in \"$Q1\" \"$Q2\" \"$Q3\" \"$Q4\" \"$Q5\"; do printf '%s|' \"$v\"; "
        "done > " +
        out;
    JobFile f;
    ASSERT_EQ(create(command.c_str(), &f), 0);
    EXPECT_EQ(f.text().find("BAD-NAME"), std::string::npos);
    std::string script = dir.write("job", f.text());
    ASSERT_EQ(system(("/bin/sh " + script + " > /dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(readFile(out), std::string(values[0]) + "|" + tricky + "|" + values[2] + "|" +
                                 values[3] + "|" + values[4] + "|");
    EXPECT_NE(access(planted.c_str(), F_OK), 0) << "a value ran as a command";
}

TEST_F(JobInfoFile, EnvOptionWritesTheSubmissionTable) {
    setenv("WK_A", "1", 1);
    setenv("WK_B", "2", 1);
    ASSERT_EQ(processEnvVarRequest("all, ~WK_A, WK_C=3"), 0);
    JobFile f;
    ASSERT_EQ(create("true", &f, 0, "all, ~WK_A, WK_C=3"), 0);
    EXPECT_EQ(f.text().find("WK_A="), std::string::npos);
    EXPECT_NE(f.text().find("WK_B='2'; export WK_B\n"), std::string::npos);
    EXPECT_NE(f.text().find("WK_C='3'; export WK_C\n"), std::string::npos);
}

TEST(EsubDeltaEnv, NamesTheEsubChangedAreListed) {
    EsubSite site;
    site.program("esub",
                 "printf 'FOO=1\\n# note\\nBAR_2 = \"x\"\\n!bad\\nBAZ@h\\n' > "
                 "\"$VYQ_SUB_MODIFY_ENVFILE\"");
    makeCleanToRunEsub();
    jobSubReq req{};
    esubOutput out{0, nullptr};
    ASSERT_EQ(runBatchEsub(&out, &req, 0), 0);
    free(out.data);
    ASSERT_EQ(readEsubDeltaEnvNames(), 0);
    char** names = esubDeltaEnvNames_();
    ASSERT_NE(names, nullptr);
    std::string all;
    for (char** at = names; *at; ++at) {
        all += std::string(*at) + " ";
    }
    EXPECT_EQ(all, "FOO BAR_2 BAZ ");

    // The caller's own list goes out of the environment with it.
    setenv("GONE", "1", 1);
    char** list = static_cast<char**>(calloc(2, sizeof(char*)));
    list[0] = strdup("GONE");
    releaseEsubDeltaEnv(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(getenv("GONE"), nullptr);
    EXPECT_EQ(esubDeltaEnvNames_(), nullptr);

    removeEsubRunFiles();
    ASSERT_EQ(readEsubDeltaEnvNames(), 0) << "no answer file is an empty list";
    EXPECT_EQ(esubDeltaEnvNames_()[0], nullptr);
    releaseEsubDeltaEnv(nullptr);
}
