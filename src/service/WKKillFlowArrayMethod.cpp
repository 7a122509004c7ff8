#include "service/WKKillFlowArrayMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKKillFlowArrayMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKKillFlowArrayMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Kill, name,
            [&] { return WKJobManager::killFlowArrayInstance(*caller, name); });
}
