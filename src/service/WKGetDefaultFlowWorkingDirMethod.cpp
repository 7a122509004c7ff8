#include "service/WKGetDefaultFlowWorkingDirMethod.h"

#include <string>

#include "common/WKSettings.h"
#include "common/WKUtils.h"

void WKGetDefaultFlowWorkingDirMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "WKGetDefaultFlowWorkingDir::invoke ... Entering");
    std::string directory;
    WKSettings::QN_DEFAULT_FLOW_WORKING_DIR.read(directory);
    // A bare drive names the drive's current directory; the root is meant.
    if (directory.size() == 2 && WKUtils::toUpper(directory) == "C:") {
        directory = "C:\\";
    }
    out.setParam("defaultworkdir", directory);
    out.setParam(WKOutParams::RETURN, 0);
    logMessage(kSource, 8, "WKGetDefaultFlowWorkingDir::invoke ... Leaving");
}
