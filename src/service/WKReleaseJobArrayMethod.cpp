#include "service/WKReleaseJobArrayMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKReleaseJobArrayMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKReleaseJobArrayMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Release, name,
            [&] { return WKJobManager::releaseJobArray(*caller, name); });
}
