/*
 * Checks how a user's mapping file becomes the account text of a submission. Single lines go
 * through parse, which turns the parser's allocated results into strings and frees them, so the
 * table compares plain values. Whole files go through mapOf, which writes a temporary file, sets
 * its mode and tells a refused file (null) from one that maps to the empty text. The remaining
 * tests cover the owner check, which needs root to hand the file over, and a user for whom there
 * is nothing to read.
 */
#include "batchlib/submit/acctMap.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

struct Parsed {
    int rc;
    std::string host, user, direction;
};

Parsed parse(const char* line) {
    char *host, *user, *direction;
    Parsed out{parseAcctMapLine(line, &host, &user, &direction), "", "", ""};
    // The three pointers start uninitialised, so they are read and freed only after a result of 0.
    if (out.rc == 0) {
        out.host = host;
        out.user = user;
        // A line without a third word gives a null direction; "-" keeps that apart from the empty
        // default of the table.
        out.direction = direction ? direction : "-";
        free(host);
        free(user);
        free(direction);
    }
    return out;
}

// The mapping of a file of the content and mode, owned by the caller.
std::string mapOf(const TempDir& dir, const std::string& content, mode_t mode, bool* none,
                  int* error) {
    std::string path = dir.write(".vyrhosts", content);
    // chmod sets the exact mode, which the umask could have narrowed at creation.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    char* map = acctMapRead_(error, path.c_str(), getuid());
    *none = map == nullptr;
    // Null and the empty text look the same from here on, so callers need the none flag to tell
    // them apart.
    std::string text = map ? map : "";
    free(map);
    return text;
}

}  // namespace

TEST(AcctMap, LinesParseAsHostUserAndDirection) {
    struct Case {
        const char* line;
        int rc;
        const char* host = "";
        const char* user = "";
        const char* direction = "";
    } cases[] = {
        {"hostA userB", 0, "hostA", "userB", "-"},
        {"  hostA\tuserB  send ", 0, "hostA", "userB", "send"},
        {"hostA userB recv", 0, "hostA", "userB", "recv"},
        {"hostA \" first last \" send", 0, "hostA", "first last", "send"},
        {"cl1 \"a b\"", 0, "cl1", "a b", "-"},
        {"ho\"st userB", -1},      // quote in the host word
        {"hostA userB both", -1},  // unknown direction
        {"hostA userB send extra", -1},
        {"hostA", -1},              // no user part
        {"hostA \"  \"", -1},       // empty quoted user
        {"hostA \"a b\"send", -1},  // closing quote not followed by a blank
        {"hostA \"a b", -1},        // no closing quote
        {"hostA us\"er", -1},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.line);
        EXPECT_EQ(p.rc, c.rc) << c.line;
        if (c.rc == 0 && p.rc == 0) {
            EXPECT_EQ(p.host, c.host) << c.line;
            EXPECT_EQ(p.user, c.user) << c.line;
            EXPECT_EQ(p.direction, c.direction) << c.line;
        }
    }
}

TEST(AcctMap, SendingPairsAreTakenInFileOrder) {
    TempDir dir;
    bool none = false;
    int error = 0;
    std::string text = mapOf(dir,
                             "# mapping\n"
                             "hostA userB\n"
                             "hostA userB recv\n"
                             "\n"
                             "hostC userD send\n"
                             "hostE +\n"
                             "bad\"host x\n"
                             "hostF \"two names\"\n"
                             "cl2 " +
                                 std::string(70, 'u') + "\n",
                             0600, &none, &error);
    EXPECT_FALSE(none);
    EXPECT_EQ(error, 0);
    // The recv line, "hostE +" and the line with a stray quote leave no pair. The blank inside
    // "two names" becomes a comma, since blanks separate the words of the result, and the user of
    // 70 letters is cut to 59.
    EXPECT_EQ(text, "hostA userB hostC userD hostF two,names cl2 " + std::string(59, 'u') + " ");

    EXPECT_EQ(mapOf(dir, "", 0600, &none, &error), "");
    EXPECT_FALSE(none) << "an empty file maps to the empty text";
}

TEST(AcctMap, FileOthersMayReadIsRefused) {
    TempDir dir;
    bool none = false;
    int error = 0;
    // 0640 opens the file to the group alone and 0602 gives others write but not read permission;
    // either is enough for a refusal.
    for (mode_t mode : {0644, 0640, 0602}) {
        mapOf(dir, "hostA userB\n", mode, &none, &error);
        EXPECT_TRUE(none) << std::oct << mode;
    }
    EXPECT_EQ(error, 0) << "a refused file is no error for the submission";
    EXPECT_EQ(mapOf(dir, "hostA userB\n", 0600, &none, &error), "hostA userB ");
    EXPECT_FALSE(none);

    char* missing = acctMapRead_(&error, dir.file("absent").c_str(), getuid());
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error, 0);
}

TEST(AcctMap, FileOfAnotherUserIsRefused) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to give the file away";
    }
    TempDir dir;
    std::string path = dir.write(".vyrhosts", "hostA userB\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // A group of -1 leaves the file's group as it is.
    ASSERT_EQ(chown(path.c_str(), getpwnam("wkuser")->pw_uid, static_cast<gid_t>(-1)), 0);
    int error = 0;
    char* mine = acctMapRead_(&error, path.c_str(), getpwnam("wkuser")->pw_uid);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine, "hostA userB ");
    free(mine);
    // Root can open this file, so the refusal comes from comparing the owner with the uid passed
    // in.
    EXPECT_EQ(acctMapRead_(&error, path.c_str(), getpwnam("wkadmin")->pw_uid), nullptr);
}

TEST(AcctMap, UserWithoutAFileMapsNothing) {
    int error = 0;
    EXPECT_EQ(acctMapGet(&error, "no-such-user-here"), nullptr);
    EXPECT_EQ(error, 0);
}
