#include "FlowManagerTestSupport.h"

#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKEmailNotification.h"
#include "exception/WKMailer.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "storage/WKFlowInstanceStorage.h"

namespace fmtest {

FlowManagerTest::FlowManagerTest(int poolWorkers) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ADMINS", "root");
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    WKFlowInstanceStorage::create();
    // The controller registers every instance's job arrays and flow arrays
    // with the generators of their own classes.
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flowarray", new WKFlowArrayEventGenerator());
    WKPeriodicManager::init();
    ThreadPool::initThreadPool(poolWorkers);
    // The mailer hands its mails to the e-mail agent, which is never started
    // here: what it queues stays queued.
    WKEmailNotification::init();
    WKNotificationAgentBase::registerAgent("email", WKEmailNotification::getEmailAgent());
    WKMailer::init();
    WKFlowManager::init();
}

FlowManagerTest::~FlowManagerTest() {
    WKFlowManager::cleanup();
    ThreadPool::cleanupThreadPool();
    WKMailer::cleanup();
    WKNotificationAgentBase::cleanupAll();
    WKPeriodicManager::destroy();
    drain("the flow manager test's last events");
    WKFlowInstanceStorageBase::cleanup();
    WKAdminMgr::cleanup();
}

Ref<WKFlow> FlowManagerTest::definition(const std::string& name,
                                        const std::map<std::string, std::string>& attributes) {
    Ref<WKFlow> flow = new WKFlow("alice:" + name);
    flow->setOwner(WKUser("alice"));
    for (const auto& entry : attributes) {
        flow->setAttribute(entry.first, entry.second);
    }
    // Saved through the flow cache, which gives it the tag that stored
    // instances name it by.
    flow->save(false);
    return flow;
}

Ref<WKFlowInstance> FlowManagerTest::fresh(const Ref<WKFlow>& flow) {
    Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
    instance->setOwner("alice");
    return instance;
}

std::string FlowManagerTest::activeFile(long id) const {
    return m_work.file("storage/flow_instance_storage/active/" + std::to_string(id) + ".dat");
}

std::string FlowManagerTest::finishedFile(long id) const {
    return m_work.file("storage/flow_instance_storage/finished/" + std::to_string(id) + ".dat");
}

std::vector<std::string> FlowManagerTest::flowActions(const std::string& instanceName) const {
    std::vector<std::string> actions;
    for (const std::vector<std::string>& record : historyRecords()) {
        if (record.size() >= 5 && record[0] == "FLOW" && record[3] == instanceName) {
            actions.push_back(record[4]);
        }
    }
    return actions;
}

std::string FlowManagerTest::actionData(const std::string& instanceName,
                                        const std::string& action) const {
    for (const std::vector<std::string>& record : historyRecords()) {
        if (record.size() >= 6 && record[3] == instanceName && record[4] == action) {
            return record[5];
        }
    }
    return "<none>";
}

}  // namespace fmtest
