/*
 * Hands registration, lookup and cleanup of the one flow definition storage to a file-local
 * registry.
 */
#include "common/WKFlowStorageBase.h"

#include "common/WKSingleRegistry.h"

namespace {
WKSingleRegistry<WKFlowStorageBase> g_registry("WKFlowStorageBase", "Flow Storage");
}  // namespace

void WKFlowStorageBase::registerFlowStorage(WKFlowStorageBase* storage) {
    g_registry.registerObject(storage, "WKFlowStorageBase::registerFlowStorage", __LINE__);
}

// Look the storage up again after a new registration, which deletes the old one.
WKFlowStorageBase* WKFlowStorageBase::getFlowStorage() {
    return g_registry.get("WKFlowStorageBase::getFlowStorage", __LINE__);
}

void WKFlowStorageBase::cleanup() {
    g_registry.cleanup();
}
