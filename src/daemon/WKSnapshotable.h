#pragma once

#include <string>

// A component whose state the snapshot service saves together with the others:
// every component prepares its new files first, and only when all have prepared
// does each commit them; a failure is reported by throwing. Constructing one
// registers it with the service and destroying it unregisters it, so components
// take part in the order in which they were made.
class WKSnapshotable {
  public:
    WKSnapshotable();
    virtual ~WKSnapshotable();
    WKSnapshotable(const WKSnapshotable&) = delete;
    WKSnapshotable& operator=(const WKSnapshotable&) = delete;

    virtual std::string getName() const = 0;
    virtual void doPrepare() = 0;
    virtual void doCommit() = 0;
    virtual void doAbort() = 0;
};
