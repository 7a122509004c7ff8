// The registration function of the daemon under test: the product's own
// registrations, then the test back-ends that replace or join them. The
// product's function is compiled for this binary under the name
// registerProductComponents (see tests/CMakeLists.txt).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "WKRegistration.h"
#include "WKTestClock.h"
#include "WKTestHistoryLog.h"
#include "WKTestSnapshotGate.h"
#include "common/WKCfgMgr.h"
#include "common/WKHistoryLogBase.h"
#include "daemon/WKStartupSlots.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "support/engine/CommandRunner.h"
#include "support/engine/RecordingAgent.h"

void registerProductComponents();

namespace {
std::unique_ptr<WKTestSnapshotGate> g_snapshotGate;
std::unique_ptr<WKTestClock> g_clock;
}  // namespace

void registerComponents() {
    // The clock a test sets (WK_TEST_CLOCK_FILE) serves from the first step.
    WKStartupSlots::add(WKStartupSlots::CREATE_ADMIN_MANAGER,
                        [] { g_clock = WKTestClock::installFromEnvironment(); });
    registerProductComponents();
    WKStartupSlots::add(WKStartupSlots::CREATE_EVENT_GENERATORS, [] {
        if (g_clock) {
            g_clock->startPasses();
        }
    });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_SNAPSHOT, [] {
        if (g_clock) {
            g_clock->stopPasses();
        }
    });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, [] { g_clock.reset(); });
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
    // A test has the daemon killed at a step of a snapshot's move of the
    // event log ("prepared", "moved", "started") by making the file
    // "crash-event-log-<step>" in the work directory.
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, [] {
        std::string work;
        WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", work);
        WKEventService::getEventService()->getEventStorage().setMoveObserver(
            [work](const char* step) {
                if (access((work + "/crash-event-log-" + step).c_str(), F_OK) == 0) {
                    raise(SIGKILL);
                }
            });
    });
    // Batch jobs go to a recording agent when a test asks for it
    // (WK_TEST_AGENT_LOG, WK_TEST_AGENT_AUTORUN; see RecordingAgent.h); the
    // registry owns it and cleans it up at shutdown.
    WKStartupSlots::add(WKStartupSlots::CREATE_EXECUTION_AGENTS,
                        [] { (void)wktest::RecordingAgent::installFromEnvironment(); });
    // Commands for the external execution program (the metascripts of data
    // provenance among them) run as children of the daemon when a test asks
    // for it (WK_TEST_RUN_COMMANDS; see CommandRunner.h).
    WKStartupSlots::add(WKStartupSlots::CREATE_EXECUTION_AGENTS,
                        [] { (void)wktest::CommandRunner::installFromEnvironment(); });
}
