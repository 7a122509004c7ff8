#include "service/WKHoldJobMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKHoldJobMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKHoldJobMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Hold, name, [&] { return WKJobManager::holdJob(*caller, name); });
}
