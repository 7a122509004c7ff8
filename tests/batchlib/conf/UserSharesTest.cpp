/*
 * Checks how a fair-share value such as "[u1, 10] [g1@, 5]" becomes name and number pairs, and how
 * the messages about it are gathered. Each parsing test builds a Fixture, which fills the global
 * user group table, then calls parse, which hands the value to vyq_parseShares and copies the
 * result into a vector. Problems are looked for in the captured log, in a message buffer or in
 * vyqerrno, depending on the options. The group table and defaultShareAcct are globals, so a
 * Fixture must be alive during a parse and must empty the table afterwards. The last test
 * exercises appendConfMsg alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AccountDb.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/conf/userShares.h"
#include "batchlib/support/LibLog.h"

namespace {

using Shares = std::vector<std::pair<std::string, int>>;

// The users u1 to u3, the user group g1 = u1 u2 and the operating-system
// groups of the account database.
struct Fixture {
    Fixture() {
        // The accounts member is built before this body runs and destroyed after the destructor
        // body, so the account database is there for the whole life of the table entries.
        groupConfEnt* g1 = addGroup(usergroups, "g1", &numofugroups, 0);
        g1->memberList = strdup("u1 u2");
        // Reset here so that a test which later finds 1 knows that its own parse set it.
        defaultShareAcct = 0;
    }
    // The count is read at teardown, so groups that a parse added are released with g1. A record
    // takes two steps, its contents and then the record itself; the count goes back to zero so
    // that the next Fixture starts from an empty table.
    ~Fixture() {
        for (int i = 0; i < numofugroups; ++i) {
            freeGroupRecord(usergroups[i]);
            free(usergroups[i]);
        }
        numofugroups = 0;
    }
    AccountDb accounts;
};

// The entries parsed, or the result code alone when it is not positive.
Shares parse(const char* value, int options, int* result, char* buffer = nullptr) {
    // Both start as null so that the frees below do nothing when a refused value hands back no
    // arrays.
    char** names = nullptr;
    int* shares = nullptr;
    int line = 4;
    *result =
        vyq_parseShares(value, "users.conf", &line, &names, &shares, " UserGroup", buffer, options);
    Shares out;
    for (int i = 0; i < *result; ++i) {
        out.emplace_back(names[i], shares[i]);
        free(names[i]);
    }
    free(names);
    free(shares);
    return out;
}

TEST(UserShares, ValuesGiveTheirEntriesAndMessages) {
    // Order matters when a group is expanded. With 0x2, "[u2, 7] [g1@, 5]" gives u2 its own 7 and
    // the group adds just u1, two entries; "[g1@, 5] [u2, 7]" adds u1 and u2 with 5 first and then
    // u2 with 7, three entries. Without 0x2, g1@ stays one entry under its written name. A lone
    // others entry is dropped with option 1 but kept with 0x80.
    struct Case {
        const char* value;
        int options;
        int result;
        Shares entries;
        const char* logged;  // null: nothing at all
    } cases[] = {
        {"[u1, 10] [u1, 20]",
         1,
         1,
         {{"u1", 10}},
         "File users.conf at line 4: User name <u1> cannot be specified more than once; ignoring "
         "line."},
        {"[default, 1] [others, 2]",
         1,
         1,
         {{"default", 1}},
         "File users.conf UserGroup at line 4: <others> or <default> is multiply defined; "
         "ignoring <others>"},
        {"[others, 5]",
         1,
         0,
         {},
         "Bad share definition as a singleton [others, 5] results, ignored"},
        {"[others, 5]", 0x80, 1, {{"others", 5}}, nullptr},
        {"[u1 10]",
         1,
         0,
         {},
         "Bad share definition <[u1 10]> - expecting ',' but got none; ignored"},
        {"[u1 11] [u2, 3]", 1, 1, {{"u2", 3}}, "<[u1 11]> - expecting ',' but got none"},
        {"[u2, 7] [g1@, 5]", 0x2, 2, {{"u2", 7}, {"u1", 5}}, nullptr},
        {"[g1@, 5] [u2, 7]", 0x2, 3, {{"u1", 5}, {"u2", 5}, {"u2", 7}}, nullptr},
        {"[g1@, 5]", 1, 1, {{"g1@", 5}}, nullptr},
        {"[u1, 0]",
         1,
         0,
         {},
         "Share value <0> is not a positive integer between 1 and 2147483646; ignored"},
        {"[u1, 2147483647]", 1, 0, {}, "Share value <2147483647> is not a positive integer"},
        {"[u1, 2147483646]", 1, 1, {{"u1", 2147483646}}, nullptr},
        {"[u1, 1x]", 1, 0, {}, "Share value <1x> is not a positive integer"},
        {"[u1, 3] [u9, 2]",
         1,
         2,
         {{"u1", 3}, {"u9", 2}},
         "Unknown name <u9> in [user, share]; May be a Windows user or of another domain."},
        {"[u9, 2]", 0x800, 1, {{"u9", 2}}, nullptr},
        {"[u9@, 2]", 1, 1, {{"u9", 2}}, "Name <u9@> in [user, share] is not a user group name."},
        {"[u1, 3] [u2", 1, 1, {{"u1", 3}}, "Bad share definition <[u2> - unmatched [; ignored"},
        {"[u1, 3] tail",
         1,
         1,
         {{"u1", 3}},
         "Bad share definition < tail> - expecting '[' but got none; ignored"},
        {"[u1,]", 1, 0, {}, "define one user share for each user. User shares ignored."},
    };
    for (const Case& c : cases) {
        // A new table and a new log for each value, so no group or message of an earlier case can
        // decide this one.
        Fixture f;
        LibLog log;
        int result = 0;
        EXPECT_EQ(parse(c.value, c.options, &result), c.entries) << c.value;
        EXPECT_EQ(result, c.result) << c.value;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged)) << c.value << "\n" << log.text();
        } else {
            // Looks for the parser's name, so a log line from another function does not fail the
            // case.
            EXPECT_FALSE(log.has("vyq_parseShares")) << c.value << "\n" << log.text();
        }
    }
}

TEST(UserShares, AnEmptyValueIsOneDefaultEntry) {
    Fixture f;
    LibLog log;
    int result = 0;
    // Blanks alone count as no value: the result is one default entry with one share, and
    // defaultShareAcct moves from the fixture's 0 to 1.
    EXPECT_EQ(parse("  ", 1, &result), (Shares{{"default", 1}}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(defaultShareAcct, 1);
    EXPECT_TRUE(log.has("USER_SHARES not specified. All users are eligible"));
    char buffer[VY_CONF_MSG_SIZE] = "";
    // With these options a missing value is an error instead: -1, no entries, and the message goes
    // into the caller's buffer.
    EXPECT_EQ(parse(nullptr, 0x100 | 0x20, &result, buffer), Shares{});
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(buffer, "Missing a valid value for keyword <FAIRSHARE>");
}

TEST(UserShares, StrictParsingStopsAtTheFirstProblem) {
    Fixture f;
    LibLog log;
    int result = 0;
    // The same kind of duplicate gives one entry and a log message in the table above, where 0x20
    // is not set. With it the call returns -1, the valid first entry is not returned either, and
    // the reason is left in vyqerrno, not in the log.
    EXPECT_EQ(parse("[u1, 3] [u1, 4]", 0x20 | 1, &result), Shares{});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(vyqerrno, 55);
    EXPECT_FALSE(log.has("cannot be specified more than once"));
}

TEST(UserShares, OperatingSystemGroupsBecomeShareGroups) {
    Fixture f;
    LibLog log;
    char buffer[VY_CONF_MSG_SIZE] = "";
    int result = 0;
    // g1 of the group database has u1 and u2, and u3 where it is listed
    // again (the user group g1 is another holder's here: take it out of the
    // table first).
    freeGroupRecord(usergroups[0]);
    free(usergroups[0]);
    // With the count at zero, g1@ can no longer match the fixture's group and has to come from the
    // group database.
    numofugroups = 0;
    // g1@ gives 4 shares to each of its three members, u3 included, which the user group g1 did
    // not have. gbad adds no entry, and nobody9@ stays as a plain name without its @.
    EXPECT_EQ(parse("[g1@, 4] [gbad, 2] [nobody9@, 1]", 0x2, &result, buffer),
              (Shares{{"u1", 4}, {"u2", 4}, {"u3", 4}, {"nobody9", 1}}));
    EXPECT_TRUE(log.has("No valid users defined in Unix group <gbad>; ignoring"));
    EXPECT_NE(findGroup("g1", 1), nullptr);
    EXPECT_EQ(findGroup("gbad", 1), nullptr);
    // Searched, not compared whole, because the buffer can hold several messages joined together.
    EXPECT_NE(std::string(buffer).find("Name <nobody9@> in [user, share] is not a user group"),
              std::string::npos)
        << buffer;
}

TEST(UserShares, BrokenValuesAreRefusedCleanly) {
    Fixture f;
    const char* values[] = {"[",       "]",       "[,]",       "[ , ]",
                            "[,5]",    "[u1,]",   "[u1,5",     "u1,5]",
                            "[@,5]",   "[/,5]",   "[u1@@, 2]", "[[u1,2]]",
                            "[u1,2]]", "[u1,+3]", "[u1,-3]",   "[u1, 99999999999]"};
    for (const char* value : values) {
        // Sixteen values under five option sets. The bound is loose on purpose: what counts is
        // that each call returns and that parse can read and free as many names as the result
        // promises.
        for (int options : {0, 1, 0x2, 0x20 | 1, 0x400 | 0x2}) {
            int result = 0;
            parse(value, options, &result);
            EXPECT_GE(result, -1) << value;
        }
    }
}

TEST(ConfMsg, MessagesJoinWithinTheBuffer) {
    char buffer[VY_CONF_MSG_SIZE] = "";
    // Without a buffer the message must not turn up in the later text.
    appendConfMsg(7, "caller", nullptr, "nothing %d", 1);
    appendConfMsg(7, "caller", buffer, "first %d", 1);
    appendConfMsg(7, "caller", buffer, "second");
    EXPECT_STREQ(buffer, "first 1; second");
    // Must be longer than the room left after the 15 characters of "first 1; second"; raise it if
    // VY_CONF_MSG_SIZE grows past about 5000. The text is then cut so that the terminator still
    // fits.
    std::string longText(5000, 'x');
    appendConfMsg(7, "caller", buffer, "%s", longText.c_str());
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(VY_CONF_MSG_SIZE - 1));
}

}  // namespace
