#include "batchlib/liveconf/confCreate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/liveconf/itemQueries.h"

namespace {

class ConfCreate : public ModelFixture {
  protected:
    int create(int type, const char* name, std::vector<std::pair<const char*, const char*>> keys) {
        std::vector<LiC_keyListEntry> list;
        for (auto& [k, v] : keys) {
            list.push_back({const_cast<char*>(k), const_cast<char*>(v), 0});
        }
        list.push_back({nullptr, nullptr, 0});
        liveConfRequest req{LIC_CREATE, type, const_cast<char*>(name), nullptr, nullptr, 0};
        return LiC_create(list.data(), &req, 0);
    }
};

TEST_F(ConfCreate, QueueIsANewSectionAtTheEnd) {
    const std::string before = confFile("vyq.queues");
    load(QUEUES, before);
    ASSERT_EQ(
        create(LIC_OBJ_QUEUE, "q9", {{"QUEUE_NAME", "q9"}, {"PRIORITY", ""}, {"UJOB_LIMIT", "5"}}),
        0);
    EXPECT_EQ(written(QUEUES), before + "\nBegin Queue\nQUEUE_NAME=q9\nUJOB_LIMIT=5\nEnd Queue\n");
    EXPECT_NE(item("q9@Queue"), nullptr);
    // The same queue again: its key is taken.
    EXPECT_EQ(create(LIC_OBJ_QUEUE, "q9", {{"QUEUE_NAME", "q9"}}), -1);
}

TEST_F(ConfCreate, AQueueWithoutItsNameIsRefused) {
    const std::string before = confFile("vyq.queues");
    load(QUEUES, before);
    EXPECT_EQ(create(LIC_OBJ_QUEUE, "q8", {{"PRIORITY", "3"}, {"UJOB_LIMIT", "5"}}), -1);
    EXPECT_EQ(create(LIC_OBJ_QUEUE, "q8", {{"QUEUE_NAME", ""}, {"UJOB_LIMIT", "5"}}), -1);
    EXPECT_EQ(item("q8@Queue"), nullptr);
    ASSERT_EQ(create(LIC_OBJ_QUEUE, "q8", {{"QUEUE_NAME", "q8"}}), 0);
    EXPECT_NE(item("q8@Queue"), nullptr);
}

TEST_F(ConfCreate, HostIsARowOfTheExistingTable) {
    load(HOSTS, confFile("vyq.hosts"));
    ASSERT_EQ(create(LIC_OBJ_HOST, "hostB", {{"HOST_NAME", "hostB"}, {"MXJ", "4"}}), 0);
    EXPECT_EQ(written(HOSTS), fixture("vyq.hosts.create-hostB.after"));

    // A table with model, type and server columns gets their own defaults.
    load(HOSTS + 20,
         "Begin Host\nHOST_NAME model type server RESOURCES MXJ\nh1 ! ! 1 () 2\n"
         "End Host\n");
    LiC_getOperationTable4Type(LIC_OBJ_HOST)->fileId = HOSTS + 20;
    ASSERT_EQ(create(LIC_OBJ_HOST, "hostD", {{"HOST_NAME", "hostD"}, {"MXJ", "4"}}), 0);
    EXPECT_EQ(text(item("hostD@Host")->itemInfoList), "hostD\t!\t!\t1\t()\t4\n");

    // The other host object type is a key = value section of its own.
    load(CLUSTER, confFile("vyr.cluster.wkcluster"));
    ASSERT_EQ(create(LIC_OBJ_HOST_MEMBERS, "hostC", {{"HOSTNAME", "hostC"}}), 0);
    EXPECT_EQ(written(CLUSTER),
              confFile("vyr.cluster.wkcluster") + "\nBegin Host\nHOSTNAME=hostC\nEnd Host\n");
}

// The two host kinds share their section's name: a look-up, a create or a
// delete by name of one kind never reaches the other kind's item.
TEST_F(ConfCreate, EachHostKindFindsOnlyItsOwnItem) {
    load(HOSTS, confFile("vyq.hosts"));
    load(CLUSTER, confFile("vyr.cluster.wkcluster"));
    ASSERT_EQ(create(LIC_OBJ_HOST, "hostB", {{"HOST_NAME", "hostB"}, {"MXJ", "4"}}), 0);
    auto found = [](int type, const char* name) {
        hEnt* ent = LiC_findEntryFromHashTbl(type, name);
        return ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
    };
    struct Case {
        int type;
        const char* name;
        LiC_item* item;
    };
    for (const Case& c : {Case{LIC_OBJ_HOST, "hostA", item("hostA@Host")},
                          Case{LIC_OBJ_HOST_MEMBERS, "hostA", item("hostA_@Host")},
                          Case{LIC_OBJ_HOST, "hostB", item("hostB@Host")},
                          Case{LIC_OBJ_HOST_MEMBERS, "hostB", nullptr}}) {
        EXPECT_EQ(found(c.type, c.name), c.item) << c.type << " " << c.name;
    }
    EXPECT_NE(item("hostA_@Host"), item("hostA@Host"));

    // The cluster file's own host of that name is made beside the other.
    ASSERT_EQ(create(LIC_OBJ_HOST_MEMBERS, "hostB", {{"HOSTNAME", "hostB"}}), 0);
    LiC_item* member = found(LIC_OBJ_HOST_MEMBERS, "hostB");
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, item("hostB@Host"));
    EXPECT_EQ(written(CLUSTER),
              confFile("vyr.cluster.wkcluster") + "\nBegin Host\nHOSTNAME=hostB\nEnd Host\n");
    liveConfRequest req{
        LIC_DELETE, LIC_OBJ_HOST_MEMBERS, const_cast<char*>("hostB"), nullptr, nullptr, 0};
    ASSERT_EQ(LiC_Delete(nullptr, &req), 0);
    EXPECT_EQ(found(LIC_OBJ_HOST_MEMBERS, "hostB"), nullptr);
    EXPECT_NE(found(LIC_OBJ_HOST, "hostB"), nullptr);
}

TEST_F(ConfCreate, UserGroupGoesBeforeTheFirstSectionOrTheUsersOwn) {
    const std::string users = confFile("vyq.users");
    load(USERS, users);
    ASSERT_EQ(create(LIC_OBJ_USERGROUP, "g1", {{"GROUP_NAME", "g1"}, {"GROUP_MEMBER", "u1 u2"}}),
              0);
    EXPECT_EQ(written(USERS), fixture("vyq.users.create-g1.after"));
    // A second group joins the UserGroup section that now exists.
    ASSERT_EQ(create(LIC_OBJ_USERGROUP, "g2", {{"GROUP_NAME", "g2"}, {"GROUP_MEMBER", "u3"}}), 0);
    EXPECT_EQ(sections(USERS)[0]->numItems, 2);

    // A group named as a user goes before that user's section.
    load(USERS + 20, "# users\nBegin User\nUSER_NAME MAX_JOBS\nann 1\nEnd User\n");
    LiC_getOperationTable4Type(LIC_OBJ_USER)->fileId = USERS + 20;
    LiC_getOperationTable4Type(LIC_OBJ_USERGROUP)->fileId = USERS + 20;
    ASSERT_EQ(create(LIC_OBJ_USERGROUP, "ann", {{"GROUP_NAME", "ann"}}), 0);
    EXPECT_EQ(written(USERS + 20),
              "# users\nBegin UserGroup\nGROUP_NAME\nann\t\nEnd UserGroup\n\n"
              "Begin User\nUSER_NAME MAX_JOBS\nann 1\nEnd User\n");
}

TEST_F(ConfCreate, BestScoringTableTakesTheRow) {
    load(HOSTS,
         "Begin Host\nHOST_NAME MXJ\nh1 1\nEnd Host\n"
         "Begin Host\nHOST_NAME MXJ r1m ut\nh2 1 () ()\nEnd Host\n"
         "Begin Host\nHOST_NAME r15s\nh3 ()\nEnd Host\n");
    ASSERT_EQ(create(LIC_OBJ_HOST, "h4", {{"HOST_NAME", "h4"}, {"MXJ", "2"}}), 0);
    EXPECT_EQ(sections(HOSTS)[0]->numItems, 2);
    EXPECT_EQ(text(item("h4@Host")->itemInfoList), "h4\t2\n");
    ASSERT_EQ(create(LIC_OBJ_HOST, "h5", {{"HOST_NAME", "h5"}, {"r1m", "3"}}), 0);
    EXPECT_EQ(sections(HOSTS)[1]->numItems, 2);
}

TEST_F(ConfCreate, FilesTheModelCannotRewriteAreRefused) {
    struct Case {
        std::string text;
        std::vector<int> outOfTime;
    } cases[] = {
        {"Begin Queue\nQUEUE_NAME = a\nBegin Queue\nQUEUE_NAME = b\nEnd Queue\n", {}},
        {"Begin Queue\nQUEUE_NAME = a\nEnd Queue\n# at night\nBegin Queue\nQUEUE_NAME = n\n"
         "End Queue\n",
         {4, 5, 6}},
    };
    for (const Case& c : cases) {
        LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
        SetUp();
        load(QUEUES, c.text, c.outOfTime);
        vyqerrno = 0;
        EXPECT_EQ(create(LIC_OBJ_QUEUE, "q9", {{"QUEUE_NAME", "q9"}}), -1);
        EXPECT_EQ(vyqerrno, 431);
        EXPECT_EQ(item("q9@Queue"), nullptr);
        EXPECT_EQ(LiC_isPersistOff(), 0);
        char message[4096] = "";
        EXPECT_EQ(LiC_checkFileEditable(QUEUES, "vyq.queues", message), -1);
        EXPECT_EQ(
            std::string(message).rfind("Live reconfiguration cannot change <vyq.queues>: ", 0), 0u)
            << message;
    }
}

}  // namespace
