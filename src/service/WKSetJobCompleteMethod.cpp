#include "service/WKSetJobCompleteMethod.h"

#include <syslog.h>

#include <cstdint>
#include <exception>

#include "common/WKException.h"
#include "common/logMessage.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKWrittenInstanceId.h"

void WKSetJobCompleteMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKSetJobCompleteMethod::invoke";
    std::string written;
    in.getParam("flowid", written);
    WKWrittenInstanceId instance;
    const int64_t id = instance.take(written);
    std::string job;
    in.getParam("jobname", job);
    int code = 0;
    try {
        WKJobManager::setJobInstanceComplete(*caller, job, id);
    } catch (const WKException& e) {
        code = e.getCode();
        e.log();
        keepRefusal(instance.named(e));
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, LOG_WARNING);
        msg << e.what();
        logMessage(kSource, LOG_WARNING, "%s: %s", label, msg.getText().c_str());
        code = -1;
    } catch (...) {
        logMessage(kSource, 7, "WKSetJobCompleteMethod::invoke (): unknown eXception");
        code = -1;
    }
    logMessage(kSource, 8, "%s: nReturnCode %d ", label, code);
    switch (code) {
        case 7:  // the flow manager refused the caller
            code = 100;
            break;
        case 2014:  // the instance is still active
            code = 105;
            break;
        case -1:
            code = 102;
            break;
        default:
            break;
    }
    out.setParam(WKOutParams::RETURN, code);
}
