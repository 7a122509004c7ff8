// ENV_VARS of application profiles.
#include "batchlib/conf/envVars.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/support/LibLog.h"

namespace {

// Copies of what one call left, so the rows can compare plain strings after the C texts are freed.
struct Checked {
    int result;
    std::string out;    // "<none>" without an out text
    std::string value;  // the caller's text afterwards
};

Checked check(const std::string& value) {
    // checkEnvVars edits the text it is given, so it gets a writable copy and never the literal of
    // a row.
    std::string buffer = value;
    char* out = nullptr;
    vyqerrno = 0;
    int result = checkEnvVars(&buffer[0], "app1", &out);
    // Going through c_str cuts the text at its first null character; the string object itself
    // would keep its old length after the call shortened the value.
    Checked c{result, out != nullptr ? out : "<none>", buffer.c_str()};
    free(out);
    return c;
}

TEST(EnvVars, ValuesKeptDroppedAndRefused) {
    LibLog log;
    struct Row {
        const char* value;
        int result;
        const char* out;
        int error;  // vyqerrno afterwards
    };
    // A reserved name costs only its own pair: the result stays 0, the other pairs are kept and
    // just vyqerrno tells of it. A malformed pair refuses everything, even good pairs before it,
    // as with B='2' ahead of A ='1'.
    const Row rows[] = {
        {"", 0, "<none>", 0},
        {"\"A='1'\"", 0, "\"A='1'\"", 0},
        {"\" A='1' ,B='x y'\"", 0, "\"A='1',B='x y'\"", 0},
        // Leading and doubled commas are skipped.
        {"\",,A='1',,B='2',\"", 0, "\"A='1',B='2'\"", 0},
        // Reserved names, any case, whole names only.
        {"\"home='/x',A='1',Vyq_JobId='3',VYQ_SUB_X='4'\"", 0, "\"A='1',VYQ_SUB_X='4'\"", 98},
        {"\"HOME='/x'\"", 0, "<none>", 98},
        // A blank on either side of "=" refuses the whole value.
        {"\"A= '1',B='2'\"", -1, "<none>", 98},
        {"\"B='2',A ='1'\"", -1, "<none>", 98},
        {"\"A='''\"", -1, "<none>", 98},
        {"\"A='1\"", -1, "<none>", 98},
        {"\"A'\"", -1, "<none>", 98},
        {"\"='1'\"", -1, "<none>", 98},
        {"A='1'", -1, "<none>", 98},
        {"\"A='1'\"B='2'\"", -1, "<none>", 98},
    };
    for (const Row& row : rows) {
        Checked c = check(row.value);
        EXPECT_EQ(c.result, row.result) << row.value;
        EXPECT_EQ(c.out, row.out) << row.value;
        EXPECT_EQ(vyqerrno, row.error) << row.value;
    }
    // Two come from the row with home and Vyq_JobId and one from HOME. VYQ_SUB_X is not reserved
    // and adds none.
    EXPECT_EQ(log.count("Ignoring VYR internal/local specific environment variable"), 3);
    EXPECT_TRUE(log.has("Ignoring VYR internal/local specific environment variable home='/x'"));
    EXPECT_TRUE(log.has("<A= '1'> in the <app1> must have no space around ="));
    EXPECT_TRUE(log.has("<A ='1'> in the <app1> must have no space around ="));
    EXPECT_TRUE(log.has("<A='''> in the <app1> contains too many '."));
    EXPECT_TRUE(log.has("<A'> in the <app1> did not contain ="));
    EXPECT_TRUE(log.has("<='1'> in the <app1> did not contain a name"));
    EXPECT_TRUE(log.has("is not defined inside \"\". Parameter ENV_VARS ignored."));
    EXPECT_TRUE(log.has("contains too many \". Parameter ENV_VARS ignored."));
}

TEST(EnvVars, OnlyBlanksInsideTheQuotesIsEmpty) {
    LibLog log;
    Checked c = check("\"   \"");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, "<none>");
    // The blanks are removed in the caller's own text, leaving the bare quotes. Unlike the empty
    // value above, this one is warned about, yet it is no failure.
    EXPECT_EQ(c.value, "\"\"");
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("The value for ENV_VARS is empty in the application profile <app1>. "
                "Parameter ENV_VARS ignored."));
    EXPECT_EQ(checkEnvPair(nullptr, "app1"), 0);
    EXPECT_EQ(checkEnvPair("  ", "app1"), 0);
    // A reserved name has its own code, apart from the 0 for nothing to check.
    EXPECT_EQ(checkEnvPair("PWD='x'", "app1"), -2);
}

}  // namespace
