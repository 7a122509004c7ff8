#include "service/WKJobServiceMethod.h"

#include <syslog.h>

#include <exception>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKWrittenInstanceId.h"

namespace {
// The engine's numbers a control request answers as something else than 102.
// Per number: run, kill, hold, release, run of a job array (0: answered 102).
struct EngineRow {
    int number;
    int codes[5];
};

const EngineRow kEngineRows[] = {
    {2015, {0, 108, 108, 108, 0}},
    {2025, {2025, 0, 2025, 2025, 2025}},
    {2054, {0, 0, 2104, 0, 0}},
    {2055, {0, 0, 2101, 0, 0}},
    {2056, {0, 0, 0, 2103, 0}},
    {2014, {105, 0, 0, 0, 105}},
    {2029, {106, 0, 0, 0, 106}},
    {2031, {107, 0, 0, 0, 107}},
    {2039, {109, 0, 0, 0, 109}},
    {2042, {110, 0, 0, 0, 110}},
    {2033, {2033, 0, 0, 0, 2033}},
    {2063, {2063, 0, 0, 0, 2063}},
    {2064, {2064, 0, 0, 0, 2064}},
    // An item name without an instance id names no instance.
    {WKFlowManager::kNoInstanceIdRefusal, {0, 108, 108, 108, 0}},
    // An item of another kind than the request is for: a run of a job, a
    // hold or a release answers it as a job it does not find, as they always
    // have (the run of a job looks for a job before anything else); a kill
    // or the run of a job array as an item it cannot act on.
    {WKFlowManager::kOtherKindRefusal, {2025, 103, 2025, 2025, 103}},
};

void logStdFailure(const char* label, const std::exception& e) {
    WKI18NMsg msg(26032, LOG_WARNING);
    msg << e.what();
    logMessage("WKJobService", LOG_WARNING, "%s: %s", label, msg.getText().c_str());
}
}  // namespace

std::string WKJobServiceMethod::enterControl(WKInParams& in, const char* label,
                                             const WKUser& caller, const char* parameter) {
    logMessage(kSource, 8, "%s: ... Entering", label);
    logMessage(kSource, 9, "%s: authenticating %s", label, caller.getName().c_str());
    std::string name;
    in.getParam(parameter, name);
    return name;
}

int WKJobServiceMethod::resultCode(Control kind, int result) {
    switch (result) {
        case WKFlowManager::kItemDone:
            return 0;
        case WKFlowManager::kItemRefused:
        case WKFlowManager::kItemNotFound:
            switch (kind) {
                case Control::Hold:
                    return 2100;
                case Control::Release:
                    return 2102;
                default:
                    return 103;
            }
        case WKFlowManager::kItemAccessDenied:
            return 100;
        default:
            return 102;
    }
}

int WKJobServiceMethod::engineCode(Control kind, int number) {
    for (const EngineRow& row : kEngineRows) {
        if (row.number == number) {
            int code = row.codes[static_cast<int>(kind)];
            return code != 0 ? code : 102;
        }
    }
    return 102;
}

void WKJobServiceMethod::refuseUnknown(WKOutParams& out, int result, const std::string& item) {
    if (result == WKFlowManager::kItemNotFound) {
        out.setRefusal(WKEngineException(27036, LOG_ERR) << item);
    }
}

void WKJobServiceMethod::control(WKOutParams& out, const char* label, Control kind,
                                 const std::string& item, const std::function<int()>& work) {
    int code = 102;
    WKWrittenInstanceId id;
    id.takeFromName(item);
    try {
        const int result = work();
        code = resultCode(kind, result);
        refuseUnknown(out, result, item);
        out.setParam(WKOutParams::RETURN, code);
    } catch (const WKEngineException& e) {
        e.log();
        code = engineCode(kind, e.getCode());
        const WKException named = id.named(e);
        out.setRefusal(named);
        out.setParam(WKOutParams::RETURN, code);
        if (code == 2101 || code == 2103) {
            out.setParam(WKOutParams::ERROR_MESSAGES, named.getText());
        }
    } catch (const std::exception& e) {
        logStdFailure(label, e);
        out.setParam(WKOutParams::RETURN, code);
    } catch (...) {
        out.setParam(WKOutParams::RETURN, code);
    }
    logMessage(kSource, 8, "%s: ... Leaving", label);
}

void WKJobServiceMethod::varsInfo(
    WKInParams& in, WKOutParams& out, const WKUser* caller, const char* label,
    const std::function<int(const WKUser&, const std::string&, WKJobManager::VarsTable&,
                            WKJobManager::VarsTable&, WKJobManager::VarsTable&)>& work) {
    const WKUser nobody;
    std::string name;
    in.getParam("name", name);
    WKJobManager::VarsTable user;
    WKJobManager::VarsTable environment;
    WKJobManager::VarsTable global;
    int result = -1;
    WKWrittenInstanceId id;
    id.takeFromName(name);
    try {
        result = work(caller != nullptr ? *caller : nobody, name, user, environment, global);
    } catch (const WKException& e) {
        // An item of another kind is answered as one the request cannot read.
        result = e.getCode() == WKFlowManager::kOtherKindRefusal ? int(WKFlowManager::kItemRefused)
                                                                 : e.getCode();
        e.log();
        out.setRefusal(id.named(e));
    } catch (const std::exception& e) {
        logStdFailure(label, e);
    } catch (...) {
        logMessage(kSource, 7, "%s (): unknown eXception", label);
    }
    switch (result) {
        case WKFlowManager::kItemDone:
            out.setParam(WKOutParams::RETURN, 0);
            out.setParam("varsInfo", user, environment, global);
            break;
        case WKFlowManager::kItemRefused:
        case WKFlowManager::kItemNotFound:
            refuseUnknown(out, result, name);
            out.setParam(WKOutParams::RETURN, 103);
            break;
        case WKFlowManager::kItemAccessDenied:
            // As the instance's own information answers a caller who may
            // not see it.
            out.setParam(WKOutParams::RETURN, 7);
            break;
        default:
            out.setParam(WKOutParams::RETURN, 102);
            break;
    }
}
