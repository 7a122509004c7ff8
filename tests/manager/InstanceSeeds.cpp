#include "InstanceSeeds.h"

#include <gtest/gtest.h>

#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "security/WKUser.h"
#include "storage/WKFlowInstanceStorage.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"

namespace cachetest {

namespace {
void seedInto(const std::vector<SeededInstance>& seeds);
}  // namespace

void seedFinishedInstances(const std::string& workDir, const std::vector<SeededInstance>& seeds) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", workDir);
    WKVariableMgr::init();
    try {
        seedInto(seeds);
    } catch (const WKException& e) {
        ADD_FAILURE() << "seeding failed with " << e.getCode() << ": " << e.getText();
    }
    WKFlowPtrCacheManager::reset();
    WKFlowStorageBase::cleanup();
    WKFlowVersionStorage::cleanup();
    WKVariableMgr::cleanup();
}

namespace {
void seedInto(const std::vector<SeededInstance>& seeds) {
    WKFlowStorage::create();
    WKFlowVersionStorage::init();
    {
        Ref<WKFlow> flow(new WKFlow("alice:ledger"));
        flow->setOwner(WKUser("alice"));
        flow->save(false);
        WKFlowInstanceStorage storage;
        for (const SeededInstance& seed : seeds) {
            Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
            instance->setId(seed.id);
            instance->setName(std::to_string(seed.id) + ":alice:ledger");
            instance->setOwner("alice");
            instance->initialize(true, true, "");
            instance->setStartTime(WKDateTime(seed.finish - 60));
            instance->setFinishTime(WKDateTime(seed.finish));
            instance->setState(seed.state);
            instance->setCompleteFlag(true);
            EXPECT_TRUE(storage.addFlowInstance(instance)) << seed.id;
        }
    }
}
}  // namespace

}  // namespace cachetest
