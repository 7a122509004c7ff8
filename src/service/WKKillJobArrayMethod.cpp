#include "service/WKKillJobArrayMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKKillJobArrayMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKKillJobArrayMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Kill, name,
            [&] { return WKJobManager::killJobArrayInstance(*caller, name); });
}
