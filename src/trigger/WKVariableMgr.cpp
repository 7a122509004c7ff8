#include "trigger/WKVariableMgr.h"

#include <atomic>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKVariableMgr";
std::atomic<WKVariableMgr*> g_instance{nullptr};
}  // namespace

void WKVariableMgr::init() {
    logMessage(kSource, LOG_DEBUG1, "WKVariableMgr::init: Entered...");
    if (g_instance.load() == nullptr) {
        g_instance.store(new WKVariableMgr());
    }
    logMessage(kSource, LOG_DEBUG1, "WKVariableMgr::init: Finished...");
}

WKVariableMgr* WKVariableMgr::getVariableMgr() {
    WKVariableMgr* mgr = g_instance.load();
    if (mgr == nullptr) {
        throwSingletonMissing(kSource, "WKVariableMgr::getVariableMgr", __LINE__);
    }
    return mgr;
}

void WKVariableMgr::cleanup() {
    delete g_instance.exchange(nullptr);
}

void WKVariableMgr::recover() {
    // Asks for the manager so that a start-up that skipped init fails here,
    // in its own step, rather than at the first variable.
    logMessage(kSource, LOG_DEBUG1, "WKVariableMgr::recover: Entered...");
    (void)getVariableMgr();
    logMessage(kSource, LOG_DEBUG1, "WKVariableMgr::recover: Finished...");
}

void WKVariableMgr::startup() {
    (void)getVariableMgr();
}
