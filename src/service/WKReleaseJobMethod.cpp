#include "service/WKReleaseJobMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKReleaseJobMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKReleaseJobMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Release, name,
            [&] { return WKJobManager::releaseJob(*caller, name); });
}
