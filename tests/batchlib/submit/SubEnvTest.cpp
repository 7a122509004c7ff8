// The -env option of a submission: which variables the job carries.
#include "batchlib/submit/subEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"

extern char** environ;

namespace {

// Copies the table into a sorted map, so that the tests can compare contents without depending on
// the hash order. A null value is shown as "<null>", because a string can't be built from a null
// pointer.
std::map<std::string, std::string> tableOf(hTable* table) {
    std::map<std::string, std::string> out;
    hWalk walk;
    for (hEnt* e = h_walkFirst_(table, &walk); e; e = h_walkNext_(&walk)) {
        out[e->keyname] = e->hData ? static_cast<char*>(e->hData) : "<null>";
    }
    return out;
}

size_t environCount() {
    size_t n = 0;
    for (char** at = environ; *at; ++at) {
        // Entries without "=" are not counted, as they name no variable with a value.
        n += strchr(*at, '=') != nullptr;
    }
    return n;
}

class SubEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("WK_KEPT", "old", 1);
        setenv("WK_CHANGED", "before", 1);
        setenv("VYQ_TSJOB", "y", 1);
        unsetenv("WK_NEW");
        unsetenv("WK_MISSING");
        // The snapshot comes after the settings above, so only what a test sets later counts as
        // changed.
        ASSERT_EQ(saveEntryEnvVars_(), 0);
    }
    void TearDown() override {
        releaseSubEnvTables_();
        // The names array lives on a test's stack, so the pointer must not outlive the test.
        setEsubDeltaEnvNames_(nullptr);
    }
    std::map<std::string, std::string> evaluate(const char* option) {
        vyqerrno = 0;
        EXPECT_EQ(processEnvVarRequest(option), 0) << option;
        return subEnvTable_() ? tableOf(subEnvTable_()) : std::map<std::string, std::string>{};
    }
};

}  // namespace

// Empty pieces are dropped, while quotes and leading blanks are kept, which makes three pieces out
// of "a,,'b,c', d,". Freeing the array is enough; the pieces aren't freed one by one.
TEST(SplitString, QuotesKeepTheSeparator) {
    char text[] = "a,,'b,c', d,";
    int count = -1;
    char** pieces = splitString(text, ',', &count);
    ASSERT_NE(pieces, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(pieces[0], "a");
    EXPECT_STREQ(pieces[1], "'b,c'");
    EXPECT_STREQ(pieces[2], " d");
    free(pieces);

    for (const char* bad : {"a,'b", ",,,", ""}) {
        std::string copy = bad;
        EXPECT_EQ(splitString(copy.data(), ',', &count), nullptr) << bad;
        // The count still holds 3 from the split above on the first pass, so this proves that a
        // failure writes 0.
        EXPECT_EQ(count, 0);
    }
}

TEST_F(SubEnv, BadOptionsFailWithTheSyntaxError) {
    for (const char* option : {"all, FOO", "none, FOO", "~FOO", "FOO=", "all=1", "none=x", "~FOO=1",
                               "all, none", "FOO='a", " , ", ""}) {
        vyqerrno = 0;
        EXPECT_EQ(processEnvVarRequest(option), -1) << option;
        EXPECT_EQ(vyqerrno, 679) << option;
    }
}

TEST_F(SubEnv, AllButOneVariable) {
    auto table = evaluate("all, ~HOME");
    EXPECT_EQ(table.count("HOME"), 0u);
    EXPECT_EQ(table["WK_KEPT"], "old");
    // Everything in the environment is carried except HOME, which lowers the total only if it was
    // set at all.
    EXPECT_EQ(table.size(), environCount() - (getenv("HOME") ? 1 : 0));
}

TEST_F(SubEnv, QuotedValueKeepsItsCommas) {
    auto table = evaluate("all, FOO='a,b'");
    EXPECT_EQ(table["FOO"], "a,b");
    EXPECT_EQ(getenv("FOO"), nullptr) << "the process environment is never changed";
}

// WK_KEPT is dropped because it equals its snapshot value, yet VYQ_TSJOB goes along although it is
// just as unchanged.
TEST_F(SubEnv, NoneKeepsOnlyWhatChangedAndWhatAlwaysGoes) {
    setenv("WK_NEW", "1", 1);
    setenv("WK_CHANGED", "after", 1);
    auto table = evaluate("none");
    EXPECT_EQ(table, (std::map<std::string, std::string>{
                         {"VYQ_TSJOB", "y"}, {"WK_CHANGED", "after"}, {"WK_NEW", "1"}}));
}

TEST_F(SubEnv, SetAndNamedVariables) {
    auto table = evaluate("FOO=bar, WK_KEPT");
    EXPECT_EQ(table["FOO"], "bar");
    EXPECT_EQ(table["WK_KEPT"], "old");
    EXPECT_EQ(table.count("PATH"), 0u);

    vyqerrno = 0;
    // One unset name fails the whole option, even though FOO=bar before it is valid.
    EXPECT_EQ(processEnvVarRequest("FOO=bar, WK_MISSING"), -1);
    EXPECT_EQ(vyqerrno, 679);
    EXPECT_EQ(subEnvTable_(), nullptr) << "a failed evaluation leaves no table to write";
}

// For a name listed here the value in the process environment wins: "mine" is ignored, and "~"
// can't remove the variable. The list ends with a null pointer.
TEST_F(SubEnv, EsubSettingBeatsTheOption) {
    char name[] = "WK_BYESUB";
    char* names[] = {name, nullptr};
    setEsubDeltaEnvNames_(names);
    setenv("WK_BYESUB", "esub", 1);
    EXPECT_EQ(evaluate("WK_BYESUB=mine")["WK_BYESUB"], "esub");
    EXPECT_EQ(evaluate("all, ~WK_BYESUB")["WK_BYESUB"], "esub");
}
