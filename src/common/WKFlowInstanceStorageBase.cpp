/*
 * Hands registration, lookup and cleanup of the one flow instance storage to a file-local
 * registry.
 */
#include "common/WKFlowInstanceStorageBase.h"

#include "common/WKSingleRegistry.h"

namespace {
WKSingleRegistry<WKFlowInstanceStorageBase> g_registry("WKFlowInstanceStorageBase",
                                                       "Flow Instance Storage");
}  // namespace

void WKFlowInstanceStorageBase::registerFlowInstanceStorage(WKFlowInstanceStorageBase* storage) {
    g_registry.registerObject(storage, "WKFlowInstanceStorageBase::registerFlowInstanceStorage",
                              __LINE__);
}

// The registry keeps ownership, so the pointer dangles once another storage is registered.
WKFlowInstanceStorageBase* WKFlowInstanceStorageBase::getFlowInstanceStorage() {
    return g_registry.get("WKFlowInstanceStorageBase::getFlowInstanceStorage", __LINE__);
}

void WKFlowInstanceStorageBase::cleanup() {
    g_registry.cleanup();
}

// This default looks nothing up, so its false does not prove that the id is free.
bool WKFlowInstanceStorageBase::hasFlowInstance(int) {
    return false;
}
