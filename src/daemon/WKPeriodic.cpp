/*
 * Probes the parent process with signal 0, which tests for existence without delivering anything,
 * and has SIGTERM sent through WKSignalHandler when the probe finds no such process.
 */
#include "daemon/WKPeriodic.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKSignalHandler.h"

namespace {
const char* const kSource = "WKPeriodic";
}  // namespace

// The id is kept from the start because getppid would name the adopting process once the parent
// has died.
WKPeriodic::WKPeriodic() : m_parent(getppid()) {}

void WKPeriodic::houseKeeping() {
    const char* operation = "WKPeriodic::houseKeeping";
    long now = static_cast<long>(time(nullptr));
    // The initial -1 lets the first call through.
    if (m_lastRun > 0 && now - m_lastRun < 30) {
        return;
    }
    m_lastRun = now;
    int level = 0;
    if (!WKSettings::QN_DEBUG_LEVEL.read(level) || level != 2) {
        return;
    }
    logMessage(kSource, 10, "%s: checking FOD ...", operation);
    // Only a parent that no longer exists counts: one that may not be
    // signalled (EPERM) is still there.
    if (kill(m_parent, 0) != 0 && errno == ESRCH) {
        WKI18NMsg msg(26077, 3);
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        WKSignalHandler::signalProcessGroup(SIGTERM);
    }
}
