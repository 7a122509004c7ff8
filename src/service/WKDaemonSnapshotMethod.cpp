/*
 * Queues a snapshot for an administrator or "root" and answers without waiting for it to end. A
 * return of 0 therefore means queued, not written.
 */
#include "service/WKDaemonSnapshotMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKSnapshotService.h"
#include "service/WKDaemonReconfigService.h"

namespace {
const char* const kSource = "WKDaemonReconfigService";
}  // namespace

void WKDaemonSnapshotMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 9, "WKDaemonSnapshotMethod::invoke, entered");
    try {
        WKDaemonReconfigService::checkCaller(caller, "WKDaemonSnapshotMethod", true);
        WKSnapshotService* snapshots = WKSnapshotService::getSnapshotService();
        // Tested after the access check, so a refused caller gets the refusal and not 35. With a
        // snapshot under way nothing is queued, and the "finished" log line is skipped.
        if (WKSnapshotService::isSnapshotInProgress()) {
            out.setParam(WKOutParams::RETURN, 35);
            return;
        }
        // Pauses the periodic-task manager, then hands the snapshot to the
        // general pool, which resumes the manager when the snapshot ends.
        snapshots->queueSnapshot();
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage(kSource, 9, "WKDaemonSnapshotMethod::invoke, finished");
}
