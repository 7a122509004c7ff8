/*
 * Puts the process-wide managers and storages in place before a test body and takes them down
 * after it, so that tests can run one after another in one process. The constructor points
 * QN_WORK_DIR at the test's own directory before it creates anything else. storeFlow then writes
 * through the storage and reads back through the pointer cache, and linesBelowDebug filters the
 * captured log text.
 */
#include "support/instance/InstanceTestSupport.h"

#include <sstream>

#include "common/WKCfgMgr.h"
#include "common/WKFlowStorageBase.h"
#include "execution/WKNullEventGenerator.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "security/WKUser.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "trigger/WKManualJobManager.h"

namespace insttest {

InstanceTest::InstanceTest() : m_generator(new WKNullEventGenerator()) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    WKVariableMgr::init();
    WKManualJobManager::init();
    for (const char* type : {"vyr", "script", "link", "manual", "local", "alarm"}) {
        WKEventGeneratorBase::registerEventGenerator(type, m_generator);
    }
    WKFlowStorage::create();
    WKFlowVersionStorage::init();
}

// The cache goes first because it stands over the storage. The members m_work and m_log are
// destroyed only after this body, so the directory still exists during the cleanup.
InstanceTest::~InstanceTest() {
    WKFlowPtrCacheManager::reset();
    WKFlowStorageBase::cleanup();
    WKFlowVersionStorage::cleanup();
    WKEventGeneratorBase::cleanupAll();
    WKManualJobManager::cleanup();
    WKVariableMgr::cleanup();
}

Ref<WKFlow> InstanceTest::storeFlow(const std::string& tag, const Ref<WKFlow>& flow) {
    WKFlowStorageBase* storage = WKFlowStorageBase::getFlowStorage();
    (void)storage->removeFlow(tag);
    // EXPECT rather than ASSERT, since a function returning a value can't use ASSERT; a failure is
    // recorded and the code runs on.
    EXPECT_TRUE(storage->addFlow(tag, flow)) << tag;
    WKFlowPtrCacheManager::reset();
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->recover();
    // The result is the cache's object for the tag, not the flow passed in.
    Ref<WKFlow> stored = WKFlowPtrCacheManager::getFlowPtrCacheManager()->getFlow(tag);
    EXPECT_NE(stored, nullptr) << tag;
    return stored;
}

void InstanceTest::setVariable(const std::string& scope, const std::string& name,
                               const std::string& value) {
    ASSERT_TRUE(
        WKVariableMgr::getVariableMgr()->addAndStoreVariables(scope, name + "=" + value, WKUser()));
}

std::vector<std::string> InstanceTest::linesBelowDebug() const {
    std::vector<std::string> lines;
    std::istringstream all(m_log.text());
    std::string line;
    while (std::getline(all, line)) {
        // A line holds the time ("%Y %b %d %H:%M:%S"), process id, thread id,
        // level and text: the level is the seventh field.
        std::istringstream fields(line);
        std::string field;
        int level = -1;
        for (int i = 0; i < 7 && fields >> field; ++i) {
            if (i == 6) {
                level = atoi(field.c_str());
            }
        }
        // Lines with fewer than seven fields keep level -1 and are dropped here.
        if (level >= 0 && level < 8) {
            lines.push_back(line);
        }
    }
    return lines;
}

Ref<WKJob> makeJob(const std::string& type, const std::string& name,
                   const std::map<std::string, std::string>& attributes) {
    Ref<WKJob> job = new WKJob(type);
    job->setName(name);
    for (const auto& entry : attributes) {
        job->setAttribute(entry.first, entry.second);
    }
    return job;
}

}  // namespace insttest
