#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClusterFixture.h"
#include "RegexTextHooks.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/groupSections.h"
#include "batchlib/support/LibLog.h"

namespace {

// The cluster fixture with the stand-in egroup placed in the server folder;
// sections are read from a file of their own.
struct Sections : ClusterFixture {
    Sections() {
        EXPECT_EQ(symlink(WK_SIM_BIN_DIR "/siteprog", serverDir.file("egroup").c_str()), 0);
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = strdup(serverDir.path().c_str());
        setenv("WK_SIM_SITE_RECORD", serverDir.file("record").c_str(), 1);
        unsetenv("WK_SIM_SITE_PRINT");
        groupCondenseConfigured = 0;
    }
    ~Sections() {
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = nullptr;
        unsetenv("WK_SIM_SITE_RECORD");
        unsetenv("WK_SIM_SITE_PRINT");
    }
    // The section's lines after its Begin line, read into the table.
    int read(groupConfEnt** table, const std::string& body, int options = 1) {
        std::string path = dir.write("groups", body);
        confHandle* handle = vy_getconf(path.c_str());
        EXPECT_NE(handle, nullptr);
        int line = 1;
        int* count = table == usergroups ? &numofugroups : &numofhgroups;
        int result = do_Groups(table, handle, path.c_str(), &line, count, options);
        freeConfHandle_(handle);
        return result;
    }
    std::string recorded() const { return readFile(serverDir.file("record")); }
    TempDir serverDir;
};

TEST(GroupSections, ExternalMembersComeFromEgroup) {
    Sections s;
    LibLog log;
    setenv("WK_SIM_SITE_PRINT", "u1 u2\n", 1);
    ASSERT_EQ(s.read(usergroups, "GROUP_NAME GROUP_MEMBER\nug1 (!)\nEnd UserGroup\n"), 1);
    groupConfEnt* ug = findGroup("ug1", 1);
    ASSERT_NE(ug, nullptr) << log.text() << s.recorded();
    EXPECT_TRUE(ug->flags & GROUP_FLAG_EGROUP);
    EXPECT_NE(std::string(ug->memberList).find("u1"), std::string::npos);
    EXPECT_NE(s.recorded().find("egroup args=-u,ug1"), std::string::npos) << s.recorded();
    // No output: no members, and the group is refused.
    setenv("WK_SIM_SITE_PRINT", "", 1);
    ASSERT_EQ(s.read(usergroups, "GROUP_NAME GROUP_MEMBER\nug2 (!)\nEnd UserGroup\n"), 1);
    EXPECT_EQ(findGroup("ug2", 1), nullptr);
    EXPECT_TRUE(log.has("No valid member in group <ug2>; ignoring line")) << log.text();
    // With timing on, the End line reports the egroup runs of the section.
    timinglevel = 2;
    ASSERT_EQ(s.read(usergroups, "GROUP_NAME GROUP_MEMBER\nug3 (!)\nug4 (!)\nEnd UserGroup\n"), 1);
    timinglevel = 0;
    EXPECT_TRUE(log.has("L1 do_Groups/runEGroup rtime ")) << log.text();
    EXPECT_TRUE(log.has(", count 2 user egroup")) << log.text();
}

TEST(GroupSections, AdministratorsKeepOnlyValidRights) {
    Sections s;
    LibLog log;
    ASSERT_EQ(s.read(usergroups,
                     "GROUP_NAME GROUP_MEMBER GROUP_ADMIN\n"
                     "ga (u1 u2) (u1[full])\n"
                     "gb (u1 u2) (u1[])\n"
                     "gc (u1 u2) (u1[owner])\n"
                     "gd (u1 u2) ([u1] u2[usershares, full])\n"
                     "ug9 (u9) -\n"
                     "u9 (u1) -\n"
                     "gx (u1) (ug8[full])\n"
                     "ug8 (u1) -\n"
                     "End UserGroup\n"),
              1);
    struct Case {
        const char* group;
        const char* admins;
    } cases[] = {{"ga", "u1[full]"}, {"gb", "u1"}, {"gc", "u1"}, {"gd", "u2[usershares,full]"}};
    for (const Case& c : cases) {
        groupConfEnt* g = findGroup(c.group, 1);
        ASSERT_NE(g, nullptr) << c.group;
        EXPECT_STREQ(g->adminList, c.admins) << c.group;
    }
    EXPECT_TRUE(
        log.has("GROUP_ADMIN rights <> in <u1[]> for GROUP <gb> is not valid syntax. "
                "GROUP_ADMIN rights ignored."));
    EXPECT_TRUE(
        log.has("GROUP_ADMIN rights <owner> in <u1[owner]> for GROUP <gc> is not valid. "
                "GROUP_ADMIN rights ignored."));
    EXPECT_TRUE(log.has("Format error. GROUP_ADMIN rights of <[u1]> for GROUP <gd> ignored."));
    // A group named like a member or an administrator of an earlier group.
    EXPECT_EQ(findGroup("u9", 1), nullptr);
    EXPECT_EQ(findGroup("ug8", 1), nullptr);
    EXPECT_EQ(log.count("You specified a user group with the same name as a group member"), 2);
}

TEST(GroupSections, AHostGroupOverAllHasNoAdministrators) {
    Sections s;
    LibLog log;
    ASSERT_EQ(s.read(hostgroups,
                     "GROUP_NAME GROUP_MEMBER GROUP_ADMIN\nhgAll (all) (u1)\n"
                     "hgAB (hostA hostB) (u1)\nEnd HostGroup\n"),
              1);
    groupConfEnt* all = findGroup("hgAll", 2);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->memberList, "all");
    EXPECT_EQ(all->adminList, nullptr);
    EXPECT_TRUE(log.has("You defined the keyword \"all\" as the group member for group <hgAll>."));
    groupConfEnt* ab = findGroup("hgAB", 2);
    ASSERT_NE(ab, nullptr);
    EXPECT_STREQ(ab->adminList, "u1");
}

TEST(GroupSections, CondensePolicyPriorityAndShares) {
    Sections s;
    LibLog log;
    ASSERT_EQ(s.read(usergroups,
                     "GROUP_NAME GROUP_MEMBER CONDENSE USER_SHARES FS_POLICY PRIORITY\n"
                     "gmaybe (u1) maybe - - -\n"
                     "gyes (u1) yes ([u1,2]) (q1 q2 q1) 5\n"
                     "gself (u1 u2) N ([gself,3] [u1,1]) - x\n"
                     "End UserGroup\n"),
              1);
    EXPECT_EQ(findGroup("gmaybe", 1), nullptr);
    EXPECT_TRUE(log.has("Invalid value <maybe> for key CONDENSE; ignored."));
    groupConfEnt* yes = findGroup("gyes", 1);
    ASSERT_NE(yes, nullptr);
    EXPECT_TRUE(yes->flags & GROUP_FLAG_CONDENSE_Y);
    EXPECT_EQ(groupCondenseConfigured, 1);
    ASSERT_EQ(yes->numTexts, 2);
    EXPECT_STREQ(yes->texts[0], "q1");
    EXPECT_STREQ(yes->texts[1], "q2");
    ASSERT_EQ(yes->numShares, 1);
    EXPECT_STREQ(yes->shares[0].name, "u1");
    EXPECT_EQ(yes->priority, 5);
    groupConfEnt* self = findGroup("gself", 1);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->numShares, 0);
    EXPECT_TRUE(self->flags & GROUP_FLAG_CONDENSE_N);
    EXPECT_TRUE(log.has("Recursive user group(gself) reference in user share definition,ignored."));
}

TEST(GroupSections, NamesAreCheckedBeforeTheGroupIsMade) {
    Sections s;
    LibLog log;
    // The hosts file's hosts, as its reader leaves them before the groups.
    for (const char* name : {"hostA", "hostB", "hostC", "hostD", "hostE"}) {
        addHostEntry(name);
    }
    ASSERT_EQ(s.read(hostgroups,
                     "GROUP_NAME GROUP_MEMBER PRIORITY\n"
                     "hg1 (hostA hostB) 2147483647\n"
                     "all (hostA) -\n"
                     "hostA (hostB) -\n"
                     "hg[1] (hostA) -\n"
                     "hg1 (hostC) -\n"
                     "hgE (hostE) -\n"
                     "hgX (all ~hostB) -\n"
                     "End HostGroup\n"),
              1);
    EXPECT_EQ(numofhgroups, 2) << log.text();
    EXPECT_EQ(findGroup("hg1", 2)->priority, INT_MAX);
    EXPECT_TRUE(log.has("Group name <all> conflicts with reserved word"));
    EXPECT_TRUE(log.has("Invalid character <[> is used in group name <hg[1]>"));
    EXPECT_TRUE(log.has("Group name <hg1> cannot be specified more than once"));
    EXPECT_TRUE(log.has("No valid member in group <hgE>; ignoring line"));
    groupConfEnt* x = findGroup("hgX", 2);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->memberExpr, "all ~hostB");
    EXPECT_STREQ(x->memberList, "hostA hostC hostD");
}

TEST(GroupSections, ANameThatIsAnEarlierGroupsMemberIsRefused) {
    Sections s;
    LibLog log;
    // Without checks (options 0) a host name may name a group: only the
    // members of the groups kept so far, in this section or an earlier one,
    // refuse it.
    ASSERT_EQ(s.read(hostgroups,
                     "GROUP_NAME GROUP_MEMBER CONDENSE\n"
                     "hg1 (hostA hostB) -\n"
                     "hgBad (hostC hostD) maybe\n"
                     "hostD (hostE) -\n"
                     "hostB (hostC) -\n"
                     "End HostGroup\n",
                     0),
              1);
    ASSERT_EQ(s.read(hostgroups,
                     "GROUP_NAME GROUP_MEMBER\n"
                     "hostA (hostC)\n"
                     "hostE (hostC)\n"
                     "hostC (hostF)\n"
                     "End HostGroup\n",
                     0),
              1);
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {{"hg1", true},    {"hgBad", false}, {"hostD", true}, {"hostB", false},
                 {"hostA", false}, {"hostE", false}, {"hostC", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(findGroup(c.name, 2) != nullptr, c.kept) << c.name << "\n" << log.text();
    }
    EXPECT_EQ(log.count("You specified a user group with the same name as a group member"), 3);
    // A member of a group removed again in its own pass refuses nothing.
    EXPECT_STREQ(findGroup("hostD", 2)->memberList, "hostE");
}

TEST(GroupSections, ComputeUnitsNeedTheirTypes) {
    Sections s;
    LibLog log;
    resetCU_config();
    const int cuOptions = MEMBER_COMPUTE_UNIT | 1;
    EXPECT_EQ(
        s.read(hostgroups, "NAME MEMBER TYPE\ncu1 (hostA) enclosure\nEnd ComputeUnit\n", cuOptions),
        0);
    EXPECT_TRUE(
        log.has("You must define COMPUTE_UNIT_TYPES in vyq.params before you can specify "
                "a ComputeUnit section in vyq.hosts. ComputeUnit section ignored."));
    ASSERT_EQ(parseCU_types("enclosure rack", nullptr), 0);
    RegexTextHooks hooks;
    ASSERT_EQ(s.read(hostgroups,
                     "NAME MEMBER TYPE\n"
                     "en1 (hostA hostB ~hostC ~hostQ h* hostA) enclosure\n"
                     "rk1 (en1) rack\n"
                     "cu@2 (hostA) rack\n"
                     "cu3 (hostA) -\n"
                     "cu4 (hostA) chassis\n"
                     "End ComputeUnit\n",
                     cuOptions),
              1)
        << log.text();
    groupConfEnt* en1 = findGroup("en1", 2);
    ASSERT_NE(en1, nullptr) << log.text();
    EXPECT_TRUE(en1->flags & GROUP_FLAG_COMPUTE_UNIT);
    EXPECT_EQ(en1->cuType, 1);
    EXPECT_STREQ(en1->memberList, "hostA hostB");
    // Patterns and exclusions of no known host are left out, each word once.
    // hostC's exclusion is kept under its official name.
    char official[1025];
    ASSERT_NE(ns_getHostNameByName_("hostC", official, sizeof official), nullptr);
    EXPECT_EQ(std::string(en1->memberExpr), std::string("hostA hostB ~") + official + " ");
    groupConfEnt* rk1 = findGroup("rk1", 2);
    ASSERT_NE(rk1, nullptr);
    EXPECT_EQ(rk1->cuType, 2);
    EXPECT_STREQ(rk1->memberList, "en1");
    EXPECT_EQ(numofhgroups, 2);
    EXPECT_TRUE(
        log.has("The compute unit name <cu@2> is not valid. No special characters are "
                "allowed. Ignoring line."));
    EXPECT_TRUE(
        log.has("The type column in the ComputeUnit section is not specified. Ignoring "
                "line."));
    EXPECT_TRUE(
        log.has("The type <chassis> in the ComputeUnit section is not found in "
                "COMPUTE_UNIT_TYPES (vyq.params). Ignoring line."));
    resetCU_config();
}

TEST(GroupSections, SectionFrames) {
    Sections s;
    LibLog log;
    EXPECT_EQ(s.read(usergroups, "End UserGroup\n"), 0);
    EXPECT_TRUE(log.has("Empty usergroup section"));
    EXPECT_EQ(s.read(usergroups, "GROUP_NAME = x\nEnd UserGroup\n"), 0);
    EXPECT_TRUE(log.has("Horizontal usergroup section not implemented yet"));
    EXPECT_EQ(s.read(usergroups, "GROUP_NAME GROUP_MEMBER\ng1 (u1)\n"), 1);
    EXPECT_TRUE(log.has("premature EOF"));
}

}  // namespace
