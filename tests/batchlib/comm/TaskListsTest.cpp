#include "batchlib/comm/taskLists.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/support/LimFixture.h"
#include "support/TempDir.h"

namespace {

// The configuration folder holds vyr.task and vyr.task.wkcluster; HOME is a
// folder of the test's for .vyrtask. The stand-in checks requirements.
class TaskListsTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYR_TRS");
        setenv("HOME", m_home.path().c_str(), 1);
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetTaskLists_();
    }
    void TearDown() override {
        unsetenv("VYR_TRS");
        resetTaskLists_();
        LimFixture::TearDown();
    }
    std::vector<std::string> remote() {
        char** texts = nullptr;
        int n = listRemoteTasks_(&texts, 1);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.emplace_back(texts[i]);
        }
        if (n > 0) {
            EXPECT_EQ(texts[n], nullptr);
        }
        return out;
    }
    TempDir m_home;
    LimServer* m_lim = nullptr;
};

TEST_F(TaskListsTest, LaterFilesRemoveAndReplaceWhatEarlierOnesDefined) {
    m_dir.write("vyr.task",
                "# the cluster-wide list\n"
                "Begin LocalTasks\nps\nhostname\nEnd LocalTasks\n"
                "Begin RemoteTasks\n+ cc/select[fast]\nmake\n\"my job/mem>10\"\nsim\n"
                "End RemoteTasks\n");
    m_dir.write("vyr.task.wkcluster", "begin remotetasks\n-make\nEND RemoteTasks\n");
    m_home.write(".vyrtask", "Begin RemoteTasks\n+make/swp>5\n- sim\nEnd RemoteTasks\n");
    ASSERT_EQ(loadTaskLists_("wkcluster"), 0) << vyerrno;
    // The cluster file dropped make, the user's file added it anew with its
    // own requirement and dropped sim; the quoted item keeps its blank.
    EXPECT_EQ(remote(),
              (std::vector<std::string>{"cc/select[fast]", "make/swp>5", "my job/mem>10"}));

    char* resReq = nullptr;
    EXPECT_EQ(taskEligible_("/usr/bin/make", &resReq, "wkcluster", 0), 1);
    ASSERT_NE(resReq, nullptr);
    EXPECT_STREQ(resReq, "swp>5");
    free(resReq);
    EXPECT_EQ(taskEligible_("sim", nullptr, nullptr, 0), 0);
    // Mode 2: anything not local may go, a local task may not.
    resReq = nullptr;
    EXPECT_EQ(taskEligible_("unlisted", &resReq, nullptr, 2), 1);
    EXPECT_EQ(resReq, nullptr);
    EXPECT_EQ(taskEligible_("ps", nullptr, nullptr, 2), 0);
    EXPECT_EQ(taskEligible_("ps", nullptr, nullptr, 0), 0);
    char* cc = taskResReq_("cc");
    ASSERT_NE(cc, nullptr);
    EXPECT_STREQ(cc, "select[fast]");
    free(cc);
    EXPECT_EQ(taskResReq_("ps"), nullptr);
}

TEST_F(TaskListsTest, FaultsOfTheFileFormat) {
    struct Case {
        const char* text;
        int vyerrnoAfter;
    };
    const Case cases[] = {
        {"Begin LocalTasks\nps\nEnd RemoteTasks\n", 21},
        {"Begin LocalTasks\nps\nEnd\n", 21},
        {"Begin LocalTasks\n+\nEnd LocalTasks\n", 21},
        {"ps\n", 9},
        {"Begin Other\nEnd Other\n", 9},
        {"Begin RemoteTasks\nps\n", 9},
    };
    for (const Case& c : cases) {
        std::string path = m_dir.write("bad.task", c.text);
        hTable local;
        hTable remote;
        h_initTab(&local, 11);
        h_initTab(&remote, 11);
        vyerrno = 0;
        EXPECT_EQ(readTaskFile_(path.c_str(), nullptr, nullptr, &local, &remote, 0), -1) << c.text;
        EXPECT_EQ(vyerrno, c.vyerrnoAfter) << c.text;
        h_freeTabWith_(&local, nullptr);
        h_freeTabWith_(&remote, nullptr);
    }
    hTable table;
    h_initTab(&table, 11);
    EXPECT_EQ(readTaskFile_(m_dir.file("missing").c_str(), nullptr, nullptr, &table, &table, 0),
              -1);
    EXPECT_EQ(vyerrno, 69);
    h_freeTabWith_(&table, nullptr);
    // No readable file at all.
    EXPECT_EQ(loadTaskLists_("wkcluster"), -1);
    EXPECT_EQ(vyerrno, 9);
}

TEST_F(TaskListsTest, AColonSeparatorSplitsNameAndRequirement) {
    setenv("VYR_TRS", ":", 1);
    m_dir.write("vyr.task", "Begin RemoteTasks\n\"bin/tool:select[a/b]\"\nEnd RemoteTasks\n");
    ASSERT_EQ(loadTaskLists_("wkcluster"), 0);
    EXPECT_EQ(remote(), (std::vector<std::string>{"bin/tool:select[a/b]"}));
    char* resReq = nullptr;
    // With VYR_TRS set, the command is not cut at its last "/".
    EXPECT_EQ(taskEligible_("bin/tool", &resReq, nullptr, 0), 1);
    ASSERT_NE(resReq, nullptr);
    EXPECT_STREQ(resReq, "select[a/b]");
    free(resReq);
    EXPECT_EQ(taskEligible_("tool", nullptr, nullptr, 0), 0);
}

TEST_F(TaskListsTest, ChangesAreCheckedAndWrittenBackWhole) {
    m_dir.write("vyr.task", "Begin LocalTasks\nps\nEnd LocalTasks\n");
    ASSERT_EQ(loadTaskLists_("wkcluster"), 0);
    EXPECT_EQ(insertRemoteTask_("cc/select[fast]"), 0);
    EXPECT_EQ(m_lim->count(11), 1);
    m_lim->replyCodes(11, {3});
    EXPECT_EQ(insertRemoteTask_("bad/select[("), -1);
    EXPECT_EQ(insertRemoteTask_("plain"), 0);
    EXPECT_EQ(insertLocalTask_("vi"), 0);
    EXPECT_EQ(deleteLocalTask_("ps"), 0);
    EXPECT_EQ(deleteLocalTask_("ps"), -1);
    EXPECT_EQ(vyerrno, 3);

    hTable localGone;
    hTable remoteGone;
    h_initTab(&localGone, 11);
    h_initTab(&remoteGone, 11);
    addTask_("ps", &localGone);
    std::string path = m_home.file(".vyrtask");
    ASSERT_EQ(writeTaskFile_(path.c_str(), &localGone, &remoteGone, &ltask_table, &rtask_table), 0);
    std::ifstream in(path);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(),
              "Begin LocalTasks\n+ vi\n- ps\nEnd LocalTasks\n\n"
              "Begin RemoteTasks\n+ \"cc/select[fast]\"\n+ \"plain\"\nEnd RemoteTasks\n\n");
    // The file reads back as what was written, its removals recorded.
    hTable local;
    hTable remoteTasks;
    hTable removals;
    h_initTab(&local, 11);
    h_initTab(&remoteTasks, 11);
    h_initTab(&removals, 11);
    ASSERT_EQ(readTaskFile_(path.c_str(), &removals, &remoteGone, &local, &remoteTasks, 1), 0);
    EXPECT_NE(h_getEnt_(&removals, "ps"), nullptr);
    EXPECT_EQ(remoteTasks.numEnts, 2);
    EXPECT_EQ(
        writeTaskFile_(m_dir.file("nosuchdir/x").c_str(), nullptr, nullptr, &local, &remoteTasks),
        -1);
    EXPECT_EQ(vyerrno, 69);
    for (hTable* t : {&localGone, &remoteGone, &local, &remoteTasks, &removals}) {
        h_freeTabWith_(t, nullptr);
    }
}

}  // namespace
