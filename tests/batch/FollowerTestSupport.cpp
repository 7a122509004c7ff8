/*
 * Sets up the services the follower runs against, tears them down again and turns recorded events
 * into texts a test can compare. The constructor fills the configuration first, then creates the
 * services one by one and subscribes the recorder once the event service exists. A test adds flow
 * instances, appends log lines and reads the outcome through delivered() or waitForDelivered().
 * The storage stub is reached through one file-wide pointer, so only one world may exist at a
 * time.
 */
#include "FollowerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "batch/WKVYRClusterInfoMgr.h"
#include "common/WKCfgMgr.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "support/Watchdog.h"

namespace followtest {

namespace {

// The instance ids the flow instance storage holds.
class StoredIds final : public WKFlowInstanceStorageBase {
  public:
    // Adding, updating and removing report success without touching m_ids; only addInstance()
    // decides which ids are listed.
    bool addFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool updateFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool removeFlowInstance(int) override { return true; }
    void getFlowInstance(int, Ref<WKFlowInstance>& instance) override {
        instance = Ref<WKFlowInstance>();
    }
    // Appends to the caller's vector and leaves what it already holds.
    void getAllInstanceIds(std::vector<int>& ids) override {
        ids.insert(ids.end(), m_ids.begin(), m_ids.end());
    }
    void getAllActiveInstanceIds(std::vector<int>& ids) override { getAllInstanceIds(ids); }
    void getAllFinishedInstanceIds(std::vector<int>&) override {}

    std::set<int> m_ids;
};

// Set by the FollowerWorld constructor and nulled by its destructor, so addInstance() needs a
// living world.
StoredIds* g_storage = nullptr;

}  // namespace

// Creates a missing file but no missing directory. The temporary stream closes at the end of the
// statement, so a reader sees the text once the call returns.
void appendText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

FollowerWorld::FollowerWorld(const std::map<std::string, std::string>& conf) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    std::string confDir = m_work.path() + "/conf";
    std::filesystem::create_directories(confDir);
    std::filesystem::create_directories(logDir());
    cfg->setParam("VYR_CONFDIR", confDir);
    cfg->setParam("VYQ_SHAREDIR", m_work.path() + "/share");
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
    // Applied after the settings above, so a test can override them, and before any service is
    // created.
    for (const auto& entry : conf) {
        cfg->setParam(entry.first, entry.second);
    }
    // The cluster "c1" of the local host "here"; the batch library's readers
    // of the files are tried by the daemon's own tests.
    WKVYRClusterInfoMgr::Readers readers;
    readers.readShared = [](const std::string&, std::vector<std::string>& clusters) {
        clusters = {"c1"};
        return true;
    };
    readers.readCluster = [](const std::string&, WKVYRClusterInfoMgr::ClusterFile& cluster) {
        cluster.name = "c1";
        cluster.hosts = {"here"};
        cluster.admins = {"root"};
        return true;
    };
    readers.localHost = [] { return std::string("here.example.org"); };
    WKVYRClusterInfoMgr::createInstance(readers);
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    WKSnapshotService::init();
    WKEventService::init();
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
    // compile in a constructor.
    EXPECT_NE(WKEventService::getEventService()->subscribe(
                  &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_recorder)),
              0);
    WKPeriodicManager::init();
    WKFlowManager::init();
    g_storage = new StoredIds();
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(g_storage);
    WKVariableMgr::init();
}

// Takes the services down in exactly the reverse order of their creation. The work directory is a
// member and goes after this body, so it still exists during every cleanup.
FollowerWorld::~FollowerWorld() {
    WKVariableMgr::cleanup();
    WKFlowInstanceStorageBase::cleanup();
    g_storage = nullptr;
    WKFlowManager::cleanup();
    WKPeriodicManager::destroy();
    WKEventService::cleanup();
    WKSnapshotService::cleanup();
    WKVYRClusterInfoMgr::cleanup();
}

Ref<WKFlowInstance> FollowerWorld::addInstance(int id, const std::string& name) {
    // The flow name is what follows the first colon: "12:alice:f" gives "alice:f". Without a colon
    // find() yields npos, npos + 1 wraps to 0 and the whole name is used.
    Ref<WKFlow> flow = new WKFlow(name.substr(name.find(':') + 1));
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    instance->setId(id);
    instance->setName(name);
    EXPECT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(id, instance));
    g_storage->m_ids.insert(id);
    return instance;
}

std::vector<Ref<WKEvent>> FollowerWorld::delivered() {
    Watchdog watchdog("switchboard drain");
    WKEventService::getEventService()->waitUntilQueueIsEmpty();
    return m_recorder->events();
}

// Polls the recorder instead of draining the queue, which may be empty simply because the event
// has not been sent yet. Gives up after 3000 sleeps of 10 ms, about 30 seconds.
bool FollowerWorld::waitForDelivered(size_t count) {
    for (int i = 0; i < 3000; ++i) {
        if (m_recorder->events().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> describe(const std::vector<Ref<WKEvent>>& events) {
    // Indexed by getEventType(), so the order must follow the type values of WKJobEventDef.
    static const char* const kTypes[] = {"Done", "New", "Start", "Execute", "Status", "Signal",
                                         "Exit", "End", "All",   "Requeue", "Fail"};
    std::vector<std::string> texts;
    for (const Ref<WKEvent>& event : events) {
        const auto* job = dynamic_cast<const WKJobEvent*>(event.get());
        const auto* def = dynamic_cast<const WKJobEventDef*>(event->getEventDef().get());
        // The placeholder keeps the texts at the same positions as the events.
        if (job == nullptr || def == nullptr) {
            texts.push_back("?");
            continue;
        }
        std::string text = kTypes[def->getEventType()];
        text += " " + def->getItemName() + "[" + std::to_string(job->getJobIndex()) + "]";
        // Only Exit carries the status, as in "Exit 12:alice:f:A[0] 3".
        if (def->getEventType() == WKJobEventDef::Exit) {
            text += " " + std::to_string(job->getExitStatus());
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace followtest
