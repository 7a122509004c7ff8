/*
 * Passes each static call to one registry, g_registry, which holds the single storage back-end for
 * the whole process. A storage has to be registered before getCalendarStorage is called; exists
 * tells whether one is there.
 */
#include "calendar/WKCalendarStorageBase.h"

#include "common/WKSingleRegistry.h"

namespace {
WKSingleRegistry<WKCalendarStorageBase> g_registry("WKCalendarStorageBase", "Calendar Storage");
}  // namespace

void WKCalendarStorageBase::registerCalendarStorage(WKCalendarStorageBase* storage) {
    g_registry.registerObject(storage, "WKCalendarStorageBase::registerCalendarStorage", __LINE__);
}

WKCalendarStorageBase* WKCalendarStorageBase::getCalendarStorage() {
    return g_registry.get("WKCalendarStorageBase::getCalendarStorage", __LINE__);
}

bool WKCalendarStorageBase::exists() {
    return g_registry.exists();
}

void WKCalendarStorageBase::cleanup() {
    g_registry.cleanup();
}
