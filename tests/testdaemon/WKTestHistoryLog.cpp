#include "WKTestHistoryLog.h"

#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryCursorBase.h"
#include "common/WKHistoryRecord.h"

namespace {

std::vector<WKHistoryRecord> fiveRecords() {
    // Fixed times, so a test can name them; the third record holds the
    // characters an answer must escape.
    return {
        WKHistoryRecord(WKHistoryRecord::FLOW, "wkuser", "1:wkuser:payroll", "Triggered", "",
                        1000000001),
        WKHistoryRecord(WKHistoryRecord::FLOW, "wkuser", "1:wkuser:payroll", "Started",
                        "STEP=1|OWNER=wkuser", 1000000002),
        WKHistoryRecord(WKHistoryRecord::JOB, "wkuser", "1:wkuser:payroll:a<b", "Ran & ended",
                        "note=\"x\"\ty", 1000000003),
        WKHistoryRecord(WKHistoryRecord::FLOW, "wkadmin", "2:wkuser:payroll", "Killed", "",
                        1000000004),
        WKHistoryRecord(WKHistoryRecord::DAEMON, "root", "daemon", "Shutdown", "", 1000000005),
    };
}

}  // namespace

void WKTestHistoryLog::logHistory(const WKHistoryRecord&) {}

void WKTestHistoryLog::getHistory(const WKUser&, const std::string& query,
                                  WKHistoryCursorBase& cursor, bool) {
    if (query == "nomatch") {
        return;
    }
    if (query == "refuse") {
        throw WKCommonException(7, 3);
    }
    int offered = 0;
    for (const WKHistoryRecord& record : fiveRecords()) {
        if (query == "fail-after-two" && offered == 2) {
            throw WKHistoryException(12103, 3) << "history";
        }
        ++offered;
        if (!cursor.addRecord(record)) {
            return;
        }
    }
}
