/*
 * Brings the engine's services up in the constructor and takes them down in the destructor, around
 * a fresh directory under /tmp. The settings go into the shared WKCfgMgr before the first init
 * call, so whatever reads them from there on finds the new directory. The services are reached
 * through static calls and belong to the process, not to the object: two engines alive at once
 * would share them.
 */
#include "BenchEngine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUpdateManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKVariableMgr.h"
#include "history/WKHistoryLog.h"
#include "instance/WKFlowInstance.h"

namespace wkbench {

BenchEngine::BenchEngine() {
    char pattern[] = "/tmp/wkflowbench.XXXXXX";
    // mkdtemp replaces the X's in place. If it fails, m_dir stays empty and ready() answers false,
    // yet the constructor still runs to its end, so callers ask ready() before they measure.
    if (mkdtemp(pattern) != nullptr) {
        m_dir = pattern;
    }
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", m_dir);
    cfg->setParam("QN_LOGDIR", m_dir);
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "5");
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    WKEventService::init();
    WKHistoryRecord::initCategoryNames();
    WKHistoryLog::init();
    WKUpdateManager::init();
    WKJobExceptionHandlerManager::init();
    WKFlowExceptionHandlerManager::init();
    WKVariableMgr::init();
    ThreadPool::initThreadPool(2);
    WKSnapshotService::init();
    // The batch system's generator, which the controllers register their
    // jobs with and whose follower's way the job events take.
    WKEventGeneratorBase::registerEventGenerator("vyr", new WKVYRJobEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flow_except",
                                                 new WKFlowExceptionEventGenerator());
    m_agent = std::make_unique<wktest::ScopedRecordingAgent>("vyr");
}

BenchEngine::~BenchEngine() {
    // Reset by hand because members are destroyed only after this body, when the services would
    // already be gone.
    m_agent.reset();
    WKEventService::cleanup();
    WKEventGeneratorBase::cleanupAll();
    WKFlowExceptionHandlerManager::cleanup();
    WKJobExceptionHandlerManager::cleanup();
    WKUpdateManager::cleanup();
    WKHistoryLogBase::cleanup();
    WKVariableMgr::cleanup();
    WKSnapshotService::cleanup();
    ThreadPool::cleanupThreadPool();
    // An empty name means no directory was made, so there is nothing to remove.
    if (!m_dir.empty()) {
        std::string remove = "rm -rf " + m_dir;
        if (system(remove.c_str()) != 0) {
            perror("removing the benchmark's work directory");
        }
    }
}

}  // namespace wkbench
