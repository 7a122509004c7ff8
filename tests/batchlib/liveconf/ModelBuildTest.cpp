/*
 * Turns configuration text into the in-memory model and checks its sections, items, keys and
 * tokens, and the text it writes back. Most tests feed lines through the fixture's load and then
 * look items up under a name@Section key; one goes through the preprocessor and LiC_replayConf
 * instead. Items of every file share one table, while each file id has its own list of lines, so a
 * test that loads several texts gives each its own id. Later tests cover duplicate, unnamed,
 * oversized and misplaced rows, and the lookups behind the keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/comm/nameService.h"

namespace {

class ModelBuild : public ModelFixture {};

TEST_F(ModelBuild, FixturesComeBackByteForByte) {
    struct Case {
        int fileId;
        std::string text;
        std::vector<int> outOfTime;
    } cases[] = {
        {USERS, confFile("vyq.users"), {}},
        {HOSTS, confFile("vyq.hosts"), {}},
        {QUEUES, confFile("vyq.queues"), {}},
        {CLUSTER, confFile("vyr.cluster.wkcluster"), {}},
        // continued rows, a row that does not parse, a row of another window
        {HOSTS + 10, fixture("vyq.hosts.kept"), {9}},
    };
    for (const Case& c : cases) {
        // The ids differ, so no case adds lines to the list of another. Only the last case passes
        // a line that is out of effect, and it must be written back like the others.
        load(c.fileId, c.text, c.outOfTime);
        EXPECT_EQ(written(c.fileId), c.text) << c.fileId;
        EXPECT_EQ(LiC_Psis_writeFailed, 0);
        EXPECT_EQ(LiC_getLineListReg(c.fileId)->droppedLines, 0);
    }
    EXPECT_EQ(LiC_hasOutOfTimeLines(HOSTS + 10), 1);
    EXPECT_EQ(LiC_hasOutOfTimeLines(HOSTS), 0);
    EXPECT_NE(item("#NO_NAME_OUTOFTIME_@Host"), nullptr);
    EXPECT_NE(item("hostB_@Host"), nullptr);
    EXPECT_NE(item("hg1_@HostGroup"), nullptr);
    EXPECT_NE(item("night@Queue"), nullptr);
    // Two files have a row for hostA, and both fit into the one item table because the key checked
    // last carries an underscore after the name.
    EXPECT_NE(item("hostA@Host"), nullptr);
    // The cluster file's Host section is its own object type's.
    EXPECT_NE(item("hostA_@Host"), nullptr);
}

// A blank line inside a key = value item is the one line that changes: it
// comes back as a bare newline. Comments and a value that does not cut stay.
TEST_F(ModelBuild, EmptyLineInsideAnItemBecomesABareNewline) {
    load(QUEUES, fixture("vyq.queues.kept"));
    EXPECT_EQ(written(QUEUES), fixture("vyq.queues.kept.after"));
    LiC_item* q2 = item("q2@Queue");
    ASSERT_NE(q2, nullptr);
    // The last token of q2 is a comment, so a comment that follows its settings belongs to the
    // item and would move or go with it.
    EXPECT_EQ(tokenTypes(q2->itemInfoList).back(), LIC_TOK_COMMENT);
}

TEST_F(ModelBuild, UserTableGivesOneItemPerRow) {
    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 1\n# between rows\nu2 2\nu3 ()\nEnd User\n");
    std::vector<LiC_section*> s = sections(USERS);
    ASSERT_EQ(s.size(), 1u);
    // A 'V' section has one header line of keys and an item per row. In the list below 3 is Begin,
    // 4 the header, 5 a row, 0 a comment and 6 End, so the comment keeps its place between u1 and
    // u2.
    EXPECT_EQ(s[0]->sectionType, 'V');
    EXPECT_STREQ(s[0]->name, "User");
    EXPECT_EQ(s[0]->numItems, 3);
    EXPECT_EQ(s[0]->numKeys, 2);
    EXPECT_EQ(lineTypes(s[0]->lineList), (std::vector<int>{3, 4, 5, 0, 5, 5, 6}));
    EXPECT_EQ(itemKeys(), (std::vector<std::string>{"u1@User", "u2@User", "u3@User"}));
    // Links run both ways: an item points to its section, and the section's line entry and the
    // section point to each other.
    EXPECT_EQ(item("u2@User")->section, s[0]);
    EXPECT_EQ(s[0]->sectionEntry->data, s[0]);
}

TEST_F(ModelBuild, QueueSectionIsOneItemKeepingItsInnerComment) {
    load(QUEUES,
         "Begin Queue\n# one\n# two\nQUEUE_NAME = normal\n# inner\nPRIORITY = 3\nEnd Queue\n");
    std::vector<LiC_section*> s = sections(QUEUES);
    ASSERT_EQ(s.size(), 1u);
    // An 'H' section is made of key = value lines that together form one item. Comments before the
    // first key are lines of the section; one after it becomes part of the item.
    EXPECT_EQ(s[0]->sectionType, 'H');
    EXPECT_EQ(s[0]->numItems, 1);
    EXPECT_EQ(lineTypes(s[0]->lineList), (std::vector<int>{3, 0, 0, 5, 6}));
    LiC_item* normal = item("normal@Queue");
    ASSERT_NE(normal, nullptr);
    // "QUEUE_NAME = normal" gives 10 1 8 1 11 6: key, blank, equals sign, blank, value, newline.
    // The inner comment adds 4 6, and the PRIORITY line repeats the first six.
    EXPECT_EQ(tokenTypes(normal->itemInfoList),
              (std::vector<int>{10, 1, 8, 1, 11, 6, 4, 6, 10, 1, 8, 1, 11, 6}));
    EXPECT_EQ(text(normal->itemInfoList), "QUEUE_NAME = normal\n# inner\nPRIORITY = 3\n");
}

// When a name occurs twice, the later User row takes the plain key, while for UserGroup the first
// row keeps it. The other row gets a key that starts with the name and _0x, so neither is lost and
// both are written in their old places.
TEST_F(ModelBuild, LaterUserRowOwnsTheNameEarlierGroupKeepsIt) {
    load(USERS,
         "Begin User\nUSER_NAME MAX_JOBS\nu1 1\nu1 2\nEnd User\n"
         "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1)\ng1 (u2)\nEnd UserGroup\n");
    std::vector<std::string> keys = itemKeys();
    ASSERT_EQ(keys.size(), 4u);
    LiC_item* u1 = item("u1@User");
    ASSERT_NE(u1, nullptr);
    EXPECT_EQ(text(u1->itemInfoList), "u1 2\n");
    LiC_item* g1 = item("g1@UserGroup");
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(text(g1->itemInfoList), "g1 (u1)\n");
    int rekeyed = 0;
    for (const std::string& k : keys) {
        if (k.rfind("u1_0x", 0) == 0 || k.rfind("g1_0x", 0) == 0) {
            ++rekeyed;
            LiC_item* other = item(k);
            // The line entry holds the item's key, not the item, so a changed key has to be
            // changed in both places or the writer could not find the row.
            EXPECT_STREQ(static_cast<char*>(other->lineEntry->data), k.c_str());
        }
    }
    EXPECT_EQ(rekeyed, 2);
    EXPECT_EQ(written(USERS),
              "Begin User\nUSER_NAME MAX_JOBS\nu1 1\nu1 2\nEnd User\n"
              "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1)\ng1 (u2)\nEnd UserGroup\n");
}

TEST_F(ModelBuild, UnnamedRowsAskTheDaemonOrStayComments) {
    const std::string limits = "Begin Limit\nUSERS SLOTS\nu1 2\n- 3\nEnd Limit\n";
    load(CLUSTER, limits);
    // No column holds a name: without the daemon's callback the rows are kept as comments.
    EXPECT_EQ(lineTypes(sections(CLUSTER)[0]->lineList), (std::vector<int>{3, 4, 0, 0, 6}));
    EXPECT_EQ(written(CLUSTER), limits);

    // The callback is a lambda without captures, as a plain function pointer requires, so its
    // counters are static. They are set again below because statics keep their values if the test
    // is repeated in one process.
    static int calls;
    static int firstStart;
    calls = 0;
    firstStart = -1;
    ASSERT_EQ(LiC_registerGetName4LimitV([](const char* section, int newStart, char* name) {
                  if (calls++ == 0) {
                      firstStart = newStart;
                  }
                  snprintf(name, LIC_NAME_BUF_SIZE, "%s%d", section, calls);
              }),
              0);
    // The first call for a name must see this flag as 1, and the load has to leave it at 0. The
    // two rows then become Limit1 and Limit2.
    LiC_Psis_newStart = 1;
    load(CLUSTER + 1, limits);
    EXPECT_EQ(firstStart, 1);
    EXPECT_EQ(LiC_Psis_newStart, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lineTypes(sections(CLUSTER + 1)[0]->lineList), (std::vector<int>{3, 4, 5, 5, 6}));
}

TEST_F(ModelBuild, LinesWithoutAPlaceMarkTheFile) {
    struct Case {
        // In turn: a Begin inside an open section, a section without End, a setting outside any
        // section, an End without Begin, and a sound section closed by a bare End. The mark is not
        // a count of lines: the second text loses two and still gives 1.
        const char* text;
        int dropped;
    } cases[] = {
        {"Begin Queue\nQUEUE_NAME = a\nBegin Queue\nQUEUE_NAME = b\nEnd Queue\n", 1},
        {"Begin Queue\nQUEUE_NAME = a\n", 1},
        {"# ok\nA = b\n", 1},
        {"End\nBegin Queue\nQUEUE_NAME = a\nEnd\n", 1},
        {"Begin Queue\nQUEUE_NAME = a\nEnd\n", 0},
    };
    int fileId = 100;
    for (const Case& c : cases) {
        load(fileId, c.text);
        EXPECT_EQ(LiC_getLineListReg(fileId)->droppedLines, c.dropped) << c.text;
        ++fileId;
    }
    // Id 104 is the fifth case, 100 + 4. Its bare End is written back with the section name added.
    EXPECT_EQ(written(104), "Begin Queue\nQUEUE_NAME = a\nEnd Queue\n");
}

// A row whose key would not fit drops its whole section, rows keyed before it
// included, and stops live changes.
TEST_F(ModelBuild, SectionThatCannotBeKeyedIsDroppedWhole) {
    // The name alone is 50 characters shorter than the buffer, so the limit has to allow for what
    // a key adds to the name.
    std::string longName(LIC_NAME_BUF_SIZE - 50, 'n');
    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 1\n" + longName + " 2\nEnd User\n");
    EXPECT_TRUE(itemKeys().empty());
    EXPECT_TRUE(sections(USERS).empty());
    EXPECT_EQ(LiC_getLineListReg(USERS)->droppedLines, 1);
    EXPECT_EQ(LiC_getPersistFailFlag(), 1);
}

// The preprocessed file: directive lines are not replayed, the branch that is
// not in effect arrives as lines of another time window, and the file counts
// as time-based.
TEST_F(ModelBuild, ReplayOfAPreprocessedFile) {
    TempDir dir;
    std::string path = dir.write(
        "vyq.users",
        "Begin User\nUSER_NAME MAX_JOBS\n#if night # at night\nu1 4\n#if weekend\nu2 8\n#endif\n"
        "u3 5\n#else\nu1 1\n#endif\n#if empty\n#endif\nu4 2\nEnd User\n");
    confHandle* conf = vy_getconf(path.c_str());
    ASSERT_NE(conf, nullptr);
    // Only weekend is made true. It lies inside night, which is false, so u1 4, u2 8 and u3 5 are
    // all out of effect and the #else row u1 1 counts.
    for (int i = 0; i < conf->numConds; ++i) {
        conf->values[i] = std::string(conf->conds[i]) == "weekend";
    }
    ASSERT_EQ(LiC_registerLineList(USERS, listCreate("fileLineList")), 0);
    EXPECT_EQ(LiC_replayConf(USERS, conf, conf->cursor->root, 1), 0);
    // The handle is freed before the model is read, so the model must own copies of its lines.
    freeConfHandle_(conf);
    EXPECT_EQ(written(USERS),
              "Begin User\nUSER_NAME MAX_JOBS\nu1 4\nu2 8\nu3 5\nu1 1\nu4 2\nEnd User\n");
    LiC_lineListReg* reg = LiC_getLineListReg(USERS);
    EXPECT_EQ(reg->timeBased, 1);
    EXPECT_EQ(reg->outOfTime, 1);
    EXPECT_NE(item("u1@User"), nullptr);
    // u2 lies in an enclosing branch that is not in effect: not a row of its own.
    EXPECT_EQ(item("u2@User"), nullptr);
    EXPECT_NE(item("u4@User"), nullptr);
    EXPECT_EQ(item("u3@User"), nullptr);

    // An array and not a literal, because the condition is cut in place.
    char cond[] = "night  # comment \t";
    LiC_trimCondition(cond);
    EXPECT_STREQ(cond, "night");
}

}  // namespace

namespace {

class ModelLookups : public ModelFixture {};

TEST_F(ModelLookups, KeysUseOfficialHostNamesOnlyInHostSections) {
    m_names.add("ha", "127.0.0.1", "ha.example");
    TempDir conf;
    NameServiceSetup setup{};
    setup.confDir = conf.path().c_str();
    ASSERT_EQ(initNameService_(&setup), 0);
    char out[LIC_NAME_BUF_SIZE];
    // A Host key takes the resolver's official name, so ha becomes ha.example. The section is
    // compared with case here, so host leaves the name alone, and a name that does not resolve is
    // used as given.
    struct Case {
        const char* name;
        const char* section;
        const char* part;
    } cases[] = {{"ha", "Host", "ha.example"},
                 {"ha", "host", "ha"},
                 {"unknown", "Host", "unknown"},
                 {"u1", "User", "u1"}};
    for (const Case& c : cases) {
        ASSERT_EQ(LiC_getKeyID4Section(c.name, c.section, out), 0);
        EXPECT_STREQ(out, c.part) << c.name << "@" << c.section;
    }
    // A name as long as the buffer leaves no room for its final null and must be refused.
    EXPECT_EQ(LiC_getKeyID4Section(std::string(LIC_NAME_BUF_SIZE, 'n').c_str(), "User", out), -1);

    load(HOSTS, "Begin Host\nHOST_NAME MXJ\nha 1\nEnd Host\n");
    EXPECT_NE(item("ha.example@Host"), nullptr);
    // The short name finds the row too, though its key holds the official name. Unlike the key
    // lookup, the search for an object type below ignores case.
    EXPECT_NE(LiC_findEntryFromHashTbl(2, "ha"), nullptr);
    EXPECT_EQ(LiC_getObjectType4Section("usergroup"), 1);
    EXPECT_EQ(LiC_getObjectType4Section("Nothing"), -1);
    vyList* tokens = item("ha.example@Host")->itemInfoList;
    // The same token as both arguments gives null, not an empty string.
    EXPECT_EQ(LiC_getStringFromItemInfoEntry(LiC_firstToken_(tokens), LiC_firstToken_(tokens)),
              nullptr);
}

// A row whose key left the item table is left out of the file.
TEST_F(ModelLookups, LineWithoutItsItemWritesNothing) {
    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 1\nu2 2\nEnd User\n");
    hEnt* ent = h_getEnt_(&LiC_Psis_confMappingFile->itemTable, "u1@User");
    LiC_freeItem(ent->hData);
    // The pointer is cleared before the entry is removed, so the table never holds a freed item.
    // The line entry of u1 stays, and its lookup now finds nothing.
    ent->hData = nullptr;
    h_removeEnt_(&LiC_Psis_confMappingFile->itemTable, ent);
    EXPECT_EQ(written(USERS), "Begin User\nUSER_NAME MAX_JOBS\nu2 2\nEnd User\n");
}

}  // namespace
