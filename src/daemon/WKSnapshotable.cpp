/*
 * Enrols each component by address, before its derived part is constructed.
 */
#include "daemon/WKSnapshotable.h"

#include "daemon/WKSnapshotService.h"

WKSnapshotable::WKSnapshotable() {
    WKSnapshotService::registerComponent(this);
}

WKSnapshotable::~WKSnapshotable() {
    WKSnapshotService::unregisterComponent(this);
}
