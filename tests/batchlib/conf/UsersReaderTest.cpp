// The users file reader over real files: user lines with groups, limits,
// unknown names, user maps, and the result across reads.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/conf/usersReader.h"
#include "batchlib/support/LibLog.h"

// A weak symbol: its address is null when the program is not linked with a sanitizer runtime, so
// callers test it before the call.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// Holds the configuration handle across reads and writes each body to the same file name, so a
// test can read several versions in turn. Tests keep plain pointers to the result and do not free
// them; a pointer from one read should not be used after the next.
struct UsersFile : ClusterFixture {
    ~UsersFile() {
        freeUsersConf(usersConf, 0);
        freeConfHandle_(handle);
    }
    usersFileConf* read(const std::string& body, int options,
                        const remoteClusterList* remote = nullptr) {
        // The handle of the previous read is released before the file is written again; on the
        // first call it is still null.
        freeConfHandle_(handle);
        handle = vy_getconf(dir.write("vyq.users", body).c_str());
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_NE(handle, nullptr);
        return vyq_readuser_ex(handle, options, cConf, remote);
    }
    // Compares whole names, so "g" and "g@" are different users. Gives null when the name is
    // absent or there is no configuration.
    static const userInfoEnt* user(const usersFileConf* conf, const char* name) {
        for (int i = 0; conf != nullptr && i < conf->numUsers; ++i) {
            if (strcmp(conf->users[i].user, name) == 0) {
                return &conf->users[i];
            }
        }
        return nullptr;
    }
    // Puts a blank after each name, the last one too, which is why the expected lists end in a
    // blank. The order is that of the users array, so a comparison also checks where expanded
    // members were placed.
    static std::string names(const usersFileConf* conf) {
        std::string all;
        for (int i = 0; conf != nullptr && i < conf->numUsers; ++i) {
            all += std::string(conf->users[i].user) + " ";
        }
        return all;
    }
    confHandle* handle = nullptr;
};

// Ends with a newline so that a User section can be appended directly.
const char kGroups[] = "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng (u1 u2 u3)\nEnd UserGroup\n";

// Reads the limits recorded for a group, which are kept apart from the users array. Null means
// either no table or no such group.
const userInfoEnt* groupLimits(const char* name) {
    hEnt* ent = uGroupDataTab != nullptr ? h_getEnt_(uGroupDataTab, name) : nullptr;
    return ent != nullptr ? static_cast<const userInfoEnt*>(ent->hData) : nullptr;
}

TEST(UsersReader, AGroupNameWithAndWithoutItsAt) {
    UsersFile f;
    LibLog log;
    // Options 0: "g@" gives each member not named on its own the line's
    // limits and records them under g; "g" alone is one entry.
    usersFileConf* conf = f.read(std::string(kGroups) +
                                     "Begin User\nUSER_NAME MAX_JOBS PRIORITY\n"
                                     "u1 5 ()\ng@ 3 7\ng 9 ()\nEnd User\n",
                                 0);
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 0) << log.text();
    // u1 has its own line, so g@ adds just u2 and u3, at the place of its line and ahead of the
    // plain g.
    EXPECT_EQ(UsersFile::names(conf), "u1 u2 u3 g ");
    EXPECT_EQ(UsersFile::user(conf, "u1")->maxJobs, 5);
    EXPECT_EQ(UsersFile::user(conf, "u2")->maxJobs, 3);
    EXPECT_EQ(UsersFile::user(conf, "u3")->priority, 7);
    EXPECT_EQ(UsersFile::user(conf, "g")->maxJobs, 9);
    ASSERT_NE(groupLimits("g"), nullptr);
    // 3 is from the g@ line. The 9 of the plain g line belongs to the user entry g and must not
    // overwrite it.
    EXPECT_EQ(groupLimits("g")->maxJobs, 3);
    EXPECT_EQ(groupLimits("g")->priority, 7);
    ASSERT_EQ(conf->numUgroups, 1);
    EXPECT_STREQ(conf->ugroups[0].group, "g");

    // Option 8 keeps the group as written: one entry "g@".
    conf = f.read(std::string(kGroups) + "Begin User\nUSER_NAME MAX_JOBS\ng@ 3\nEnd User\n", 8);
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(UsersFile::names(conf), "g@ ");
    EXPECT_EQ(UsersFile::user(conf, "g@")->maxJobs, 3);
}

TEST(UsersReader, UnknownNamesArePassedOnAndDefaultIsNeverUnknown) {
    UsersFile f;
    LibLog log;
    usersFileConf* conf =
        f.read("Begin User\nUSER_NAME MAX_JOBS\ndefault 1\nnobody_here_x 2\nu1 3\nEnd User\n", 1);
    ASSERT_NE(conf, nullptr) << log.text();
    // A file with problems still gives a configuration; 98 tells the caller that something in it
    // was reported. The clean file in the test above leaves 0.
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("Unknown user <nobody_here_x>; Maybe a windows user or of another "
                "domain."))
        << log.text();
    EXPECT_FALSE(log.has("Unknown user <default>")) << log.text();
    EXPECT_FALSE(log.has("Unknown user <u1>")) << log.text();
    // The unknown name is reported but keeps its entry and its place.
    EXPECT_EQ(UsersFile::names(conf), "default nobody_here_x u1 ");

    // An operating-system group named on a User line becomes a user group.
    conf = f.read("Begin User\nUSER_NAME MAX_JOBS\ng1@ 4\nEnd User\n", 1);
    ASSERT_NE(conf, nullptr) << log.text();
    // No UserGroup section defines g1 here, so the three members come from the account database.
    EXPECT_EQ(UsersFile::names(conf), "u1 u2 u3 ") << log.text();
    ASSERT_EQ(conf->numUgroups, 1);
    EXPECT_STREQ(conf->ugroups[0].group, "g1");

    // A group without one valid user is dropped; "name/" is only a group.
    conf = f.read("Begin User\nUSER_NAME MAX_JOBS\ngbad@ 4\ng1/ 2\nu2/ 1\nEnd User\n", 1);
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_TRUE(log.has("No valid users defined in Unix group <gbad>; ignored")) << log.text();
    EXPECT_TRUE(log.has("Unknown user <u2/>")) << log.text();
    // gbad@ leaves nothing behind. g1/ and u2/ keep their slash and are not expanded; u2/ is
    // reported because u2 is a user and no group, yet its entry stays. Only g1/ is added to the
    // groups.
    EXPECT_EQ(UsersFile::names(conf), "g1/ u2/ ");
    ASSERT_EQ(conf->numUgroups, 1);
    EXPECT_STREQ(conf->ugroups[0].group, "g1/");
}

TEST(UsersReader, LimitsAndPriorities) {
    UsersFile f;
    LibLog log;
    // The fourth line names u1 again and is ignored, so the checks on u1 below see the values of
    // the first line, not the ones.
    usersFileConf* conf = f.read(
        "Begin User\nUSER_NAME MAX_JOBS JL/P MAX_PEND_JOBS MAX_PEND_SLOTS PRIORITY\n"
        "u1 2147483647 1.5 4 5 2147483647\n"
        "u2 -1 -2 x 2147483646 2147483646\n"
        "u3 () () () () ()\n"
        "u1 1 1 1 1 1\n"
        "End User\n",
        0);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(vyqerrno, 98);
    const userInfoEnt* u1 = UsersFile::user(conf, "u1");
    // INT_MAX is also what a refused or missing limit leaves, so the number alone cannot show that
    // 2147483647 was refused. The log check below does that.
    EXPECT_EQ(u1->maxJobs, INT_MAX);
    EXPECT_FLOAT_EQ(u1->procJobLimit, 1.5f);
    EXPECT_EQ(u1->maxPendJobs, 4);
    EXPECT_EQ(u1->maxPendSlots, 5);
    // A refused priority leaves INT_MAX, while the empty parentheses of u3 give 0. The largest
    // value accepted is 2147483646, as u2 shows.
    EXPECT_EQ(u1->priority, INT_MAX);
    EXPECT_TRUE(
        log.has("The value (<2147483647>) for key PRIORITY must be an integer between 0 "
                "and 2147483646. Ignoring key..."))
        << log.text();
    EXPECT_TRUE(log.has("Invalid value <2147483647> for key <MAX_JOBS>; ignored."));
    const userInfoEnt* u2 = UsersFile::user(conf, "u2");
    EXPECT_EQ(u2->maxJobs, INT_MAX);
    // The refused limit leaves INT_MAX here too, but a float cannot hold 2147483647 and rounds it
    // to 2147483648.
    EXPECT_FLOAT_EQ(u2->procJobLimit, 2147483648.0f);
    EXPECT_EQ(u2->maxPendJobs, INT_MAX);
    EXPECT_EQ(u2->maxPendSlots, 2147483646);
    EXPECT_EQ(u2->priority, 2147483646);
    EXPECT_TRUE(log.has("Invalid value <-2> for key JL/P; ignored."));
    EXPECT_TRUE(log.has("Invalid value <x> for key MAX_PEND_JOBS; ignored."));
    EXPECT_EQ(UsersFile::user(conf, "u3")->priority, 0);  // absent
    EXPECT_TRUE(log.has("User name <u1> cannot be specified more than once; ignoring line."));
    // One character over the limit of 511. The line is dropped and the read still returns a
    // configuration, now with no users.
    std::string longName(512, 'n');
    conf = f.read("Begin User\nUSER_NAME\n" + longName + "\nEnd User\n", 0);
    EXPECT_EQ(conf->numUsers, 0);
    EXPECT_TRUE(log.has("cannot be longer than 511 characters. Ignoring line."));
}

TEST(UsersReader, UserMaps) {
    UsersFile f;
    LibLog log;
    // clB is the one cluster in the list, so a remote name ending in @clB is accepted and one
    // ending in @nowhere is not.
    char* clusters[] = {const_cast<char*>("clB")};
    remoteClusterList remote{const_cast<char*>("clA"), 1, clusters};
    std::string body = "Begin UserMap\nLOCAL REMOTE DIRECTION\n";
    body += "u1 u9@clB Export\n";      // a capital letter: no direction
    body += "u1 u9@nowhere export\n";  // no such cluster: no remote name left
    // One valid line more than the 128 maps kept. Even numbers are exports and odd ones imports,
    // so u0 is an export.
    for (int i = 0; i < 129; ++i) {
        body += "u1 u" + std::to_string(i) + "@clB " + (i % 2 ? "import" : "export") + "\n";
    }
    body += "End UserMap\n";
    usersFileConf* conf = f.read(body, 1, &remote);
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("Export is an unknown direction specifier, should either be import or "
                "export"));
    EXPECT_TRUE(log.has("nowhere is not a recognizable cluster name"));
    // The two faulty lines take up no place: map 0 comes from i = 0 and map 127 from i = 127, and
    // the line for u128 is the one dropped. Local and remote names are stored with a blank after
    // them, the direction without.
    ASSERT_EQ(conf->numUserMaps, 128);
    EXPECT_STREQ(conf->userMaps[0].local, "u1 ");
    EXPECT_STREQ(conf->userMaps[0].remote, "u0@clB ");
    EXPECT_STREQ(conf->userMaps[0].direction, "export");
    EXPECT_STREQ(conf->userMaps[127].remote, "u127@clB ");
    EXPECT_EQ(log.count("the number of configured UserMapping reaches the limit <128>; ignoring "
                        "the rest defined"),
              1);
}

TEST(UsersReader, SectionsItCannotRead) {
    UsersFile f;
    LibLog log;
    // Each section but one has a single mistake, and the good one, with u2, stands between faulty
    // ones. Finding just u2 shows that the reader skips a bad section or line and goes on with the
    // next.
    usersFileConf* conf = f.read(
        "Begin\nEnd\nBegin Queue\nQUEUE_NAME\nq\nEnd Queue\n"
        "Begin User\nUSER_NAME = u1\nEnd User\n"
        "Begin User\nUSER_NAME OTHER\nEnd User\n"
        "Begin User\nMAX_JOBS\n1\nEnd User\n"
        "Begin User\nUSER_NAME\nu2\nEnd User\n"
        "Begin User\nUSER_NAME MAX_JOBS\nu3 1 2 3\nEnd User\n"
        "Begin UserMap\nLOCAL REMOTE DIRECTION\na b export extra\nEnd UserMap\n",
        0);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(log.has("Section name expected after Begin; ignoring section"));
    EXPECT_TRUE(log.has("Invalid section name Queue; ignoring section"));
    EXPECT_TRUE(log.has("Horizontal user section not implemented yet"));
    EXPECT_TRUE(log.has("Keyword line format error for User section; ignoring section"));
    EXPECT_TRUE(log.has("User name required for User section; ignoring section"));
    EXPECT_TRUE(log.has("Values do not match keys in User section; ignoring line"));
    EXPECT_TRUE(log.has("Values do not match keys in usermap section; ignoring line"));
    EXPECT_EQ(UsersFile::names(conf), "u2 ");
    // Without a handle there is no configuration at all, and the code is 97, not the 98 of a file
    // read with problems.
    EXPECT_EQ(vyq_readuser(nullptr, 0, cConf), nullptr);
    EXPECT_EQ(vyqerrno, 97);
}

TEST(UsersReader, EveryReadReplacesTheLastWithoutLeakingOrKeepingIt) {
    UsersFile f;
    std::string body = std::string(kGroups) +
                       "Begin User\nUSER_NAME MAX_JOBS\nu1 1\ng@ 2\nEnd User\n"
                       "Begin UserMap\nLOCAL REMOTE DIRECTION\nu1 u1@clB export\nEnd UserMap\n";
    size_t settled = 0;
    for (int i = 0; i < 100; ++i) {
        // Alternates between options 0 and 1, so a leak under either one shows up.
        usersFileConf* conf = f.read(body, i % 2);
        ASSERT_NE(conf, nullptr);
        // Walks each string of the result to its end, so that a memory checker notices any that
        // was already freed. The sum itself has no meaning beyond being above zero.
        size_t total = 0;
        for (int u = 0; u < conf->numUsers; ++u) {
            total += strlen(conf->users[u].user);
        }
        for (int g = 0; g < conf->numUgroups; ++g) {
            total += strlen(conf->ugroups[g].group) + strlen(conf->ugroups[g].memberList);
        }
        for (int m = 0; m < conf->numUserMaps; ++m) {
            total += strlen(conf->userMaps[m].local) + strlen(conf->userMaps[m].remote);
        }
        // u1 from its own line, u2 and u3 from g@; the same under both options.
        EXPECT_EQ(conf->numUsers, 3);
        EXPECT_GT(total, 0u);
        // Measured after ten reads, when one-time allocations are done. Reads 9 and 99 both use
        // option 1, so the two measurements compare like with like.
        if (i == 9) {
            settled = __sanitizer_get_current_allocated_bytes != nullptr
                          ? __sanitizer_get_current_allocated_bytes()
                          : 0;
        }
    }
    size_t now = __sanitizer_get_current_allocated_bytes != nullptr
                     ? __sanitizer_get_current_allocated_bytes()
                     : 0;
    // Ninety reads lie between the measurements, so a steady loss of 46 bytes or more per read
    // exceeds the margin. Without a sanitizer runtime both figures are 0 and the check passes
    // without testing anything.
    EXPECT_LT(now, settled + 4096);
}

}  // namespace

// What a live edit leaves behind, a blank inside the parentheses or after
// the line, reads as the plain form does.
TEST(UsersReader, BlanksAnEditLeavesReadAsThePlainForm) {
    // Each edited line is paired with the plain line it must equal. The last one splits the member
    // list with a backslash before the newline, so joining the lines also leaves a blank inside
    // the parentheses.
    struct Form {
        const char* line;
        const char* plain;
    } forms[] = {
        {"g (u1 u2 ) (a1)", "g (u1 u2) (a1)"},     {"g (u1 u2) ( a1)", "g (u1 u2) (a1)"},
        {"g ( u1 u2 ) ( a1 )", "g (u1 u2) (a1)"},  {"g (u1 u2) (a1) ", "g (u1 u2) (a1)"},
        {"g (u1 \\\nu2 ) (a1)", "g (u1 u2) (a1)"},
    };
    for (const Form& form : forms) {
        std::string seen[2];
        // Pass 0 reads the edited line and pass 1 the plain one, each with its own fixture so that
        // nothing carries over.
        for (int i = 0; i < 2; ++i) {
            UsersFile f;
            LibLog log;
            usersFileConf* conf =
                f.read(std::string("Begin UserGroup\nGROUP_NAME GROUP_MEMBER GROUP_ADMIN\n") +
                           (i == 0 ? form.line : form.plain) + "\nEnd UserGroup\n",
                       0);
            ASSERT_NE(conf, nullptr) << form.line;
            ASSERT_EQ(conf->numUgroups, 1) << form.line << log.text();
            const groupConfEnt& g = conf->ugroups[0];
            // The bar keeps members and administrators apart, and "(null)" tells a missing list
            // from an empty one.
            seen[i] = std::string(g.memberList != nullptr ? g.memberList : "(null)") + "|" +
                      (g.adminList != nullptr ? g.adminList : "(null)");
        }
        EXPECT_EQ(seen[0], seen[1]) << form.line;
    }
}
