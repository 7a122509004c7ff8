/*
 * Holds the one shared pointer to the current history: setCurrent stores it without taking
 * ownership, and getHistory loads it for callers and throws while it is null.
 */
#include "flow/WKFlowVersionHistory.h"

#include <atomic>

#include "common/WKException.h"

namespace {
std::atomic<WKFlowVersionHistory*> g_current{nullptr};
}  // namespace

WKFlowVersionHistory* WKFlowVersionHistory::getHistory() {
    WKFlowVersionHistory* history = g_current.load();
    if (history == nullptr) {
        throwSingletonMissing("WKFlowVersionHistory", "WKFlowVersionHistory::getHistory()",
                              __LINE__);
    }
    return history;
}

void WKFlowVersionHistory::setCurrent(WKFlowVersionHistory* history) {
    g_current.store(history);
}
