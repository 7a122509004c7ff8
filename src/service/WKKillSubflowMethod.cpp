#include "service/WKKillSubflowMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKKillSubflowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKKillSubflowMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Kill, name,
            [&] { return WKJobManager::killSubflowInstance(*caller, name); });
}
