#include "WKRegistration.h"

#include "batch/WKVYRClusterInfoMgr.h"
#include "daemon/WKServiceBase.h"
#include "daemon/WKStartupSlots.h"
#include "event/WKEventGeneratorBase.h"
#include "service/WKServerInfoService.h"

namespace {
WKServiceBase* makeServerInfoService() {
    return new WKServerInfoService();
}
}  // namespace

void registerComponents() {
    WKStartupSlots::add(WKStartupSlots::CREATE_CLUSTER_INFO, &WKVYRClusterInfoMgr::createInstance);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKVYRClusterInfoMgr::cleanup);
    WKStartupSlots::add(WKStartupSlots::RECOVER_EVENT_GENERATORS,
                        &WKEventGeneratorBase::recoverAll);
    WKStartupSlots::add(WKStartupSlots::START_GENERATORS_AND_AGENTS,
                        &WKEventGeneratorBase::startupAll);
    // The generators go after the managers that use them have been cleaned up
    // and before the switchboard: keep the managers' lines above this one.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKEventGeneratorBase::cleanupAll);
    WKStartupSlots::add(WKStartupSlots::REGISTER_SERVICES, [] {
        // The services in the order clients expect them to appear; the others
        // join as their subsystems are built.
        WKServiceBase::registerService("WKServerInfoService", &makeServerInfoService);
    });
}
