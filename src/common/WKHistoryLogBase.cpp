/*
 * Hands access to the one history log to a file-local registry and writes batches record by record
 * for logs without a batch write of their own.
 */
#include "common/WKHistoryLogBase.h"

#include "common/WKHistoryRecord.h"
#include "common/WKSingleRegistry.h"

namespace {
WKSingleRegistry<WKHistoryLogBase> g_registry("WKHistoryLogBase", "History Log");
}  // namespace

// An exception from one logHistory call leaves the records before it logged and those after it
// not.
void WKHistoryLogBase::logHistoryRecords(const std::vector<WKHistoryRecord>& records) {
    for (const WKHistoryRecord& record : records) {
        logHistory(record);
    }
}

void WKHistoryLogBase::registerHistoryLog(WKHistoryLogBase* log) {
    g_registry.registerObject(log, "WKHistoryLogBase::registerHistoryLog", __LINE__);
}

WKHistoryLogBase* WKHistoryLogBase::getHistoryLog() {
    return g_registry.get("WKHistoryLogBase::getHistoryLog", __LINE__);
}

// Lets a caller ask first, as getHistoryLog throws when no log is registered.
bool WKHistoryLogBase::exists() {
    return g_registry.exists();
}

void WKHistoryLogBase::cleanup() {
    g_registry.cleanup();
}
