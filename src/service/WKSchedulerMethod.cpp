#include "service/WKSchedulerMethod.h"

#include "common/WKException.h"
#include "daemon/WKOutParams.h"
#include "flow/WKVariableMgr.h"

int WKSchedulerMethod::submitFailure(const WKException& e, WKOutParams& out, bool run) {
    e.log();
    out.setParam(WKOutParams::ERROR_MESSAGES, e);
    if (dynamic_cast<const WKParserException*>(&e) != nullptr) {
        return 4;
    }
    if (dynamic_cast<const WKStorageException*>(&e) != nullptr) {
        return 5;
    }
    if (dynamic_cast<const WKEngineException*>(&e) != nullptr) {
        switch (e.getCode()) {
            case 2066:
            case 2067:
            case 2068:
                return 20;
            case 2013:
                return 7;
            case 2065:
                return 18;
            case 2043:
                return 10;
            case 2044:
                return run ? 4 : 12;
            default:
                return 4;
        }
    }
    if (dynamic_cast<const WKCommonException*>(&e) != nullptr) {
        return 4;
    }
    return 6;
}

void WKSchedulerMethod::checkVariableList(const std::string& list) {
    std::string control;
    std::string entry = WKVariableMgr::faultyEntry(list, &control);
    if (!entry.empty()) {
        if (control.empty()) {
            throw WKSchedulerException(2078, 3) << entry;
        }
        throw WKSchedulerException(26515, 3) << entry << control;
    }
}

void WKSchedulerMethod::reportRefusal(const std::optional<WKException>& refusal, WKOutParams& out) {
    if (refusal) {
        refusal->log();
        out.setParam(WKOutParams::ERROR_MESSAGES, *refusal);
    }
}
