// The registration function of the daemon under test: the product's own
// registrations, then the test back-ends that replace or join them. The
// product's function is compiled for this binary under the name
// registerProductComponents (see tests/CMakeLists.txt).
#include <cstdlib>
#include <memory>
#include <string>

#include "WKRegistration.h"
#include "WKTestHistoryLog.h"
#include "WKTestSnapshotGate.h"
#include "common/WKCfgMgr.h"
#include "common/WKHistoryLogBase.h"
#include "daemon/WKStartupSlots.h"
#include "support/engine/RecordingAgent.h"

void registerProductComponents();

namespace {
std::unique_ptr<WKTestSnapshotGate> g_snapshotGate;
}  // namespace

void registerComponents() {
    registerProductComponents();
    // The product's history log serves unless a test asks for the fixed
    // records (WK_TEST_FIXED_HISTORY); it then replaces the product's.
    WKStartupSlots::add(WKStartupSlots::CREATE_HISTORY_LOG, [] {
        if (getenv("WK_TEST_FIXED_HISTORY") != nullptr) {
            WKHistoryLogBase::registerHistoryLog(new WKTestHistoryLog());
        }
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_LATE_COMPONENTS, [] {
        std::string work;
        WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", work);
        g_snapshotGate = std::make_unique<WKTestSnapshotGate>(work);
    });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] { g_snapshotGate.reset(); });
    // Batch jobs go to a recording agent when a test asks for it
    // (WK_TEST_AGENT_LOG, WK_TEST_AGENT_AUTORUN; see RecordingAgent.h); the
    // registry owns it and cleans it up at shutdown.
    WKStartupSlots::add(WKStartupSlots::CREATE_EXECUTION_AGENTS,
                        [] { (void)wktest::RecordingAgent::installFromEnvironment(); });
}
