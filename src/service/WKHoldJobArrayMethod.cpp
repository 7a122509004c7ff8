#include "service/WKHoldJobArrayMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKHoldJobArrayMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKHoldJobArrayMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "JobName");
    control(out, label, Control::Hold, name,
            [&] { return WKJobManager::holdJobArray(*caller, name); });
}
