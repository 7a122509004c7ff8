#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/liveconf/confMapping.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/liveconf/resultSet.h"

namespace {

// The daemon's side: which file it reads (each working copy write asks
// once), and the history writer.
std::string g_confDir;
std::atomic<int> g_asked{0};
std::mutex g_gateMutex;
std::condition_variable g_gateCond;
bool g_holdWrite = false;
bool g_inWrite = false;

char* readingFrom(const char* name) {
    static std::string path;
    if (name == nullptr) {
        return nullptr;
    }
    ++g_asked;
    std::unique_lock<std::mutex> lock(g_gateMutex);
    g_inWrite = true;
    g_gateCond.notify_all();
    g_gateCond.wait(lock, [] { return !g_holdWrite; });
    path = g_confDir + "/" + name;
    return path.data();
}

struct Batch {
    std::vector<std::string> results;
    int status;
};
std::mutex g_histMutex;
std::vector<Batch> g_history;

int writer(liveConfRequest*, const char*, long, const char*, LiC_result* results, int count,
           int status) {
    Batch b{{}, status};
    for (int i = 0; i < count; ++i) {
        b.results.push_back(std::string(results[i].identity) + " " + results[i].keyValues);
    }
    std::lock_guard<std::mutex> lock(g_histMutex);
    g_history.push_back(b);
    return 0;
}

class ConfMapping : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        g_confDir = m_dir.file("conf");
        g_asked = 0;
        g_holdWrite = false;
        g_inWrite = false;
        g_history.clear();
        m_dir.write("conf/vyq.queues", kQueues);
        m_live = m_dir.file("live");
        load(QUEUES, kQueues);
        ASSERT_EQ(LiC_registerWhichFileReading(readingFrom), 0);
        ASSERT_EQ(LiC_registerHistCallback(writer), 0);
        ASSERT_EQ(LiC_createResultSet("resultSet"), 0);
    }
    void TearDown() override {
        LiC_confMappingCleanup();
        LiC_createResultSet("resultSet");
        LiC_enablePersist();
        LiC_Psis_whichFileReading = nullptr;
        ModelFixture::TearDown();
    }
    // Queues an update of the key of queue q, recording a batch first when asked.
    static int update(const char* key, const char* value, int kind, bool record,
                      const char* queue = "q", int action = LIC_UPDATE) {
        liveConfRequest req{};
        req.action = action;
        req.objectType = 5;
        req.objectName = const_cast<char*>(queue);
        if (record && LiC_recordReq(&req) == nullptr) {
            return -2;
        }
        std::string nameKey = "QUEUE_NAME";
        std::string name = queue;
        std::string k = key;
        std::string v = value;
        LiC_keyListEntry list[] = {
            {nameKey.data(), name.data(), 0}, {k.data(), v.data(), 0}, {nullptr, nullptr, 0}};
        return LiC_confMappingReq(list, 2, &req, 0, kind);
    }
    // The working copy read again into a model of its own.
    std::string valueInCopy(const char* queue, const char* key) {
        LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
        LiC_Psis_confMappingFile = LiC_createConfMappingFile();
        addType(5, "Queue", QUEUES, "vyq.queues");
        load(QUEUES, readFile(m_live + "/vyq.queues"));
        char* value = LiC_queryItemAttrValue(5, queue, key);
        std::string out = value != nullptr ? value : "<none>";
        free(value);
        return out;
    }

    static constexpr const char* kQueues =
        "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nUSERS = u1\nEnd Queue\n";
    TempDir m_dir;
    std::string m_live;
};

TEST_F(ConfMapping, QueuedRequestsOnOneFileGiveOneWrite) {
    ASSERT_EQ(LiC_confMappingInit(m_live.c_str(), 1, "vqm"), 0);
    LiC_lockModel();  // the worker waits until all three are queued
    ASSERT_EQ(update("PRIORITY", "5", LIC_KIND_EDIT, true), 0);
    ASSERT_EQ(update("USERS", "u2", LIC_KIND_EDIT, false, "q", LIC_ADDMEMBER), 0);
    ASSERT_EQ(update("PRIORITY", "7", LIC_KIND_EDIT_CLOSE_OK, false), 0);
    LiC_unlockModel();
    LiC_stopConfMappingThread();
    EXPECT_EQ(g_asked.load(), 1);
    ASSERT_EQ(g_history.size(), 1u);
    EXPECT_EQ(g_history[0].status, -1);
    EXPECT_EQ(g_history[0].results,
              (std::vector<std::string>{"q PRIORITY=5", "q USERS=u1 u2", "q PRIORITY=7"}));
    EXPECT_EQ(valueInCopy("q", "PRIORITY"), "7");
    EXPECT_EQ(valueInCopy("q", "USERS"), "u1 u2");
    // After the stop every request fails.
    EXPECT_EQ(update("PRIORITY", "9", LIC_KIND_EDIT, false), -1);
}

// A platform whose threads get a small stack by default: the worker gets
// its 2 MB all the same.
TEST_F(ConfMapping, TheWorkerHasItsTwoMegabyteStack) {
    pthread_attr_t small;
    pthread_attr_init(&small);
    ASSERT_EQ(pthread_attr_setstacksize(&small, 1024 * 1024), 0);
    pthread_attr_t kept;
    ASSERT_EQ(pthread_getattr_default_np(&kept), 0);
    ASSERT_EQ(pthread_setattr_default_np(&small), 0);
    pthread_attr_destroy(&small);
    int init = LiC_confMappingInit(m_live.c_str(), 1, "vqm");
    pthread_setattr_default_np(&kept);
    pthread_attr_destroy(&kept);
    ASSERT_EQ(init, 0);
    pthread_attr_t worker;
    ASSERT_EQ(pthread_getattr_np(LiC_Psis_utid, &worker), 0);
    size_t size = 0;
    pthread_attr_getstacksize(&worker, &size);
    pthread_attr_destroy(&worker);
    EXPECT_GE(size, 2097152u);
    // And it works as it should on that stack.
    ASSERT_EQ(update("PRIORITY", "5", LIC_KIND_EDIT_CLOSE_OK, true), 0);
    LiC_stopConfMappingThread();
    EXPECT_EQ(valueInCopy("q", "PRIORITY"), "5");
}

TEST_F(ConfMapping, ARequestQueuedDuringAWriteIsWrittenAgain) {
    ASSERT_EQ(LiC_confMappingInit(m_live.c_str(), 1, "vqm"), 0);
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        g_holdWrite = true;
    }
    ASSERT_EQ(update("PRIORITY", "5", LIC_KIND_EDIT_CLOSE_OK, true), 0);
    {
        std::unique_lock<std::mutex> lock(g_gateMutex);
        ASSERT_TRUE(g_gateCond.wait_for(lock, std::chrono::seconds(60), [] { return g_inWrite; }));
    }
    ASSERT_EQ(update("PRIORITY", "8", LIC_KIND_EDIT_CLOSE_OK, true), 0);
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        g_holdWrite = false;
        g_gateCond.notify_all();
    }
    LiC_stopConfMappingThread();
    EXPECT_EQ(g_asked.load(), 2);
    ASSERT_EQ(g_history.size(), 2u);
    EXPECT_EQ(g_history[1].results, std::vector<std::string>{"q PRIORITY=8"});
    EXPECT_EQ(valueInCopy("q", "PRIORITY"), "8");
}

TEST_F(ConfMapping, PersistenceOffChangesNothing) {
    ASSERT_EQ(LiC_confMappingInit(m_live.c_str(), 1, "vqm"), 0);
    LiC_disablePersist();
    EXPECT_EQ(update("PRIORITY", "5", LIC_KIND_EDIT_CLOSE_OK, true), 0);
    LiC_enablePersist();
    LiC_stopConfMappingThread();
    EXPECT_EQ(g_asked.load(), 0);
    EXPECT_EQ(written(QUEUES), kQueues);
    EXPECT_EQ(readFile(m_live + "/vyq.queues"), "");
}

// Whether the stop marker comes behind the request in the queue, or only
// once the worker has already tried the file five times on its own.
class ConfMappingWriteFails : public ConfMapping, public ::testing::WithParamInterface<bool> {};

TEST_P(ConfMappingWriteFails, AFileThatCannotBeWrittenStillReachesHistory) {
    ASSERT_EQ(LiC_confMappingInit(m_live.c_str(), 1, "vqm"), 0);
    // A folder where the copy belongs: no rename can replace it.
    ASSERT_EQ(mkdir((m_live + "/vyq.queues").c_str(), 0755), 0);
    ASSERT_EQ(update("PRIORITY", "5", LIC_KIND_EDIT_CLOSE_OK, true), 0);
    if (GetParam()) {
        for (int i = 0; i < 3000 && g_asked.load() < 5; ++i) {
            usleep(10000);
        }
        ASSERT_EQ(g_asked.load(), 5);
    }
    LiC_stopConfMappingThread();
    // Five attempts in all: the way out does not try the failed file again.
    EXPECT_EQ(g_asked.load(), 5);
    EXPECT_EQ(LiC_getPersistFailFlag(), 5);
    ASSERT_EQ(g_history.size(), 1u);
    EXPECT_EQ(g_history[0].results, std::vector<std::string>{"q PRIORITY=5"});
}

INSTANTIATE_TEST_SUITE_P(StopMarker, ConfMappingWriteFails, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AfterTheWorkersOwnWrite" : "QueuedAtOnce";
                         });

TEST_F(ConfMapping, DirectRequestsWriteAtOnceAndSetCreatesWhatIsMissing) {
    ASSERT_EQ(LiC_confMappingInit(m_live.c_str(), 0, "vqm"), 0);
    EXPECT_EQ(update("PRIORITY", "6", LIC_KIND_EDIT_CLOSE_OK, true, "q", LIC_SET), 0);
    EXPECT_EQ(g_asked.load(), 1);
    EXPECT_EQ(update("PRIORITY", "4", LIC_KIND_EDIT_CLOSE_OK, true, "q9", LIC_SET), 0);
    EXPECT_EQ(g_asked.load(), 2);
    ASSERT_EQ(g_history.size(), 2u);
    EXPECT_EQ(g_history[1].results, std::vector<std::string>{"q9 PRIORITY=4"});
    // A failed edit closes its batch as failed.
    EXPECT_EQ(update("PRIORITY", "1", LIC_KIND_EDIT, true, "nosuch"), -1);
    ASSERT_EQ(g_history.size(), 3u);
    EXPECT_EQ(g_history[2].status, 2);
    LiC_setPersistFailFlag(0, nullptr);
    EXPECT_EQ(valueInCopy("q", "PRIORITY"), "6");
    EXPECT_EQ(valueInCopy("q9", "PRIORITY"), "4") << readFile(m_live + "/vyq.queues");
}

TEST_F(ConfMapping, TheLoadDaemonAnswersMinusOne) {
    EXPECT_EQ(LiC_confMappingInit(m_live.c_str(), 0, "lim"), -1);
    EXPECT_EQ(LiC_Psis_daemonType, 1);
    LiC_Psis_daemonType = 0;
}

}  // namespace
